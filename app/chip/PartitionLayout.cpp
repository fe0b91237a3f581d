/*
 * Checks the USER partition sizes read from a chip against its flash, in partition units. Unless
 * series 11 downloads to area 1 or 2, it then tests the three item start addresses against the
 * byte bounds from PartitionBounds. When any start falls outside its partition, all three starts
 * are replaced by the partition starts.
 */
#include "app/chip/PartitionLayout.h"

#include <algorithm>
#include <cmath>

#include "core/HexText.h"
#include "framework/Format.h"

PartitionLayout PlanPartitionLayout(const PartitionLayoutInput& in) {
    PartitionLayout out;
    if (in.flashSizeKB == 0.0) {
        out.failure = PartitionFailure::ZeroFlashSize;
        return out;
    }
    const double u = in.partitionUnitKB;
    // With 512 KB and a 16 KB unit this is 32 units; a unit of 0 gives 0 units, so every nonzero
    // size fails as BadSize.
    const double units = u > 0 ? in.flashSizeKB / u : 0.0;  // N
    std::array<int, 3> size = {in.sizes[0], in.sizes[1], in.sizes[2]};

    if (in.series == 3) {
        // On series 3, USER1 is not measured against the unit count; only USER2 and USER3 are.
        if (in.flashSizeKB == 32.0 && size[0] == 15) size[0] = static_cast<int>(units - 1);
        if (size[1] > units || size[2] > units) out.failure = PartitionFailure::BadSize;
    } else if (size[0] > units || size[1] > units || size[2] > units) {
        out.failure = PartitionFailure::BadSize;
    }
    if (out.failure == PartitionFailure::None && size[0] == 0) {
        // USER1 read as 0 takes what USER2 and USER3 leave, rounded down. With 32 units and sizes
        // 10 and 8 it gets 14; if they exceed the flash, the layout is refused.
        const double rest = std::floor(units - size[1] - size[2]);
        if (rest < 0) {
            out.failure = PartitionFailure::BadSize;
        } else {
            size[0] = static_cast<int>(rest);
        }
    } else if (out.failure == PartitionFailure::None) {
        // A nonzero USER1 becomes what the chip holds, one unit more on series 3 and 11.
        size[0] = User1UnitsHeld(in.series, size[0]);
    }
    if (out.failure != PartitionFailure::None) return out;
    for (int i = 0; i < 3; ++i)
        out.sizes[i] = static_cast<uint8_t>(std::clamp(size[i], 0, 255));
    out.user1Units = static_cast<uint32_t>(size[0]);

    // These download areas skip the start check, so resetStarts stays false and starts stays
    // empty.
    if (in.series == 11 && (in.downloadArea == 1 || in.downloadArea == 2)) return out;
    // Each chip's partitions are placed from its own flash: on a line, chips of several sizes follow one another.
    const std::array<uint64_t, 4> bounds =
        PartitionBounds(in.flashBase, in.flashSizeKB, in.partitionUnitKB, static_cast<uint32_t>(size[0]),
                        static_cast<uint32_t>(size[2]));
    const uint64_t base = bounds[0], user2 = bounds[1], user3 = bounds[2], end = bounds[3];
    uint64_t start[3];
    for (int i = 0; i < 3; ++i)
        start[i] = HexToUInt32(in.itemStarts[i]);
    // An empty USER2 or USER3 leaves its item's start unchecked; USER1's start is always checked.
    out.resetStarts = start[0] < base || start[0] >= user2 ||
                      (size[1] != 0 && (start[1] < user2 || start[1] >= user3)) ||
                      (size[2] != 0 && (start[2] < user3 || start[2] >= end));
    if (out.resetStarts) {
        for (int i = 0; i < 3; ++i)
            out.starts[i] = fw::Format(u"%08X", static_cast<uint32_t>(std::min<uint64_t>(bounds[i], 0xFFFFFFFFu)));
    }
    return out;
}

std::array<uint64_t, 4> PartitionBounds(uint32_t flashBase, double flashSizeKB, uint32_t unitKB, uint32_t user1Units,
                                        uint32_t user3Units) {
    const double base = flashBase;
    // A negative flash size counts as 0. USER2 is capped at the end, and USER3 is rounded down and
    // kept between USER2 and the end, so the four bounds never decrease. Base 0x08000000, 64 KB,
    // unit 4 KB, USER1 4 and USER3 4 give 0x08004000, 0x0800C000 and 0x08010000.
    const double end = base + std::max(flashSizeKB, 0.0) * 1024;
    const double user2 = std::min(base + static_cast<double>(user1Units) * unitKB * 1024, end);
    const double user3 = std::clamp(std::floor(end - static_cast<double>(user3Units) * unitKB * 1024), user2, end);
    return {static_cast<uint64_t>(base), static_cast<uint64_t>(user2), static_cast<uint64_t>(user3),
            static_cast<uint64_t>(end)};
}
