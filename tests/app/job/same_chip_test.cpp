// A job owns the chip it began with: after each reset and reconnect it goes on only when the chip answers that
// chip's UCID. The simulator swaps the chip at the very reset, as an operator could during the wait that follows it.

#include <gtest/gtest.h>

#include "tests/app/job/PartitionRunFixture.h"

namespace {

using hexfile::Pattern;

constexpr uint32_t kBase = 0x08000000;

fw::Text UcidText(uint8_t seed) {
    const std::vector<uint8_t> ucid(16, seed);
    return BytesToHex(std::span<const uint8_t>(ucid));
}

TEST_F(PartitionRunTest, AnotherChipAfterAReconnectEndsTheJobAsAFailure) {
    struct Reconnect {
        const char* name;
        bool atL1;  // the reconnect after lifting L1; otherwise the one after the partitions' reset
    };
    struct Chip {
        const char* name;
        bool swap;           // another chip is in the socket after the reset
        bool answersNoUcid;  // the chip after the reset (with no swap: the chip all along) names no UCID
    };
    const Reconnect reconnects[] = {{"after the partitions' reset", false}, {"after lifting L1", true}};
    const Chip chips[] = {
        {"another chip", true, false},
        {"another chip answering no UCID", true, true},
        {"the same chip, answering no UCID", false, true},
    };
    const auto image = Pattern(0x400, 6);
    for (const Reconnect& reconnect : reconnects) {
        for (const Chip& chip : chips) {
            for (const bool production : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << chip.name << " " << reconnect.name << (production ? ", production" : ", test mode"));
                ovsim::ChipSpec spec;
                spec.readProtection = reconnect.atL1 ? 1 : 0;
                Begin(production, spec);
                const int victim = m_count - 1;  // production: the last channel; the one before it is left alone
                ovsim::ChipSpec other;
                other.answersNoUcid = chip.answersNoUcid;
                other.ucid.assign(16, 0x99);
                if (chip.swap) {
                    ovsim::SwapChipAtReset(Port(victim), other);
                } else {
                    other.readProtection = spec.readProtection;
                    PutChip(victim, other, 0x99);
                    if (!production) {
                        ASSERT_TRUE(host->Connect(slot(), settings));
                    }
                }
                settings.unlockL1Before = reconnect.atL1;
                UseImage(image, kBase);
                if (!reconnect.atL1) {
                    items[0].configure = 1;
                    items[0].wantedKeyId = 5;
                    items[0].wantedAuthentication = 1;
                }

                Run();

                EXPECT_FALSE(Passed(victim));
                const fw::Text said =
                    chip.answersNoUcid ? fw::Text(u"重新连接的芯片没有UCID，无法确认是本次下载开始时的芯片！")
                                       : fw::Format(u"重新连接的芯片(UCID:0x%s)不是本次下载开始时的芯片(UCID:0x%s)！",
                                                    UcidText(0x99), UcidText(static_cast<uint8_t>(0x40 + victim)));
                EXPECT_TRUE(Said(victim, said));
                EXPECT_EQ(ovsim::ReadMemory(Port(victim), kBase, static_cast<uint32_t>(image.size())),
                          std::vector<uint8_t>(image.size(), 0xFF))
                    << "nothing is programmed after the reconnect";
                if (chip.swap) {
                    EXPECT_EQ(ovsim::Partition(Port(victim), 0).flags, 0) << "the chip swapped in is left as it came";
                }
                for (int n = 0; n < victim; ++n) {
                    EXPECT_TRUE(Passed(n)) << Port(n);
                    EXPECT_EQ(ovsim::ReadMemory(Port(n), kBase, static_cast<uint32_t>(image.size())), image);
                }
            }
        }
    }
}

}  // namespace
