#include "devicelib/sim/EncipheredImage.h"

#include <vector>

#include "core/Aes.h"
#include "core/Crc32.h"

namespace ovsim {
namespace {

constexpr StatusCode kCrcFailed = 0xB038;  // the boot loader's "CRC check failed"
constexpr size_t kShortImage = 2048;

}  // namespace

StatusCode CheckEncipheredImageCrc(const Chip& chip, uint8_t partitionIndex, const uint8_t* data, uint32_t length) {
    constexpr uint32_t kCrcBytes = 4, kBlock = 16;
    if (length < kCrcBytes || (length - kCrcBytes) % kBlock != 0) return CMD_STATUS_LENGTH_NOT_16;
    // An index above USER3 names another flash area; its images are USER1's.
    const Key128 key = chip.PartitionKey(partitionIndex <= 2 ? partitionIndex : 0);
    const AES aes(key.data());
    std::vector<uint8_t> plain(data + kCrcBytes, data + length);
    for (size_t at = 0; at < plain.size(); at += kBlock)
        aes.DecryptBlock(plain.data() + at);
    const uint32_t stated = (uint32_t{data[0]} << 24) | (uint32_t{data[1]} << 16) | (uint32_t{data[2]} << 8) | data[3];
    if (Crc32Buffer(plain.data(), static_cast<int>(plain.size()), nullptr) == stated) return CMD_STATUS_OK;
    // A project's enciphered file states the CRC of a short plaintext over one page that holds it, 0xFF after it.
    const uint32_t page = chip.Series().pageSize;
    if (plain.size() < kShortImage && plain.size() <= page) {
        plain.resize(page, 0xFF);
        if (Crc32Buffer(plain.data(), static_cast<int>(plain.size()), nullptr) == stated) return CMD_STATUS_OK;
    }
    return kCrcFailed;
}

}  // namespace ovsim
