// The rules under the partition plan that need no chip: what the program knows of a chip's key ids, and which project
// layouts it can carry out.

#include <gtest/gtest.h>

#include "app/chip/ChipWorkRecord.h"
#include "app/chip/PartitionLayoutRule.h"
#include "core/BuiltinKeys.h"
#include "framework/Files.h"
#include "tests/framework/TempFolder.h"

namespace {

// The id a partition whose read says one is set holds: the series' fixed id, else the one this program gave that
// chip, else unknown (never the id last configured on this PC). A chip answering no UCID is never the chip before.
// The key at an id: the record's, else a new chip's; none while an update of it is unknown.
TEST(ChipWorkRecord, KnownKeyIdsAndKeysByChip) {
    fw::testing::TempFolder folder;
    ChipWorkRecord record(folder.Wide("records.db"));
    const fw::Text key = u"00112233445566778899AABBCCDDEEFF";
    record.Update(u"AA", [&](ChipWork& chip) {
        chip.PartitionSent(0, {0, 3, 0x10});
        chip.PartitionAnswered(0, true);
        chip.KeySent(3, key);
        chip.KeyAnswered(3, true);
        chip.KeySent(4, key);  // its answer never came
    });
    EXPECT_FALSE(record.Update(u"", [](ChipWork& chip) { chip.PartitionSent(0, {0, 9, 0x10}); }));
    record.Update(u"BB", [](ChipWork& chip) { chip.PartitionSent(2, {4, 7, 0x10}); });  // pending
    struct Row {
        const char16_t* ucid;
        ChipSeriesCode series;
        int partition;
        uint8_t read;  // the read's key id byte: 0 set, 0xFF none
        uint32_t id;
        const char16_t* key;  // null: the default key of the id's entry
    };
    const Row rows[] = {
        {u"AA", 0, 0, 0, 3, key.c_str()},  // the id given to this chip, and the key it took
        {u"AA", 0, 0, 0xFF, 0xFF, u""},    // the chip shows none
        {u"BB", 0, 0, 0, kKeyIdUnknown, u""}, {u"BB", 0, 2, 0, kKeyIdUnknown, u""},  // a configuration still unknown
        {u"", 0, 0, 0, kKeyIdUnknown, u""},                                          // no UCID: no chip before
        {u"CC", 0, 1, 0, kKeyIdUnknown, u""},                                        // configured elsewhere
        {u"AA", 9, 0, 0, 0, nullptr},  // series 9 opens USER1 with key 0 whatever it was told
        {u"AA", 5, 2, 0, 1, nullptr},  // series 5 USER3: key 1
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << fw::TextToUtf8(row.ucid) << " series " << int(row.series) << " USER"
                                        << row.partition + 1);
        const std::optional<ChipWork> chip = record.Find(row.ucid);
        const uint32_t id = KnownPartitionKeyId(row.series, row.partition, row.read, chip);
        EXPECT_EQ(id, row.id);
        const int entry = id <= 31 ? PartitionKeyEntry(row.series, static_cast<uint8_t>(id)) : -1;
        const fw::Text expected = row.key ? fw::Text(row.key) : fw::Text(g_defaultChipKeys[static_cast<size_t>(entry)]);
        EXPECT_EQ(KnownPartitionKey(row.series, id, chip), expected);
    }
    EXPECT_EQ(KnownPartitionKey(0, 4, record.Find(u"AA")), u"") << "an update whose answer never came";
    EXPECT_EQ(KnownPartitionKey(0, 4, record.Find(u"CC")), fw::Text(g_defaultChipKeys[4]));
}

// What was sent is pending until its answer, and what settles it: the answer, a partition read, or the chip's
// answer to a key check. The record survives a restart (a new record over the same file).
TEST(ChipWorkRecord, PendingStepsAreSettledByWhatTheChipShows) {
    fw::testing::TempFolder folder;
    const fw::Text path = folder.Wide("records.db");
    const fw::Text oldKey = u"0F0E0D0C0B0A09080706050403020100", newKey = u"00112233445566778899AABBCCDDEEFF";
    {
        ChipWorkRecord record(path);
        record.Update(u"A1", [&](ChipWork& chip) {
            chip.PartitionSent(0, {0, 5, 0x10});
            chip.PartitionSent(2, {4, 2, 0x11});
            chip.KeyHeld(5, oldKey);
            chip.KeySent(5, newKey);
            chip.KeySent(2, newKey);
        });
    }
    ChipWorkRecord restarted(path);
    std::optional<ChipWork> chip = restarted.Find(u"A1");
    ASSERT_TRUE(chip);
    EXPECT_TRUE(chip->HasPendingPartition());
    EXPECT_TRUE(chip->awaitingReset);
    EXPECT_TRUE(chip->KeyPending(5));
    EXPECT_EQ(chip->KeyAt(5), std::nullopt);

    // USER1 shows what was sent, USER3 does not.
    std::array<UserPartitionRecord, 3> read{};
    read[0] = {0, 0, 12, 0, 0x10};
    read[2] = {0, 2, 0, 0xFF, 0x00};
    restarted.Update(u"A1", [&](ChipWork& c) { c.SettleFromRead(read); });
    // The key check: the chip does not hold the new key at 5, so it holds the one before; it holds it at 2.
    restarted.Update(u"A1", [&](ChipWork& c) {
        c.KeyAnswered(5, false);
        c.KeyAnswered(2, true);
    });
    chip = restarted.Find(u"A1");
    ASSERT_TRUE(chip);
    EXPECT_EQ(chip->Settled(0), (PartitionSetting{0, 5, 0x10}));
    EXPECT_FALSE(chip->partitions[2].has_value());
    EXPECT_FALSE(chip->HasPendingPartition());
    EXPECT_EQ(chip->KeyAt(5), oldKey);
    EXPECT_EQ(chip->KeyAt(2), newKey);

    // An update refused with nothing known before it leaves nothing; the reset settles the wait for it.
    restarted.Update(u"A1", [&](ChipWork& c) {
        c.KeySent(7, newKey);
        c.KeyAnswered(7, false);
        c.ResetDone();
    });
    chip = restarted.Find(u"A1");
    EXPECT_FALSE(chip->keys.contains(7));
    EXPECT_FALSE(chip->awaitingReset);
}

// A partition read settles a pending configuration as taken only where it shows the whole of it: the enables, the
// size of USER2 and USER3, and a key id where the configuration gave one. A read that shows less is no proof the
// chip took it, and a job must not skip a configuration the chip never took.
TEST(ChipWorkRecord, APartitionReadSettlesAsTakenOnlyWhatItShowsWhole) {
    struct Row {
        const char* name;
        int partition;
        PartitionSetting sent;
        UserPartitionRecord read;  // the partition as the read answers it: key id 0 set, 0xFF none
        bool taken;
    };
    const Row rows[] = {
        {"USER2 given id 5, read with its size, enables and an id", 1, {4, 5, 0x10}, {0, 1, 4, 0, 0x10}, true},
        {"USER2 given id 5, read with its size and enables but no id", 1, {4, 5, 0x10}, {0, 1, 4, 0xFF, 0x10}, false},
        {"USER2 given no id, read without one", 1, {4, 0xFF, 0x10}, {0, 1, 4, 0xFF, 0x10}, true},
        {"USER2 read with authentication but not encryption", 1, {4, 5, 0x11}, {0, 1, 4, 0, 0x10}, false},
        {"USER3 read with another size", 2, {4, 2, 0x00}, {0, 2, 2, 0, 0x00}, false},
        {"USER1 given id 5, read with its enables but no id", 0, {0, 5, 0x10}, {0, 0, 12, 0xFF, 0x10}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ChipWork chip;
        chip.PartitionSent(row.partition, row.sent);
        std::array<UserPartitionRecord, 3> read{};
        read[static_cast<size_t>(row.partition)] = row.read;

        chip.SettleFromRead(read);

        EXPECT_EQ(chip.Settled(row.partition), row.taken ? std::optional(row.sent) : std::nullopt);
    }
}

// The layouts the project partition dialog, the loader and the job's plan accept, with the dialog's messages.
TEST(PartitionLayoutRule, CombinationsAndKeyIds) {
    struct Row {
        ChipSeriesCode series;
        std::array<bool, 3> configured;
        std::array<uint8_t, 3> keyId;
        const char16_t* refusal;  // null: accepted
    };
    const Row rows[] = {
        {0, {false, false, false}, {0, 1, 2}, u"请选择配置的分区"},
        {0, {false, true, false}, {0, 1, 2}, u"不能只配分区2,必须同时配分区3"},
        {0, {true, true, false}, {0, 1, 2}, u"不能只配分区1和分区2,必须同时配分区3"},
        {0, {false, false, true}, {0, 1, 2}, nullptr},
        {0, {true, false, false}, {0, 1, 2}, nullptr},
        {0, {true, true, true}, {0, 1, 2}, nullptr},
        {0, {true, true, true}, {4, 4, 2}, u"分区2与分区1的密钥ID不能相同！"},
        {1, {true, false, true}, {5, 0, 5}, u"分区3与分区1的密钥ID不能相同！"},
        {9, {false, true, true}, {0, 7, 7}, u"分区3与分区2的密钥ID不能相同！"},
        {0, {true, false, true}, {5, 5, 2}, nullptr},        // USER2 not configured shares nothing
        {0, {true, false, true}, {0xFF, 0, 0xFF}, nullptr},  // partitions without an id
        {3, {true, false, true}, {0, 0, 0}, nullptr},        // series 3 partitions carry no key
        {11, {true, true, true}, {0, 0, 0}, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "series " << int(row.series) << " " << row.configured[0] << row.configured[1]
                                        << row.configured[2] << " ids " << int(row.keyId[0]) << "/" << int(row.keyId[1])
                                        << "/" << int(row.keyId[2]));
        const std::optional<fw::Text> refusal = PartitionLayoutRefusal(row.series, {row.configured, row.keyId});
        if (row.refusal == nullptr) {
            EXPECT_FALSE(refusal.has_value()) << fw::TextToUtf8(refusal.value_or(u""));
        } else {
            EXPECT_EQ(refusal, fw::Text(row.refusal));
        }
    }
}

}  // namespace
