// What the window takes from a chip by its series: partition settings, the model line, the partitions it reads
// and the flash checksum series 12 keeps in its option bytes.
#include <functional>
#include <memory>
#include <vector>

#include "devicelib/sim/CallJournal.h"
#include "framework/Ini.h"
#include "tests/app/window/MainWindowFixture.h"

namespace {

using ChipInfoOnTheWindow = MainWindowFixture;

// The window is started once and reused for every series; each round first restores the state it
// may have cleared (the ini flag at "01", every item's configure at 1, every partition's size at
// 5), then applies series 0 to 12 in turn. For series 4, for example, the table says false, so
// item 1's configure, partition 2's size and the ini flag must end at 0, 0 and "00".
TEST_F(ChipInfoOnTheWindow, PartitionSettingsAreClearedForTheSeriesWithoutPartitions) {
    // Indexed by series code; the series without partitions are 4, 6, 7 and 12.
    const bool partitions[13] = {true, true, true, true, false, true, false, false, true, true, true, true, false};
    CQXDownloadToolDlg& w = Start();
    const fw::Text ini = dir.Wide("SysConfig.ini");
    for (int series = 0; series <= 12; ++series) {
        SCOPED_TRACE(series);
        // Written again each round: a series that clears it leaves "00", which would fail the next
        // series that keeps it.
        fw::WritePrivateProfileString(u"dlparam", u"enablepartition2", u"01", ini);
        EditChoice(w, [](DownloadChoice& c) {
            for (DownloadItem& item : c.items)
                item.configure = 1;
        });
        // A nonzero size marks the partition as set, so a cleared one reads back as 0.
        for (UserPartitionRecord& partition : w.m_partitions)
            partition.size = 5;
        w.m_chipSeries = static_cast<ChipSeriesCode>(series);
        w.ApplyChipInfo();
        const bool kept = partitions[series];
        EXPECT_EQ(w.m_items[1].configure, kept ? 1 : 0);
        EXPECT_EQ(w.m_partitions[2].size, kept ? 5 : 0);
        EXPECT_EQ(fw::GetPrivateProfileString(u"dlparam", u"enablepartition2", u"", 64, ini), kept ? u"01" : u"00");
    }
}

TEST_F(ChipInfoOnTheWindow, ModelLineBySeriesAndLength) {
    struct Row {
        uint8_t series;
        const char16_t* model;
        const char16_t* line;
    };
    // Series 5 with the eight-character "VK420C8T" shows the model alone, and with the
    // seven-character "VK420C8" it adds the series word; "Unknown" is shown as the word for
    // unknown.
    const Row rows[] = {
        {5, u"VK420C8T", u"芯片型号:VK420C8T"},  // series 5 names a longer model without the series word
        {5, u"VK420C8", u"芯片型号:VK420C8系列"},
        {0, u"VK517C8T6", u"芯片型号:VK517C8T6系列"},
        {3, u"Unknown", u"芯片型号:未知"},
    };
    CQXDownloadToolDlg& w = Start();
    for (const Row& row : rows) {
        SCOPED_TRACE(fw::TextToUtf8(row.model));
        w.m_chipSeries = row.series;
        w.m_chipModel = row.model;
        w.ShowChipInfo();
        EXPECT_TRUE(LogHas(row.line));
    }
}

TEST_F(ChipInfoOnTheWindow, Series5ReadsOnlyUser1AndUser3) {
    ovsim::Attach(OV_IFACE_USART, "/dev/ttyUSB0", Chip(5));
    CQXDownloadToolDlg& w = Start();
    // Cleared after Start, so the journal holds only the calls the connection makes.
    ovsim::ClearJournal();
    w.Click(IDC_BTN_CONNECT);
    ASSERT_EQ(w.m_connected, 1);
    std::vector<std::vector<uint32_t>> reads;
    for (const ovsim::JournalEntry& entry : ovsim::Journal()) {
        if (entry.fn == ovsim::Fn::UserxOp) reads.push_back(entry.args);
    }
    // (operation, partition index)
    EXPECT_EQ(reads, (std::vector<std::vector<uint32_t>>{{0, 0}, {0, 2}}));
    w.Click(IDC_BTN_CONNECT);
}

// Series 12 keeps the flash's CRC32 in option bytes 13 to 16, least significant first; the window shows it as a
// number.
TEST_F(ChipInfoOnTheWindow, Series12ShowsTheFlashChecksumOfItsOptionBytes) {
    // The checksum is planted through the library before the window exists: all 17 option bytes
    // are read, the block is turned into a write (operation 1), and bytes 13 to 16 are replaced.
    ovsim::Attach(OV_IFACE_USART, "/dev/ttyUSB0", Chip(12));
    {
        DeviceHandle handle = 0;
        ASSERT_EQ(OV_CMD_CONNECT_DEV(&handle, u"/dev/ttyUSB0", 115200), 0);
        OptionRwBlock block{};
        block.length = 17;
        ASSERT_EQ(OV_CMD_OPT_RW(handle, &block), CMD_STATUS_OK);
        block.operation = 1;
        // Least significant byte first: 0x78, 0x56, 0x34, 0x12 read back as 0x12345678, the value
        // the log line must show.
        const uint8_t crc[4] = {0x78, 0x56, 0x34, 0x12};
        std::copy(crc, crc + 4, block.data + 13);
        ASSERT_EQ(OV_CMD_OPT_RW(handle, &block), CMD_STATUS_OK);
        OV_CMD_DISCONNECT_DEV(&handle);
    }
    CQXDownloadToolDlg& w = Start();
    w.Click(IDC_BTN_CONNECT);
    ASSERT_EQ(w.m_connected, 1);
    EXPECT_TRUE(LogHas(u"FLASH CRC32值：0x12345678"));
    w.Click(IDC_BTN_CONNECT);
}

TEST_F(ChipInfoOnTheWindow, ProtectionLinesOfAConnectedChip) {
    struct Row {
        int level;
        bool writeProtected;
        std::vector<const char16_t*> lines;
    };
    const Row rows[] = {
        {0, false, {u"当前芯片处于读保护等级L0"}},
        {0, true, {u"当前芯片处于读保护等级L0", u"当前芯片处于写保护状态"}},
        {1, false, {u"当前芯片处于读保护等级L1"}},
    };
    // Each row starts from a fresh simulator and window and ends by clearing the host's records,
    // so LogHas sees only that row's lines.
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.level << " " << row.writeProtected);
        ovsim::Reset();
        ovsim::ChipSpec chip = Chip(0);
        chip.readProtection = row.level;
        if (row.writeProtected) chip.writeProtection = {0x00, 0xFF, 0xFF, 0xFF};
        ovsim::Attach(OV_IFACE_USART, "/dev/ttyUSB0", chip);
        CQXDownloadToolDlg& w = Start();
        w.Click(IDC_BTN_CONNECT);
        ASSERT_EQ(w.m_connected, 1);
        for (const char16_t* line : row.lines)
            EXPECT_TRUE(LogHas(line)) << fw::TextToUtf8(line);
        // Checked apart from the row's lines: a chip that is not write-protected must not log the
        // write-protection line.
        EXPECT_EQ(LogHas(u"当前芯片处于写保护状态"), row.writeProtected);
        EXPECT_EQ(g_channels[0].rdpLevel, row.level);
        EXPECT_EQ(g_channels[0].writeProtected, row.writeProtected ? 1 : 0);
        w.Click(IDC_BTN_CONNECT);
        window.reset();
        host.ClearRecords();
    }
}

// The security chip's progress counts the firmware only with "Firmware File" ticked, in test mode and on a line, and
// the module only with "Safe Module:" ticked; packets are 2048 bytes over USART once its boot loader is past V1.0.
// It reads the settings the job was started with: a window that shows another series, boot loader or mode by the
// time the job counts changes nothing.
TEST_F(ChipInfoOnTheWindow, SecurityChipProgressCountsWhatItsBoxesChoose) {
    struct Row {
        const char* name;
        bool firmware, module, production;
        std::function<void(CQXDownloadToolDlg&)> windowAfterStart;
        ProgressFailure result;
        uint32_t steps;
    };
    const auto nothing = [](CQXDownloadToolDlg&) {};
    const Row rows[] = {
        {"both", true, true, false, nothing, ProgressFailure::None, 3},
        {"firmware", true, false, false, nothing, ProgressFailure::None, 2},
        {"module", false, true, false, nothing, ProgressFailure::None, 1},
        {"neither", false, false, false, nothing, ProgressFailure::ZeroLength, 0},
        {"module on a line", false, true, true, nothing, ProgressFailure::None, 1},
        {"module on a line, its chip not read yet", false, true, true, [](auto&) { g_channels[0].chipSeries = 0; },
         ProgressFailure::None, 1},
        {"both, the window on series 0 since", true, true, false, [](auto& w) { w.m_chipSeries = 0; },
         ProgressFailure::None, 3},
        {"both, the window's boot loader V1.0 since", true, true, false,
         [](auto& w) { w.m_bootSubVersionText = u"V1.0"; }, ProgressFailure::None, 3},
        {"both, the window over CMSIS-DAP since", true, true, false,
         [](auto& w) { w.m_interface = 3, g_channels[0].pageSize = 0x400; }, ProgressFailure::None, 3},
    };
    // One firmware segment of 0x1000 bytes and a 0x800-byte module; with 2048-byte packets that is
    // 2 steps of firmware and 1 of module, so 3 when both boxes are ticked.
    CQXDownloadToolDlg& w = Start();
    EditChoice(w, [](DownloadChoice& c) {
        c.items[0].enabled = 1;
        c.items[0].segmentCount = 1;
        c.items[0].length[0] = 0x1000;
        c.module.size = 0x800;
    });
    // Each row puts the window and channel 0 back on series 10, boot loader V1.1, USART and page
    // size 0x1000 before its own changes.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        w.m_chipSeries = 10;
        w.m_bootSubVersionText = u"V1.1";
        w.m_productionMode = row.production ? 1 : 0;
        w.m_interface = 0;
        g_channels[0].chipSeries = 10;
        g_channels[0].pageSize = 0x1000;
        w.CheckDlgButton(IDC_CHECK_FIRMWARE_FILE, row.firmware ? 1 : 0);
        w.CheckDlgButton(IDC_CHECK_SAFE_MODULE, row.module ? 1 : 0);
        // 99 matches no row's step count, so a count that is never written shows up as a failure.
        g_channels[0].progressTotal = 99;
        // The settings are taken before windowAfterStart changes the window, so a count that read
        // the window instead of this snapshot would differ in the rows that change it since.
        const std::shared_ptr<const DownloadJobSettings> settings = w.TakeJobSettings();
        row.windowAfterStart(w);
        EXPECT_EQ(w.ComputeProgressSteps(&g_channels[0], *settings), row.result);
        if (row.result == ProgressFailure::None) {
            EXPECT_EQ(g_channels[0].progressTotal, row.steps);
        }
    }
    w.m_productionMode = 0;
}

}  // namespace
