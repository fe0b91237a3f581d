/*
 * Reads chip memory in 128-byte pieces, sending one read command per piece through the chip's own
 * handle. A failed command or a short reply makes the whole read fail.
 */
#include "app/chip/ChipBytesRead.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr uint8_t kReadCommand = 0x33;
constexpr uint32_t kReplyHeader = 4, kReplyFraming = 10;
constexpr uint32_t kPiece = 128;

}  // namespace

StatusCode ReadChipOnce(DeviceHandle handle, uint32_t address, uint8_t* dest, uint32_t count, uint32_t& received) {
    received = 0;
    const std::array<uint8_t, 9> command{kReadCommand,
                                         0x00,
                                         0x01,
                                         0x00,
                                         static_cast<uint8_t>(address),
                                         static_cast<uint8_t>(address >> 8),
                                         static_cast<uint8_t>(address >> 16),
                                         static_cast<uint8_t>(address >> 24),
                                         static_cast<uint8_t>(count)};
    // The buffer holds the asked count plus the reply's framing.
    std::vector<uint8_t> reply(count + kReplyFraming);
    uint32_t replyLength = count;
    const StatusCode status =
        OV_CMD_SEND_COMMAND(handle, command.data(), static_cast<uint32_t>(command.size()), reply.data(), &replyLength);
    if (status != CMD_STATUS_OK) return status;
    // The count the library reports is not trusted beyond what was asked or what the buffer holds.
    const uint32_t framed = std::min<uint32_t>(replyLength, static_cast<uint32_t>(reply.size()));
    // For example, with count 128 the buffer is 138. A reported length of 138 gives 128 bytes,
    // taken from offset 4; a length of 12 gives 2; a length of 10 or less gives 0.
    received = framed > kReplyFraming ? std::min(framed - kReplyFraming, count) : 0;
    std::memcpy(dest, reply.data() + kReplyHeader, received);
    return status;
}

std::optional<std::vector<uint8_t>> ReadChipBytes(DeviceHandle handle, uint32_t address, uint32_t length) {
    std::vector<uint8_t> bytes(length);
    for (uint32_t offset = 0; offset < length;) {
        // For example, 300 bytes are read as 128, 128 and 44, which keeps each count within the
        // command's single count byte.
        const uint32_t count = std::min(kPiece, length - offset);
        uint32_t received = 0;
        if (ReadChipOnce(handle, address + offset, bytes.data() + offset, count, received) != CMD_STATUS_OK ||
            received != count)
            return std::nullopt;
        offset += count;
    }
    return bytes;
}
