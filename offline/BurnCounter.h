// The downloader's burn counter (command 0x18 read, no key needed): whether a limit is on, the limit and the burns
// left. What a burn-limit change, a factory restore and a started download leave behind is read here.
#pragma once

#include <cstdint>
#include <optional>

#include "offline/ProjectTransfer.h"

struct BurnCounter {
    uint32_t flags = 0;  // bit 0 limit on, bit 1 serial lock
    uint32_t maximum = 0;
    uint32_t remaining = 0;
    bool LimitOn() const { return (flags & 1u) != 0; }
};

// Nothing when the exchange fails or the reply is too short to hold the three values.
std::optional<BurnCounter> ReadBurnCounter(const LinkExchangeFn& exchange);
