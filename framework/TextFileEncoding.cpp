/*
 * Converts between file bytes and the UTF-8 the program works in. DecodeTextFile detects UTF-16 LE
 * or BE only by a leading byte-order mark, and otherwise passes the bytes on unchanged as UTF-8.
 * EncodeTextFile does the reverse, writing every UTF-16 file with a BOM.
 */
#include "framework/TextFileEncoding.h"

#include "framework/Text.h"

namespace fw {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

}  // namespace

std::optional<DecodedTextFile> DecodeTextFile(std::string_view bytes) {
    DecodedTextFile file;
    if (bytes.starts_with(kUtf16LeBom)) {
        file.encoding = TextFileEncoding::Utf16Le;
    } else if (bytes.starts_with(kUtf16BeBom)) {
        file.encoding = TextFileEncoding::Utf16Be;
    } else {
        file.utf8 = bytes;
        return file;
    }
    // A UTF-16 file with an odd byte count is refused.
    if (bytes.size() % 2 != 0) return std::nullopt;
    const bool little = file.encoding == TextFileEncoding::Utf16Le;
    Text units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        // The BOM bytes go through the same loop. Example: FF FE read as little-endian gives the
        // unit 0xFEFF.
        const auto low = static_cast<unsigned char>(bytes[little ? i : i + 1]);
        const auto high = static_cast<unsigned char>(bytes[little ? i + 1 : i]);
        units.push_back(static_cast<char16_t>(low | (high << 8)));
    }
    file.utf8 = TextToUtf8(units);  // the BOM U+FEFF becomes the UTF-8 BOM
    return file;
}

std::string EncodeTextFile(std::string_view utf8, TextFileEncoding encoding) {
    if (encoding == TextFileEncoding::Utf8) return std::string(utf8);
    if (utf8.starts_with(kUtf8Bom)) utf8.remove_prefix(kUtf8Bom.size());
    // U+FEFF is always added, so the output carries a BOM even when `utf8` had none.
    const Text units = u"\uFEFF" + Utf8ToText(utf8);
    const bool little = encoding == TextFileEncoding::Utf16Le;
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (const char16_t unit : units) {
        // Each unit is split into a low byte and a high byte, written low first for little-endian
        // and high first for big-endian.
        const auto low = static_cast<char>(unit & 0xFF);
        const auto high = static_cast<char>(unit >> 8);
        bytes.push_back(little ? low : high);
        bytes.push_back(little ? high : low);
    }
    return bytes;
}

}  // namespace fw
