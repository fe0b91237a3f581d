// Each part of the download choice was worked out for something: a HEX file's option bytes for the series whose
// option address and layout they were read at, the security chip's firmware for its "Firmware File" box, its package
// for the firmware it was checked against, its module for the "Safe Module:" box and the FLASH area. Each part × the
// changes of context that leave it behind (a chip of another series connected, the series list of a line changed, a
// line of chips of another series, a box unticked), in test mode and on a production line: what reaches each chip
// (flash, option bytes, the security chip's M7 start, encryption level and keys) is what the window shows, or the
// download is refused before anything changes, naming why.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/BuiltinKeys.h"
#include "core/SecurityFiles.h"
#include "framework/Format.h"
#include "tests/app/job/HexFileWriter.h"
#include "tests/app/window/MainWindowFixture.h"

namespace {

using fw::Text;

const std::string kPorts[] = {"/dev/ttyUSB0", "/dev/ttyUSB1"};

constexpr uint32_t kFileAt = 0x08008000;
constexpr uint32_t kFirmwareAt = 0x15010000, kModuleAt = 0x15100000, kSecurityFlash = 0x15000000;
constexpr uint32_t kModuleBytes = 0x1000;
constexpr uint32_t kDefaultM7 = 0x15000000;  // where a new security chip starts its M7 core

const Text kOptionsDropped = u"芯片系列已改变，已取消HEX文件中按原芯片系列读取的选项字节，如需写入请重新选择该文件！";
const Text kOptionsOfAnotherSeries = u"HEX文件中的选项字节是按其他芯片系列读取的，请在当前芯片系列下重新选择该文件！";
const Text kPackageWithoutFirmware = u"安全信息包只能与其校验过的固件一同下载，请勾选“Firmware File”！";

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}
std::vector<uint8_t> Blank(size_t n) { return std::vector<uint8_t>(n, 0xFF); }

// Series 0 keeps its option bytes at 0x1FFFF800 as value and complement pairs: level 0 and USER (pair 2) 0x12.
std::vector<uint8_t> Series0Options() {
    std::vector<uint8_t> option;
    for (int i = 0; i < 10; ++i) {
        const uint8_t value = i == 0 ? 0xA5 : i == 2 ? 0x12 : 0xFF;
        option.push_back(value);
        option.push_back(static_cast<uint8_t>(~value));
    }
    return option;
}

SecurityInputs Inputs() {
    SecurityInputs in;
    in.nonce = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 0};
    in.rek.fill(0x5A);
    in.idKey.fill(0xC3);
    return in;
}

// The security chip's encryption level (item 8) and M7 start (item 3) as the chip holds them.
std::array<uint8_t, 2> Cryption(const std::string& port) {
    const auto image = ovsim::OptionImage(port);
    return {image.at(23), image.at(24)};
}
uint32_t M7Start(const std::string& port) {
    const auto image = ovsim::OptionImage(port);
    return image.at(5) | image.at(6) << 8 | image.at(7) << 16 | static_cast<uint32_t>(image.at(8)) << 24;
}

class ChoiceContext : public MainWindowFixture {
public:
    // The rows of the table below drive the fixture.
    using MainWindowFixture::LogCount;
    using MainWindowFixture::LogHas;

    bool Idle() const {
        fw::ScopedLock lock(g_csCounters);
        if (g_activeWorkers != 0) return false;
        return std::all_of(std::begin(g_channels), std::end(g_channels),
                           [](const ChannelSlot& s) { return s.worker.load() == nullptr; });
    }

    // Test mode on the port, connected.
    void ConnectTo(CQXDownloadToolDlg& w, const std::string& port) {
        if (w.m_connected) w.Click(IDC_BTN_CONNECT);
        fw::Control devices = w.GetDlgItem(IDC_COMBO_DEVICE);
        for (int i = 0; i < devices.GetCount(); ++i) {
            if (devices.GetLBText(i) == fw::Utf8ToText(port)) w.Select(IDC_COMBO_DEVICE, i);
        }
        ASSERT_EQ(w.GetDlgItemText(IDC_COMBO_DEVICE), fw::Utf8ToText(port));
        w.Click(IDC_BTN_CONNECT);
        ASSERT_EQ(w.m_connected, 1);
    }

    // A line of the series list's first entry, on both ports.
    CQXDownloadToolDlg& StartLine(std::initializer_list<const char*> seriesList) {
        std::string table;
        for (const char* name : seriesList)
            table += std::string("CLASS=") + name + "\nPAGESIZE=0x800\n";
        dir.Write("Series CFG Table.ini", table);
        CQXDownloadToolDlg& w = Start();
        w.SendCommand(ID_PRODUCTION_MODE);
        EXPECT_EQ(g_channels[1].present, 1);
        return w;
    }
    void ChooseSeries(CQXDownloadToolDlg& w, int entry) {
        w.GetDlgItem(IDC_COMBO_DEVICE).EnableWindow(true);
        ASSERT_TRUE(w.Select(IDC_COMBO_DEVICE, entry));
    }

    // What the user presses, whatever the series and area grey: which controls they enable is the control rules'
    // concern.
    void Press(CQXDownloadToolDlg& w, int id) {
        w.GetDlgItem(id).ShowWindow(fw::SW_SHOW);
        w.GetDlgItem(id).EnableWindow(true);
        w.Click(id);
    }
    void Box(CQXDownloadToolDlg& w, int id, bool ticked) {
        w.GetDlgItem(id).ShowWindow(fw::SW_SHOW);
        w.GetDlgItem(id).EnableWindow(true);
        w.Tick(id, ticked);
        ASSERT_EQ(w.IsDlgButtonChecked(id) != 0, ticked);
    }
    void Browse(CQXDownloadToolDlg& w, int button, const std::string& name, const std::string& content) {
        dir.Write(name, content);
        host.ExpectOpenFile(dir.Wide(name));
        Press(w, button);
    }

    // A HEX of flash bytes at kFileAt and series 0's option bytes.
    void BrowseOptionHex(CQXDownloadToolDlg& w) {
        Browse(w, IDC_BTN_BROWSE, "opt.hex", hexfile::Text({{kFileAt, m_fileBytes}, {0x1FFFF800, Series0Options()}}));
        ASSERT_TRUE(LogHas(u"文件加载成功！"));
        ASSERT_EQ(w.m_writeOptionBytes, 1);
    }

    // The security chip's FLASH area, and its module typed at kModuleAt with only its box ticked.
    void ChooseModuleAlone(CQXDownloadToolDlg& w) {
        w.GetDlgItem(IDC_COMBO_DOWNLOAD_AREA).EnableWindow(true);
        ASSERT_TRUE(w.Select(IDC_COMBO_DOWNLOAD_AREA, 3));
        Box(w, IDC_CHECK_FIRMWARE_FILE, false);
        Box(w, IDC_CHECK_SAFE_MODULE, true);
        Browse(w, IDC_BTN_BROWSE_SAFE_MODULE, "module.bin", std::string(m_module.begin(), m_module.end()));
        ASSERT_TRUE(LogHas(u"安全模块文件加载成功！"));
        w.SetDlgItemText(IDC_EDIT_SAFE_MODULE_ADDR, fw::Format(u"%08X", kModuleAt));
    }

    // A firmware the maker signed for kFirmwareAt, chosen in the FLASH area with the box ticked, and with a
    // package its binding package.
    void ChooseSignedFirmware(CQXDownloadToolDlg& w, bool withPackage) {
        w.GetDlgItem(IDC_COMBO_DOWNLOAD_AREA).EnableWindow(true);
        ASSERT_TRUE(w.Select(IDC_COMBO_DOWNLOAD_AREA, 3));
        Box(w, IDC_CHECK_FIRMWARE_FILE, true);
        std::vector<uint8_t> image = Pattern(0x440, 0x21);
        std::copy_n("FSVO", 4, image.begin());
        const uint32_t exec = kFirmwareAt + 0x100;
        for (int i = 0; i < 4; ++i)
            image[0x50 + i] = static_cast<uint8_t>(exec >> (8 * i));
        ASSERT_EQ(BuildSecurityFirmwareImage(image, Inputs(), kFirmwareAt, true, 0x151DFFFF, kBuiltinAesKey),
                  FirmwareImageResult::Ok);
        Browse(w, IDC_BTN_BROWSE, "firmware.bin", std::string(image.begin(), image.end()));
        w.SetDlgItemText(IDC_EDIT_START_ADDR, fw::Format(u"%08X", kFirmwareAt));
        if (!withPackage) return;
        const auto pack = EncodeSecurityInfoPack(Inputs(), true, {}, kBuiltinAesKey);
        ASSERT_TRUE(pack.has_value());
        Browse(w, IDC_BTN_BROWSE_INFO_PACKAGE, "pack.bin", std::string(pack->begin(), pack->end()));
        ASSERT_EQ(w.m_infoPackMode, 1);
    }

    // The chip holds a bound firmware's state: level EB EB, its M7 start at kFirmwareAt.
    static void HoldBoundState(DeviceHandle device) {
        OptionRwBlock m7{};
        m7.operation = 1;
        m7.item = 3;
        m7.length = 4;
        for (int i = 0; i < 4; ++i)
            m7.data[i] = static_cast<uint8_t>(kFirmwareAt >> (8 * i));
        ASSERT_EQ(OV_CMD_OPT_RW(device, &m7), CMD_STATUS_OK);
        OptionRwBlock level{};
        level.operation = 1;
        level.item = 8;
        level.length = 2;
        level.data[0] = level.data[1] = 0xEB;
        ASSERT_EQ(OV_CMD_OPT_RW(device, &level), CMD_STATUS_OK);
    }

    // Download pressed (the production one on a line), the box expected when the window refuses; true once every
    // started job has reported.
    bool Download(CQXDownloadToolDlg& w, const Text& box) {
        const size_t reportsBefore = host.PaneTexts(3).size();
        {
            fw::ScopedLock lock(g_csCounters);
            g_passCount = g_failCount = 0;
        }
        if (!box.empty()) host.ExpectBox(box, fw::IDOK);
        if (!w.Click(w.m_productionMode ? IDC_BTN_PRODUCTION_DOWNLOAD : IDC_BTN_DOWNLOAD)) return false;
        if (!box.empty()) return Idle();
        const size_t jobs = w.m_productionMode ? 2 : 1;
        return host.PumpUntil([&] { return Idle() && Reported(reportsBefore, jobs); }, std::chrono::seconds(60));
    }

    const std::vector<uint8_t> m_fileBytes = Pattern(0x400, 5);
    const std::vector<uint8_t> m_module = Pattern(kModuleBytes, 0x33);
};

// What a row's chips held before the download, to compare with after.
struct Held {
    std::vector<uint8_t> options;  // the security chip's M7 start and encryption level among them
    std::array<uint8_t, 16> rek{};
    explicit Held(const std::string& port) : options(ovsim::OptionImage(port)), rek(ovsim::State(port).rek) {}
};

TEST_F(ChoiceContext, WhatReachesEachChipIsWhatTheWindowShowsForIt) {
    struct Row {
        const char* name;
        bool production;
        std::array<uint8_t, 2> chips;  // the series on the two ports (test mode works on the first unless moved)
        std::function<void(ChoiceContext&, CQXDownloadToolDlg&)> chooseAndChange;
        Text box;  // the window's refusal at Download; empty: the jobs run
        std::function<void(ChoiceContext&, CQXDownloadToolDlg&, const std::vector<Held>&)> expect;
    };
    const auto optionsKept = [](ChoiceContext& t, CQXDownloadToolDlg&, const std::vector<Held>& held) {
        for (size_t n = 0; n < 2; ++n)
            EXPECT_EQ(ovsim::OptionImage(kPorts[n]), held[n].options) << kPorts[n];
        EXPECT_FALSE(t.LogHas(u"配置选项字节成功，复位后生效！"));
        EXPECT_FALSE(t.LogHas(u"配置选项字节..."));
    };
    const Row rows[] = {
        {"HEX option bytes x a chip of another series connected, test mode",
         false,
         {0, 9},
         [](ChoiceContext& t, CQXDownloadToolDlg& w) {
             t.ConnectTo(w, kPorts[0]);
             t.BrowseOptionHex(w);
             t.ConnectTo(w, kPorts[1]);
             EXPECT_EQ(t.LogCount(kOptionsDropped), 1);
             t.ConnectTo(w, kPorts[1]);
             EXPECT_EQ(t.LogCount(kOptionsDropped), 1) << "said once";
         },
         {},
         [&](ChoiceContext& t, CQXDownloadToolDlg& w, const std::vector<Held>& held) {
             optionsKept(t, w, held);
             EXPECT_TRUE(t.LogHas(u"程序下载完成！"));
             EXPECT_EQ(ovsim::ReadMemory(kPorts[1], kFileAt, 0x400), t.m_fileBytes) << "the file's flash stays";
         }},
        {"HEX option bytes x the series list changed, production",
         true,
         {9, 9},
         [](ChoiceContext& t, CQXDownloadToolDlg& w) {
             t.ChooseSeries(w, 0);
             t.BrowseOptionHex(w);
             t.ChooseSeries(w, 1);
             EXPECT_EQ(t.LogCount(kOptionsDropped), 1);
         },
         {},
         [&](ChoiceContext& t, CQXDownloadToolDlg& w, const std::vector<Held>& held) {
             optionsKept(t, w, held);
             EXPECT_EQ(Counted().pass, 2);
         }},
        {"HEX option bytes x a line of chips of another series, production",
         true,
         {9, 9},
         [](ChoiceContext& t, CQXDownloadToolDlg& w) {
             t.ChooseSeries(w, 0);
             t.BrowseOptionHex(w);
         },
         {},
         [&](ChoiceContext& t, CQXDownloadToolDlg& w, const std::vector<Held>& held) {
             optionsKept(t, w, held);
             EXPECT_EQ(Counted().fail, 2);
             EXPECT_EQ(w.GetDlgItemText(IDC_ROW1_EDIT), kOptionsOfAnotherSeries);
             for (const std::string& port : kPorts)
                 EXPECT_EQ(ovsim::ReadMemory(port, kFileAt, 0x400), Blank(0x400)) << "refused before any change";
         }},
        {"firmware placed, its box unticked, module alone, production",
         true,
         {10, 10},
         [](ChoiceContext& t, CQXDownloadToolDlg& w) {
             t.ChooseSeries(w, 2);
             w.GetDlgItem(IDC_COMBO_DOWNLOAD_AREA).EnableWindow(true);
             ASSERT_TRUE(w.Select(IDC_COMBO_DOWNLOAD_AREA, 3));
             t.Box(w, IDC_CHECK_FIRMWARE_FILE, true);
             t.Browse(w, IDC_BTN_BROWSE, "app.bin", std::string(0x400, '\x5A'));
             w.SetDlgItemText(IDC_EDIT_START_ADDR, u"15020000");
             t.ChooseModuleAlone(w);
         },
         {},
         [](ChoiceContext& t, CQXDownloadToolDlg&, const std::vector<Held>&) {
             EXPECT_EQ(Counted().pass, 2);
             for (const std::string& port : kPorts) {
                 SCOPED_TRACE(port);
                 EXPECT_EQ(ovsim::ReadMemory(port, kSecurityFlash, 0x400), Blank(0x400));
                 EXPECT_EQ(ovsim::ReadMemory(port, 0x15020000, 0x400), Blank(0x400));
                 EXPECT_EQ(ovsim::ReadMemory(port, kModuleAt, kModuleBytes), t.m_module);
             }
         }},
        {"bound firmware and its package, the firmware's box unticked, test mode",
         false,
         {10, 0},
         [](ChoiceContext& t, CQXDownloadToolDlg& w) {
             t.ConnectTo(w, kPorts[0]);
             HoldBoundState(w.m_hDevice);
             t.ChooseSignedFirmware(w, true);
             t.ChooseModuleAlone(w);
         },
         kPackageWithoutFirmware,
         [](ChoiceContext&, CQXDownloadToolDlg&, const std::vector<Held>& held) {
             EXPECT_EQ(M7Start(kPorts[0]), kFirmwareAt);
             EXPECT_EQ(Cryption(kPorts[0]), (std::array<uint8_t, 2>{0xEB, 0xEB}));
             EXPECT_EQ(ovsim::OptionImage(kPorts[0]), held[0].options);
             EXPECT_EQ(ovsim::State(kPorts[0]).rek, held[0].rek);
             EXPECT_EQ(ovsim::ReadMemory(kPorts[0], kModuleAt, kModuleBytes), Blank(kModuleBytes));
         }},
        {"signed firmware without a package, its box unticked, module alone, test mode",
         false,
         {10, 0},
         [](ChoiceContext& t, CQXDownloadToolDlg& w) {
             t.ConnectTo(w, kPorts[0]);
             t.ChooseSignedFirmware(w, false);
             ASSERT_EQ(w.m_infoPackMode, 0);
             t.ChooseModuleAlone(w);
         },
         {},
         [](ChoiceContext& t, CQXDownloadToolDlg&, const std::vector<Held>& held) {
             EXPECT_TRUE(t.LogHas(u"程序下载完成！"));
             EXPECT_EQ(ovsim::OptionImage(kPorts[0]), held[0].options) << "the level and M7 start are the firmware's";
             EXPECT_EQ(M7Start(kPorts[0]), kDefaultM7);
             EXPECT_EQ(ovsim::ReadMemory(kPorts[0], kModuleAt, kModuleBytes), t.m_module);
             EXPECT_EQ(ovsim::ReadMemory(kPorts[0], kFirmwareAt, 0x400), Blank(0x400));
         }},
        {"module ticked x a chip of another series connected and the security chip again, test mode",
         false,
         {10, 0},
         [](ChoiceContext& t, CQXDownloadToolDlg& w) {
             t.ConnectTo(w, kPorts[0]);
             t.ChooseModuleAlone(w);
             t.ConnectTo(w, kPorts[1]);
             t.ConnectTo(w, kPorts[0]);
             EXPECT_EQ(w.IsDlgButtonChecked(IDC_CHECK_SAFE_MODULE), 0);
         },
         u"请选择下载的项目！",
         [](ChoiceContext&, CQXDownloadToolDlg&, const std::vector<Held>&) {
             EXPECT_EQ(ovsim::ReadMemory(kPorts[0], kSecurityFlash, kModuleBytes), Blank(kModuleBytes));
             EXPECT_EQ(ovsim::ReadMemory(kPorts[0], kModuleAt, kModuleBytes), Blank(kModuleBytes));
         }},
        {"module ticked x the same security chip connected again, test mode",
         false,
         {10, 0},
         [](ChoiceContext& t, CQXDownloadToolDlg& w) {
             t.ConnectTo(w, kPorts[0]);
             t.ChooseModuleAlone(w);
             t.ConnectTo(w, kPorts[0]);
             EXPECT_EQ(w.IsDlgButtonChecked(IDC_CHECK_SAFE_MODULE), 1);
             EXPECT_EQ(w.GetDlgItemText(IDC_EDIT_SAFE_MODULE_ADDR), fw::Format(u"%08X", kModuleAt));
             EXPECT_TRUE(w.GetDlgItem(IDC_EDIT_SAFE_MODULE_ADDR).IsWindowEnabled());
         },
         {},
         [](ChoiceContext& t, CQXDownloadToolDlg&, const std::vector<Held>&) {
             EXPECT_TRUE(t.LogHas(u"程序下载完成！"));
             EXPECT_EQ(ovsim::ReadMemory(kPorts[0], kModuleAt, kModuleBytes), t.m_module);
             EXPECT_EQ(ovsim::ReadMemory(kPorts[0], kSecurityFlash, kModuleBytes), Blank(kModuleBytes));
         }},
        {"module ticked x the series list changed away and back, production",
         true,
         {10, 10},
         [](ChoiceContext& t, CQXDownloadToolDlg& w) {
             t.ChooseSeries(w, 2);
             t.ChooseModuleAlone(w);
             t.ChooseSeries(w, 0);
             t.ChooseSeries(w, 2);
             EXPECT_EQ(w.IsDlgButtonChecked(IDC_CHECK_SAFE_MODULE), 0);
         },
         u"请选择下载的项目！",
         [](ChoiceContext&, CQXDownloadToolDlg&, const std::vector<Held>&) {
             for (const std::string& port : kPorts)
                 EXPECT_EQ(ovsim::ReadMemory(port, kSecurityFlash, kModuleBytes), Blank(kModuleBytes)) << port;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        window.reset();
        ovsim::Reset();
        host.ClearRecords();
        SysConfig("interface=00\nBaud=115200\n");
        for (size_t n = 0; n < 2; ++n)
            ovsim::Attach(OV_IFACE_USART, kPorts[n], Chip(row.chips[n]));
        CQXDownloadToolDlg& w = row.production ? StartLine({"VK51x", "VK73x", "VK828"}) : Start();
        row.chooseAndChange(*this, w);
        const std::vector<Held> held{Held(kPorts[0]), Held(kPorts[1])};

        if (!Download(w, row.box)) {
            ADD_FAILURE() << "the download did not end as the row expects";
            continue;
        }

        if (row.box.empty() && !row.production) {
            EXPECT_FALSE(LogHas(kOptionsOfAnotherSeries));
        }
        row.expect(*this, w, held);
    }
}

}  // namespace
