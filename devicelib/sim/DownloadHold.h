// Downloads stopped partway on the tests' word (HoldDownloads in devicelib/OvMcuSim.h), so a test sees every
// channel mid-download whatever the machine's load.
#pragma once

#include <cstdint>

namespace ovsim {

// Called by a download after each packet's progress, outside the device's lock: stops there, until the hold is
// released, when a hold is set and this packet reached its byte count.
void StopAtHold(uint32_t sentBefore, uint32_t sentAfter);

}  // namespace ovsim
