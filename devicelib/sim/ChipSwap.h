// Chips put into a socket in place of the one there while that one is reset (SwapChipAtReset in
// devicelib/OvMcuSim.h): a test swaps a chip at the very step a line operator could, whatever the machine's load.
#pragma once

#include <optional>
#include <string>

#include "devicelib/OvMcuSim.h"

namespace ovsim {

// The chip waiting to replace the named device's at its next reset, taken once.
std::optional<ChipSpec> TakeChipSwap(const std::string& device);
void ClearChipSwaps();

}  // namespace ovsim
