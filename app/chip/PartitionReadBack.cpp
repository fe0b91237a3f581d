/*
 * Computes the units each partition should hold after a configuration and compares a read answer
 * with what was sent. The result is a translated line for the first field that differs. USER1
 * counts go through User1UnitsHeld, so reads and writes follow the same series rule.
 */
#include "app/chip/PartitionReadBack.h"

#include "app/chip/PartitionLayout.h"
#include "core/Translation.h"

namespace {

// A size of 0xFF means the partition is absent and holds no units.
uint32_t UnitsOfSize(uint8_t size) { return size == 0xFF ? 0 : size; }

}  // namespace

uint32_t User1UnitsOfRead(ChipSeriesCode series, uint8_t reported, uint32_t leftUnits) {
    // Both 0 and 0xFF mean USER1 holds the whole rest of the flash.
    if (reported == 0 || reported == 0xFF) return leftUnits;
    return static_cast<uint32_t>(User1UnitsHeld(series, reported));
}

uint32_t UnitsOfConfiguration(ChipSeriesCode series, int partition, uint8_t size, uint32_t leftUnits) {
    // USER2 and USER3 hold exactly the size sent.
    if (partition != 0) return size;
    return size == 0 ? leftUnits : static_cast<uint32_t>(User1UnitsOfWanted(series, size));
}

uint32_t User1LeftUnits(uint32_t flashUnits, uint8_t user2, uint8_t user3) {
    const uint32_t others = UnitsOfSize(user2) + UnitsOfSize(user3);
    // Floors at 0 instead of wrapping; 32 units with USER2 10 and USER3 0xFF leaves 22.
    return others < flashUnits ? flashUnits - others : 0;
}

std::optional<fw::Text> ConfigurationMismatch(uint32_t expectedUnits, const UserPartitionRecord& sent, bool keyIdAfter,
                                              const PartitionAnswer& answer) {
    if (answer.units != expectedUnits) return TranslateText(u"配置分区大小不正确！");
    // The upper four bits of the flags and then the lower four are compared separately, so a
    // difference in the upper half is the one reported.
    if ((answer.flags >> 4) != (sent.flags >> 4)) return TranslateText(u"配置分区认证使能不正确！");
    if ((answer.flags & 0x0F) != (sent.flags & 0x0F)) return TranslateText(u"配置分区加密使能不正确！");
    if (answer.keyIdSet != keyIdAfter) return TranslateText(u"配置分区密钥ID不正确！");
    return std::nullopt;
}
