#include "tools/KeyBatch.h"

#include <array>

#include "core/FileServices.h"
#include "framework/Files.h"
#include "framework/Format.h"

namespace {

fw::Text KeyFilePath(fw::TextView folder, fw::TextView stem, int n, bool enciphered) {
    return fw::JoinPath(folder, fw::Format(u"%s%d", fw::Text(stem), n) + (enciphered ? u".enc" : u".bin"));
}

}  // namespace

std::optional<int> ReadKeyCount(fw::TextView text) {
    if (text.empty()) return std::nullopt;
    int count = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        // Checked digit by digit, so that no number of digits can wrap back into the range.
        count = count * 10 + (c - u'0');
        if (count > kMostKeysPerKind) return std::nullopt;
    }
    if (count < 1) return std::nullopt;
    return count;
}

KeyBatchResult MakeKeyBatch(const KeyBatch& batch, GenerateRandomFunction random, const Key16& builtinKey,
                            const std::function<bool(int made)>& keepGoing) {
    using End = KeyBatchResult::End;
    KeyBatchResult result;
    const auto stop = [&result](End end) {
        result.end = end;
        return result;
    };
    for (int n = 1; n <= batch.rekCount; ++n) {
        if (!keepGoing(result.Made())) return stop(End::Cancelled);
        std::array<uint8_t, kKeyDrawBytes> draw{};
        // A draw that failed leaves no random bytes: writing the buffer would make a key file of known bytes.
        if (random(draw.data(), draw.size()) != 0) return stop(End::DrawFailed);
        const RekIdKeyFiles files = MakeRekIdKeyFiles(draw, batch.enciphered, builtinKey);
        const fw::Text keyPath = KeyFilePath(batch.rekFolder, u"REK_IDKey_", n, batch.enciphered);
        const fw::Text noncePath = KeyFilePath(batch.rekFolder, u"Nonce_", n, batch.enciphered);
        // A key is used with the nonce of its own draw: both files change, or neither does.
        if (!WriteBuffersToFiles(
                std::array{fw::FileToWrite{keyPath, files.rekIdKey}, fw::FileToWrite{noncePath, files.nonce}})) {
            return stop(End::WriteFailed);
        }
        ++result.rekMade;
    }
    for (int n = 1; n <= batch.jtagCount; ++n) {
        if (!keepGoing(result.Made())) return stop(End::Cancelled);
        std::array<uint8_t, 4> key{};
        if (random(key.data(), key.size()) != 0) return stop(End::DrawFailed);
        if (!WriteBufferToFile(KeyFilePath(batch.jtagFolder, u"JTAG_Key_", n, batch.enciphered),
                               MakeJtagKeyFile(key, batch.enciphered, builtinKey))) {
            return stop(End::WriteFailed);
        }
        ++result.jtagMade;
    }
    return result;
}
