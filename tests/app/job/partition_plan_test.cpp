// The download job's partition plan on the simulated chips: every chip state a project can meet, every kind of
// partition project, in test mode and in production, judged by what must hold on the chips afterwards; and the record
// of what was done to each chip, which lets a project run again, or after a failure, without repeating a step the
// chip already took.

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "tests/app/job/PartitionRunFixture.h"

namespace {

using hexfile::Pattern;

const fw::Text kNewKey = u"00112233445566778899AABBCCDDEEFF";

fw::Text FactoryKeyText(uint8_t id) { return BytesToHex(std::span<const uint8_t>(ovsim::FactoryKey(id))); }

// On a series-0 chip (256 KB in 16 KB units): USER1 on key id 5 with authentication, the image in it.
void ConfigureUser1(DownloadItems& items, uint8_t keyId = 5) {
    items[0].configure = 1;
    items[0].wantedSize = 0;
    items[0].wantedKeyId = keyId;
    items[0].wantedAuthentication = 1;
}
void ReplaceKey(DownloadItem& item, const fw::Text& oldKey, const fw::Text& newKey) {
    item.keyUpdate = 1;
    item.oldKeyHex = oldKey;
    item.newKeyHex = newKey;
}

struct ChipState {
    const char* name;
    uint8_t series;
    std::optional<UserPartitionRecord> given;  // configured before, from this program
};
struct Project {
    const char* name;
    std::function<void(DownloadItems&)> ask;
};
struct Outcome {
    bool passes;
    const char16_t* refusal;  // the line the plan refuses with; null when it does not
};

// Chip states x projects x modes. The rows that failed before the plan: the chip holding id 3 ("configure" replaced
// key 5, "both" passed test mode with key 5 replaced), the series-9 chip (given id 5, which it never opens), the two
// partitions on one id and the layout larger than the chip (USER3 configured before the refusal at USER1 in the
// oversized layout of a model with twice the flash).
TEST_F(PartitionRunTest, EveryChipStateAndProjectLeavesTheChipsSound) {
    const ChipState states[] = {
        {"fresh", 0, std::nullopt},
        {"configured with the project's id", 0, UserPartitionRecord{1, 0, 0, 5, 0x10}},
        {"configured with another id", 0, UserPartitionRecord{1, 0, 0, 3, 0x10}},
        {"of another series", 9, std::nullopt},
    };
    const Project projects[] = {
        {"configure only", [](DownloadItems& it) { ConfigureUser1(it); }},
        {"key update only", [](DownloadItems& it) { ReplaceKey(it[0], FactoryKeyText(5), kNewKey); }},
        {"configure and key update",
         [](DownloadItems& it) {
             ConfigureUser1(it);
             ReplaceKey(it[0], FactoryKeyText(5), kNewKey);
         }},
        {"two partitions on one id",
         [](DownloadItems& it) {
             ConfigureUser1(it);
             it[2].enabled = it[2].configure = 1;
             it[2].wantedSize = 4;
             it[2].wantedKeyId = 5;
             ReplaceKey(it[0], FactoryKeyText(5), kNewKey);
         }},
        {"a layout for twice the flash",
         [](DownloadItems& it) {
             ConfigureUser1(it);
             it[0].wantedSize = 28;  // 512 KB in 16 KB units, beside USER3's 4
             it[2].enabled = it[2].configure = 1;
             it[2].wantedSize = 4;
             it[2].wantedKeyId = 2;
         }},
    };
    // By state, then project.
    const Outcome outcomes[4][5] = {
        {{true, nullptr},
         {false, u"USER1没有配置密钥ID，不能更新密钥：请先配置分区！"},
         {true, nullptr},
         {false, u"分区3与分区1的密钥ID不能相同！"},
         {false, u"USER1 配置的USER1大小(448KB)与芯片Flash(256KB)除去USER2和USER3后的大小(192KB)不一致！"}},
        {{true, nullptr},
         {true, nullptr},
         {true, nullptr},
         {false, u"分区3与分区1的密钥ID不能相同！"},
         {false, u"USER1 配置的USER1大小(448KB)与芯片Flash(256KB)除去USER2和USER3后的大小(192KB)不一致！"}},
        {{false, u"芯片的USER1已配置密钥ID 3，项目要求密钥ID 5：请换一颗未配置的芯片，或用密钥ID 3的项目！"},
         {false, nullptr},  // the chip refuses the project's old key for id 3
         {false, u"芯片的USER1已配置密钥ID 3，项目要求密钥ID 5：请换一颗未配置的芯片，或用密钥ID 3的项目！"},
         {false, u"芯片的USER1已配置密钥ID 3，项目要求密钥ID 5：请换一颗未配置的芯片，或用密钥ID 3的项目！"},
         {false, u"芯片的USER1已配置密钥ID 3，项目要求密钥ID 5：请换一颗未配置的芯片，或用密钥ID 3的项目！"}},
        {{false, u"项目文件的芯片系列与当前芯片系列不一致！"},
         {false, u"项目文件的芯片系列与当前芯片系列不一致！"},
         {false, u"项目文件的芯片系列与当前芯片系列不一致！"},
         {false, u"项目文件的芯片系列与当前芯片系列不一致！"},
         {false, u"项目文件的芯片系列与当前芯片系列不一致！"}},
    };
    const auto image = Pattern(0x400, 5);
    for (size_t s = 0; s < std::size(states); ++s) {
        for (size_t p = 0; p < std::size(projects); ++p) {
            for (const bool production : {false, true}) {
                const ChipState& state = states[s];
                const Outcome& outcome = outcomes[s][p];
                SCOPED_TRACE(testing::Message() << "chip " << state.name << ", project " << projects[p].name
                                                << (production ? ", production" : ", test mode"));
                Fresh();
                Chips(2, production, ChipOfSeries(state.series));
                if (state.given) GiveEveryChip(*state.given);
                UseImage(image, 0x08000000);
                settings.chipSeries = 0;
                settings.projectSeries = 0;
                projects[p].ask(items);
                ovsim::ClearCallLog();

                Run();

                ExpectEveryChipSound(image, 0x08000000);
                for (int n = 0; n < m_count; ++n) {
                    EXPECT_EQ(Passed(n), outcome.passes) << Port(n);
                    if (outcome.refusal) {
                        EXPECT_TRUE(Said(n, outcome.refusal)) << Port(n);
                        for (const ovsim::CallRecord& call : ovsim::CallLog()) {
                            EXPECT_NE(call.fn, ovsim::Fn::KeyUpdate) << "nothing is written after a refusal";
                            EXPECT_NE(call.fn, ovsim::Fn::FlashErase);
                            EXPECT_NE(call.fn, ovsim::Fn::FlashDwnld);
                        }
                    }
                }

                // A reconnect and a sound project: the program knows the id and the key of every partition.
                const DownloadItems asked = items;
                items = {};
                UseImage(Pattern(0x400, 6), 0x08000000);
                settings.projectSeries.reset();
                Reconnect();
                Run();
                for (int n = 0; n < m_count; ++n) {
                    EXPECT_TRUE(Passed(n)) << Port(n) << " after a reconnect";
                    EXPECT_EQ(ovsim::ReadMemory(Port(n), 0x08000000, 0x400), Pattern(0x400, 6));
                }
                items = asked;
            }
        }
    }
}

}  // namespace

namespace {

const fw::Text kSecondKey = u"F0E1D2C3B4A5968778695A4B3C2D1E0F";

struct ProductionProject {
    const char* name;
    std::function<void(DownloadItems&)> ask;
};
const ProductionProject kImageOnly{"image only", [](DownloadItems&) {}};
// USER1 gets authentication on key id 0 and key 0 is replaced.
const ProductionProject kUser1Key{"USER1 and key 0", [](DownloadItems& it) {
                                      ConfigureUser1(it, 0);
                                      ReplaceKey(it[0], FactoryKeyText(0), kNewKey);
                                  }};
// The same layout, key 0 replaced again from the first project's key.
const ProductionProject kUser1NextKey{"USER1 and key 0 again", [](DownloadItems& it) {
                                          ConfigureUser1(it, 0);
                                          ReplaceKey(it[0], kNewKey, kSecondKey);
                                      }};

// USER1 on key id 5, an id no chip of the line was given before, and key 5 replaced.
const ProductionProject kUser1Key5{"USER1 and key 5", [](DownloadItems& it) {
                                       ConfigureUser1(it, 5);
                                       ReplaceKey(it[0], FactoryKeyText(5), kNewKey);
                                   }};

struct Fault {
    const char* step;
    ovsim::Fn fn;
    int nth;  // on channel 0's chip
};

// Production: a first run (a failure injected at one step of channel 0's chip), then the chips kept or replaced and a
// second run of the same project or another. After every run no chip passes without what its project asks, and the
// second run passes on every chip: a chip seen before is skipped only for what its record shows done on it, and what
// a step did is recorded as the chip accepts it, so a retry does not repeat a key update the chip already took.
TEST_F(PartitionRunTest, ProductionRunsAgainOnTheChipsTheyLeft) {
    struct Row {
        const char* name;
        int channels;
        ProductionProject first;
        std::optional<Fault> fault;
        bool replaceChips;
        ProductionProject second;
    };
    const Row rows[] = {
        {"the same project again", 1, kUser1Key, std::nullopt, false, kUser1Key},
        {"a project with partitions after one without", 2, kImageOnly, std::nullopt, false, kUser1Key},
        {"a project building on the first", 2, kUser1Key, std::nullopt, false, kUser1NextKey},
        {"back to a project without partitions", 2, kUser1Key, std::nullopt, false, kImageOnly},
        {"new chips in the sockets", 2, kUser1Key, std::nullopt, true, kUser1Key},
        {"configuration refused", 2, kUser1Key, Fault{"configure", ovsim::Fn::UserxOp, 4}, false, kUser1Key},
        {"configuration's read-back", 2, kUser1Key, Fault{"read-back", ovsim::Fn::UserxOp, 5}, false, kUser1Key},
        // Alone on the line, the chip's record is all that tells which id its partition took.
        {"configuration's read-back, the only chip", 1, kUser1Key5, Fault{"read-back", ovsim::Fn::UserxOp, 5}, false,
         kUser1Key5},
        {"key check", 2, kUser1Key, Fault{"key check", ovsim::Fn::KeyUpdate, 1}, false, kUser1Key},
        {"key update", 2, kUser1Key, Fault{"key update", ovsim::Fn::KeyUpdate, 2}, false, kUser1Key},
        {"reset after the partitions", 2, kUser1Key, Fault{"reset", ovsim::Fn::SysReset, 1}, false, kUser1Key},
        {"chip information after the reset", 2, kUser1Key, Fault{"chip info", ovsim::Fn::GetInf, 2}, false, kUser1Key},
        {"erase", 2, kUser1Key, Fault{"erase", ovsim::Fn::FlashErase, 1}, false, kUser1Key},
        {"download", 2, kUser1Key, Fault{"download", ovsim::Fn::FlashDwnld, 1}, false, kUser1Key},
        {"a failure, then new chips", 1, kUser1Key, Fault{"key update", ovsim::Fn::KeyUpdate, 1}, true, kUser1Key},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fresh();
        Chips(row.channels, true);
        settings.chipSeries = 0;
        const auto image = Pattern(0x400, 8);
        UseImage(image, 0x08000000);
        row.first.ask(items);
        if (row.fault) ovsim::InjectStatus(row.fault->fn, row.fault->nth, CMD_STATUS_BAD_FRAME, Port(0));

        Run();

        ExpectEveryChipSound(image, 0x08000000);
        EXPECT_EQ(Passed(0), !row.fault);
        for (int n = 1; n < m_count; ++n)
            EXPECT_TRUE(Passed(n)) << Port(n) << ": another channel's failure is not its own";

        ovsim::ClearFaults();
        if (row.replaceChips) {
            for (int n = 0; n < m_count; ++n)
                PutChip(n, {}, static_cast<uint8_t>(0x60 + n));
        }
        items = {};
        const auto next = Pattern(0x400, 9);
        UseImage(next, 0x08000000);
        row.second.ask(items);

        Run();

        ExpectEveryChipSound(next, 0x08000000);
        for (int n = 0; n < m_count; ++n)
            EXPECT_TRUE(Passed(n)) << Port(n) << " on the second run";
    }
}

}  // namespace

namespace {

// Production: the chip of channel 0 was given USER1 key id 3 by this program; a fresh chip in channel 1 is given id
// 5, which becomes the last configured id. Whichever channel runs first, channel 0's chip is judged by its own id: the
// project asking 5 is refused there with neither key touched, and its partition still opens with key 3.
TEST_F(PartitionRunTest, EachChipIsJudgedByItsOwnIdWhicheverChannelRunsFirst) {
    for (const std::vector<int>& order : {std::vector<int>{1, 0}, std::vector<int>{0, 1}}) {
        SCOPED_TRACE(testing::Message() << "channel " << order[0] << " first");
        Fresh();
        Chips(2, true);
        settings.chipSeries = 0;
        UseImage(Pattern(0x400, 3), 0x08000000);
        ConfigureUser1(items, 3);
        Run({0});
        ASSERT_TRUE(Passed(0));
        ASSERT_EQ(ovsim::Partition(Port(0), 0).keyId, 3);

        ConfigureUser1(items, 5);
        ReplaceKey(items[0], FactoryKeyText(5), kNewKey);
        Run(order);

        EXPECT_TRUE(Passed(1));
        EXPECT_EQ(ovsim::Partition(Port(1), 0).keyId, 5);
        EXPECT_EQ(ovsim::ChipKey(Port(1), 5), KeyBytesOf(kNewKey));
        EXPECT_FALSE(Passed(0));
        EXPECT_TRUE(
            Said(0, u"芯片的USER1已配置密钥ID 3，项目要求密钥ID 5：请换一颗未配置的芯片，或用密钥ID 3的项目！"));
        EXPECT_EQ(ovsim::ChipKey(Port(0), 5), ovsim::FactoryKey(5));
        EXPECT_EQ(ovsim::ChipKey(Port(0), 3), ovsim::FactoryKey(3));
        ExpectEveryChipSound(Pattern(0x400, 3), 0x08000000);

        items = {};
        UseImage(Pattern(0x400, 4), 0x08000000);
        Run();
        EXPECT_TRUE(Passed(0)) << "the program still opens the chip's USER1 with key 3";
        EXPECT_TRUE(Passed(1)) << "and the other chip's with its new key 5";
    }
}

// Partitions are the serial boot loader's: over SWD a project that configures them or replaces a key is refused
// before anything is written, in test mode and on every production channel; a project without them downloads.
TEST_F(PartitionRunTest, PartitionStepsOverSwdAreRefusedBeforeAnyWrite) {
    const ProductionProject projects[] = {
        {"USER1 and USER3",
         [](DownloadItems& it) {
             ConfigureUser1(it);
             it[2].enabled = it[2].configure = 1;
             it[2].wantedSize = 4;
             it[2].wantedKeyId = 2;
         }},
        {"a key update", [](DownloadItems& it) { ReplaceKey(it[0], FactoryKeyText(0), kNewKey); }},
        kImageOnly,
    };
    for (const bool production : {false, true}) {
        for (const ProductionProject& project : projects) {
            SCOPED_TRACE(testing::Message() << project.name << (production ? ", production" : ", test mode"));
            Fresh();
            host = std::make_unique<SimDownloadHost>(OV_IFACE_SWD_CMSIS_DAP, 1000000);
            host->mutex = std::make_unique<fw::NamedMutex>(u"screen");
            settings.iface = OV_IFACE_SWD_CMSIS_DAP;
            settings.productionMode = production;
            m_count = production ? 2 : 1;
            for (int n = 0; n < m_count; ++n) {
                const std::string probe = "07000001" + std::to_string(20 + n);
                ovsim::Attach(OV_IFACE_SWD_CMSIS_DAP, probe, {});
                ChannelSlot& s = (*slotArray)[static_cast<size_t>(n)];
                s.index = n;
                s.deviceName = fw::Utf8ToText(probe);
            }
            if (!production) {
                ASSERT_TRUE(host->Connect(slot(), settings));
            }
            UseImage(Pattern(0x400, 2), 0x08000000);
            project.ask(items);
            ovsim::ClearCallLog();

            Run();

            const bool refused = project.name != kImageOnly.name;
            for (int n = 0; n < m_count; ++n) {
                EXPECT_EQ(Passed(n), !refused);
                EXPECT_EQ(Said(n, u"SWD接口不能配置分区和更新密钥！"), refused);
            }
            if (refused) {
                for (const ovsim::CallRecord& call : ovsim::CallLog()) {
                    EXPECT_NE(call.fn, ovsim::Fn::FlashErase) << "nothing is written";
                    EXPECT_NE(call.fn, ovsim::Fn::FlashDwnld);
                }
            }
        }
    }
}

}  // namespace
