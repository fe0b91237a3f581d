// The rules under the partition plan that need no chip: what the program knows of a chip's key ids, and which project
// layouts it can carry out.

#include <gtest/gtest.h>

#include "app/ChipWorkRecord.h"
#include "app/PartitionLayoutRule.h"

namespace {

// The id a partition whose read says one is set holds: the series' fixed id, else the one this program gave that
// chip, else the last configured one. A chip answering no UCID is never the chip before, whatever was recorded.
TEST(ChipWorkRecord, KnownKeyIdsByChip) {
    ChipWorkRecord record;
    record.PartitionConfigured(u"AA", 0, {0, 3, 0x10});
    record.PartitionConfigured(u"", 0, {0, 9, 0x10});
    record.PartitionConfigured(u"BB", 2, {4, 0xFF, 0x00});
    struct Row {
        const char16_t* ucid;
        ChipSeriesCode series;
        int partition;
        uint32_t expected;  // with 5 as the last configured id
    };
    const Row rows[] = {
        {u"AA", 0, 0, 3},  // the id given to this chip
        {u"BB", 0, 0, 5},  // another chip: the last configured id
        {u"", 0, 0, 5},    // no UCID: no chip before
        {u"AA", 0, 1, 5},  // a partition the record does not name
        {u"BB", 0, 2, 5},  // configured without an id
        {u"AA", 9, 0, 0},  // series 9 opens USER1 with key 0 whatever it was told
        {u"AA", 5, 2, 1},  // series 5 USER3: key 1
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << fw::TextToUtf8(row.ucid) << " series " << int(row.series) << " USER"
                                        << row.partition + 1);
        EXPECT_EQ(KnownPartitionKeyId(row.series, row.partition, record.Find(row.ucid), 5), row.expected);
    }
    EXPECT_FALSE(record.Find(u"").has_value());
    ASSERT_TRUE(record.Find(u"AA").has_value());
    EXPECT_TRUE(record.Find(u"AA")->awaitingReset);
    record.ResetDone(u"AA");
    EXPECT_FALSE(record.Find(u"AA")->awaitingReset);
    record.KeyReplaced(u"", 3, u"00");
    EXPECT_FALSE(record.Find(u"").has_value());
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
