/*
 * Checks how the chip series table is read: ParseChipTableLine turns one text line into an
 * optional key with a normalised value, CChipSeriesTable::ReadRows groups parsed lines into rows
 * that each CLASS line opens, and Load reads "Series CFG Table.ini" from the working directory.
 * Load reports a failure through the callback given to the table's constructor. The file tests
 * move the working directory into a temporary folder in SetUp and move it back in TearDown, so
 * Load sees only the table each test writes there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ChipSeriesTable.h"
#include "core/ChipTableLine.h"
#include "framework/Files.h"
#include "tests/framework/TempFolder.h"

namespace {

// One input line with the key it must yield, or nullopt when it must yield none; value is compared
// only when a key is expected.
struct LineCase {
    const char16_t* line;
    std::optional<ChipTableKey> key;
    const char16_t* value;
};

TEST(ChipTableLine, KeysBlanksCaseAndComments) {
    // The expected values show blanks and tabs dropped anywhere, text upper-cased, and a 0x or 0X
    // prefix stripped while leading zeros stay, so 0X0800 0000 becomes 08000000. The value starts
    // a fixed count of characters into the cleaned line. CHIPMARK=CLASS=X loses six, the length of
    // CLASS=, leaving RK=CLASS=X. XPAGESIZE=0X10 loses eleven, the length of PAGESIZE=0X, leaving
    // X10.
    const LineCase cases[] = {
        {u"PageSize=0x800", ChipTableKey::PageSize, u"800"},
        {u" P a g e S i z e\t= 0 x 8 0 0 \t", ChipTableKey::PageSize, u"800"},
        {u"PAGESIZE=800", std::nullopt, u""},  // a number without 0x
        {u"CLASS = VK51x", ChipTableKey::Class, u"VK51X"},
        {u"ChipMark=vk517c8", ChipTableKey::ChipMark, u"VK517C8"},
        {u"FLASHSTARTADDR = 0X0800 0000", ChipTableKey::FlashStartAddr, u"08000000"},
        {u"SRAMSTARTADDR=0x20000000", ChipTableKey::SramStartAddr, u"20000000"},
        {u"FLASHSIZE=0x20000", ChipTableKey::FlashSize, u"20000"},
        {u"SRAMSIZE=0x5000", ChipTableKey::SramSize, u"5000"},
        {u"flmfile = VK51x.FLM", ChipTableKey::FlmFile, u"VK51X.FLM"},
        {u"FLMFILE=VK#51.FLM", std::nullopt, u""},  // a comment mark anywhere voids the line
        {u"CLASS=A;B", std::nullopt, u""},
        {u"CLASS=A//B", std::nullopt, u""},
        {u"// CLASS=A", std::nullopt, u""},
        {u"", std::nullopt, u""},
        {u" \t ", std::nullopt, u""},
        {u"[VK51x]", std::nullopt, u""},
        {u"CHIPMARK=CLASS=X", ChipTableKey::Class, u"RK=CLASS=X"},  // the CLASS test comes first
        {u"XPAGESIZE=0x10", ChipTableKey::PageSize, u"X10"},        // keys belong at the start of their line
    };
    for (const LineCase& c : cases) {
        const auto parsed = ParseChipTableLine(c.line);
        SCOPED_TRACE(fw::TextToUtf8(c.line));
        // ASSERT stops the test on a mismatch, before *c.key below could be read from an empty
        // optional; the trace shows the failing line in UTF-8.
        ASSERT_EQ(parsed.has_value(), c.key.has_value());
        if (!parsed) continue;
        EXPECT_EQ(parsed->key, *c.key);
        EXPECT_EQ(parsed->value, c.value);
    }
}

std::vector<fw::Text> Lines(std::initializer_list<const char16_t*> lines) { return {lines.begin(), lines.end()}; }

TEST(ChipSeriesTable, RowsStartAtClassLinesAndTakeTheLaterOfRepeatedKeys) {
    CChipSeriesTable table;
    table.ReadRows(Lines({u"PAGESIZE=0x400", u"CHIPMARK=ORPHAN", u"CLASS=VK517", u"CHIPMARK=A", u"CHIPMARK=B",
                          u"FLMFILE=VK51x.FLM", u"CLASS=VK515", u"SRAMSIZE=0x5000"}));
    ASSERT_EQ(table.m_rowCount, 2);
    EXPECT_EQ(table.m_rows[0].CLASS, u"VK517");
    // CHIPMARK=A is overwritten by the later CHIPMARK=B of the same row, and CHIPMARK=ORPHAN lands
    // in no row.
    EXPECT_EQ(table.m_rows[0].CHIPMARK, u"B");
    EXPECT_EQ(table.m_rows[0].FLMFILE, u"VK51X.FLM");
    EXPECT_EQ(table.m_rows[0].PAGESIZE, u"");  // the key line before the first row belongs to no row
    EXPECT_EQ(table.m_rows[1].CLASS, u"VK515");
    EXPECT_EQ(table.m_rows[1].SRAMSIZE, u"5000");
    EXPECT_EQ(table.m_rows[1].PAGESIZE, u"");
    // Slots past m_rowCount can be indexed and must read empty.
    EXPECT_EQ(table.m_rows[2].CLASS, u"");
}

TEST(ChipSeriesTable, HoldsAtMost2048RowsAndLaterRowsChangeNothing) {
    std::vector<fw::Text> lines;
    for (int i = 0; i < CChipSeriesTable::kMaxRows + 3; ++i) {
        lines.push_back(u"CLASS=R" + fw::Utf8ToText(std::to_string(i)));
        lines.push_back(u"CHIPMARK=M" + fw::Utf8ToText(std::to_string(i)));
    }
    CChipSeriesTable table;
    table.ReadRows(lines);
    // Rows R2048 to R2050 and their CHIPMARK lines are ignored: M2050 must not land in the last
    // kept row, whose CHIPMARK stays M2047.
    EXPECT_EQ(table.m_rowCount, 2048);
    EXPECT_EQ(table.m_rows.size(), 2048u);
    EXPECT_EQ(table.m_rows[2047].CLASS, u"R2047");
    EXPECT_EQ(table.m_rows[2047].CHIPMARK, u"M2047");
}

class ChipSeriesTableFile : public ::testing::Test {
protected:
    void SetUp() override {
        // Load reads from the working directory, so SetUp switches it to the temporary folder; a
        // failed switch stops the test before any table elsewhere could be read.
        m_oldDir = fw::GetWorkingDirectory();
        ASSERT_TRUE(fw::SetWorkingDirectory(m_dir.Wide()));
    }
    // Restores the saved directory so later tests do not run inside the temporary folder.
    void TearDown() override { fw::SetWorkingDirectory(m_oldDir); }

    fw::testing::TempFolder m_dir;
    fw::Text m_oldDir;
    std::vector<fw::Text> m_boxes;
    // The table's message callback records each text in m_boxes instead of showing it, so tests
    // can count and compare the messages; m_boxes is declared first so it is built before the
    // table that writes to it.
    CChipSeriesTable m_table{[this](const fw::Text& text) { m_boxes.push_back(text); }};
};

TEST_F(ChipSeriesTableFile, LoadReadsTheWorkingDirectorysTableAndEmptiesRowsItNoLongerHas) {
    m_dir.Write("Series CFG Table.ini", "CLASS=A\r\nPAGESIZE = 0x800\r\nCLASS=B\r\nCLASS=C\r\n");
    // Load returns 1 when the table yields rows; the PAGESIZE line between CLASS=A and CLASS=B
    // goes to row A, with its blanks dropped.
    ASSERT_EQ(m_table.Load(), 1);
    EXPECT_EQ(m_table.m_rowCount, 3);
    EXPECT_EQ(m_table.m_rows[0].PAGESIZE, u"800");

    m_dir.Write("Series CFG Table.ini", "CLASS=Z\n");
    // A second Load of a one-row table must clear the two surplus rows and the PAGESIZE left in
    // row 0 by the first load, not just lower the count.
    ASSERT_EQ(m_table.Load(), 1);
    EXPECT_EQ(m_table.m_rowCount, 1);
    EXPECT_EQ(m_table.m_rows[0].CLASS, u"Z");
    EXPECT_EQ(m_table.m_rows[0].PAGESIZE, u"");
    EXPECT_EQ(m_table.m_rows[1].CLASS, u"");
    EXPECT_EQ(m_table.m_rows[2].CLASS, u"");
    EXPECT_TRUE(m_boxes.empty());
}

// A table that yields no row leaves every model list empty, so it is reported as a missing one is; a table saved
// as UTF-16 by a Windows editor is read.
TEST_F(ChipSeriesTableFile, ATableThatYieldsNoRowIsReportedLikeAMissingOne) {
    struct Row {
        const char* name;
        std::string bytes;
        int loaded;
        int rows;
    };
    // UTF-16LE by hand: the FF FE byte-order mark, then each ASCII character followed by a zero
    // byte.
    std::string utf16 = "\xFF\xFE";
    for (const char c : std::string("CLASS=A\r\nPAGESIZE=0x800\r\nCLASS=B\r\n"))
        utf16 += std::string{c, '\0'};
    // In the binary case the \x7F escape ends its literal so the E of ELF is not read as a further
    // hex digit, and the length 10 keeps the zero bytes a plain C string would stop at.
    const Row rows[] = {
        {"empty", "", 0, 0},
        {"binary",
         std::string("\x7F"
                     "ELF\x01\x01\x01\0\0\0",
                     10),
         0, 0},
        {"no CLASS line", "; a table without rows\r\nPAGESIZE=0x800\r\n", 0, 0},
        {"UTF-16 with its byte-order mark", utf16, 1, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // One table is loaded once per case, so messages are cleared to count only this Load's,
        // and the row count must drop to what this file holds.
        m_boxes.clear();
        m_dir.Write("Series CFG Table.ini", r.bytes);
        EXPECT_EQ(m_table.Load(), r.loaded);
        EXPECT_EQ(m_table.m_rowCount, r.rows);
        // A failed Load shows exactly one message, a successful one none.
        EXPECT_EQ(m_boxes.size(), r.loaded ? 0u : 1u);
        if (!r.loaded) {
            EXPECT_EQ(m_boxes, std::vector<fw::Text>{u"Series CFG Table 配置文件打开失败！"});
        }
    }
    // The last case is the UTF-16 file, so row 0 holds its PAGESIZE=0x800.
    EXPECT_EQ(m_table.m_rows[0].PAGESIZE, u"800");
}

TEST_F(ChipSeriesTableFile, MissingFileShowsItsMessageAndLeavesAnEmptyTable) {
    m_dir.Write("Series CFG Table.ini", "CLASS=A\n");
    ASSERT_EQ(m_table.Load(), 1);
    // The file is removed after a successful load, so the failing Load starts from a full table.
    std::filesystem::remove(m_dir.Path() / "Series CFG Table.ini");
    EXPECT_EQ(m_table.Load(), 0);
    EXPECT_EQ(m_table.m_rowCount, 0);
    EXPECT_EQ(m_table.m_rows[0].CLASS, u"");
    // Only one message in all: the successful first Load added none.
    EXPECT_EQ(m_boxes, std::vector<fw::Text>{u"Series CFG Table 配置文件打开失败！"});
}

}  // namespace
