// Partition projects run again on the chips they left, and the refusals that must come before anything changes the
// chip: judged by the simulator's chips and the calls that reached them, in test mode (the window's connected chip)
// and in production (a channel per chip).

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "devicelib/sim/CallJournal.h"
#include "tests/app/job/PartitionRunFixture.h"

namespace {

using hexfile::Pattern;

constexpr uint32_t kBase = 0x08000000;
const fw::Text kNewKey = u"00112233445566778899AABBCCDDEEFF";
const fw::Text kOtherKey = u"F0E1D2C3B4A5968778695A4B3C2D1E0F";

fw::Text FactoryKeyText(uint8_t id) { return BytesToHex(std::span<const uint8_t>(ovsim::FactoryKey(id))); }

// The calls of the last run that reached the chip in port, in order.
std::vector<ovsim::JournalEntry> CallsOn(const std::string& port) {
    std::vector<ovsim::JournalEntry> calls;
    for (const ovsim::JournalEntry& entry : ovsim::Journal()) {
        if (entry.device == port) calls.push_back(entry);
    }
    return calls;
}

bool IsPartitionWrite(const ovsim::JournalEntry& call) {
    return call.fn == ovsim::Fn::UserxOp && !call.args.empty() && call.args[0] == 1;
}

// Where the first call of fn stands in calls; calls.size() when there is none.
size_t FirstOf(const std::vector<ovsim::JournalEntry>& calls, ovsim::Fn fn) {
    return static_cast<size_t>(
        std::find_if(calls.begin(), calls.end(), [&](const ovsim::JournalEntry& c) { return c.fn == fn; }) -
        calls.begin());
}

// A series-0 chip has 256 KB in 16 KB units: USER1 holds the 16 units USER2 and USER3 leave. USER1 on key id 5 with
// authentication unless told; USER3 of `user3` units on id 2 when not 0 (configured, nothing downloaded to it).
void AskUser1(DownloadItems& items, uint8_t user1, uint8_t user3, uint8_t flags = 0x10, uint8_t keyId = 5) {
    items[0].configure = 1;
    items[0].wantedSize = user1;
    items[0].wantedKeyId = keyId;
    items[0].wantedAuthentication = flags >> 4;
    items[0].wantedEncryption = flags & 0x0F;
    if (user3 == 0) return;
    items[2].configure = 1;
    items[2].wantedSize = user3;
    items[2].wantedKeyId = 2;
}

// A chip with neither USER2 nor USER3 answers USER1 as 0, "not partitioned": USER1 is then the whole flash, which is
// what the project partition dialog demands of a USER1 alone. Whether the project gives USER1 the whole flash, 0
// (what the others leave) or that rest counted out, the first run configures it, judges the read-back as the chip
// answers it, and counts the chip good; the run after it finds everything on the chip and sends neither a
// configuration nor a reset. The first two rows failed the read-back ("配置分区大小不正确！"). A USER1 with neither
// enables nor an id reads as one never configured: only the first run's record tells the second that the chip holds
// it.
TEST_F(PartitionRunTest, User1TakingTheRestIsConfiguredOnceAndRunsAgainUntouched) {
    struct Row {
        const char* name;
        uint8_t user1, user3;
        uint8_t flags = 0x10;
        uint8_t keyId = 5;
    };
    const Row rows[] = {
        {"USER1 alone on the whole flash", 16, 0},
        {"USER1 given 0 beside USER3", 0, 4},
        {"USER1 given its rest beside USER3", 12, 4},
        {"USER1 alone without enables or an id", 16, 0, 0x00, 0xFF},
    };
    const auto image = Pattern(0x400, 7);
    for (const Row& row : rows) {
        for (const bool production : {false, true}) {
            SCOPED_TRACE(testing::Message() << row.name << (production ? ", production" : ", test mode"));
            Begin(production);
            UseImage(image, kBase);
            AskUser1(items, row.user1, row.user3, row.flags, row.keyId);

            Run();

            ExpectEveryChipSound(image, kBase);
            for (int n = 0; n < m_count; ++n) {
                EXPECT_TRUE(Passed(n)) << Port(n) << Told(n);
                EXPECT_TRUE(Said(n, download_steps::Label(items, 0) + u"配置分区成功！")) << Port(n);
                EXPECT_EQ(ovsim::Partition(Port(n), 0).keyId, row.keyId);
                EXPECT_EQ(ovsim::Partition(Port(n), 2).sizeUnits, row.user3);
            }

            ovsim::ClearJournal();
            Run();

            ExpectEveryChipSound(image, kBase);
            for (int n = 0; n < m_count; ++n) {
                SCOPED_TRACE(Port(n) + " run again");
                EXPECT_TRUE(Passed(n)) << Told(n);
                for (const ovsim::JournalEntry& call : CallsOn(Port(n))) {
                    EXPECT_FALSE(IsPartitionWrite(call)) << "the chip holds its partitions";
                    EXPECT_NE(call.fn, ovsim::Fn::SysReset) << "nothing waits for a reset";
                }
            }
        }
    }
}

// A chip at read protection L1 with "lift protection before" ticked, and a job the plan refuses: the refusal comes
// before the protection is lifted, so the chip keeps L1 and its flash.
TEST_F(PartitionRunTest, AChipAtL1KeepsItWhenThePlanRefusesTheJob) {
    struct Row {
        const char* name;
        std::function<void(PartitionRunTest&)> ask;
        const char16_t* refusal;
    };
    const Row rows[] = {
        {"an image past the flash", [](PartitionRunTest& t) { t.UseImage(Pattern(0x200, 3), 0x0803FF00); },
         u"下载文件过大，下载位置超出范围！"},
        {"a layout for twice the flash",
         [](PartitionRunTest& t) {
             t.UseImage(Pattern(0x200, 3), kBase);
             AskUser1(t.items, 28, 4);
         },
         u"配置的USER1大小(448KB)与芯片Flash(256KB)除去USER2和USER3后的大小(192KB)不一致！"},
    };
    const auto before = Pattern(0x800, 9);
    for (const Row& row : rows) {
        for (const bool production : {false, true}) {
            SCOPED_TRACE(testing::Message() << row.name << (production ? ", production" : ", test mode"));
            ovsim::ChipSpec chip;
            chip.readProtection = 1;
            chip.flash = before;
            Begin(production, chip);
            settings.unlockL1Before = true;
            row.ask(*this);
            ovsim::ClearJournal();

            Run();

            for (int n = 0; n < m_count; ++n) {
                SCOPED_TRACE(Port(n));
                EXPECT_FALSE(Passed(n));
                EXPECT_TRUE(Said(n, row.refusal));
                for (const ovsim::JournalEntry& call : CallsOn(Port(n))) {
                    EXPECT_NE(call.fn, ovsim::Fn::ReadProtect) << "no protection lifted";
                    EXPECT_NE(call.fn, ovsim::Fn::SysReset);
                    EXPECT_NE(call.fn, ovsim::Fn::FlashErase);
                    EXPECT_FALSE(IsPartitionWrite(call));
                }
                EXPECT_EQ(ovsim::State(Port(n)).level, 1);
                EXPECT_EQ(ovsim::ReadMemory(Port(n), kBase, static_cast<uint32_t>(before.size())), before);
            }
        }
    }
}

// Refused before the first partition write: a partition the chip already holds otherwise than the project asks
// (USER1 with other enables, USER2 of another size), and the project configures USER3 too, which the job writes
// first.
TEST_F(PartitionRunTest, APartitionHeldOtherwiseIsRefusedBeforeUser3IsWritten) {
    struct Row {
        const char* name;
        UserPartitionRecord given;
        std::function<void(DownloadItems&)> ask;
        const char16_t* refusal;
    };
    const Row rows[] = {
        {"USER1 with other enables",
         {1, 0, 0, 5, 0x10},
         [](DownloadItems& it) { AskUser1(it, 12, 4, 0x01); },
         u"芯片的USER1已配置为其它大小或属性，不能更改！"},
        {"USER2 of 4 units, the project asking 8",
         {1, 1, 4, 1, 0x00},
         [](DownloadItems& it) {
             AskUser1(it, 4, 4);
             it[1].configure = 1;
             it[1].wantedSize = 8;
             it[1].wantedKeyId = 1;
         },
         u"芯片的USER2已配置为其它大小或属性，不能更改！"},
    };
    for (const Row& row : rows) {
        for (const bool production : {false, true}) {
            SCOPED_TRACE(testing::Message() << row.name << (production ? ", production" : ", test mode"));
            Begin(production);
            GiveEveryChip(row.given);
            UseImage(Pattern(0x200, 4), kBase);
            row.ask(items);
            ovsim::ClearJournal();

            Run();

            for (int n = 0; n < m_count; ++n) {
                SCOPED_TRACE(Port(n));
                EXPECT_FALSE(Passed(n));
                EXPECT_TRUE(Said(n, row.refusal)) << Told(n);
                for (const ovsim::JournalEntry& call : CallsOn(Port(n))) {
                    EXPECT_FALSE(IsPartitionWrite(call));
                    EXPECT_NE(call.fn, ovsim::Fn::FlashErase);
                }
                EXPECT_EQ(ovsim::Partition(Port(n), 2).sizeUnits, 0);
                const ovsim::PartitionState held = ovsim::Partition(Port(n), row.given.index);
                EXPECT_EQ(held.flags, row.given.flags);
                if (row.given.index != 0) {
                    EXPECT_EQ(held.sizeUnits, row.given.size);
                }
            }
        }
    }
}

// Another station gave the chip's partition a key id; a project that configures the partition as the chip holds it
// but gives no id asks nothing the chip lacks: no configuration is sent, no reset follows, and no line says the
// partition's key id is wrong.
TEST_F(PartitionRunTest, APartitionGivenAnIdElsewhereIsNotConfiguredAgainByAProjectWithoutOne) {
    struct Row {
        const char* name;
        UserPartitionRecord given;
        std::function<void(DownloadItems&)> ask;
    };
    const Row rows[] = {
        {"USER1 on id 5", {1, 0, 0, 5, 0x00}, [](DownloadItems& it) { AskUser1(it, 16, 0, 0x00, 0xFF); }},
        {"USER3 of 4 units on id 2 with authentication",
         {1, 2, 4, 2, 0x10},
         [](DownloadItems& it) {
             it[2].configure = 1;
             it[2].wantedSize = 4;
             it[2].wantedKeyId = 0xFF;
             it[2].wantedAuthentication = 1;
         }},
    };
    const auto image = Pattern(0x400, 3);
    for (const Row& row : rows) {
        for (const bool production : {false, true}) {
            SCOPED_TRACE(testing::Message() << row.name << (production ? ", production" : ", test mode"));
            Begin(production);
            GiveEveryChip(row.given, true);
            UseImage(image, kBase);
            row.ask(items);
            ovsim::ClearJournal();

            Run();

            for (int n = 0; n < m_count; ++n) {
                SCOPED_TRACE(Port(n));
                EXPECT_TRUE(Passed(n)) << Told(n);
                for (const fw::Text& line : LinesOf(n))
                    EXPECT_FALSE(line.ends_with(u"配置分区密钥ID不正确！")) << fw::TextToUtf8(line);
                for (const ovsim::JournalEntry& call : CallsOn(Port(n))) {
                    EXPECT_FALSE(IsPartitionWrite(call)) << "the chip holds the partition";
                    EXPECT_NE(call.fn, ovsim::Fn::SysReset) << "nothing waits for a reset";
                }
                EXPECT_EQ(ovsim::Partition(Port(n), row.given.index).keyId, row.given.keyId);
                EXPECT_EQ(ovsim::ReadMemory(Port(n), kBase, static_cast<uint32_t>(image.size())), image);
            }
        }
    }
}

// A configuration takes effect at the chip's next reset. A run that failed after configuring and before that reset
// leaves it owed: the run after it resets the chip before its first erase, without configuring again.
TEST_F(PartitionRunTest, ARunAfterAFailureBeforeTheResetResetsBeforeItsFirstErase) {
    struct Row {
        const char* step;
        ovsim::Fn fn;
        int call;  // the failing call of fn: a new chip's key is checked before it is updated
    };
    const Row rows[] = {{"key update", ovsim::Fn::KeyUpdate, 2}, {"reset", ovsim::Fn::SysReset, 1}};
    const auto image = Pattern(0x400, 5);
    for (const Row& row : rows) {
        for (const bool production : {false, true}) {
            SCOPED_TRACE(testing::Message() << row.step << (production ? ", production" : ", test mode"));
            Begin(production);
            UseImage(image, kBase);
            AskUser1(items, 16, 0);
            items[0].keyUpdate = 1;
            items[0].oldKeyHex = FactoryKeyText(5);
            items[0].newKeyHex = kNewKey;
            ovsim::InjectStatus(row.fn, row.call, CMD_STATUS_BAD_FRAME, Port(0));
            Run();
            ASSERT_FALSE(Passed(0));
            ASSERT_EQ(ovsim::Partition(Port(0), 0).flags, 0x10) << "the chip took the configuration";

            ovsim::ClearFaults();
            ovsim::ClearJournal();
            Run();

            ExpectEveryChipSound(image, kBase);
            EXPECT_TRUE(Passed(0));
            const auto calls = CallsOn(Port(0));
            EXPECT_FALSE(std::any_of(calls.begin(), calls.end(), IsPartitionWrite));
            const size_t reset = FirstOf(calls, ovsim::Fn::SysReset);
            ASSERT_LT(reset, calls.size()) << "the owed reset is sent";
            EXPECT_LT(reset, FirstOf(calls, ovsim::Fn::FlashErase));
        }
    }
}

// A key update is made from the key this program put at that id on this chip: a project whose old key is another
// is refused with nothing sent, and the chip keeps the key that opens its partition.
TEST_F(PartitionRunTest, AKeyUpdateFromAnotherKeyThanTheChipWasGivenIsRefused) {
    for (const bool production : {false, true}) {
        SCOPED_TRACE(production ? "production" : "test mode");
        Begin(production);
        UseImage(Pattern(0x400, 1), kBase);
        AskUser1(items, 16, 0);
        items[0].keyUpdate = 1;
        items[0].oldKeyHex = FactoryKeyText(5);
        items[0].newKeyHex = kNewKey;
        Run();
        for (int n = 0; n < m_count; ++n)
            ASSERT_TRUE(Passed(n)) << Port(n);

        items[0].newKeyHex = kOtherKey;  // from the factory key again, which the chip no longer holds
        ovsim::ClearJournal();
        Run();

        for (int n = 0; n < m_count; ++n) {
            SCOPED_TRACE(Port(n));
            EXPECT_FALSE(Passed(n));
            for (const ovsim::JournalEntry& call : CallsOn(Port(n))) {
                EXPECT_NE(call.fn, ovsim::Fn::KeyUpdate) << "nothing is sent";
                EXPECT_NE(call.fn, ovsim::Fn::FlashErase);
            }
            EXPECT_EQ(ovsim::ChipKey(Port(n), 5), KeyBytesOf(kNewKey));
        }
    }
}

// A partition that already holds a key id is configured with 0xFF in the record's key id ("none given"), as the
// partition's id cannot be given again; the chip keeps its id.
TEST_F(PartitionRunTest, APartitionHoldingAKeyIdIsConfiguredWithNoneGiven) {
    for (const bool production : {false, true}) {
        SCOPED_TRACE(production ? "production" : "test mode");
        Begin(production);
        GiveEveryChip({1, 2, 4, 2, 0x00});
        UseImage(Pattern(0x400, 2), kBase);
        AskUser1(items, 12, 4);
        items[2].wantedAuthentication = 1;

        Run();

        for (int n = 0; n < m_count; ++n) {
            SCOPED_TRACE(Port(n));
            EXPECT_TRUE(Passed(n));
            const ovsim::PartitionState user3 = ovsim::Partition(Port(n), 2);
            EXPECT_EQ(user3.keyIdLastSent, 0xFF);
            EXPECT_EQ(user3.keyId, 2);
            EXPECT_EQ(user3.flags, 0x10);
            EXPECT_EQ(ovsim::Partition(Port(n), 0).keyIdLastSent, 5) << "USER1 had none: it is given the project's";
        }
    }
}

}  // namespace
