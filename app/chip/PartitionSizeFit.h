// Whether a USER partition of a typed size fits the chip's flash beside the partitions it already has, judged as the
// chip judges a configuration, so that a size the chip would refuse is refused before anything is asked or sent.
#pragma once

#include <cstdint>
#include <optional>

#include "app/chip/ChipSeries.h"
#include "framework/Text.h"

struct PartitionSizeRoom {
    ChipSeriesCode series = 0;
    double flashKB = 0.0;
    uint32_t unitKB = 0;
    uint8_t user2 = 0, user3 = 0;  // as read; 0 and 0xFF hold nothing
};

// USER2 and USER3 each leave USER1 at least one unit; USER1 takes exactly what they leave (a size of 0 takes that
// rest, whatever it is; series 3 and 11 are told USER1 one unit short). A size of 0 for USER2 or USER3 asks no
// room. nullopt when it fits; otherwise the line naming the size asked, the flash and the room. A unit of 0 places
// nothing: every size but 0 is refused.
std::optional<fw::Text> PartitionSizeRefusal(const PartitionSizeRoom& room, int partition, uint8_t size);
