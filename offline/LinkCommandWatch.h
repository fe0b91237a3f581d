// Whether the downloader did what a failed command asked. A whole reply that refuses a request says it did
// nothing; no reply, a cut one or one whose header was damaged leaves it open: the request may have been served
// and only its answer lost. A command that ends so has to read the downloader again before it tells the user
// anything.
#pragma once

#include "offline/LinkFrame.h"
#include "offline/ProjectTransfer.h"

// The reply of a failed exchange: true when it is the downloader's whole refusal.
bool LinkReplyRefuses(const LinkReply& reply);

// Watches the exchanges of one command: wraps each exchange function it sends through and remembers whether one
// failed without a refusal. The watch must outlive the functions it hands out.
class LinkCommandWatch {
public:
    LinkExchangeFn Watching(LinkExchangeFn exchange);
    LinkRequestExchangeFn Watching(LinkRequestExchangeFn exchange);
    bool EndUnknown() const { return m_endUnknown; }

private:
    bool Note(bool answered, const LinkReply& reply);

    bool m_endUnknown = false;
};
