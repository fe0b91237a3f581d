/*
 * Remembers the last three unanswered requests and the longest wait owed them, and builds the
 * identity read that puts the link back in step.
 */
#include "offline/LinkResync.h"

#include <algorithm>

#include "offline/LinkFrame.h"
#include "offline/LinkTimeouts.h"

namespace {

constexpr uint8_t kIdentity = 0x01;
constexpr uint8_t kIdentityItems = 4;
constexpr size_t kKeptUnanswered = kIdentityItems - 1;

}  // namespace

void LinkResync::Remember(uint8_t command, uint8_t p1, uint8_t p2) {
    // The oldest echo goes first, so at most three are kept and one of the four identity items
    // always differs from them all.
    if (m_unanswered.size() == kKeptUnanswered) m_unanswered.erase(m_unanswered.begin());
    m_unanswered.push_back({command, p1, p2});
}

void LinkResync::Unanswered(std::span<const uint8_t> frame, int waitMs) {
    if (frame.size() < 4) return;
    Remember(frame[1], frame[2], frame[3]);
    m_lateWaitMs = std::max(m_lateWaitMs, waitMs);
}

std::array<uint8_t, 6> LinkResync::Request() const {
    uint8_t item = 1;
    const auto asked = [&](uint8_t candidate) {
        return std::ranges::any_of(
            m_unanswered, [&](const Echo& e) { return e.command == kIdentity && e.p1 == candidate && e.p2 == 0; });
    };
    // Takes the lowest item from 1 that no kept identity echo asked: echoes of items 1 and 2 give
    // item 3, and all of 1 to 3 give item 4.
    while (item < kIdentityItems && asked(item))
        ++item;
    return {kLinkFrameHeader, kIdentity, item, 0, 0, 0};
}

int LinkResync::WaitMs() const { return m_lateWaitMs + LinkReplyTimeoutMs(kIdentity, 1); }

void LinkResync::InStep() {
    m_unanswered.clear();
    m_lateWaitMs = 0;
}

void LinkResync::RequestUnanswered() {
    const auto request = Request();
    Remember(request[1], request[2], request[3]);
    m_lateWaitMs = 0;
}

void LinkResync::NewLink() { m_lateWaitMs = 0; }
