/*
 * Builds the two encrypted file formats and the checks they need. Both makers copy the plaintext,
 * pad it with 0xFF to a multiple of 16, and compute their CRC (and the SHA-256 in the
 * digest-header form) over the padded plaintext. Only after that do they encipher the copy in
 * place, block by block, and append it after the big-endian header fields. ReadPlaintext chooses
 * the HEX or BIN reader from the extension, CheckKeyText and KeyFromText validate and convert a
 * typed key, and EncOutputPath derives the output name.
 */
#include "tools/EncFiles.h"

#include <algorithm>

#include "core/Aes.h"
#include "core/Crc32.h"
#include "core/EncipheredFileName.h"
#include "core/HexText.h"
#include "core/IntelHex.h"
#include "core/Sha256.h"
#include "framework/Files.h"

namespace {

// Most significant byte first: 0x12345678 appends 12 34 56 78.
void AppendBigEndian32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

uint32_t Crc32Of(std::span<const uint8_t> bytes) {
    return Crc32Buffer(bytes.data(), static_cast<int>(bytes.size()), nullptr);
}

void EncipherEcb(std::span<uint8_t> bytes, const Key16& key) {
    const AES aes(key.data());
    // Only whole 16-byte blocks are enciphered, each on its own under the same key, so any tail
    // shorter than 16 bytes would stay plain; both callers pad first, so no tail is left.
    for (size_t offset = 0; offset + 16 <= bytes.size(); offset += 16)
        aes.EncryptBlock(bytes.data() + offset);
}

bool EqualsNoCase(fw::TextView a, fw::TextView b) {
    // The sizes are compared first so std::equal never reads past b. Only A to Z are folded to
    // lower case.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
               const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

}  // namespace

// Only the bytes added by the resize are 0xFF. A length that is already a multiple of 16,
// including zero, stays unchanged.
void PadTo16(std::vector<uint8_t>& bytes) { bytes.resize(PaddedLength(bytes.size()), 0xFF); }

// Rounds up to a multiple of 16: 0 gives 0, 16 gives 16, 17 gives 32.
size_t PaddedLength(size_t plaintextLength) { return (plaintextLength + 15) / 16 * 16; }

// Example: 2000 bytes pad to 2000, which is below 0x800 (2048), so a page size is needed.
bool DigestHeaderNeedsPageSize(size_t plaintextLength) { return PaddedLength(plaintextLength) < kWholeImageCrcLength; }

// Example: 1024 is usable; 0 and 1026 are refused.
bool PageSizeUsable(uint32_t pageSize) { return pageSize != 0 && pageSize % 4 == 0; }

std::vector<uint8_t> MakeDigestHeaderEncFile(std::span<const uint8_t> plaintext, const Key16& key, uint32_t pageSize) {
    std::vector<uint8_t> padded(plaintext.begin(), plaintext.end());
    PadTo16(padded);
    // n is the padded length, always a multiple of 16, and is stored in the header as 32 bits.
    const uint32_t n = static_cast<uint32_t>(padded.size());

    uint32_t crc = 0;
    if (n >= kWholeImageCrcLength) {
        crc = Crc32Of(padded);
    } else {
        // The block holds the whole padded plaintext even when the page is smaller.
        std::vector<uint8_t> block(std::max<size_t>(n, pageSize), 0xFF);
        std::copy(padded.begin(), padded.end(), block.begin());
        crc = Crc32Of(block);
    }

    std::vector<uint8_t> file;
    file.reserve(kEncFileHeaderBytes + padded.size());
    // The header written here is 4 length bytes, 32 digest bytes and 4 CRC bytes: 40 bytes ahead
    // of the ciphertext.
    AppendBigEndian32(file, n);
    uint8_t digest[32];
    Sha256Buffer(padded.data(), static_cast<int>(padded.size()), digest);
    file.insert(file.end(), std::begin(digest), std::end(digest));
    AppendBigEndian32(file, crc);
    // The digest and CRC must be taken before this line, because it overwrites padded with
    // ciphertext.
    EncipherEcb(padded, key);
    file.insert(file.end(), padded.begin(), padded.end());
    return file;
}

std::vector<uint8_t> MakeCrcPrefixedEncFile(std::span<const uint8_t> plaintext, const Key16& key) {
    std::vector<uint8_t> padded(plaintext.begin(), plaintext.end());
    PadTo16(padded);
    std::vector<uint8_t> file;
    file.reserve(4 + padded.size());
    // The CRC is appended before EncipherEcb changes padded in place, so it covers the plaintext.
    AppendBigEndian32(file, Crc32Of(padded));
    EncipherEcb(padded, key);
    file.insert(file.end(), padded.begin(), padded.end());
    return file;
}

PlaintextRead ReadPlaintext(fw::TextView path, fw::TextView extension, std::vector<uint8_t>& plaintext) {
    // The HEX reader is tried first.
    if (EqualsNoCase(extension, u"hex")) {
        std::vector<uint8_t> image;
        const int rc = HexFileToImage(path, image);
        if (rc == kHexSpanTooLarge) return PlaintextRead::SpanTooLarge;
        // A HEX file with no data answers OpenFailed, not BinEmpty.
        if (rc != kHexOk || image.empty()) return PlaintextRead::OpenFailed;
        plaintext = std::move(image);
        return PlaintextRead::Ok;
    }
    if (EqualsNoCase(extension, u"bin")) {
        fw::ReadResult read = fw::ReadWholeFile(path, kMaxPlaintextBinBytes);
        // The size limit is checked before the general failure, so an oversized file is not
        // reported as an open failure.
        if (read.status == fw::ReadStatus::TooLarge) return PlaintextRead::BinTooLarge;
        if (!read) return PlaintextRead::BinOpenFailed;
        if (read.bytes.empty()) return PlaintextRead::BinEmpty;
        plaintext = std::move(read.bytes);
        return PlaintextRead::Ok;
    }
    return PlaintextRead::OpenFailed;
}

KeyTextCheck CheckKeyText(fw::TextView text) {
    if (text.empty()) return KeyTextCheck::Empty;
    // Because the hex test comes first, "12G4" answers NotHex rather than WrongLength.
    if (!IsHexText(text)) return KeyTextCheck::NotHex;
    if (text.size() != 32) return KeyTextCheck::WrongLength;
    return KeyTextCheck::Ok;
}

std::optional<Key16> KeyFromText(fw::TextView text) {
    if (CheckKeyText(text) != KeyTextCheck::Ok) return std::nullopt;
    Key16 key{};
    // The 32 checked digits fill all 16 key bytes.
    HexToBytes(text, key.data(), key.size());
    return key;
}

std::optional<fw::Text> EncOutputPath(fw::TextView folder, fw::TextView fileName) {
    // A name shorter than four characters cannot hold an ending. Example: "fw.Bin" gives
    // folder/fw.enc, and ".bin" alone gives folder/.enc.
    if (fileName.size() < 4) return std::nullopt;
    const fw::TextView ending = fileName.substr(fileName.size() - 4);
    if (!EqualsNoCase(ending, u".bin") && !EqualsNoCase(ending, u".hex")) return std::nullopt;
    return fw::JoinPath(folder, fw::Text(fileName.substr(0, fileName.size() - 4)) + u".enc");
}
