/*
 * Turns the external flash key text into its 16 bytes, prefers the key the chip's own record holds
 * over the window's, and gives the refusal that stops an enciphered download.
 */
#include "app/chip/ExternalFlashKey.h"

#include "core/HexText.h"
#include "core/TextMatching.h"
#include "core/Translation.h"

std::optional<std::array<uint8_t, 16>> ExternalFlashKeyBytes(fw::TextView text) {
    const fw::Text digits = WithoutBlanks(text);
    // Blanks are dropped first, so a key typed in spaced groups still reads, while 31 or 33 digits
    // give nothing.
    if (digits.size() != 32 || !IsHexText(digits)) return std::nullopt;
    std::array<uint8_t, 16> key{};
    HexToBytes(digits, key.data(), key.size());
    return key;
}

KnownExternalFlashKey ExternalFlashKeyOf(const std::optional<ChipWork>& chip, const fw::Text& windowKey) {
    if (chip && chip->extFlashKey) return {chip->extFlashKey->key, chip->extFlashKey->pending};
    return {windowKey, false};
}

std::optional<fw::Text> ExternalFlashKeyRefusal(const KnownExternalFlashKey& known) {
    // Checked first: even a well-formed key is refused while its answer is unknown.
    if (known.unanswered) {
        // clang-format off
        return TranslateText(u"芯片没有回答外设Flash密钥的设置，不知道它持有哪个密钥：请重新设置外设Flash密钥！");
        // clang-format on
    }
    if (known.key.empty()) return TranslateText(u"外设FLASH密钥为空！");
    if (!ExternalFlashKeyBytes(known.key)) return TranslateText(u"外设FLASH加密密钥不正确，请先设置外设Flash密钥！");
    return std::nullopt;
}
