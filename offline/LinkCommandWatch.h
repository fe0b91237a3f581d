// Whether the downloader did what a failed command asked. A whole reply that refuses a request says it did
// nothing; no reply, a cut one or one whose header was damaged leaves it open: the request may have been served
// and only its answer lost. A command that ends so has to read the downloader again before it tells the user
// anything.
#pragma once

#include <functional>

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

// What a command that changes the downloader did, as far as the program knows it.
enum class LinkOutcome {
    Done,     // answered as done, or the downloader read afterwards holds what it asked for
    Refused,  // the downloader's whole refusal: nothing changed
    NotDone,  // its end was lost, and the downloader read afterwards does not hold what it asked for
    Unknown,  // its end was lost, and the downloader did not answer the read either
};

// The one rule of every command that changes the downloader. `send` sends it through the watch it is given and
// answers whether the downloader answered it as done. Done and Refused come from the downloader's own answer.
// After any other failure (no reply, a cut or damaged one) the downloader may have carried the command out, so
// `readBack` reads what it holds now and answers Done, NotDone, or Unknown when that read fails too; only then may
// the caller tell the user anything, and never a failure the downloader did not have, which the user would repeat.
LinkOutcome SettleLinkCommand(const std::function<bool(LinkCommandWatch&)>& send,
                              const std::function<LinkOutcome()>& readBack);

// The same for a command of one request.
LinkOutcome SettleLinkRequest(const LinkExchangeFn& exchange, fw::TextView request,
                              const std::function<LinkOutcome()>& readBack);

// The box of each outcome of one command, translated; an empty text says nothing (a refusal the exchange has
// logged already, where the command has no box of its own). One outcome, one box.
struct LinkOutcomeTexts {
    fw::Text done, refused, notDone, unknown;
    const fw::Text& Of(LinkOutcome outcome) const;
};
