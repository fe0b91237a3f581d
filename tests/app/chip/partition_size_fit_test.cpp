// The room a typed partition size has, judged as the simulated chip judges a configuration: USER2 and USER3 leave
// USER1 a unit, USER1 takes exactly what they leave, and a size already configured elsewhere counts.
#include <gtest/gtest.h>

#include "app/chip/PartitionSizeFit.h"

namespace {

TEST(PartitionSizeRefusal, FitsExactlyWhereTheChipTakesIt) {
    struct Row {
        const char* name;
        PartitionSizeRoom room;
        int partition;
        uint8_t size;
        bool fits;
    };
    const PartitionSizeRoom empty{0, 256.0, 16, 0, 0};      // 16 units
    const PartitionSizeRoom withUser3{0, 256.0, 16, 0, 4};  // 12 left
    const PartitionSizeRoom readAsNone{0, 256.0, 16, 0xFF, 0xFF};
    const PartitionSizeRoom shortCount{3, 32.0, 4, 0, 2};  // 8 units, 6 left, told 5
    const Row rows[] = {
        {"USER2 leaves USER1 one unit", empty, 1, 15, true},
        {"USER2 of the whole flash", empty, 1, 16, false},
        {"USER2 beside USER3", withUser3, 1, 11, true},
        {"USER2 beside USER3, one unit more", withUser3, 1, 12, false},
        {"USER3 beside USER2", {0, 256.0, 16, 4, 0}, 2, 12, false},
        {"USER1 of 0 takes the rest", withUser3, 0, 0, true},
        {"USER1 of the rest", withUser3, 0, 12, true},
        {"USER1 one unit short of the rest", withUser3, 0, 11, false},
        {"sizes read as 0xFF hold nothing", readAsNone, 0, 16, true},
        {"USER1 told one short", shortCount, 0, 5, true},
        {"USER1 told the rest on a short-counting series", shortCount, 0, 6, false},
        {"no unit places nothing", {0, 256.0, 0, 0, 0}, 2, 1, false},
        {"no unit, USER1 of 0", {0, 256.0, 0, 0, 0}, 0, 0, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(!PartitionSizeRefusal(r.room, r.partition, r.size).has_value(), r.fits);
    }
}

TEST(PartitionSizeRefusal, NamesTheSizeAskedAndTheRoom) {
    EXPECT_EQ(PartitionSizeRefusal({0, 128.0, 16, 0, 2}, 1, 0xFF),
              u"配置的USER2大小(4080KB)超出芯片Flash(128KB)可分配的大小(80KB)！");
    EXPECT_EQ(PartitionSizeRefusal({0, 128.0, 16, 0, 2}, 0, 0xFF),
              u"配置的USER1大小(4080KB)与芯片Flash(128KB)除去USER2和USER3后的大小(96KB)不一致！");
}

}  // namespace
