/*
 * Checks a wanted partition size against the chip's flash and the other partitions' sizes. It
 * returns a translated message with KB figures, or nullopt; a size of 0 always passes.
 */
#include "app/chip/PartitionSizeFit.h"

#include "app/chip/PartitionLayout.h"
#include "core/Translation.h"
#include "framework/Format.h"

namespace {

int64_t UnitsHeld(uint8_t size) { return size == 0xFF ? 0 : size; }

}  // namespace

std::optional<fw::Text> PartitionSizeRefusal(const PartitionSizeRoom& room, int partition, uint8_t size) {
    if (size == 0) return std::nullopt;
    const int64_t unitKB = room.unitKB;
    // The flash unit count is truncated; a unit of 0 makes every nonzero size refused.
    const int64_t flashUnits = unitKB == 0 ? 0 : static_cast<int64_t>(room.flashKB / static_cast<double>(unitKB));
    const auto kb = [unitKB](int64_t units) { return static_cast<int>(units * unitKB); };
    const int flashKB = static_cast<int>(room.flashKB);
    if (partition == 0) {
        const int64_t wanted = User1UnitsOfWanted(room.series, size);
        // USER1 must equal the remainder exactly. With 32 units, USER2 8 and USER3 8 the remainder
        // is 16, which a series-3 size of 15 matches after adding its one unit.
        const int64_t left = flashUnits - UnitsHeld(room.user2) - UnitsHeld(room.user3);
        if (unitKB != 0 && wanted == left) return std::nullopt;
        return fw::Format(
            TranslateText(u"配置的USER1大小(%dKB)与芯片Flash(%dKB)除去USER2和USER3后的大小(%dKB)不一致！"), kb(wanted),
            flashKB, kb(left < 0 ? 0 : left));
    }
    const int64_t other = UnitsHeld(partition == 1 ? room.user3 : room.user2);
    // With 32 units and the other partition at 8, USER2 or USER3 may take at most 23 units; a
    // negative room is shown as 0 KB.
    const int64_t free = flashUnits - other - 1;  // USER1 keeps a unit
    if (unitKB != 0 && size <= free) return std::nullopt;
    return fw::Format(TranslateText(u"配置的USER%d大小(%dKB)超出芯片Flash(%dKB)可分配的大小(%dKB)！"), partition + 1,
                      kb(size), flashKB, kb(free < 0 ? 0 : free));
}
