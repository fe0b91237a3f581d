/*
 * Sends 0x04 through 0x0C in turn with empty payloads and joins the reply payloads in order; any
 * failed exchange discards everything read.
 */
#include "offline/HeldParameters.h"

#include "framework/Format.h"

std::optional<std::vector<uint8_t>> ReadHeldParameters(const LinkExchangeFn& exchange) {
    std::vector<uint8_t> held;
    for (uint8_t command = 0x04; command <= 0x0C; ++command) {
        LinkReply reply;
        if (!exchange(fw::Format(u"A0 %02X 00 00 00 00", command), reply)) return std::nullopt;
        held.insert(held.end(), reply.Payload().begin(), reply.Payload().end());
    }
    return held;
}
