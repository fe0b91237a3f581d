// The chip key table entry a key update replaces, kept in the table and enciphered in the per-user profile.
#pragma once

#include <array>
#include <span>

#include "framework/Text.h"

using ChipKeyTable = std::array<fw::Text, 32>;

// Stores keyHex as entry of the table and as the profile value "Key<entry>" of section "Settings", enciphered with
// the profile key cipher key; false when the profile could not take it (the table holds it for this run). Entries
// outside 0..31 change nothing.
bool StoreChipKey(std::span<fw::Text> table, int entry, const fw::Text& keyHex);

// A key the chip took that the profile could not take: the next start reads the profile's old key. Names the file.
fw::Text ProfileKeyWriteFailure();
