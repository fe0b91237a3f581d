// The download job's partition plan on the simulated chips: every chip state a project can meet, every kind of
// partition project, in test mode and in production, judged by what must hold on the chips afterwards; and the record
// of what was done to each chip, which lets a project run again, or after a failure, without repeating a step the
// chip already took.

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "tests/app/download/PartitionRunFixture.h"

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
         {false, u"更新密钥失败！"},
         {true, nullptr},
         {false, u"分区3与分区1的密钥ID不能相同！"},
         {false, u"USER1 配置的USER1大小不正确！"}},
        {{true, nullptr},
         {true, nullptr},
         {true, nullptr},
         {false, u"分区3与分区1的密钥ID不能相同！"},
         {false, u"USER1 配置的USER1大小不正确！"}},
        {{false, u"芯片的USER1已配置密钥ID 3，项目要求密钥ID 5！"},
         {false, nullptr},  // the chip refuses the project's old key for id 3
         {false, u"芯片的USER1已配置密钥ID 3，项目要求密钥ID 5！"},
         {false, u"芯片的USER1已配置密钥ID 3，项目要求密钥ID 5！"},
         {false, u"芯片的USER1已配置密钥ID 3，项目要求密钥ID 5！"}},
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
