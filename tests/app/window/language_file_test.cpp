/*
 * Checks the language file format: reading takes the first four bytes as a little-endian id, so
 * bytes 04 08 give 0x0804 = 2052. A short file is padded and a missing file gives no value.
 * Writing stores four such bytes and fails in an absent folder.
 */
#include <gtest/gtest.h>

#include "app/window/LanguageFile.h"
#include "tests/framework/TempFolder.h"

namespace {

TEST(LanguageFile, ReadCases) {
    fw::testing::TempFolder dir;
    // No file gives no value at all, while the empty file below reads as id 0.
    EXPECT_FALSE(ReadLanguageFile(dir.Wide("Language.ini")).has_value());
    const std::pair<std::string, uint32_t> cases[] = {
        {std::string("\x04\x08\x00\x00", 4), 2052},
        {std::string("\x09\x04\x00\x00", 4), 1033},
        {std::string("\x09\x04", 2), 1033},                    // a short file: the missing bytes are 0
        {std::string("\x09\x04\x00\x00garbage", 11), 1033},    // only four bytes count
        {std::string(), 0},
    };
    for (const auto& [bytes, id] : cases) {
        dir.Write("Language.ini", bytes);
        // Each case overwrites the same file, and the streamed size tells which case failed.
        EXPECT_EQ(ReadLanguageFile(dir.Wide("Language.ini")), id) << bytes.size();
    }
}

TEST(LanguageFile, WriteGivesFourLittleEndianBytes) {
    fw::testing::TempFolder dir;
    ASSERT_TRUE(WriteLanguageFile(dir.Wide("Language.ini"), kLanguageIdEnglish));
    EXPECT_EQ(dir.Read("Language.ini"), std::string("\x09\x04\x00\x00", 4));
    ASSERT_TRUE(WriteLanguageFile(dir.Wide("Language.ini"), kLanguageIdChinese));
    EXPECT_EQ(dir.Read("Language.ini"), std::string("\x04\x08\x00\x00", 4));
    // Writing into a subfolder that does not exist returns false.
    EXPECT_FALSE(WriteLanguageFile(dir.Wide("missing/Language.ini"), kLanguageIdChinese));
}

}  // namespace
