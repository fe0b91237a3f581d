// Text files a user may have saved with a Windows editor: "Unicode" there is UTF-16 with a byte-order mark. The
// program works in UTF-8, so such a file is read through UTF-8 and written back in the encoding it came in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fw {

enum class TextFileEncoding { Utf8, Utf16Le, Utf16Be };

struct DecodedTextFile {
    TextFileEncoding encoding = TextFileEncoding::Utf8;
    std::string utf8;  // a UTF-8 BOM stays as it was; a UTF-16 BOM becomes a UTF-8 one
};

// The file's text as UTF-8. UTF-16 is recognised only by its byte-order mark; nothing when it has an odd number
// of bytes, which no UTF-16 text can have.
std::optional<DecodedTextFile> DecodeTextFile(std::string_view bytes);

// The bytes of a file in `encoding` holding `utf8` (its UTF-8 BOM, if any, becomes the encoding's own).
std::string EncodeTextFile(std::string_view utf8, TextFileEncoding encoding);

}  // namespace fw
