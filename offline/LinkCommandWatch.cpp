/*
 * Each wrapped exchange reports through Note, which marks the end unknown when a failure was not a
 * whole refusal; SettleLinkCommand turns success into Done, an unmarked failure into Refused and a
 * marked one into readBack's answer.
 */
#include "offline/LinkCommandWatch.h"

#include <utility>

bool LinkReplyRefuses(const LinkReply& reply) {
    return reply.Complete() && reply.Byte(0) == kLinkFrameHeader && reply.Status() != 0;
}

bool LinkCommandWatch::Note(bool answered, const LinkReply& reply) {
    // The mark is only ever set, never cleared, so one lost reply among a command's many exchanges
    // makes the whole command's end unknown.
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

LinkOutcome SettleLinkCommand(const std::function<bool(LinkCommandWatch&)>& send,
                              const std::function<LinkOutcome()>& readBack) {
    LinkCommandWatch watch;
    if (send(watch)) return LinkOutcome::Done;
    // A failure with no unknown end, even a send that failed before any watched exchange, is
    // Refused without reading back.
    if (!watch.EndUnknown()) return LinkOutcome::Refused;
    return readBack();
}

LinkOutcome SettleLinkRequest(const LinkExchangeFn& exchange, fw::TextView request,
                              const std::function<LinkOutcome()>& readBack) {
    return SettleLinkCommand(
        [&](LinkCommandWatch& watch) {
            LinkReply reply;
            return watch.Watching(exchange)(request, reply);
        },
        readBack);
}

const fw::Text& LinkOutcomeTexts::Of(LinkOutcome outcome) const {
    switch (outcome) {
        case LinkOutcome::Done:
            return done;
        case LinkOutcome::Refused:
            return refused;
        case LinkOutcome::NotDone:
            return notDone;
        case LinkOutcome::Unknown:
            break;
    }
    // Unknown, and any value outside the four named ones, falls through to the unknown text.
    return unknown;
}
