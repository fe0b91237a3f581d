#include <gtest/gtest.h>

#include "app/chip/PartitionLayout.h"
#include "framework/Format.h"

namespace {

PartitionLayoutInput Chip(std::array<uint8_t, 3> sizes) {
    PartitionLayoutInput in;
    in.series = 0;
    in.flashSizeKB = 64.0;
    in.partitionUnitKB = 2;  // N = 32 units
    in.sizes = sizes;
    in.itemStarts = {u"08000000", u"", u""};
    return in;
}

TEST(PlanPartitionLayout, User1ReadAsZeroTakesTheRest) {
    PartitionLayoutInput in = Chip({0, 8, 4});
    in.itemStarts = {u"08000000", u"0800A000", u"0800E000"};  // each inside its partition
    const PartitionLayout out = PlanPartitionLayout(in);
    ASSERT_EQ(out.failure, PartitionFailure::None);
    EXPECT_EQ(out.sizes, (std::array<uint8_t, 3>{20, 8, 4}));
    EXPECT_FALSE(out.resetStarts);
}

TEST(PlanPartitionLayout, AStartInsideUser2ResetsAllThreeStarts) {
    PartitionLayoutInput in = Chip({0, 8, 4});
    in.itemStarts[0] = u"0800A000";  // USER2 starts at 0x0800A000 (20 units of 2 KB)
    const PartitionLayout out = PlanPartitionLayout(in);
    ASSERT_TRUE(out.resetStarts);
    EXPECT_EQ(out.starts[0], u"08000000");
    EXPECT_EQ(out.starts[1], u"0800A000");
    EXPECT_EQ(out.starts[2], u"0800E000");
}

// A chip's USER3 ends where its own flash ends, whatever chip was read before it: on a production line the chips
// need not have the size of the chip the window last showed. Starts inside each chip's own partitions stand; a start
// outside them is placed at that chip's partition starts.
TEST(PlanPartitionLayout, EachChipPlacesItsPartitionsInItsOwnFlash) {
    for (const double flashKB : {32.0, 64.0, 256.0}) {
        SCOPED_TRACE(flashKB);
        const auto end = static_cast<uint32_t>(0x08000000 + flashKB * 1024);
        PartitionLayoutInput in;
        in.flashSizeKB = flashKB;
        in.partitionUnitKB = 2;
        in.sizes = {0, 2, 4};
        const uint32_t user3 = end - 4 * 2048, user2 = user3 - 2 * 2048;
        in.itemStarts = {u"08000000", fw::Format(u"%08X", user2), fw::Format(u"%08X", user3)};
        PartitionLayout out = PlanPartitionLayout(in);
        ASSERT_EQ(out.failure, PartitionFailure::None);
        EXPECT_FALSE(out.resetStarts);

        in.itemStarts[0] = fw::Format(u"%08X", user2);
        out = PlanPartitionLayout(in);
        ASSERT_TRUE(out.resetStarts);
        EXPECT_EQ(out.starts[1], fw::Format(u"%08X", user2));
        EXPECT_EQ(out.starts[2], fw::Format(u"%08X", user3));
        EXPECT_EQ(PartitionBounds(0x08000000, flashKB, 2, out.sizes[0], 4),
                  (std::array<uint64_t, 4>{0x08000000, user2, user3, end}));
    }
}

TEST(PlanPartitionLayout, FailuresAndSeriesRules) {
    EXPECT_EQ(PlanPartitionLayout(Chip({0, 33, 0})).failure, PartitionFailure::BadSize);
    EXPECT_EQ(PlanPartitionLayout(Chip({0, 20, 20})).failure, PartitionFailure::BadSize);  // never wraps
    PartitionLayoutInput zero = Chip({0, 0, 0});
    zero.flashSizeKB = 0.0;
    EXPECT_EQ(PlanPartitionLayout(zero).failure, PartitionFailure::ZeroFlashSize);
    PartitionLayoutInput noUnit = Chip({0, 1, 0});
    noUnit.partitionUnitKB = 0;
    EXPECT_EQ(PlanPartitionLayout(noUnit).failure, PartitionFailure::BadSize);

    PartitionLayoutInput s3 = Chip({15, 8, 0});
    s3.series = 3;
    s3.flashSizeKB = 32.0;
    s3.partitionUnitKB = 1;
    EXPECT_EQ(PlanPartitionLayout(s3).sizes[0], 32);  // 15 becomes N - 1 = 31, then + 1 on series 3
    PartitionLayoutInput s11 = Chip({10, 0, 0});
    s11.series = 11;
    EXPECT_EQ(PlanPartitionLayout(s11).sizes[0], 11);
}

}  // namespace
