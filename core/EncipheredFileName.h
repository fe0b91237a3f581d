// Enciphered download files: which names mark one, and the header in front of an offline project's ciphertext.
// The offline downloader's firmware decides by the name alone, by ".enc" or ".ENC" anywhere in it (no other
// spelling), so the program, the files it writes and the simulated downloader ask NameMarksEnciphered for a project's
// files. A file the program itself chooses and programs goes by its kind, IsEncipheredFileExtension: "FW.ENC" is the
// same file as "fw.enc" to the kind check, the padding and the download alike.
#pragma once

#include <cstddef>
#include <string_view>

template <class Char>
constexpr bool NameMarksEnciphered(std::basic_string_view<Char> name) {
    constexpr Char lower[] = {Char('.'), Char('e'), Char('n'), Char('c')};
    constexpr Char upper[] = {Char('.'), Char('E'), Char('N'), Char('C')};
    return name.find(std::basic_string_view<Char>(lower, 4)) != name.npos ||
           name.find(std::basic_string_view<Char>(upper, 4)) != name.npos;
}

// Whether a file's extension (without its dot) is "enc", in any case.
constexpr bool IsEncipheredFileExtension(std::u16string_view extension) {
    constexpr std::u16string_view kEnc = u"enc";
    if (extension.size() != kEnc.size()) return false;
    for (std::size_t i = 0; i < kEnc.size(); ++i) {
        const char16_t c = extension[i] >= u'A' && extension[i] <= u'Z'
                               ? static_cast<char16_t>(extension[i] - u'A' + u'a')
                               : extension[i];
        if (c != kEnc[i]) return false;
    }
    return true;
}

// The same for a path: the extension of its last component.
constexpr bool IsEncipheredFilePath(std::u16string_view path) {
    const std::size_t dot = path.find_last_of(u'.');
    const std::size_t slash = path.find_last_of(u"/\\");
    if (dot == path.npos || (slash != path.npos && dot < slash)) return false;
    return IsEncipheredFileExtension(path.substr(dot + 1));
}

// The padded plaintext's length, its SHA-256 and its CRC-32, the numbers most significant byte first; the
// ciphertext follows, as long as the first field says.
inline constexpr std::size_t kEncFileHeaderBytes = 40;

// Ciphertext is whole AES blocks: one cut within a block and padded out would decipher to a garbage last block.
constexpr bool IsWholeCipherBlocks(std::size_t length) { return length % 16 == 0; }
