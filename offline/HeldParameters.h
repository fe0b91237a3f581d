// The downloader's operating parameters as it answers them (commands 0x04 to 0x0C, no key needed), read whole to be
// compared: what a factory restore, whose factory values are the downloader's own, changed.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "offline/ProjectTransfer.h"

// The payloads of the answers, one after the other; nothing when a read fails.
std::optional<std::vector<uint8_t>> ReadHeldParameters(const LinkExchangeFn& exchange);
