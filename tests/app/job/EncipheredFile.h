// Enciphered images made independently of the program: OpenSSL's AES-128-ECB and a bit-by-bit CRC-32 of the chip's
// CRC unit.
#pragma once

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace enciphered {

// Polynomial 0x04C11DB7, initial value all ones, little-endian words, most significant bit first.
inline uint32_t ReferenceCrc(const std::vector<uint8_t>& bytes) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        crc ^= bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (uint32_t{bytes[at + 3]} << 24);
        for (int bit = 0; bit < 32; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

inline std::vector<uint8_t> Encipher(const std::vector<uint8_t>& plain, const std::array<uint8_t, 16>& key) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    std::vector<uint8_t> out(plain.size() + 16);
    int n = 0, tail = 0;
    EVP_EncryptUpdate(ctx, out.data(), &n, plain.data(), static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n + tail));
    return out;
}

// A ".enc" download file: the CRC most significant byte first, then the ciphertext.
inline std::vector<uint8_t> EncFile(uint32_t crc, const std::vector<uint8_t>& cipher) {
    std::vector<uint8_t> file(4 + cipher.size());
    for (size_t k = 0; k < 4; ++k)
        file[k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
    std::copy(cipher.begin(), cipher.end(), file.begin() + 4);
    return file;
}

}  // namespace enciphered
