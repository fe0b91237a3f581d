// The key a chip enciphers its external flash with, as this program knows it: one rule for the download job, the
// window's own check and the authenticated API load.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "app/chip/ChipWorkRecord.h"
#include "framework/Text.h"

// The external flash key as its 16 bytes; nothing when the text is not 32 hex digits (blanks aside).
std::optional<std::array<uint8_t, 16>> ExternalFlashKeyBytes(fw::TextView text);

struct KnownExternalFlashKey {
    fw::Text key;             // empty when no key is known
    bool unanswered = false;  // key is the last one sent to the chip, whose answer never came: it may hold another
};

// The chip's own record decides: the key it holds (settled or unanswered), else, for a chip whose record holds none
// (or that answers no UCID), the window's key, which the profile kept.
KnownExternalFlashKey ExternalFlashKeyOf(const std::optional<ChipWork>& chip, const fw::Text& windowKey);

// Why an enciphered download into the external flash may not go to the chip with this key: none known, one that is
// not a key, or one the chip never answered. nullopt when it may.
std::optional<fw::Text> ExternalFlashKeyRefusal(const KnownExternalFlashKey& known);
