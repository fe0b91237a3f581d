// The count of keys a batch makes of one kind: a whole decimal number from 1 to the bound, or refused, never read
// as a prefix or cut to fewer digits.
#include <gtest/gtest.h>

#include <optional>

#include "tools/KeyBatch.h"

namespace {

TEST(KeyCount, TakesOnlyAWholeNumberInItsRange) {
    struct Row {
        fw::Text text;
        std::optional<int> count;
    };
    const Row rows[] = {
        {u"1", 1},
        {u"100000", 100000},
        {u"0100000", 100000},
        {u"0", std::nullopt},
        {u"", std::nullopt},
        {u"100001", std::nullopt},
        {u"99999999", std::nullopt},
        {u"4294967297", std::nullopt},  // 1 once cut to 32 bits
        {u"12a", std::nullopt},
        {u" 5", std::nullopt},
        {u"-1", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(fw::TextToUtf8(row.text));
        EXPECT_EQ(ReadKeyCount(row.text), row.count);
    }
}

}  // namespace
