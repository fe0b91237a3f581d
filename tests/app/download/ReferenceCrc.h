// The chip's CRC computed bit by bit, independently of the program's table-driven one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// CRC-32/MPEG-2 bit by bit over the bytes as the chip's CRC unit sees them: little-endian words, most significant
// byte first; a tail of fewer than four bytes is left out as the unit does.
inline uint32_t ReferenceCrc(const std::vector<uint8_t>& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t word = 0; word + 4 <= data.size(); word += 4) {
        for (int k = 3; k >= 0; --k) {
            crc ^= static_cast<uint32_t>(data[word + k]) << 24;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        }
    }
    return crc;
}
