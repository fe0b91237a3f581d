// The internal flash a chip offers on an interface. Every tool, check and erase that reaches the flash as a whole
// (erase all, the download's range check and whole-chip erase, the read-out and its range dialog, the page erase
// of a chip without partitions, the read-back CRC) takes its bounds from here, so they cannot disagree.
#pragma once

#include <cstdint>

#include "app/chip/ChipSeries.h"
#include "app/chip/InterfaceSpeeds.h"

struct FlashWindow {
    uint32_t first = 0;      // the first byte the user may reach
    uint64_t last = 0;       // the last byte of the flash; below first when the chip offers nothing
    uint64_t eraseLast = 0;  // the last byte a whole-flash erase may reach; below first when nothing is left
    bool Empty() const { return last < first; }
    uint64_t Size() const { return Empty() ? 0 : last - first + 1; }
    uint64_t ErasableBytes() const { return eraseLast < first ? 0 : eraseLast - first + 1; }
    bool Holds(uint64_t address) const { return address >= first && address <= last; }
};

// flashSizeKB is what the chip reported; a size that is not positive leaves an empty window.
FlashWindow ChipFlashWindow(ChipSeriesCode series, InterfaceIndex iface, double flashSizeKB);
