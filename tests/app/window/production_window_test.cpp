// The main window's production mode on the headless host and the simulated chips: switching modes, the rows,
// folding the settings panel and the download of many chips at once.

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/job/DownloadCounters.h"
#include "app/window/MainWindowJobHost.h"
#include "core/BuiltinKeys.h"
#include "core/HexText.h"
#include "core/StatusText.h"
#include "framework/DeviceNotification.h"
#include "framework/Format.h"
#include "framework/Ini.h"
#include "framework/Profile.h"
#include "tests/app/job/HexFileWriter.h"
#include "tests/app/window/MainWindowFixture.h"

namespace {

constexpr int kRowText[8] = {IDC_ROW1_TEXT, IDC_ROW2_TEXT, IDC_ROW3_TEXT, IDC_ROW4_TEXT,
                             IDC_ROW5_TEXT, IDC_ROW6_TEXT, IDC_ROW7_TEXT, IDC_ROW8_TEXT};
constexpr int kRowEdit[8] = {IDC_ROW1_EDIT, IDC_ROW2_EDIT, IDC_ROW3_EDIT, IDC_ROW4_EDIT,
                             IDC_ROW5_EDIT, IDC_ROW6_EDIT, IDC_ROW7_EDIT, IDC_ROW8_EDIT};
constexpr int kRowIcon[8] = {IDC_ROW1_ICON, IDC_ROW2_ICON, IDC_ROW3_ICON, IDC_ROW4_ICON,
                             IDC_ROW5_ICON, IDC_ROW6_ICON, IDC_ROW7_ICON, IDC_ROW8_ICON};
constexpr int kRowCheck[8] = {IDC_ROW1_CHECK, IDC_ROW2_CHECK, IDC_ROW3_CHECK, IDC_ROW4_CHECK,
                              IDC_ROW5_CHECK, IDC_ROW6_CHECK, IDC_ROW7_CHECK, IDC_ROW8_CHECK};
constexpr int kRowBar[8] = {IDC_ROW1_PROGRESS, IDC_ROW2_PROGRESS, IDC_ROW3_PROGRESS, IDC_ROW4_PROGRESS,
                            IDC_ROW5_PROGRESS, IDC_ROW6_PROGRESS, IDC_ROW7_PROGRESS, IDC_ROW8_PROGRESS};

struct WindowMode {
    const char* name;
    bool production;
};
constexpr WindowMode kBothModes[] = {{"test mode", false}, {"production mode", true}};

// The CMSIS-DAP probe of row n (from 0), as the device scan lists it.
std::string Probe(int n) { return "07000001" + std::to_string(10 + n); }

class ProductionWindow : public MainWindowFixture {
protected:
    // Chip series rows of the series table, by their CLASS lines.
    void SeriesTable(std::initializer_list<const char*> classes) {
        std::string text;
        for (const char* name : classes)
            text += std::string("CLASS=") + name + "\nPAGESIZE=0x800\n";
        dir.Write("Series CFG Table.ini", text);
    }

    std::vector<fw::Text> ComboEntries(const CQXDownloadToolDlg& w, int id) const {
        std::vector<fw::Text> entries;
        const fw::Control combo = w.GetDlgItem(id);
        for (int i = 0; i < combo.GetCount(); ++i)
            entries.push_back(combo.GetLBText(i));
        return entries;
    }

    fw::Text Row(int n) const { return window->GetDlgItemText(kRowText[n]); }

    bool Idle() const {
        fw::ScopedLock lock(g_csCounters);
        if (g_activeWorkers != 0) return false;
        return std::all_of(std::begin(g_channels), std::end(g_channels),
                           [](const ChannelSlot& s) { return s.worker.load() == nullptr; });
    }

    // A line of series-0 chips on the first `chips` CMSIS-DAP probes, the window in production mode.
    CQXDownloadToolDlg& StartLine(int chips) {
        SysConfig("interface=03\n");
        SeriesTable({"VK51x"});
        for (int n = 0; n < chips; ++n)
            ovsim::Attach(OV_IFACE_SWD_CMSIS_DAP, Probe(n), Chip(0));
        CQXDownloadToolDlg& w = Start();
        w.SendCommand(ID_PRODUCTION_MODE);
        return w;
    }

    // One series-0 chip on the serial port, the window started afresh: connected in test mode, or in production.
    CQXDownloadToolDlg& StartOneSerialChip(bool production) {
        window.reset();
        ovsim::Reset();
        host.ClearRecords();
        SysConfig("interface=00\nBaud=115200\n");
        SeriesTable({"VK51x"});
        ovsim::Attach(OV_IFACE_USART, "/dev/ttyUSB0", Chip(0));
        CQXDownloadToolDlg& w = Start();
        if (production) {
            w.SendCommand(ID_PRODUCTION_MODE);
        } else {
            w.Click(IDC_BTN_CONNECT);
        }
        return w;
    }

    // Browse a hex file of the image, at the flash base unless told.
    void BrowseHex(CQXDownloadToolDlg& w, const std::vector<uint8_t>& image, uint32_t at = 0x08000000) {
        dir.Write("app.hex", hexfile::Text({{at, image}}));
        host.ExpectOpenFile(dir.Wide("app.hex"));
        w.Click(IDC_BTN_BROWSE);
    }

    // Browse a hex file of the image, then the production Download with the counters at 0; true once each of
    // `chips` workers has reported: the fail pane is the last each sets.
    bool DownloadHexOnEveryChip(CQXDownloadToolDlg& w, const std::vector<uint8_t>& image, size_t chips,
                                std::chrono::seconds limit, uint32_t at = 0x08000000) {
        BrowseHex(w, image, at);
        {
            fw::ScopedLock lock(g_csCounters);
            g_passCount = g_failCount = 0;
        }
        const size_t reportsBefore = host.PaneTexts(3).size();
        if (!w.Click(IDC_BTN_PRODUCTION_DOWNLOAD)) return false;
        return host.PumpUntil([&] { return Idle() && host.PaneTexts(3).size() == reportsBefore + chips; }, limit);
    }

    // Gives the chip on the serial port a partition, as the partition tools of another program would have.
    // Configures a partition of the chip on the port; answers the chip's UCID.
    static fw::Text ConfigurePartition(const std::string& port, UserPartitionRecord record) {
        char16_t names[0x400];
        OV_CMD_ENUM_DEV(OV_IFACE_USART, names, 0x400);
        DeviceHandle handle = 0;
        EXPECT_EQ(OV_CMD_CONNECT_DEV(&handle, fw::Utf8ToText(port).c_str(), 115200), 0);
        record.operation = 1;
        EXPECT_EQ(OV_CMD_USERX_OP(handle, &record), CMD_STATUS_OK);
        ChipInfoBlock info{};
        EXPECT_EQ(OV_CMD_GET_INF(handle, &info), CMD_STATUS_OK);
        OV_CMD_DISCONNECT_DEV(&handle);
        return BytesToHex(std::span<const uint8_t>(info.ucid, info.ucidLength));
    }
};

// The window's copy of the partitions, as the partition tools and the download of test mode take it.
struct WindowPartitionCopy {
    std::array<UserPartitionRecord, 3> records;
    std::vector<uint32_t> keyIds;
    std::array<fw::Text, 3> keyTexts;

    explicit WindowPartitionCopy(const CQXDownloadToolDlg& w) : keyIds(w.m_partitionKeyIds) {
        for (size_t i = 0; i < 3; ++i) {
            records[i] = w.m_partitions[i];
            keyTexts[i] = w.PartitionKeyText(static_cast<int>(i));
        }
    }
    bool operator==(const WindowPartitionCopy& other) const {
        for (size_t i = 0; i < 3; ++i) {
            const UserPartitionRecord &a = records[i], &b = other.records[i];
            if (a.size != b.size || a.keyId != b.keyId || a.flags != b.flags) return false;
        }
        return keyIds == other.keyIds && keyTexts == other.keyTexts;
    }
};

// A partition download leaves item 0 alone; the job must still see where item 1 goes before it decides whether the
// chip's low pages, and so its protection, are concerned.
TEST_F(ProductionWindow, TheJobSeesEveryItemAtTheAddressOfItsText) {
    ovsim::ChipSpec chip = Chip(0);
    chip.readProtection = 1;
    ovsim::Attach(OV_IFACE_USART, "/dev/ttyUSB0", chip);
    CQXDownloadToolDlg& w = Start();
    w.Click(IDC_BTN_CONNECT);
    ASSERT_EQ(w.m_connected, 1);
    EditChoice(w, [](DownloadChoice& c) {
        DownloadItem& partition = c.items[1];
        c.items[0].enabled = 0;
        partition.enabled = 1;
        SetSegment(partition, 0, hexfile::Pattern(0x400), 0x400);
        partition.addressText[0] = u"08004000";
        partition.address[0] = 0;  // as a loader that knew no address left it
    });

    w.StartDownload();
    ASSERT_TRUE(host.PumpUntil([&] { return Idle(); }, std::chrono::seconds(30)));

    EXPECT_EQ(w.m_items[1].address[0], 0x08004000u);
    // Pages from 0x08004000 on are not the low pages: nobody is asked to lift the protection for them.
    for (const auto& box : host.Boxes())
        EXPECT_NE(box.text, u"芯片处于读保护等级L1状态，是否解除？");
}

// Switching with the chip of test mode connected lets it go, and the probes found become the rows.
TEST_F(ProductionWindow, SwitchingDisconnectsAndListsTheDevicesInRows) {
    SysConfig("interface=03\n");
    SeriesTable({"VK51x", "VK42x", "VK51x", "VK73x"});
    ovsim::Attach(OV_IFACE_SWD_CMSIS_DAP, Probe(0), Chip(2, "VK42X"));
    ovsim::Attach(OV_IFACE_SWD_CMSIS_DAP, Probe(1), Chip(0));
    CQXDownloadToolDlg& w = Start();
    w.Click(IDC_BTN_CONNECT);
    ASSERT_EQ(w.m_connected, 1);
    ASSERT_EQ(w.m_chipModel, u"VK42X");

    w.SendCommand(ID_PRODUCTION_MODE);

    EXPECT_EQ(w.m_productionMode, 1);
    EXPECT_EQ(w.m_connected, 0);
    EXPECT_EQ(g_channels[0].connected, 0);
    EXPECT_TRUE(LogHas(u"设备已断开！"));
    EXPECT_EQ(fw::GetProfileInt(u"Settings", u"mode", -1), 1);
    EXPECT_EQ(Row(0), fw::Utf8ToText("1--" + Probe(0)));
    EXPECT_EQ(Row(1), fw::Utf8ToText("2--" + Probe(1)));
    EXPECT_EQ(Row(2), u"3--未连接设备");
    for (int n = 0; n < 8; ++n) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(w.GetDlgItem(kRowText[n]).IsWindowVisible());
        EXPECT_TRUE(w.GetDlgItem(kRowCheck[n]).IsWindowVisible());
        EXPECT_EQ(g_channels[n].present, n < 2 ? 1 : 0);
        EXPECT_EQ(w.GetDlgItem(kRowIcon[n]).IsWindowVisible(), n < 2);
        EXPECT_EQ(w.GetDlgItemText(kRowEdit[n]), n < 2 ? u"Ready..." : u"");
    }
    EXPECT_EQ(w.GetDlgItem(kRowIcon[0]).GetIcon(), IDI_STATUS_IDLE);
    for (int id : {IDC_LOG, IDC_PROGRESS, IDC_BTN_CONNECT})
        EXPECT_FALSE(w.GetDlgItem(id).IsWindowVisible()) << id;
    // The device combo now lists the chip series, each name once, at the connected chip's model when listed.
    EXPECT_EQ(w.GetDlgItemText(IDC_STATIC_DEVICE), u"芯片系列：");
    EXPECT_EQ(ComboEntries(w, IDC_COMBO_DEVICE), (std::vector<fw::Text>{u"VK51X", u"VK42X", u"VK73X"}));
    EXPECT_EQ(w.GetDlgItem(IDC_COMBO_DEVICE).GetCurSel(), 1);
    EXPECT_EQ(w.m_chipSeries, 2);
    EXPECT_TRUE(w.GetDlgItem(IDC_COMBO_DEVICE).IsWindowEnabled());
    EXPECT_TRUE(w.GetMenu().GetMenuState(2, fw::MF_BYPOSITION) & fw::MF_GRAYED);
    EXPECT_TRUE(w.GetMenu().IsGrayed(ID_PRODUCTION_MODE));

    w.SendCommand(ID_TEST_MODE);

    EXPECT_EQ(w.m_productionMode, 0);
    EXPECT_EQ(fw::GetProfileInt(u"Settings", u"mode", -1), 0);
    EXPECT_EQ(w.GetDlgItemText(IDC_STATIC_DEVICE), u"设备：");
    EXPECT_EQ(ComboEntries(w, IDC_COMBO_DEVICE),
              (std::vector<fw::Text>{fw::Utf8ToText(Probe(0)), fw::Utf8ToText(Probe(1))}));
    EXPECT_FALSE(w.GetDlgItem(kRowText[0]).IsWindowVisible());
    for (int id : {IDC_LOG, IDC_PROGRESS, IDC_BTN_CONNECT})
        EXPECT_TRUE(w.GetDlgItem(id).IsWindowVisible()) << id;
    EXPECT_EQ(w.GetDlgItemText(IDC_LOG), u"");
    EXPECT_FALSE(w.GetMenu().GetMenuState(2, fw::MF_BYPOSITION) & fw::MF_GRAYED);
    EXPECT_TRUE(w.GetMenu().IsGrayed(ID_TEST_MODE));
}

TEST_F(ProductionWindow, RefusedSwitchesChangeNothing) {
    struct Case {
        const char* name;
        std::string sysConfig;
        bool production;  // the window is in production mode first
        int command;
        const char16_t* box;
    };
    const Case cases[] = {
        {"J-Link", "interface=02\n", false, ID_PRODUCTION_MODE, u"当前接口暂不支持量产模式！"},
        {"offline downloader", "interface=04\n", false, ID_PRODUCTION_MODE, u"当前接口暂不支持量产模式！"},
        {"interface 5", "interface=05\n", false, ID_PRODUCTION_MODE, u"当前接口暂不支持量产模式！"},
        {"test mode again", "interface=00\n", false, ID_TEST_MODE, u"当前已是测试模式！"},
        {"production mode again", "interface=03\n", true, ID_PRODUCTION_MODE, u"当前已是量产模式！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        fw::WriteProfileString(u"Settings", u"mode", u"");
        SysConfig(c.sysConfig);
        SeriesTable({"VK51x"});
        CQXDownloadToolDlg& w = Start();
        if (c.production) {
            w.SendCommand(ID_PRODUCTION_MODE);
            fw::WriteProfileString(u"Settings", u"mode", u"");
        }
        const fw::Text label = w.GetDlgItemText(IDC_STATIC_DEVICE);
        const std::vector<fw::Text> entries = ComboEntries(w, IDC_COMBO_DEVICE);

        host.ExpectBox(c.box, fw::IDOK);
        w.SendCommand(c.command);

        EXPECT_EQ(w.m_productionMode, c.production ? 1 : 0);
        EXPECT_EQ(fw::GetProfileString(u"Settings", u"mode"), u"");
        EXPECT_EQ(w.GetDlgItemText(IDC_STATIC_DEVICE), label);
        EXPECT_EQ(ComboEntries(w, IDC_COMBO_DEVICE), entries);
    }
}

TEST_F(ProductionWindow, TheSeriesListFollowsTheTable) {
    struct Case {
        const char* name;
        bool tableExists;
        const char16_t* chipModel;
        int lastSelected;
        std::vector<fw::Text> entries;
        int selected;
    };
    const Case cases[] = {
        {"model listed", true, u"vk73x", 0, {u"VK51X", u"VK42X", u"VK73X"}, 2},
        {"model not listed: the entry last selected", true, u"VK999", 1, {u"VK51X", u"VK42X", u"VK73X"}, 1},
        {"no model", true, u"", 0, {u"VK51X", u"VK42X", u"VK73X"}, 0},
        {"no table", false, u"VK51X", 0, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        std::filesystem::remove(dir.Path() / "Series CFG Table.ini");
        if (c.tableExists) SeriesTable({"VK51x", "VK42x", "VK42X", "VK73x", "VK51x"});
        SysConfig("interface=03\n");
        CQXDownloadToolDlg& w = Start();
        w.m_chipModel = c.chipModel;
        w.m_seriesIndex = c.lastSelected;
        if (!c.tableExists) host.ExpectBox(u"Series CFG Table 配置文件打开失败！", fw::IDOK);

        w.SendCommand(ID_PRODUCTION_MODE);

        EXPECT_EQ(ComboEntries(w, IDC_COMBO_DEVICE), c.entries);
        EXPECT_EQ(w.GetDlgItem(IDC_COMBO_DEVICE).GetCurSel(), c.selected);
    }
}

// A download project fixes the chip series: the list is there but cannot be changed.
TEST_F(ProductionWindow, ADownloadProjectLocksTheSeriesList) {
    SysConfig("interface=03\n");
    SeriesTable({"VK51x", "VK42x"});
    CQXDownloadToolDlg& w = Start();
    EditChoice(w, [](DownloadChoice& c) { c.fileExt = u"DLPF"; });
    w.SendCommand(ID_PRODUCTION_MODE);
    EXPECT_EQ(w.GetDlgItem(IDC_COMBO_DEVICE).GetCount(), 2);
    EXPECT_FALSE(w.GetDlgItem(IDC_COMBO_DEVICE).IsWindowEnabled());
}

// The panel folds to the collapsed size and unfolds to the full one; the window stays where the user put it.
TEST_F(ProductionWindow, FoldingKeepsThePosition) {
    SysConfig("interface=03\n");
    SeriesTable({"VK51x"});
    CQXDownloadToolDlg& w = Start();
    w.SendCommand(ID_PRODUCTION_MODE);
    fw::Rect moved = w.GetWindowRect();
    moved.x += 37;
    moved.y += 21;
    w.MoveWindow(moved);
    ASSERT_LT(g_panelRects.collapsed.width, g_panelRects.full.width);

    ASSERT_TRUE(w.Click(IDC_BTN_HIDE));
    fw::Rect now = w.GetWindowRect();
    EXPECT_EQ(w.GetDlgItemText(IDC_BTN_HIDE), u"设置>>");
    EXPECT_EQ(now.x, moved.x);
    EXPECT_EQ(now.y, moved.y);
    EXPECT_EQ(now.width, g_panelRects.collapsed.width);
    EXPECT_EQ(now.height, g_panelRects.collapsed.height);

    ASSERT_TRUE(w.Click(IDC_BTN_HIDE));
    now = w.GetWindowRect();
    EXPECT_EQ(w.GetDlgItemText(IDC_BTN_HIDE), u"隐藏<<");
    EXPECT_EQ(now.x, moved.x);
    EXPECT_EQ(now.y, moved.y);
    EXPECT_EQ(now.width, g_panelRects.full.width);
    EXPECT_EQ(now.height, g_panelRects.full.height);
}

// Nothing to program: the operator is told so, and the rows are shown all the same.
TEST_F(ProductionWindow, DownloadWithoutATickedDeviceSaysSoAndFolds) {
    SysConfig("interface=03\n");
    SeriesTable({"VK51x"});
    ovsim::Attach(OV_IFACE_SWD_CMSIS_DAP, Probe(0), Chip(0));
    CQXDownloadToolDlg& w = Start();
    w.SendCommand(ID_PRODUCTION_MODE);
    dir.Write("app.hex", hexfile::Text({{0x08000000, hexfile::Pattern(0x100)}}));
    host.ExpectOpenFile(dir.Wide("app.hex"));
    w.Click(IDC_BTN_BROWSE);
    w.Tick(kRowCheck[0], false);

    host.ExpectBox(u"未连接设备！", fw::IDOK);
    ASSERT_TRUE(w.Click(IDC_BTN_PRODUCTION_DOWNLOAD));

    EXPECT_EQ(g_channels[0].worker.load(), nullptr);
    EXPECT_EQ(w.GetDlgItemText(IDC_BTN_HIDE), u"设置>>");
    EXPECT_EQ(w.GetWindowRect().width, g_panelRects.collapsed.width);
    EXPECT_TRUE(w.GetDlgItem(IDC_BTN_PRODUCTION_DOWNLOAD).IsWindowEnabled());
}

// Eight chips of mixed series on eight probes or ports, one of which fails halfway: each row tells its own chip's
// story.
TEST_F(ProductionWindow, EightChipsAtOnceEachRowItsOwn) {
    struct Road {
        const char* name;
        const char* sysConfig;
        uint8_t iface;
        std::string (*device)(int n);
    };
    const Road roads[] = {
        {"CMSIS-DAP", "interface=03\n", OV_IFACE_SWD_CMSIS_DAP, Probe},
        {"USART", "interface=00\nBaud=115200\n", OV_IFACE_USART,
         [](int n) { return "/dev/ttyUSB" + std::to_string(n); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        window.reset();
        ovsim::Reset();
        host.ClearRecords();
        SysConfig(road.sysConfig);
        SeriesTable({"VK51x", "VK42x"});
        const uint8_t series[8] = {0, 1, 2, 3, 5, 8, 9, 12};
        for (int n = 0; n < 8; ++n)
            ovsim::Attach(road.iface, road.device(n), Chip(series[n]));
        const int failing = 5;
        ovsim::InjectAfterPackets(2, CMD_STATUS_LAST_ERROR, road.device(failing));
        CQXDownloadToolDlg& w = Start();
        w.SendCommand(ID_PRODUCTION_MODE);
        ASSERT_TRUE(w.Select(IDC_COMBO_DEVICE, 1));
        ASSERT_EQ(w.m_chipSeries, 2);
        const auto image = hexfile::Pattern(0x4000, 5);
        ASSERT_TRUE(DownloadHexOnEveryChip(w, image, 8, std::chrono::seconds(60)));

        for (int n = 0; n < 8; ++n) {
            SCOPED_TRACE(road.device(n));
            const bool pass = n != failing;
            EXPECT_EQ(w.GetDlgItem(kRowIcon[n]).GetIcon(), pass ? IDI_STATUS_PASS : IDI_STATUS_FAIL);
            EXPECT_TRUE(w.GetDlgItem(kRowIcon[n]).IsWindowVisible());
            if (pass) {
                EXPECT_EQ(w.GetDlgItemText(kRowEdit[n]), u"程序下载完成！");
                EXPECT_EQ(ovsim::ReadMemory(road.device(n), 0x08000000, static_cast<uint32_t>(image.size())), image);
                const auto bar = host.Positions(kRowBar[n]);
                ASSERT_FALSE(bar.empty());
                EXPECT_EQ(static_cast<uint32_t>(bar.back()), g_channels[n].progressTotal);
            } else {
                EXPECT_NE(w.GetDlgItemText(kRowEdit[n]), u"程序下载完成！");
            }
        }
        EXPECT_EQ(Counted().pass, 7);
        EXPECT_EQ(Counted().fail, 1);
        // The window still works for the series the operator chose, whatever the chips said.
        EXPECT_EQ(w.m_chipSeries, 2);
        EXPECT_EQ(w.GetDlgItemText(IDC_COMBO_DEVICE), u"VK42X");
        EXPECT_EQ(host.PaneTexts(1).back(), u"总数:8");
        EXPECT_EQ(host.PaneTexts(2).back(), u"成功:7");
        EXPECT_EQ(host.PaneTexts(3).back(), u"失败:1");
        EXPECT_EQ(fw::GetPrivateProfileInt(u"dlparam", u"total", 0, dir.Wide("SysConfig.ini")), 8);
        EXPECT_TRUE(ovsim::Overlaps().empty());
        // The last worker gave the window back.
        EXPECT_TRUE(w.GetDlgItem(IDC_BTN_PRODUCTION_DOWNLOAD).IsWindowEnabled());
        EXPECT_TRUE(w.GetDlgItem(IDC_COMBO_DEVICE).IsWindowEnabled());
    }
}

// Probes plugged or pulled while chips are programmed change no row of the running job; the rows follow them as
// soon as the last chip is done.
TEST_F(ProductionWindow, RowsFollowTheProbesPluggedDuringARun) {
    CQXDownloadToolDlg& w = StartLine(2);
    BrowseHex(w, hexfile::Pattern(0x10000));
    ovsim::SetLinkSpeed(200000);
    const size_t reportsBefore = host.PaneTexts(3).size();

    ASSERT_TRUE(w.Click(IDC_BTN_PRODUCTION_DOWNLOAD));
    ASSERT_TRUE(host.PumpUntil([&] { return host.Positions(kRowBar[1]).size() > 2; }, std::chrono::seconds(10)));
    ovsim::Attach(OV_IFACE_SWD_CMSIS_DAP, Probe(2), Chip(0));
    fw::InjectDeviceChange(fw::DeviceKind::Usb, true, fw::Utf8ToText(Probe(2)));
    host.PumpUntilIdle(std::chrono::milliseconds(200));
    EXPECT_FALSE(Idle());
    EXPECT_EQ(Row(2), u"3--未连接设备");

    ASSERT_TRUE(host.PumpUntil(
        [&] { return Idle() && Reported(reportsBefore, 2) && Row(2) == fw::Utf8ToText("3--" + Probe(2)); },
        std::chrono::seconds(30)));
    EXPECT_EQ(Counted().pass, 2);
    EXPECT_EQ(w.GetDlgItemText(kRowEdit[2]), u"Ready...");

    ovsim::Unplug(Probe(0));
    fw::InjectDeviceChange(fw::DeviceKind::Usb, false, fw::Utf8ToText(Probe(0)));
    ASSERT_TRUE(host.PumpUntil([&] { return Row(2) == u"3--未连接设备"; }));
    EXPECT_EQ(Row(0), fw::Utf8ToText("1--" + Probe(1)));
    EXPECT_EQ(Row(1), fw::Utf8ToText("2--" + Probe(2)));
    EXPECT_EQ(g_channels[2].present, 0);
}

// A refusal no chip could change (a partition project over SWD, a whole-chip erase of a partitioned flash) is said
// once at Download: no channel starts, nothing is counted and every row keeps what it showed.
TEST_F(ProductionWindow, ASettingsOnlyRefusalIsSaidOnceAndCountsNothing) {
    struct Case {
        const char* name;
        const char* sysConfig;
        uint8_t iface;
        std::string (*device)(int n);
        int eraseMode;
        const char16_t* refusal;
    };
    const Case cases[] = {
        {"whole-chip erase of a partition project", "interface=00\nBaud=115200\n", OV_IFACE_USART,
         [](int n) { return "/dev/ttyUSB" + std::to_string(n); }, 1,
         u"配置分区的项目不能全片擦除，请选择按文件大小擦除！"},
        {"partition project over CMSIS-DAP", "interface=03\n", OV_IFACE_SWD_CMSIS_DAP, Probe, 0,
         u"SWD接口不能配置分区和更新密钥！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        ovsim::Reset();
        host.ClearRecords();
        SysConfig(c.sysConfig);
        SeriesTable({"VK51x"});
        for (int n = 0; n < 2; ++n)
            ovsim::Attach(c.iface, c.device(n), Chip(0));
        CQXDownloadToolDlg& w = Start();
        w.SendCommand(ID_PRODUCTION_MODE);
        BrowseHex(w, hexfile::Pattern(0x400));
        // The items as a download project that configures USER1 leaves them.
        EditChoice(w, [](DownloadChoice& choice) {
            choice.fileExt = u"dlpf";
            choice.items[0].configure = 1;
        });
        ASSERT_TRUE(w.Select(IDC_COMBO_ERASE_MODE, c.eraseMode));
        {
            fw::ScopedLock lock(g_csCounters);
            g_passCount = 4;
            g_failCount = 1;
        }
        const size_t reportsBefore = host.PaneTexts(3).size();
        ovsim::ClearCallLog();

        host.ExpectBox(c.refusal, fw::IDOK);
        ASSERT_TRUE(w.Click(IDC_BTN_PRODUCTION_DOWNLOAD));
        host.PumpUntilIdle(std::chrono::milliseconds(200));

        EXPECT_TRUE(Idle());
        EXPECT_EQ(host.Boxes().size(), 1u);
        EXPECT_TRUE(ovsim::CallLog().empty());
        EXPECT_EQ(Counted().pass, 4);
        EXPECT_EQ(Counted().fail, 1);
        EXPECT_EQ(host.PaneTexts(3).size(), reportsBefore);
        for (int n = 0; n < 2; ++n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(w.GetDlgItemText(kRowEdit[n]), u"Ready...");
            EXPECT_EQ(w.GetDlgItem(kRowIcon[n]).GetIcon(), IDI_STATUS_IDLE);
        }
        // The window is given back for the operator to change what was refused.
        EXPECT_TRUE(w.GetDlgItem(IDC_BTN_PRODUCTION_DOWNLOAD).IsWindowEnabled());
        EXPECT_TRUE(w.GetDlgItem(IDC_COMBO_ERASE_MODE).IsWindowEnabled());
    }
}

// The whole-flash read-back cannot run on a line, and its box sits in the Operations menu that production greys:
// the switch takes the tick away and says so, and the first Download programs.
TEST_F(ProductionWindow, TheSwitchUnticksTheWholeFlashReadBack) {
    SysConfig("interface=03\n");
    SeriesTable({"VK51x"});
    ovsim::Attach(OV_IFACE_SWD_CMSIS_DAP, Probe(0), Chip(0));
    CQXDownloadToolDlg& w = Start();
    w.SendCommand(ID_FLASH_CRC_AFTER_DOWNLOADING);
    ASSERT_EQ(w.m_crcAfterDownload, 1);

    host.ExpectBox(u"量产模式不支持下载后整个FLASH校验，已取消勾选该选项！", fw::IDOK);
    w.SendCommand(ID_PRODUCTION_MODE);

    EXPECT_EQ(w.m_productionMode, 1);
    EXPECT_EQ(w.m_crcAfterDownload, 0);
    EXPECT_FALSE(w.GetMenu().IsChecked(ID_FLASH_CRC_AFTER_DOWNLOADING));
    ASSERT_TRUE(DownloadHexOnEveryChip(w, hexfile::Pattern(0x400), 1, std::chrono::seconds(30)));
    EXPECT_EQ(Counted().pass, 1);
    EXPECT_EQ(host.Boxes().size(), 1u);
    EXPECT_EQ(w.GetDlgItemText(kRowEdit[0]), u"程序下载完成！");
}

// A probe plugged while chips are programmed holds the device list back until the run ends; the rebuilt list then
// keeps each chip's result on the row of its probe, wherever the list puts it, until its channel starts again.
TEST_F(ProductionWindow, EachRowKeepsItsResultThroughADeviceEventDuringTheRun) {
    CQXDownloadToolDlg& w = StartLine(2);
    BrowseHex(w, hexfile::Pattern(0x4000));
    ovsim::InjectStatus(ovsim::Fn::ConnectDev, 1, CMD_STATUS_LAST_ERROR, Probe(1));
    ovsim::HoldDownloads(0x1000);
    const size_t reportsBefore = host.PaneTexts(3).size();

    ASSERT_TRUE(w.Click(IDC_BTN_PRODUCTION_DOWNLOAD));
    // Channel 1 has failed and reported; channel 0 is held halfway through its download, so the run goes on.
    ASSERT_TRUE(
        host.PumpUntil([&] { return ovsim::DownloadsHeld() == 1 && host.PaneTexts(3).size() == reportsBefore + 1; },
                       std::chrono::seconds(30)));
    const fw::Text failure = w.GetDlgItemText(kRowEdit[1]);
    EXPECT_EQ(failure, u"连接设备失败！");
    ovsim::Attach(OV_IFACE_SWD_CMSIS_DAP, Probe(2), Chip(0));
    fw::InjectDeviceChange(fw::DeviceKind::Usb, true, fw::Utf8ToText(Probe(2)));
    host.PumpUntilIdle(std::chrono::milliseconds(200));
    EXPECT_EQ(Row(2), u"3--未连接设备");
    ovsim::ReleaseDownloads();
    ASSERT_TRUE(
        host.PumpUntil([&] { return Idle() && Row(2) == fw::Utf8ToText("3--" + Probe(2)); }, std::chrono::seconds(30)));

    struct Shown {
        const char* what;
        int row;
        std::string probe;
        fw::Text message;
        int icon;
    };
    const auto expectRows = [&](std::initializer_list<Shown> rows) {
        for (const Shown& r : rows) {
            SCOPED_TRACE(r.what);
            EXPECT_EQ(Row(r.row), fw::Format(u"%d--", r.row + 1) + fw::Utf8ToText(r.probe));
            EXPECT_EQ(w.GetDlgItemText(kRowEdit[r.row]), r.message);
            EXPECT_EQ(w.GetDlgItem(kRowIcon[r.row]).GetIcon(), r.icon);
        }
    };
    expectRows({{"programmed chip", 0, Probe(0), u"程序下载完成！", IDI_STATUS_PASS},
                {"failed chip", 1, Probe(1), failure, IDI_STATUS_FAIL},
                {"probe plugged during the run", 2, Probe(2), u"Ready...", IDI_STATUS_IDLE}});

    // The first probe goes: the others move up a row and take their results, and the lines behind them, with them.
    const fw::Text failedRun = w.GetDlgItem(kRowEdit[1]).GetTip();
    ASSERT_TRUE(failedRun.ends_with(u"\n" + failure));
    ovsim::Unplug(Probe(0));
    fw::InjectDeviceChange(fw::DeviceKind::Usb, false, fw::Utf8ToText(Probe(0)));
    ASSERT_TRUE(host.PumpUntil([&] { return Row(2) == u"3--未连接设备"; }));
    expectRows({{"failed chip, moved up", 0, Probe(1), failure, IDI_STATUS_FAIL},
                {"plugged probe, moved up", 1, Probe(2), u"Ready...", IDI_STATUS_IDLE}});
    EXPECT_EQ(w.GetDlgItem(kRowEdit[0]).GetTip(), failedRun);
    EXPECT_EQ(w.GetDlgItem(kRowEdit[1]).GetTip(), u"");
}

// A row unticked for the next run says it is left out, instead of the last run's result over the chip now in its
// socket; the ticked row shows its new result.
TEST_F(ProductionWindow, ARowLeftOutOfTheRunSaysSo) {
    CQXDownloadToolDlg& w = StartLine(2);
    ASSERT_TRUE(DownloadHexOnEveryChip(w, hexfile::Pattern(0x400), 2, std::chrono::seconds(30)));
    ASSERT_EQ(w.GetDlgItemText(kRowEdit[1]), u"程序下载完成！");
    ovsim::InjectStatus(ovsim::Fn::ConnectDev, 1, CMD_STATUS_LAST_ERROR, Probe(0));
    w.Tick(kRowCheck[1], false);

    ASSERT_TRUE(DownloadHexOnEveryChip(w, hexfile::Pattern(0x400, 3), 1, std::chrono::seconds(30)));

    EXPECT_EQ(w.GetDlgItemText(kRowEdit[0]), u"连接设备失败！");
    EXPECT_EQ(w.GetDlgItem(kRowIcon[0]).GetIcon(), IDI_STATUS_FAIL);
    EXPECT_EQ(w.GetDlgItemText(kRowEdit[1]), u"未勾选，本次不下载");
    EXPECT_EQ(w.GetDlgItem(kRowIcon[1]).GetIcon(), IDI_STATUS_IDLE);
    EXPECT_TRUE(w.GetDlgItem(kRowIcon[1]).IsWindowVisible());
    EXPECT_EQ(Counted().fail, 1);
    EXPECT_EQ(Counted().pass, 0);
}

// While chips are programmed, the commands that would change what the run reports are refused, whether they come
// from a button or as a bare command id: the counts, the log, the rows and the mode stay as the run has them, and
// the switch to production does not wait for the device the running job holds.
TEST_F(ProductionWindow, CommandsThatChangeWhatTheRunReportsAreRefusedWhileItRuns) {
    struct Command {
        const char* name;
        int id;
        bool button;
    };
    const Command commands[] = {
        {"Recount button", IDC_BTN_RECOUNT, true}, {"Recount command", ID_RECOUNT, false},
        {"Clear button", IDC_BTN_CLEAR, true},     {"Clear log command", ID_CLEAR_LOG, false},
        {"Test Mode", ID_TEST_MODE, false},        {"Production Mode", ID_PRODUCTION_MODE, false},
    };
    for (const WindowMode mode : kBothModes) {
        SCOPED_TRACE(mode.name);
        CQXDownloadToolDlg& w = StartOneSerialChip(mode.production);
        ASSERT_EQ(w.m_connected, mode.production ? 0 : 1);
        BrowseHex(w, hexfile::Pattern(0x4000));
        {
            fw::ScopedLock lock(g_csCounters);
            g_passCount = 7;
            g_failCount = 3;
        }
        ovsim::HoldDownloads(0x1000);
        const size_t reportsBefore = host.PaneTexts(3).size();
        ASSERT_TRUE(w.Click(mode.production ? IDC_BTN_PRODUCTION_DOWNLOAD : IDC_BTN_DOWNLOAD));
        ASSERT_TRUE(host.PumpUntil([] { return ovsim::DownloadsHeld() == 1; }, std::chrono::seconds(30)));
        const fw::Text log = w.GetDlgItemText(IDC_LOG);
        const fw::Text row = w.GetDlgItemText(kRowEdit[0]);
        ASSERT_FALSE((mode.production ? row : log).empty());

        for (const Command& c : commands) {
            SCOPED_TRACE(c.name);
            const size_t boxes = host.Boxes().size();
            host.ExpectBox(u"正在下载，请等待下载结束！", fw::IDOK);
            if (c.button) {
                EXPECT_TRUE(w.Click(c.id));
            } else {
                w.SendCommand(c.id);
            }
            EXPECT_EQ(host.Boxes().size(), boxes + 1);
            EXPECT_EQ(w.m_productionMode, mode.production ? 1 : 0);
            EXPECT_EQ(Counted().pass, 7);
            EXPECT_EQ(Counted().fail, 3);
            EXPECT_EQ(w.GetDlgItemText(IDC_LOG), log);
            EXPECT_EQ(w.GetDlgItemText(kRowEdit[0]), row);
            EXPECT_FALSE(Idle());
        }
        ovsim::ReleaseDownloads();
        ASSERT_TRUE(host.PumpUntil([&] { return Idle() && Reported(reportsBefore, 1); }, std::chrono::seconds(30)));
        EXPECT_EQ(Counted().pass, 8);
    }
}

// Production has no log: a row shows the newest line of its run and keeps every line of the run in its tip, the
// cause before the failure among them, whether the job told it as a status or as a line of the log. The next run
// starts the tip afresh, and Clear empties it with the row.
TEST_F(ProductionWindow, ARowKeepsTheLinesOfItsRunInItsTip) {
    const struct Row {
        const char* name;
        ovsim::Fn fn;
        bool l1After;
        const char16_t* failure;
    } rows[] = {
        {"the erase refused (a status)", ovsim::Fn::FlashErase, false, u"擦除Flash失败！"},
        {"read protection refused (a log line)", ovsim::Fn::ReadProtect, true, u"使能读保护等级L1失败！"},
    };
    const auto linesOf = [](const fw::Text& tip) {
        std::vector<fw::Text> lines;
        size_t from = 0;
        for (size_t at = tip.find(u'\n'); at != fw::Text::npos; from = at + 1, at = tip.find(u'\n', from))
            lines.push_back(tip.substr(from, at - from));
        lines.push_back(tip.substr(from));
        return lines;
    };
    const fw::Text cause = StatusCodeToText(0xB123);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CQXDownloadToolDlg& w = StartOneSerialChip(true);
        BrowseHex(w, hexfile::Pattern(0x400));
        fw::Control edit = w.GetDlgItem(kRowEdit[0]);
        const auto run = [&] {
            const size_t reportsBefore = host.PaneTexts(3).size();
            ASSERT_TRUE(w.Click(IDC_BTN_PRODUCTION_DOWNLOAD));
            ASSERT_TRUE(host.PumpUntil([&] { return Idle() && Reported(reportsBefore, 1); }, std::chrono::seconds(30)));
        };

        w.CheckDlgButton(IDC_CHECK_L1_AFTER, row.l1After ? 1 : 0);
        ovsim::InjectStatus(row.fn, 1, 0xB123);
        run();
        const fw::Text message = edit.GetWindowText();
        EXPECT_TRUE(message.ends_with(row.failure)) << fw::TextToUtf8(message);
        std::vector<fw::Text> lines = linesOf(edit.GetTip());
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines.front(), u"连接设备...");
        EXPECT_EQ(lines.back(), message);
        const auto causeAt = std::find(lines.begin(), lines.end(), cause);
        EXPECT_NE(causeAt, lines.end()) << "the library's word on the failure";
        EXPECT_EQ(causeAt + 1, lines.end() - 1) << "told right before the failure";
        EXPECT_FALSE(LogHas(cause)) << "not in the hidden log";

        w.CheckDlgButton(IDC_CHECK_L1_AFTER, 0);
        run();
        EXPECT_EQ(edit.GetWindowText(), u"程序下载完成！");
        lines = linesOf(edit.GetTip());
        EXPECT_EQ(lines.front(), u"连接设备...");
        EXPECT_EQ(lines.back(), u"程序下载完成！");
        EXPECT_EQ(std::find(lines.begin(), lines.end(), cause), lines.end()) << "the run before is not this one's";

        w.Click(IDC_BTN_CLEAR);
        EXPECT_EQ(edit.GetWindowText(), u"");
        EXPECT_EQ(edit.GetTip(), u"");
    }
}

// The last worker writes its counts before the window takes commands again. A Recount sent while they are written
// is refused; when the window gives its Download button back, the panes and the file already hold the chip's pass,
// so a Recount after the run clears whole counts, and the next chip is counted in memory, file and panes alike.
TEST_F(ProductionWindow, ARecountAsTheLastWorkerEndsLosesNoCount) {
    for (const WindowMode mode : kBothModes) {
        SCOPED_TRACE(mode.name);
        CQXDownloadToolDlg& w = StartOneSerialChip(mode.production);
        ASSERT_EQ(w.m_connected, mode.production ? 0 : 1);
        BrowseHex(w, hexfile::Pattern(0x400));
        const int download = mode.production ? IDC_BTN_PRODUCTION_DOWNLOAD : IDC_BTN_DOWNLOAD;
        const auto stored = [&] { return fw::GetPrivateProfileInt(u"dlparam", u"pass", 0, dir.Wide("SysConfig.ini")); };
        const auto passPane = [&] { return host.PaneTexts(2).empty() ? fw::Text() : host.PaneTexts(2).back(); };

        // The pump's condition runs on the window's thread between the requests the worker sends it: each step
        // below happens at a known point of the worker's end.
        const size_t totalReports = host.PaneTexts(1).size();
        bool recountWhileWriting = false, greyed = false, givenBack = false;
        fw::Text paneWhenGivenBack;
        int storedWhenGivenBack = -1;
        ASSERT_TRUE(w.Click(download));
        ASSERT_TRUE(host.PumpUntil(
            [&] {
                if (!recountWhileWriting && host.PaneTexts(1).size() > totalReports) {
                    // The total pane is the first the count's report sets: the worker is writing its counts.
                    recountWhileWriting = true;
                    host.ExpectBox(u"正在下载，请等待下载结束！", fw::IDOK);
                    w.SendCommand(ID_RECOUNT);
                }
                const bool enabled = w.GetDlgItem(download).IsWindowEnabled();
                greyed = greyed || !enabled;
                if (greyed && enabled && !givenBack) {
                    givenBack = true;
                    paneWhenGivenBack = passPane();
                    storedWhenGivenBack = stored();
                }
                return givenBack && Idle();
            },
            std::chrono::seconds(30)));
        EXPECT_TRUE(recountWhileWriting);
        const auto boxes = host.Boxes();
        EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(),
                                [](const auto& box) { return box.text == u"正在下载，请等待下载结束！"; }),
                  1);
        EXPECT_EQ(paneWhenGivenBack, u"成功:1");
        EXPECT_EQ(storedWhenGivenBack, 1);
        EXPECT_TRUE(w.Click(IDC_BTN_RECOUNT));
        EXPECT_EQ(Counted().pass, 0);
        EXPECT_EQ(stored(), 0);
        EXPECT_EQ(passPane(), u"成功:0");

        const size_t reportsBefore = host.PaneTexts(3).size();
        ASSERT_TRUE(w.Click(download));
        ASSERT_TRUE(host.PumpUntil([&] { return Idle() && Reported(reportsBefore, 1); }, std::chrono::seconds(30)));
        EXPECT_EQ(Counted().pass, 1);
        EXPECT_EQ(stored(), 1);
        EXPECT_EQ(passPane(), u"成功:1");
    }
}

// Workers that finish in the same instant each count and report; whatever order their reports reach the window in,
// the panes and the file end with the final figures.
TEST_F(ProductionWindow, ReportsOfWorkersEndingTogetherEndWithTheFinalCounts) {
    CQXDownloadToolDlg& w = Start();
    {
        fw::ScopedLock lock(g_csCounters);
        g_passCount = g_failCount = 0;
    }
    for (int round = 1; round <= 6; ++round) {
        SCOPED_TRACE(round);
        std::atomic<int> ready{0}, done{0};
        std::vector<std::thread> workers;
        for (int n = 0; n < 8; ++n) {
            workers.emplace_back([&, n] {
                ++ready;
                while (ready < 8)
                    std::this_thread::yield();
                {
                    fw::ScopedLock lock(g_csCounters);
                    ++(n % 3 == 0 ? g_failCount : g_passCount);
                }
                w.UpdateCounters();
                ++done;
            });
        }
        ASSERT_TRUE(host.PumpUntil([&] { return done == 8; }, std::chrono::seconds(10)));
        for (std::thread& t : workers)
            t.join();
        const int fail = 3 * round, pass = 5 * round;
        EXPECT_EQ(host.PaneTexts(1).back(), fw::Format(u"总数:%d", pass + fail));
        EXPECT_EQ(host.PaneTexts(2).back(), fw::Format(u"成功:%d", pass));
        EXPECT_EQ(host.PaneTexts(3).back(), fw::Format(u"失败:%d", fail));
        EXPECT_EQ(fw::GetPrivateProfileInt(u"dlparam", u"pass", 0, dir.Wide("SysConfig.ini")), pass);
    }
}

// The chips of a production line have partitions of their own, keyed under id 5; the chip of test mode has none.
// Their reads, side by side on the workers, leave the window's copy of the partitions as the test mode's
// connection read it, and each chip is still opened with its own key.
TEST_F(ProductionWindow, ProductionReadsLeaveTheWindowsCopyOfThePartitions) {
    SysConfig("interface=00\nBaud=115200\n");
    SeriesTable({"VK51x"});
    fw::WriteProfileString(u"Settings", u"user1_id", u"5");
    const std::string ports[] = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    for (const std::string& port : ports)
        ovsim::Attach(OV_IFACE_USART, port, Chip(0));
    CQXDownloadToolDlg& w = Start();
    w.Click(IDC_BTN_CONNECT);
    ASSERT_EQ(w.m_connected, 1);
    const WindowPartitionCopy before(w);
    ASSERT_EQ(before.keyIds[0], 0xFFu);

    w.SendCommand(ID_PRODUCTION_MODE);
    // Configured by this program's partition dialog: each chip's record holds its id.
    for (const std::string& port : ports)
        RecordConfigured(w, ConfigurePartition(port, {1, 0, 0, 5, 0x10}), 0, {0, 5, 0x10});
    const auto image = hexfile::Pattern(0x400, 3);
    ASSERT_TRUE(DownloadHexOnEveryChip(w, image, 2, std::chrono::seconds(30)));

    EXPECT_EQ(Counted().pass, 2);
    for (const std::string& port : ports)
        EXPECT_EQ(ovsim::ReadMemory(port, 0x08000000, static_cast<uint32_t>(image.size())), image) << port;
    EXPECT_TRUE(WindowPartitionCopy(w) == before);
}

// A file at 0x08008000 on a line of two series-0 chips: port 0's chip is fresh, so the address lies in its USER1;
// port 1's chip has a USER1 of two units (USER2 holds the rest), which ends there. That layout is port 1's job's:
// port 0, downloading after port 1 has read, as a busy line has it, still programs its chip where the file says,
// and the window keeps the address it was given. On port 1 a bin follows the partition as its typed start does;
// a HEX's addresses are its own, so port 1 refuses it, naming the address and the partition, and writes nothing.
TEST_F(ProductionWindow, AChipsOwnPartitionStartsStayWithItsJob) {
    struct Row {
        const char* name;
        bool hex;
    };
    const std::string ports[] = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    for (const Row row : {Row{"bin", false}, Row{"hex", true}}) {
        SCOPED_TRACE(row.name);
        window.reset();
        ovsim::Reset();
        SysConfig("interface=00\nBaud=115200\n");
        SeriesTable({"VK51x"});
        for (const std::string& port : ports)
            ovsim::Attach(OV_IFACE_USART, port, Chip(0));
        ConfigurePartition(ports[1], {1, 1, 14, 0xFF, 0});
        CQXDownloadToolDlg& w = Start();
        w.SendCommand(ID_PRODUCTION_MODE);
        const auto image = hexfile::Pattern(0x400, 7);
        if (row.hex) {
            BrowseHex(w, image, 0x08008000);
        } else {
            dir.Write("app.bin", std::string(image.begin(), image.end()));
            host.ExpectOpenFile(dir.Wide("app.bin"));
            w.Click(IDC_BTN_BROWSE);
            w.SetDlgItemText(IDC_EDIT_START_ADDR, u"08008000");
        }

        // Port 0's option-byte read follows its partition read and comes before its first erase; it waits there
        // until port 1 has read its three partitions. The wait ends at once in the forced order; its limit only
        // keeps a broken run from hanging.
        std::mutex m;
        std::condition_variable changed;
        bool port0Waited = false, ordered = true;
        int port1Reads = 0;
        ovsim::SetCallObserver([&](ovsim::Fn fn, const std::string& device) {
            std::unique_lock lock(m);
            if (fn == ovsim::Fn::OptRw && device == ports[0] && !port0Waited) {
                port0Waited = true;
                ordered = changed.wait_for(lock, std::chrono::seconds(60), [&] { return port1Reads >= 3; });
            } else if (fn == ovsim::Fn::UserxOp && device == ports[1] && ++port1Reads == 3) {
                changed.notify_all();
            }
        });
        {
            fw::ScopedLock lock(g_csCounters);
            g_passCount = g_failCount = 0;
        }
        const size_t reportsBefore = host.PaneTexts(3).size();
        ASSERT_TRUE(w.Click(IDC_BTN_PRODUCTION_DOWNLOAD));
        const bool ended = host.PumpUntil([&] { return Idle() && host.PaneTexts(3).size() == reportsBefore + 2; },
                                          std::chrono::seconds(60));
        ovsim::SetCallObserver({});
        ASSERT_TRUE(ended);
        EXPECT_TRUE(ordered);

        const auto size = static_cast<uint32_t>(image.size());
        EXPECT_EQ(ovsim::ReadMemory(ports[0], 0x08008000, size), image);
        EXPECT_EQ(ovsim::ReadMemory(ports[0], 0x08000000, size), std::vector<uint8_t>(size, 0xFF));
        EXPECT_EQ(w.m_items[0].addressText[0], u"08008000");
        if (row.hex) {
            EXPECT_EQ(Counted().pass, 1);
            EXPECT_EQ(Counted().fail, 1);
            EXPECT_EQ(w.GetDlgItemText(kRowEdit[1]),
                      u"HEX文件的地址0x08008000不在芯片的USER1分区内（分区起始地址0x08000000），不能下载！");
            EXPECT_EQ(ovsim::ReadMemory(ports[1], 0x08000000, size), std::vector<uint8_t>(size, 0xFF));
            EXPECT_EQ(ovsim::ReadMemory(ports[1], 0x08008000, size), std::vector<uint8_t>(size, 0xFF));
        } else {
            EXPECT_EQ(Counted().pass, 2);
            EXPECT_EQ(ovsim::ReadMemory(ports[1], 0x08000000, size), image);
        }
    }
}

// A worker reading its chip's partition key while another stores the key its chip's update gave: the chip key
// table has one lock for both, so the read finds the old key or the new one, whole (ThreadSanitizer's judgement).
TEST_F(ProductionWindow, APartitionKeyReadBesideAKeyStoreTakesTheTablesLock) {
    SysConfig("interface=00\nBaud=115200\n");
    SeriesTable({"VK73x"});
    const std::string port = "/dev/ttyUSB0";
    // Series 9 keys a partition by its index, so the read reaches the table without the profile in between.
    ovsim::Attach(OV_IFACE_USART, port, Chip(9));
    ConfigurePartition(port, {1, 0, 0, 0, 0x10});
    CQXDownloadToolDlg& w = Start();
    w.SendCommand(ID_PRODUCTION_MODE);
    ChannelSlot& slot = g_channels[0];
    slot.deviceName = fw::Utf8ToText(port);
    ASSERT_TRUE(w.ConnectDevice(&slot));
    ASSERT_TRUE(w.GetChipInfo(w.m_chipInfo, &slot));
    const int entry = PartitionKeyEntry(9, 0);
    const fw::Text oldKey = w.m_keyTable[static_cast<size_t>(entry)];
    const fw::Text newKey = u"00112233445566778899AABBCCDDEEFF";
    MainWindowJobHost jobHost(w);
    PartitionRecords records{};
    PartitionRead keys;

    int readResult = 0;
    std::thread reader([&] { readResult = w.ReadPartitions(records.data(), &slot, &keys); });
    std::thread storer([&] { jobHost.StoreChipKey(entry, newKey); });
    reader.join();
    storer.join();

    EXPECT_EQ(readResult, 1);
    EXPECT_TRUE(keys.texts[0] == oldKey || keys.texts[0] == newKey) << fw::TextToUtf8(keys.texts[0]);
    EXPECT_EQ(w.m_keyTable[static_cast<size_t>(entry)], newKey);
    w.DisconnectDevice(&slot);
}

// Two production channels record what their chips accepted while a third reads its chip's partitions: each chip's
// record is its own, written whole under the record's lock, and the ids last configured stay the window's under its
// partition lock (ThreadSanitizer's judgement). The reading chip is none the record knows: the id the profile names
// as last configured decides nothing for it.
TEST_F(ProductionWindow, PartitionRecordsBesideAPartitionReadTakeThePartitionLock) {
    SysConfig("interface=00\nBaud=115200\n");
    SeriesTable({"VK51x"});
    const std::string port = "/dev/ttyUSB0";
    ovsim::Attach(OV_IFACE_USART, port, Chip(0));
    ConfigurePartition(port, {1, 0, 0, 3, 0x10});
    fw::WriteProfileString(u"Settings", u"user1_id", u"3");
    CQXDownloadToolDlg& w = Start();
    w.SendCommand(ID_PRODUCTION_MODE);
    ChannelSlot& reading = g_channels[2];
    reading.deviceName = fw::Utf8ToText(port);
    ASSERT_TRUE(w.ConnectDevice(&reading));
    ASSERT_TRUE(w.GetChipInfo(w.m_chipInfo, &reading));
    g_channels[0].ucidNow = u"0101010101010101";
    g_channels[1].ucidNow = u"0202020202020202";
    const fw::Text newKey = u"00112233445566778899AABBCCDDEEFF";
    MainWindowJobHost jobHost(w);
    PartitionRecords records{};
    PartitionRead read;
    const auto configure = [&](ChannelSlot& slot, const PartitionSetting& setting) {
        jobHost.ChipRecords().Update(slot.ucidNow, [&](ChipWork& chip) {
            chip.PartitionSent(0, setting);
            chip.PartitionAnswered(0, true);
        });
        jobHost.PartitionConfigured(slot, 0, setting, true);
    };

    int readResult = 0;
    std::thread reader([&] { readResult = w.ReadPartitions(records.data(), &reading, &read); });
    std::thread first([&] {
        configure(g_channels[0], {0, 5, 0x10});
        jobHost.ChipRecords().Update(g_channels[0].ucidNow, [&](ChipWork& chip) { chip.KeyHeld(5, newKey); });
    });
    std::thread second([&] {
        configure(g_channels[1], {0, 7, 0x10});
        jobHost.ChipRecords().Update(g_channels[1].ucidNow, [](ChipWork& chip) { chip.ResetDone(); });
    });
    reader.join();
    first.join();
    second.join();

    EXPECT_EQ(readResult, 1);
    EXPECT_EQ(read.held[0], kKeyIdUnknown);
    EXPECT_EQ(read.texts[0], u"") << "no key for an id nothing tells";
    const std::optional<ChipWork> a = w.m_chipWork.Find(g_channels[0].ucidNow);
    const std::optional<ChipWork> b = w.m_chipWork.Find(g_channels[1].ucidNow);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->Settled(0), (PartitionSetting{0, 5, 0x10}));
    EXPECT_EQ(a->KeyAt(5), newKey);
    EXPECT_EQ(b->Settled(0), (PartitionSetting{0, 7, 0x10}));
    EXPECT_FALSE(b->awaitingReset);
    EXPECT_TRUE(w.m_partitionKeyIds[0] == 5 || w.m_partitionKeyIds[0] == 7);
    w.DisconnectDevice(&reading);
}

// Which sectors of a security chip can be protected depends on its flash size: a channel's chip is judged by its
// own size, not by the size of whatever chip the window saw last.
TEST_F(ProductionWindow, SecurityChipWriteProtectionIsJudgedByTheChannelsOwnFlash) {
    struct Case {
        const char* name;
        double chipKB, windowKB;
        std::array<uint8_t, 4> wrp;
        int writeProtected;
    };
    const Case cases[] = {
        {"4 MB chip, upper sectors protected", 4096, 2048, {0xFF, 0xFF, 0x00, 0xFF}, 1},
        {"2 MB chip, bytes it does not have", 2048, 4096, {0xFF, 0xFF, 0x00, 0xFF}, 0},
        {"2 MB chip, its second byte", 2048, 4096, {0xFF, 0x00, 0xFF, 0xFF}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        ovsim::Reset();
        SysConfig("interface=03\n");
        SeriesTable({"VK82x"});
        ovsim::ChipSpec chip = Chip(10);
        chip.flashKB = c.chipKB;
        chip.writeProtection = c.wrp;
        ovsim::Attach(OV_IFACE_SWD_CMSIS_DAP, Probe(0), chip);
        CQXDownloadToolDlg& w = Start();
        w.SendCommand(ID_PRODUCTION_MODE);
        ChannelSlot& slot = g_channels[0];
        ASSERT_TRUE(w.ConnectDevice(&slot));
        ASSERT_TRUE(w.GetChipInfo(w.m_chipInfo, &slot));
        ASSERT_EQ(slot.flashSizeKB, c.chipKB);
        w.m_flashSizeKB = c.windowKB;

        OptionRwBlock block{};
        ASSERT_EQ(w.ReadOptionBytes(&block, &slot), 1);

        EXPECT_EQ(slot.writeProtected, c.writeProtected);
        w.DisconnectDevice(&slot);
    }
}

}  // namespace
