// The project builder against the built VK51x flash algorithm in a temporary working directory: its checks in
// order with their messages, the record it fills, and a refused build that leaves the current record alone.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <utime.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <numeric>
#include <vector>

#include "core/BuiltinKeys.h"
#include "core/HexText.h"
#include "framework/Files.h"
#include "offline/CurrentProject.h"
#include "offline/ProjectBuilder.h"
#include "offline/ProjectKeys.h"
#include "tests/framework/TempFolder.h"
#include "tests/offline/ProjectFixture.h"

namespace {

using namespace project_fixture;

// Every test starts from the fixture's choices, settings, files and ui. Build() runs the builder
// on them, and CurrentProjectConfig() is where the resulting record is read back.
class ProjectBuilder : public ProjectPage {};

// The limit text has leading blanks and a trailing word yet is expected to give 4000000000. That
// value fits in 32 bits, unlike 4294967296, which the ordered-checks test refuses.
TEST_F(ProjectBuilder, FillsTheRecordFromThePageAndTheAlgorithm) {
    choices.seriesText = u"VK422";
    choices.modelText = u"VK422C8";
    choices.limitChecked = true;
    choices.limitText = u"  4000000000 pieces";
    // On failure the first recorded message is printed, so the reason for the refusal appears in
    // the test output.
    ASSERT_TRUE(Build()) << (ui.messages.empty() ? "" : fw::TextToUtf8(ui.messages[0]));
    ASSERT_NE(CurrentProjectConfig(), nullptr);
    const ProjectConfig& r = *CurrentProjectConfig();
    // Bytes() is the record's raw layout, and the offsets below are positions in it. Multi-byte
    // fields are little-endian, as the checks at 92 and 108 in the times test show.
    const auto b = r.Bytes();
    EXPECT_EQ(ui.setupRuns, 1);

    // Bytes 44 to 47 hold the name text, and byte 76 holds its length of 4. Everything between the
    // end of the name and offset 76 must stay 0xFF.
    EXPECT_EQ(Bytes(b.begin() + 44, b.begin() + 48), (Bytes{0x44, 0x65, 0x6D, 0x6F}));  // blanks removed
    EXPECT_EQ(b[76], 4);
    EXPECT_TRUE(std::all_of(b.begin() + 48, b.begin() + 76, [](uint8_t x) { return x == 0xFF; }));
    // Byte 84 is 1 because limitChecked is set, and downloadLimit carries the parsed count.
    EXPECT_EQ(b[84], 1);
    EXPECT_EQ(r.downloadLimit.Get(), 4000000000u);
    EXPECT_EQ(r.zero88.Get(), 0u);
    // With serial writing off, byte 85 stays 0. The partitions test sees 3 there once
    // writeSnChecked is set with snUseDevice 2.
    EXPECT_EQ(b[85], 0);  // no serial number written
    // The three 4-byte words at 96, 100 and 104 are left all 0xFF in this build.
    for (std::size_t at : {96, 100, 104})
        EXPECT_EQ(Bytes(b.begin() + at, b.begin() + at + 4), Bytes(4, 0xFF)) << at;
    // Bytes 12 to 19 hold the generated serial. Only the high nibble of each of those eight bytes
    // is checked, and it must be a decimal digit.
    for (int i = 0; i < 16; i += 2)
        EXPECT_LE(b[12 + i / 2] >> 4, 9) << "serial digits";

    // Algorithm: the blob's length and digest, nothing else.
    Bytes digest(32);
    // The digest covers exactly the algorithm blob the fixture loaded into table. Both the plain
    // and the stored digest must equal it.
    SHA256(table.m_pAlgoBlob.get(), table.m_algoBlobSize, digest.data());
    // Only the blob's size and digests are filled. The algorithm's marker stays absent and its
    // start address stays 0xFFFFFFFF.
    EXPECT_EQ(r.algorithm.marker.Get(), kProjectMarkerAbsent);
    EXPECT_EQ(r.algorithm.plainSize.Get(), table.m_algoBlobSize);
    EXPECT_EQ(Bytes(r.algorithm.plainSha256.begin(), r.algorithm.plainSha256.end()), digest);
    EXPECT_EQ(Bytes(r.algorithm.storedSha256.begin(), r.algorithm.storedSha256.end()), digest);
    EXPECT_EQ(r.algorithm.startAddress.Get(), 0xFFFFFFFFu);

    // Chip: the series as the downloader knows it, the chosen model's own row.
    EXPECT_EQ(r.chip.seriesLength, 5);
    // The page chose series text VK422, but the record must carry the five bytes V K 4 2 5. So the
    // series is not copied from the page text.
    EXPECT_EQ(Bytes(r.chip.series.begin(), r.chip.series.begin() + 5), (Bytes{'V', 'K', '4', '2', '5'}));
    EXPECT_EQ(r.chip.modelLength, 7);
    // Flash start, page size and SRAM start are expected from the chosen model's row. The option
    // block is marked valid with 0xA5 first, and partition 0 is absent.
    EXPECT_EQ(r.chip.flashStart.Get(), 0x00100000u);
    EXPECT_EQ(r.chip.pageSize.Get(), 0x400u);
    EXPECT_EQ(r.chip.sramStart.Get(), 0x20010000u);
    EXPECT_EQ(r.chip.option.marker.Get(), kProjectMarkerValid);
    EXPECT_EQ(r.chip.option.optionBytes[0], 0xA5);
    EXPECT_EQ(r.chip.partitions[0].marker.Get(), kProjectMarkerAbsent);

    // Files: three slots in use, the rest free.
    EXPECT_EQ(r.fileCount, 3);
    // The first fileCount slots of the eight carry the valid marker, and every later slot is
    // absent.
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(r.files[i].marker.Get(), i < 3 ? kProjectMarkerValid : kProjectMarkerAbsent);
    const ProjectFileRecord& f1 = r.files[1];
    EXPECT_EQ(f1.index, 1);
    EXPECT_EQ(f1.startAddress.Get(), 0x08001000u);
    EXPECT_EQ(f1.plainSize.Get(), 5000u);
    EXPECT_EQ(f1.storedSize.Get(), 5000u);
    // For a 5000-byte file the plain CRC covers the data padded with 0xFF to 5008, the next
    // multiple of 16 (313 × 16). This matches the long-file row of the next test. For an
    // unenciphered file the stored CRC equals the plain CRC.
    Bytes padded = files[1].data;
    padded.resize(5008, 0xFF);
    EXPECT_EQ(f1.plainCrc.Get(), ReferenceCrc(padded));
    EXPECT_EQ(f1.storedCrc.Get(), f1.plainCrc.Get());
    // The SHA-256, unlike the CRC, covers only the 5000 data bytes without padding.
    SHA256(files[1].data.data(), 5000, digest.data());
    EXPECT_EQ(Bytes(f1.plainSha256.begin(), f1.plainSha256.end()), digest);
}

// ProjectImageCrc is checked against a reference CRC over a window of 0xFF bytes with the data
// copied in at its own offset. The page size passed is 0x800.
TEST_F(ProjectBuilder, ImageCrcWindowByPage) {
    struct Row {
        const char* what;
        std::size_t length;
        uint32_t start;
        uint32_t windowStart;  // the window the downloader checks, filled with 0xFF around the data
        std::size_t windowLength;
    };
    // Row 1 starts 64 bytes before 0x08000800 and runs to 0x08000824, touching two pages, so its
    // window is 0x1000. Row 3 ends exactly on 0x08000800 and stays within one page. The longer
    // files are not widened to pages but padded to a multiple of 16.
    const Row rows[] = {
        {"short file crossing a page boundary: both pages", 100, 0x08000800 - 64, 0x08000000, 0x1000},
        {"short file inside a page: that page", 100, 0x08000100, 0x08000000, 0x800},
        {"short file ending on the boundary: one page", 64, 0x08000800 - 64, 0x08000000, 0x800},
        {"long file: its data padded to 16", 5000, 0x08000000, 0x08000000, 5008},
        {"long file of whole blocks: its data", 4096, 0x08000000, 0x08000000, 4096},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Bytes data = Filled(row.length, 3);
        Bytes window(row.windowLength, 0xFF);
        // The data lands at start minus windowStart. For the first row that is 0x080007C0 −
        // 0x08000000 = 0x7C0.
        std::ranges::copy(data, window.begin() + (row.start - row.windowStart));
        EXPECT_EQ(ProjectImageCrc(data, row.start, 0x800), ReferenceCrc(window));
    }
}

TEST_F(ProjectBuilder, TimesAndUseFlagsEachFromTheirOwnSource) {
    // Each file's time is its source's last write (seconds since 1970); the record's is the build's local
    // calendar time read as mktime reads it without daylight saving.
    const std::time_t written[] = {1614834367, 1262304000, 2000000000};
    // Each source gets a one-byte file whose access and modification times are set by utime.
    // files[i].path then points the builder at it, so each file record's time can be checked
    // against written[i].
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string name = "src" + std::to_string(i) + ".bin";
        dir.Write(name, "x");
        const utimbuf times{written[i], written[i]};
        ASSERT_EQ(utime((dir.Path() / name).c_str(), &times), 0);
        files[i].path = dir.Wide(name);
    }
    // Converts an instant to local calendar fields, forces tm_isdst to 0 and converts back with
    // mktime. In a zone observing daylight saving this differs from the input by the DST offset.
    const auto localNoDst = [](std::time_t t) {
        std::tm calendar{};
        localtime_r(&t, &calendar);
        calendar.tm_isdst = 0;
        return std::mktime(&calendar);
    };

    // Offsets 78 (bound to the downloader at 28), 79 (once only), 84 and 92 (the limit).
    struct Row {
        uint32_t bind, once;
        const char16_t* limit;  // null: the box unchecked
        uint8_t at78, at79, at84;
        uint32_t at92;
    };
    // In every row at78 equals bind, at79 equals once, at84 is 1 exactly when a limit is given,
    // and at92 is that limit.
    const Row rows[] = {
        {0, 0, nullptr, 0, 0, 0, 0}, {1, 0, nullptr, 1, 0, 0, 0}, {0, 1, nullptr, 0, 1, 0, 0},
        {0, 0, u"7", 0, 0, 1, 7},    {1, 1, u"1", 1, 1, 1, 1},
    };
    for (const Row& row : rows) {
        // The trace label reads, for example, "10-" for bound, not once-only, no limit.
        SCOPED_TRACE(testing::Message() << row.bind << row.once << (row.limit ? "L" : "-"));
        settings.bindToDownloader = row.bind;
        settings.onceOnly = row.once;
        // The downloader serial is expected at bytes 28 to 43 in every row, whether or not
        // bindToDownloader is set.
        settings.downloaderSn = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        choices.limitChecked = row.limit != nullptr;
        choices.limitText = row.limit ? row.limit : u"";
        // Reading the clock before and after the build lets the creation time be checked against a
        // range instead of an exact second.
        const std::time_t before = std::time(nullptr);
        ASSERT_TRUE(Build());
        const std::time_t after = std::time(nullptr);
        const ProjectConfig& r = *CurrentProjectConfig();
        const auto b = r.Bytes();
        EXPECT_EQ(b[78], row.at78);
        EXPECT_EQ(b[79], row.at79);
        EXPECT_EQ(b[84], row.at84);
        EXPECT_EQ(Bytes(b.begin() + 92, b.begin() + 96),
                  (Bytes{static_cast<uint8_t>(row.at92), static_cast<uint8_t>(row.at92 >> 8),
                         static_cast<uint8_t>(row.at92 >> 16), static_cast<uint8_t>(row.at92 >> 24)}));
        EXPECT_EQ(Bytes(b.begin() + 28, b.begin() + 44),
                  (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
        // The record's creation time is the little-endian word at 108 to 111.
        const uint32_t created =
            uint32_t{b[108]} | uint32_t{b[109]} << 8 | uint32_t{b[110]} << 16 | uint32_t{b[111]} << 24;
        EXPECT_GE(created, static_cast<uint32_t>(localNoDst(before)));
        EXPECT_LE(created, static_cast<uint32_t>(localNoDst(after)));
        for (std::size_t i = 0; i < files.size(); ++i) {
            // File records start at 524 and are 132 bytes apart, with the last-write time 48 bytes
            // in. For file 2 that is 524 + 264 + 48 = 836.
            const std::size_t at = 524 + 132 * i + 48;
            EXPECT_EQ(
                uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24,
                static_cast<uint32_t>(written[i]))
                << "file " << i;
        }
    }
}

// A file named ".enc" is described by the fixture's header values: plain size 90, CRC 0x12345678
// and a digest of 0x5C bytes. The stored size and stored CRC describe the bytes as held.
TEST_F(ProjectBuilder, EncipheredFileTakesItsHeadersPlainValues) {
    files[0].name = u"fw.enc";
    files[0].plainLength = 90;
    files[0].plainCrc32 = 0x12345678;
    files[0].plainSha256.fill(0x5C);
    ASSERT_TRUE(Build());
    const ProjectFileRecord& f = CurrentProjectConfig()->files[0];
    EXPECT_EQ(f.plainSize.Get(), 90u);
    EXPECT_EQ(f.storedSize.Get(), 100u);
    EXPECT_EQ(f.plainCrc.Get(), 0x12345678u);
    EXPECT_EQ(f.storedCrc.Get(), ReferenceCrc(files[0].data));  // the ciphertext itself, no window
    EXPECT_EQ(f.plainSha256, files[0].plainSha256);
}

TEST_F(ProjectBuilder, PartitionsKeysSerialNumberAndOptionItems) {
    choices.optionFamily = 5;
    choices.partitionsChecked = true;
    settings.partitionConfigured = {kProjectMarkerValid, kProjectMarkerAbsent, kProjectMarkerValid};
    settings.partitionSize = {4, 0, 8};
    settings.partitionKeyId = {3, 0, 7};
    settings.partitionFlags = {0x11, 0, 0x01};
    // Family 5 opens USER1 with key 0 and USER3 with key 1 only: other ids would make partitions no download opens.
    ui.messages.clear();
    // The refusal names USER1 only, the first partition whose key id is 3.
    EXPECT_FALSE(Build());
    EXPECT_EQ(ui.messages, std::vector<fw::Text>{u"分区USER1的密钥ID无效！"});
    // With ids 0 and 1 the partitions pass. Serial writing is switched on for the second build.
    settings.partitionKeyId = {0, 0, 1};
    choices.writeSnChecked = true;
    settings.snUseDevice = 2;
    settings.snAddress = 0x0801F000;
    settings.snInitial = 1000;
    settings.snStep = 2;
    ASSERT_TRUE(Build());
    const ProjectConfig& r = *CurrentProjectConfig();
    const auto b = r.Bytes();
    // Partition entries are 8 bytes apart from 344: four 0xA5 marker bytes, then index, size, key
    // id and flags. USER2 is unconfigured, so its marker at 352 stays 0xFF.
    EXPECT_EQ(Bytes(b.begin() + 344, b.begin() + 352), (Bytes{0xA5, 0xA5, 0xA5, 0xA5, 0, 4, 0, 0x11}));
    EXPECT_EQ(Bytes(b.begin() + 352, b.begin() + 356), Bytes(4, 0xFF));
    EXPECT_EQ(Bytes(b.begin() + 360, b.begin() + 368), (Bytes{0xA5, 0xA5, 0xA5, 0xA5, 2, 8, 1, 0x01}));
    // Family 5 keeps keys 0 and 1 in entries 30 and 31.
    EXPECT_EQ(r.keys.newKey[0], ReferenceWrap(g_defaultChipKeys[30]));
    EXPECT_EQ(r.keys.oldKey[0], r.keys.newKey[0]);
    EXPECT_EQ(r.keys.newKey[2], ReferenceWrap(g_defaultChipKeys[31]));
    EXPECT_EQ(b[422], 0);
    EXPECT_EQ(b[423], 0xFF);
    EXPECT_EQ(b[425], 0);
    EXPECT_EQ(b[427], 1);
    // Byte 85 reads 3 here. The serial's address, initial value and step are copied unchanged from
    // settings.
    EXPECT_EQ(b[85], 3);
    EXPECT_EQ(r.snAddress.Get(), 0x0801F000u);
    EXPECT_EQ(r.snInitial.Get(), 1000u);
    EXPECT_EQ(r.snStep.Get(), 2u);

    // Family 10 uses option items, which need downloader firmware 3.1.6; the ordered test refuses
    // 3.1.5. The 13 item bytes give count 13, items[12] is 13, items[13] stays 0xFF, and the
    // option bytes are left all 0xFF.
    choices.optionFamily = 10;
    choices.optionItemText = u"0102030405060708090A0B0C0D";  // the item block of a four-item model
    choices.linkFirmwareVersion = u"3.1.6";
    ASSERT_TRUE(Build());
    const ProjectConfig& items = *CurrentProjectConfig();
    EXPECT_EQ(items.chip.option.marker.Get(), kProjectMarkerOptionItems);
    EXPECT_EQ(items.chip.option.optionBytes,
              (std::array<uint8_t, 20>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                       0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(items.extOption.marker.Get(), kProjectMarkerValid);
    EXPECT_EQ(items.extOption.count.Get(), 13u);
    EXPECT_EQ(Bytes(items.extOption.items.begin() + 10, items.extOption.items.begin() + 14), (Bytes{11, 12, 13, 0xFF}));
}

// Each row resets the fixture, builds once to get a current record, then changes one thing and
// expects a refusal. Many rows also clear files or names. The expected message is that of the
// earlier check, which shows the order: no series chosen with no files still reports the series.
TEST_F(ProjectBuilder, ChecksInOrderEachRefusingWithItsMessageAndKeepingTheCurrentRecord) {
    struct Row {
        const char* what;
        std::function<void(ProjectPage&)> change;
        const char16_t* message;  // null: refused without a message
        bool setupRuns;
    };
    // Rows with setupRuns false are refused before the setup dialog opens. The rest are refused
    // after it returns.
    const std::vector<Row> rows = {
        {"no series chosen",
         [](ProjectPage& t) {
             t.choices.seriesSelected = false;
             t.files.clear();
         },
         u"请先选择MCU类型！", false},
        {"no model chosen",
         [](ProjectPage& t) {
             t.choices.modelSelected = false;
             t.choices.seriesText.clear();
         },
         u"请先选择MCU型号！", false},
        {"series text empty",
         [](ProjectPage& t) {
             t.choices.seriesText.clear();
             t.choices.nameText.clear();
         },
         u"MCU类型不能为空！", false},
        {"model text empty",
         [](ProjectPage& t) {
             t.choices.modelText.clear();
             t.choices.nameText.clear();
         },
         u"MCU型号不能为空！", false},
        {"name only blanks",
         [](ProjectPage& t) {
             t.choices.nameText = u"   ";
             t.files.clear();
         },
         u"项目名称不能为空！", false},
        {"name of 65 characters", [](ProjectPage& t) { t.choices.nameText = fw::Text(65, u'n'); },
         u"项目名称长度最大支持32个字节！", false},
        // Refused before the setup dialog opens, and before the files are looked at.
        {"name of 33 bytes",
         [](ProjectPage& t) {
             t.choices.nameText = fw::Text(33, u'n');
             t.files.clear();
         },
         u"项目名称长度超过32字节！", false},
        {"name of 17 wide characters is 34 bytes",
         [](ProjectPage& t) {
             // 17 of U+4E2D count as 34 bytes, which is over 32 and refused, though the name has
             // only 17 characters.
             t.choices.nameText = fw::Text(17, u'\u4E2D');
             t.files.clear();
         },
         u"项目名称长度超过32字节！", false},
        {"name already stored",
         [](ProjectPage& t) {
             // Both case forms are stored, so this row does not decide whether the comparison
             // ignores case.
             t.choices.storedProjectNames = {u"demo", u"Demo"};
             t.files.clear();
         },
         u"项目名称已存在！", false},
        {"algorithm file missing",
         [](ProjectPage& t) {
             // No algorithm exists for VK999, and that check comes before the file check.
             t.choices.seriesText = t.choices.modelText = u"VK999";
             t.files.clear();
         },
         u"读取算法文件失败！", false},
        {"no files", [](ProjectPage& t) { t.files.clear(); }, u"请先添加下载文件！", false},
        {"setup dialog cancelled",
         [](ProjectPage& t) {
             // Cancelling refuses silently even though the limit is checked and empty. So the
             // limit is only examined after the dialog returns OK.
             t.ui.setupOk = false;
             t.choices.limitChecked = true;
         },
         nullptr, true},
        {"limit checked but empty", [](ProjectPage& t) { t.choices.limitChecked = true; }, u"下载次数不能为空！", true},
        {"limit beyond 32 bits",
         [](ProjectPage& t) {
             t.choices.limitChecked = true;
             // 4294967296 is one past the largest 32-bit value.
             t.choices.limitText = u"4294967296";
         },
         u"下载次数超出范围！", true},
        {"negative limit",
         [](ProjectPage& t) {
             t.choices.limitChecked = true;
             // A leading blank and a minus sign give out of range, not empty.
             t.choices.limitText = u" -5";
         },
         u"下载次数超出范围！", true},
        {"row data shorter than its length", [](ProjectPage& t) { t.files[2].length = 101; },
         u"文件数据不完整：part2.bin", true},
        {"file name of 33 bytes", [](ProjectPage& t) { t.files[1].name = fw::Text(29, u'f') + u".bin"; },
         u"文件名称长度超过32字节：fffffffffffffffffffffffffffff.bin", true},
        {"model name of 33 bytes", [](ProjectPage& t) { t.choices.modelText = fw::Text(33, u'M'); },
         u"MCU类型或型号名称长度超过32字节！", true},
        {"option bytes declined",
         [](ProjectPage& t) {
             // With option bytes unchecked the builder asks a question, and a No answer refuses
             // without a message. The last test shows that Yes goes on.
             t.choices.optionBytesChecked = false;
             t.ui.answerYes = false;
         },
         nullptr, true},
        {"downloader too old for option items",
         [](ProjectPage& t) {
             t.choices.optionFamily = 10;
             t.choices.linkFirmwareVersion = u"3.1.5";
         },
         u"离线下载器版本过低,请升级至3.1.6或以上版本！", true},
        {"option items that are no item block",
         [](ProjectPage& t) {
             t.choices.optionFamily = 10;
             // Five bytes are not accepted as an item block, unlike the 13 accepted in the
             // partitions test.
             t.choices.optionItemText = u"0102030405";
         },
         u"选项字节数据无效！", true},
        {"default key id beyond the table",
         [](ProjectPage& t) {
             t.choices.partitionsChecked = true;
             t.settings.partitionConfigured[1] = kProjectMarkerValid;
             // Partition index 1 is reported as USER2.
             t.settings.partitionKeyId[1] = 0xFF;
         },
         u"分区USER2的密钥ID无效！", true},
        {"chip key id differs from the partition's",
         [](ProjectPage& t) {
             // USER1 is configured with key 3, but its chip key update chooses 4. The two must
             // match.
             t.choices.partitionsChecked = t.choices.chipKeyUpdateChecked = true;
             t.settings.partitionConfigured[0] = kProjectMarkerValid;
             t.settings.partitionKeyId[0] = 3;
             t.settings.partitionFlags[0] = 0x01;
             t.settings.chipKeyUpdate[0] = 1;
             t.settings.chipKeyId[0] = 4;
         },
         u"配置分区USER1时的密钥ID与更新芯片密钥时分区USER1选择的密钥ID不一致！", true},
        {"chip key id beyond the table",
         [](ProjectPage& t) {
             t.choices.chipKeyUpdateChecked = true;
             t.settings.chipKeyUpdate[2] = 1;
             // Key id 32 is refused for USER3.
             t.settings.chipKeyId[2] = 32;
         },
         u"分区USER3的密钥ID无效！", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Reset() restores the fixture defaults, so no row's change carries into the next.
        Reset();
        ASSERT_TRUE(Build());
        const ProjectConfig previous = *CurrentProjectConfig();
        // A fresh ui means the messages and the setup count cover only the refused build.
        ui = RecordingUi();
        row.change(*this);
        EXPECT_FALSE(Build());
        if (row.message) {
            ASSERT_EQ(ui.messages.size(), 1u);
            EXPECT_EQ(fw::TextToUtf8(ui.messages[0]), fw::TextToUtf8(row.message));
        } else {
            EXPECT_TRUE(ui.messages.empty());
        }
        EXPECT_EQ(ui.setupRuns, row.setupRuns ? 1 : 0);
        ASSERT_NE(CurrentProjectConfig(), nullptr);
        // The whole record must be byte-for-byte the one from the successful build.
        EXPECT_TRUE(std::ranges::equal(CurrentProjectConfig()->Bytes(), previous.Bytes()));
    }
}

// With Yes the build succeeds, the question is asked exactly once, and the option block at 368 to
// 391 and every byte from 1580 on stay 0xFF.
TEST_F(ProjectBuilder, OptionQuestionAnsweredYesKeepsNoOptionBytes) {
    choices.optionBytesChecked = false;
    ASSERT_TRUE(Build());
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(ui.questions[0], u"没有配置选项字节，下载程序安全性无法保障！是否继续？");
    const auto b = CurrentProjectConfig()->Bytes();
    EXPECT_TRUE(std::all_of(b.begin() + 368, b.begin() + 392, [](uint8_t x) { return x == 0xFF; }));
    EXPECT_TRUE(std::all_of(b.begin() + 1580, b.end(), [](uint8_t x) { return x == 0xFF; }));
}

}  // namespace
