#include "offline/LinkCommandWatch.h"

#include <utility>

bool LinkReplyRefuses(const LinkReply& reply) {
    return reply.Complete() && reply.Byte(0) == kLinkFrameHeader && reply.Status() != 0;
}

bool LinkCommandWatch::Note(bool answered, const LinkReply& reply) {
    if (!answered && !LinkReplyRefuses(reply)) m_endUnknown = true;
    return answered;
}

LinkExchangeFn LinkCommandWatch::Watching(LinkExchangeFn exchange) {
    return [this, exchange = std::move(exchange)](fw::TextView request, LinkReply& reply) {
        return Note(exchange(request, reply), reply);
    };
}

LinkRequestExchangeFn LinkCommandWatch::Watching(LinkRequestExchangeFn exchange) {
    return [this, exchange = std::move(exchange)](std::span<const uint8_t> request, LinkReply& reply) {
        return Note(exchange(request, reply), reply);
    };
}
