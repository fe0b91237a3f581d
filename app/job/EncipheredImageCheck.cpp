/*
 * Mirrors the chip's check of an enciphered image: it reads the CRC stored most significant byte
 * first, deciphers a copy of the rest block by block, and compares the plaintext's CRC-32, then,
 * for a short plaintext, that of one page padded with 0xFF.
 */
#include "app/job/EncipheredImageCheck.h"

#include <vector>

#include "core/Aes.h"
#include "core/Crc32.h"

namespace {

constexpr size_t kCrcBytes = 4;
constexpr size_t kBlock = 16;
constexpr size_t kShortPlaintext = 2048;

uint32_t CrcOf(const std::vector<uint8_t>& bytes) {
    return Crc32Buffer(bytes.data(), static_cast<int>(bytes.size()), nullptr);
}

}  // namespace

bool ChipTakesEncipheredImage(std::span<const uint8_t> image, std::span<const uint8_t, 16> key, uint32_t pageSize) {
    if (image.size() < kCrcBytes || (image.size() - kCrcBytes) % kBlock != 0) return false;
    const uint32_t stated =
        (uint32_t{image[0]} << 24) | (uint32_t{image[1]} << 16) | (uint32_t{image[2]} << 8) | uint32_t{image[3]};
    const AES aes(key.data());
    std::vector<uint8_t> plain(image.begin() + kCrcBytes, image.end());
    for (size_t at = 0; at < plain.size(); at += kBlock)
        aes.DecryptBlock(plain.data() + at);
    if (CrcOf(plain) == stated) return true;
    // For example, 1008 bytes of plaintext with a 1024-byte page gain 16 bytes of 0xFF before the
    // second check.
    if (plain.size() >= kShortPlaintext || plain.size() > pageSize) return false;
    plain.resize(pageSize, 0xFF);
    return CrcOf(plain) == stated;
}
