/*
 * Tests the HEX and BIN loaders and the file checksum against files written into a temporary
 * folder. LoaderTest gives each test an empty DownloadItem, the option-byte outputs and a log sink
 * that records every text with its colour. A test loads a file, then checks the item, the option
 * block and the logged lines. Refusal tests preset the item, then check that a failed load leaves
 * it and the option outputs as they were, and that the reason comes back through the optional out
 * parameter.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "app/job/DownloadFiles.h"
#include "core/Crc32.h"
#include "tests/app/job/HexFileWriter.h"
#include "tests/framework/TempFolder.h"

namespace {

using hexfile::Pattern;

class LoaderTest : public ::testing::Test {
protected:
    fw::testing::TempFolder folder;
    DownloadItem item;
    // These are the loader's outputs for option bytes found in a HEX file. Both start at zero, so
    // a refusal can be checked to leave them at zero.
    uint8_t writeOptionBytes = 0;
    OptionRwBlock options{};
    std::vector<std::pair<fw::Text, uint32_t>> lines;
    // The sink captures this, so it appends to this fixture's lines and must not outlive the
    // fixture.
    LogSink log = [this](const fw::Text& text, uint32_t colour) { lines.emplace_back(text, colour); };

    // Writes the runs as HEX text and returns the wide path that the loaders take.
    fw::Text WriteHex(const std::string& name, const std::vector<hexfile::Run>& runs) {
        folder.Write(name, hexfile::Text(runs));
        return folder.Wide(name);
    }
    // Writes size bytes of Pattern as a raw binary file.
    fw::Text WriteBin(const std::string& name, size_t size) {
        const std::vector<uint8_t> bytes = Pattern(size);
        folder.Write(name, std::string(bytes.begin(), bytes.end()));
        return folder.Wide(name);
    }
    // Drops the colours, so tests can compare the logged texts alone.
    std::vector<fw::Text> Texts() const {
        std::vector<fw::Text> texts;
        for (const auto& line : lines)
            texts.push_back(line.first);
        return texts;
    }
};

// Series 0 treats a run at 0x1FFFF800 as option bytes: the run leaves the segment list, so two
// segments remain, and its 16 bytes go to the option block. The 40-byte first run is padded to 48,
// the next multiple of 16. The logged ranges and the 88-byte total (40 + 16 + 32) still follow the
// file as written.
TEST_F(LoaderTest, HexOptionSegmentInTheMiddleGoesToTheFileOptionBytes) {
    const auto first = Pattern(40), option = Pattern(16, 0xA5), last = Pattern(32, 9);
    const fw::Text path = WriteHex("three.hex", {{0x08000000, first}, {0x1FFFF800, option}, {0x08002000, last}});

    ASSERT_TRUE(LoadHexFile(path, 0, item, writeOptionBytes, options, log));

    EXPECT_EQ(item.segmentCount, 2u);
    EXPECT_EQ(item.address[0], 0x08000000u);
    EXPECT_EQ(item.addressText[1], u"08002000");
    EXPECT_EQ(item.length[0], 48u);
    EXPECT_EQ(std::vector<uint8_t>(item.data[1].begin(), item.data[1].begin() + 32), last);
    EXPECT_EQ(writeOptionBytes, 1);
    EXPECT_EQ(options.operation, 1);
    EXPECT_EQ(options.length, 16);
    EXPECT_EQ(std::vector<uint8_t>(options.data, options.data + 16), option);
    EXPECT_EQ(Texts(),
              (std::vector<fw::Text>{u"文件地址范围1：0x08000000-0x08000027", u"文件地址范围2：0x1FFFF800-0x1FFFF80F",
                                     u"文件地址范围3：0x08002000-0x0800201F", u"文件大小：88 byte"}));
}

// 20 bytes round up to 32, and bytes 20 to 31 are 0xFF. With a single range, the log line carries
// no index.
TEST_F(LoaderTest, HexSingleShortSegmentIsPaddedWithErasedBytes) {
    const fw::Text path = WriteHex("short.hex", {{0x08000000, Pattern(20)}});
    ASSERT_TRUE(LoadHexFile(path, 0, item, writeOptionBytes, options, log));
    EXPECT_EQ(item.length[0], 32u);
    for (size_t i = 20; i < 32; ++i)
        EXPECT_EQ(item.data[0][i], 0xFF) << i;
    EXPECT_EQ(writeOptionBytes, 0);
    EXPECT_EQ(Texts(), (std::vector<fw::Text>{u"文件地址范围：0x08000000-0x08000013", u"文件大小：20 byte"}));
}

TEST_F(LoaderTest, HexOptionAddressDependsOnTheSeries) {
    // Series 3 has no option bytes in its files: the run stays a segment.
    const fw::Text path = WriteHex("opt.hex", {{0x1FFFF800, Pattern(16)}});
    ASSERT_TRUE(LoadHexFile(path, 3, item, writeOptionBytes, options, log));
    EXPECT_EQ(item.segmentCount, 1u);
    EXPECT_EQ(writeOptionBytes, 0);
}

// The item is preset with a three-byte segment so each refusal can be seen to leave it unchanged.
// 261 runs are over the limit, while the first 260 of them load. A 65-byte option run is over the
// 64-byte block.
TEST_F(LoaderTest, HexRefusalsLeaveTheItemAsItWas) {
    item.segmentCount = 1;
    item.data[0] = {1, 2, 3};
    item.length[0] = 3;
    std::vector<hexfile::Run> tooMany;
    for (uint32_t k = 0; k < 261; ++k)
        tooMany.push_back({0x08000000 + k * 0x100, Pattern(16)});
    const std::pair<const char*, fw::Text> refused[] = {
        {"missing file", folder.Wide("none.hex")},
        {"not hex", WriteBin("plain.hex", 64)},
        {"261 runs", WriteHex("many.hex", tooMany)},
        {"option run longer than the block", WriteHex("bigopt.hex", {{0x1FFFF800, Pattern(65)}})},
    };
    for (const auto& [what, path] : refused) {
        EXPECT_FALSE(LoadHexFile(path, 0, item, writeOptionBytes, options, log)) << what;
        EXPECT_EQ(item.length[0], 3u) << what;
        EXPECT_EQ(writeOptionBytes, 0) << what;
        EXPECT_EQ(options.length, 0) << what;
    }
    std::vector<hexfile::Run> most(tooMany.begin(), tooMany.begin() + 260);
    EXPECT_TRUE(LoadHexFile(WriteHex("most.hex", most), 0, item, writeOptionBytes, options, log));
    EXPECT_EQ(item.segmentCount, 260u);
}

// A HEX file that does not load says what is wrong and on which line of the file, blank lines counted, so the
// user can find it; the item stays as it was.
TEST_F(LoaderTest, HexRefusalsSayWhatIsWrongAndOnWhichLine) {
    using hexfile::Record;
    const std::string base = Record(0, 4, {0x08, 0x00});
    const std::string data = Record(0, 0, Pattern(16));
    const std::string end = ":00000001FF\r\n";
    std::string badSum = Record(0x10, 0, Pattern(16, 3));
    // Flips the third character from the end between '0' and '1', which always changes it, so the
    // record's checksum no longer matches.
    badSum[badSum.size() - 3] = badSum[badSum.size() - 3] == '0' ? '1' : '0';
    struct Row {
        const char* name;
        std::string text;  // empty: no file at all
        const char16_t* why;
    };
    const Row rows[] = {
        {"a wrong checksum", base + data + badSum + end, u"第3行：记录的校验和不正确！"},
        {"a line without its colon, after blank lines", base + "\r\n\n" + data.substr(1) + end,
         u"第4行：记录不以冒号开头！"},
        {"a record cut short", base + ":0200\n" + end, u"第2行：记录太短！"},
        {"a type above 5", base + Record(0, 9, {1, 2}) + end, u"第2行：记录类型不是0～5！"},
        {"a count that does not match the digits", base + ":03000000112233" + "\n" + end,
         u"第2行：记录的长度与其数据不符！"},
        {"a line longer than any record", base + data + ":" + std::string(600, '0') + "\n" + end,
         u"第3行：记录超过521个字符！"},
        {"no end record", base + data, u"文件没有结束记录！"},
        {"no data", base + end, u"文件中没有数据！"},
        {"no file", "", u"无法读取文件！"},
        {"an option run longer than the block", hexfile::Text({{0x1FFFF800, Pattern(65)}}),
         u"选项字节数据超过64字节！"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DownloadItem kept;
        SetSegment(kept, 0, Pattern(16, 7), 16);
        // An empty text writes nothing, so none.hex is never created and the loader cannot read
        // it.
        if (!row.text.empty()) folder.Write("bad.hex", row.text);
        const fw::Text path = row.text.empty() ? folder.Wide("none.hex") : folder.Wide("bad.hex");
        fw::Text why;
        EXPECT_FALSE(LoadHexFile(path, 0, kept, writeOptionBytes, options, log, &why));
        EXPECT_EQ(why, row.why);
        // FileLoadFailedLine puts the fixed failure lead in front of the reason.
        EXPECT_EQ(FileLoadFailedLine(why), fw::Text(u"文件加载失败！") + row.why);
        // The kept item holds 16 bytes of Pattern(16, 7), which each refusal must leave in place.
        EXPECT_EQ(kept.length[0], 16u);
        EXPECT_EQ(kept.data[0], Pattern(16, 7));
    }
}

// A plain file rounds up to a multiple of 16 with 0xFF, so 1000 becomes 1008. An .enc file keeps
// its last 4 bytes, the CRC, out of that rounding. 1000 bytes are 996 of data padded to 1008, plus
// 4, giving 1012. 1028 is 1024 plus 4, and a 4-byte file is the CRC alone, so neither grows.
TEST_F(LoaderTest, BinPaddingTable) {
    const struct {
        const char* name;
        size_t size;
        uint32_t length;
    } cases[] = {
        {"a.bin", 1000, 1008},
        {"b.enc", 1028, 1028},
        {"c.bin", 1024, 1024},
        {"e.enc", 4, 4},
        // The kind is the extension's in any case, and only the extension's: an enciphered file named in capitals
        // keeps its 4-byte CRC out of the blocks, a plain file whose name or folder reads "ENC" does not.
        {"FW.ENC", 1000, 1012},
        {"fw.Enc", 1000, 1012},
        {"a-ENC.bin", 1000, 1008},
        {"x.enc.bin", 1000, 1008},
    };
    for (const auto& c : cases) {
        // A fresh item for each case keeps one file's length from carrying into the next.
        DownloadItem fresh;
        ASSERT_TRUE(LoadBinFile(WriteBin(c.name, c.size), fresh, log)) << c.name;
        EXPECT_EQ(fresh.length[0], c.length) << c.name;
        EXPECT_EQ(fresh.data[0].size(), c.length) << c.name;
        EXPECT_EQ(fresh.segmentCount, 1u);
        for (size_t i = c.size; i < c.length; ++i)
            ASSERT_EQ(fresh.data[0][i], 0xFF) << c.name << " " << i;
    }
    // The first line logged comes from a.bin and shows the size read, 1000, not the padded 1008.
    EXPECT_EQ(lines.front().first, u"文件大小：1000 byte");
}

// A refused file leaves the item as it was: the row or window that shows the file before still programs it.
TEST_F(LoaderTest, BinRefusals) {
    // 80 bytes of data with a length of 77 keep the two fields distinct, so a refusal that touched
    // either would show.
    SetSegment(item, 0, Pattern(80), 77);
    // An enciphered file of 3 bytes cannot hold its 4-byte CRC, whatever the case of its
    // extension.
    const struct {
        fw::Text path;
        const char16_t* why;
    } cases[] = {
        {folder.Wide("missing.bin"), u"无法读取文件！"},
        {WriteBin("short.enc", 3), u"加密文件短于其4字节的CRC！"},
        {WriteBin("SHORT.ENC", 3), u"加密文件短于其4字节的CRC！"},
        {WriteBin("empty.bin", 0), u"文件为空！"},
    };
    for (const auto& c : cases) {
        fw::Text why;
        EXPECT_FALSE(LoadBinFile(c.path, item, log, &why));
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(item.length[0], 77u);
        EXPECT_EQ(item.data[0], Pattern(80));
    }
}

// The checksum is the sum of the CRC-32 of each segment over its stored length. With no segments
// it is 0.
TEST(FileChecksum, SumsTheSegmentCrcs) {
    DownloadItem item;
    item.segmentCount = 0;
    EXPECT_EQ(FileChecksum(item), 0u);
    item.segmentCount = 2;
    SetSegment(item, 0, Pattern(32), 32);
    SetSegment(item, 1, Pattern(16, 5), 16);
    EXPECT_EQ(FileChecksum(item),
              Crc32Buffer(item.data[0].data(), 32, nullptr) + Crc32Buffer(item.data[1].data(), 16, nullptr));
}

}  // namespace
