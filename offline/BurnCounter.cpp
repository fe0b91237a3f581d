/*
 * Reads the burn counter in one exchange as three big-endian words at payload offsets 0, 4 and 8.
 */
#include "offline/BurnCounter.h"

std::optional<BurnCounter> ReadBurnCounter(const LinkExchangeFn& exchange) {
    LinkReply reply;
    if (!exchange(u"A0 18 00 00 00 00", reply) || reply.Payload().size() < 12) return std::nullopt;
    return BurnCounter{reply.PayloadBe32(0), reply.PayloadBe32(4), reply.PayloadBe32(8)};
}
