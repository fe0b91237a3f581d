/*
 * Sends the memory read on the given handle and copies only the data bytes of the reply into dest.
 * The command carries the address low byte first and the count in its last byte.
 */
#include "app/MemoryReadCommand.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

constexpr uint8_t kReadMemory = 0x33;
// The reply: command, 0x00 and the data length before the data; the address and a sum after it.
constexpr uint32_t kReplyHeader = 4, kReplyFraming = 10;

}  // namespace

StatusCode ReadMemoryOnHandle(DeviceHandle device, uint32_t address, uint8_t* dest, uint32_t count,
                              uint32_t& received) {
    // received is zeroed first, so every failure leaves it at 0.
    received = 0;
    if (count == 0 || count > kMemoryReadCommandMax) return CMD_STATUS_BAD_PARAMETER;
    const std::array<uint8_t, 9> command{kReadMemory,
                                         0x00,
                                         0x01,
                                         0x00,
                                         static_cast<uint8_t>(address),
                                         static_cast<uint8_t>(address >> 8),
                                         static_cast<uint8_t>(address >> 16),
                                         static_cast<uint8_t>(address >> 24),
                                         static_cast<uint8_t>(count)};
    // The reply buffer leaves room for the 10 framing bytes around the data.
    std::vector<uint8_t> reply(count + kReplyFraming);
    uint32_t replyLength = count;
    const StatusCode status =
        OV_CMD_SEND_COMMAND(device, command.data(), static_cast<uint32_t>(command.size()), reply.data(), &replyLength);
    if (status != CMD_STATUS_OK) return status;
    const uint32_t framed = std::min<uint32_t>(replyLength, static_cast<uint32_t>(reply.size()));
    // With a count of 16, a reply of 26 bytes gives 16 data bytes from offset 4; a reply of 20
    // bytes gives 10; a reply of 10 bytes or fewer gives none.
    received = framed > kReplyFraming ? std::min(framed - kReplyFraming, count) : 0;
    std::memcpy(dest, reply.data() + kReplyHeader, received);
    return status;
}
