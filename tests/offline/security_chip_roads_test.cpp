// The security chip's roads from Browse to Download, through the window on simulated series-10 chips: a firmware
// file, a HEX file or a download project chosen with whatever download area SysConfig.ini held, an information
// package with option items chosen before or after it, in test mode and on a production line. Wherever a road ends,
// every byte the chip took lies where the chosen file puts it, and no success line or pass stands for a write that
// is not on the chip; a road that cannot be carried out is refused with words the user can act on, before the chip
// changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app/chip/OptionItems.h"
#include "app/job/DownloadCounters.h"
#include "app/program/ProgramCommands.h"
#include "core/BuiltinKeys.h"
#include "core/HexText.h"
#include "core/SecurityFiles.h"
#include "framework/Format.h"
#include "framework/Ini.h"
#include "offline/ByteStringName.h"
#include "offline/OfflineCommands.h"
#include "tests/app/window/MainWindowFixture.h"
#include "tests/app/job/HexFileWriter.h"
#include "tests/offline/ClosedUpdatePort.h"
#include "tests/offline/DownloadProjectSamples.h"

namespace {

using fw::Text;
using hexfile::Pattern;

constexpr uint32_t kBase = 0x15000000;
constexpr uint32_t kPage = 0x1000;  // the simulated chip's page
constexpr uint8_t kFormer = 0x5A;   // what the chip's first pages held before the road
constexpr uint32_t kFormerBytes = 0x20000;
constexpr uint32_t kSecureStart = 0x15010000;  // where the firmware with a security header goes
constexpr uint32_t kWrpAsked = 0xFFFFFF00;     // the package's item: write protection of the first blocks

enum class FileKind { Bin, Hex, Project };
enum class Package { None, BeforeTheFile, AfterTheFile };
enum class Stage { Browse, Download };  // where a refusal comes

struct Placed {
    uint32_t start;
    std::vector<uint8_t> data;
};

struct Road {
    const char* name;
    bool production;
    const char* storedArea;  // "DownloadArea" in SysConfig.ini at start-up
    FileKind file;
    std::vector<Placed> runs;  // a bin file has one, at the typed start address
    bool projectOptions;       // the project carries option bytes, as the maker once stored them for this chip
    Package package;           // an information package whose items the chip is to take
    Text refusal;              // empty: the chip is programmed
    Stage stage = Stage::Download;
};

Text Hex8(uint32_t value) { return fw::Format(u"%08X", value); }

// A firmware with the security header at kSecureStart and the unbound package made with it, whose items are the
// list given.
struct SecuredFirmware {
    std::vector<uint8_t> image;
    std::vector<uint8_t> package;
};

SecuredFirmware MakeSecuredFirmware(const std::vector<uint8_t>& items, bool bound = false) {
    SecurityInputs in;
    in.nonce = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 0, 0, 0, 0};
    in.rek.fill(0x3C);
    in.idKey.fill(0x96);
    SecuredFirmware f;
    f.image = Pattern(0x100 + 0x300, 0x41);
    std::copy_n("FSVO", 4, f.image.begin());
    const uint32_t exec = kSecureStart + 0x100;
    for (int i = 0; i < 4; ++i)
        f.image[0x50 + static_cast<size_t>(i)] = static_cast<uint8_t>(exec >> (8 * i));
    EXPECT_EQ(BuildSecurityFirmwareImage(f.image, in, kSecureStart, bound, 0x151DFFFF, kBuiltinAesKey),
              FirmwareImageResult::Ok);
    f.package = EncodeSecurityInfoPack(in, bound, items, kBuiltinAesKey).value_or(std::vector<uint8_t>{});
    return f;
}

std::vector<uint8_t> PackageItems() {
    const Text entry = OptionItemListEntry(WordItem(kItemWrp, kWrpAsked));
    std::vector<uint8_t> bytes(entry.size() / 2);
    HexToBytes(entry, bytes.data(), bytes.size());
    return bytes;
}

uint32_t WrpWord(const std::vector<uint8_t>& optionImage) {
    return optionImage.at(1) | optionImage.at(2) << 8 | optionImage.at(3) << 16 |
           static_cast<uint32_t>(optionImage.at(4)) << 24;
}

class SecurityChipRoads : public MainWindowFixture {
protected:
    ClosedUpdatePort closedUpdatePort;

    void SetUp() override {
        MainWindowFixture::SetUp();
        RegisterProgramCommands();
        RegisterOfflineCommands();
    }

    static ovsim::ChipSpec SecurityChip() {
        ovsim::ChipSpec chip = Chip(10);
        chip.flash.assign(kFormerBytes, kFormer);
        return chip;
    }

    Text WriteProject(const std::vector<Placed>& runs, bool options, uint8_t partition = 0xFF) {
        using download_project_samples::SetFile;
        ProjectConfig r = ProjectConfig::Blank();
        r.fileCount = static_cast<uint8_t>(runs.size());
        std::vector<std::vector<uint8_t>> data;
        for (size_t i = 0; i < runs.size(); ++i) {
            const auto size = static_cast<uint32_t>(runs[i].data.size());
            SetFile(r, i, "part" + std::to_string(i) + ".bin", size, size, runs[i].start, i == 0 ? 0xFF : partition);
            data.push_back(runs[i].data);
        }
        const std::vector<uint8_t> name = NameToByteString(u"VK828");
        r.chip.seriesLength = static_cast<uint8_t>(name.size());
        std::ranges::copy(name, r.chip.series.begin());
        if (options) {
            r.chip.option.marker.Set(kProjectMarkerValid);
            r.chip.option.optionBytes.fill(0x3C);
        }
        EXPECT_TRUE(WriteDownloadProjectFile(dir.Wide("line.dlpf"), r, data));
        return dir.Wide("line.dlpf");
    }

    void ChooseFile(CQXDownloadToolDlg& w, const Road& road, bool refusedHere) {
        Text path;
        if (road.file == FileKind::Project) {
            path = WriteProject(road.runs, road.projectOptions);
        } else if (road.file == FileKind::Hex) {
            std::vector<hexfile::Run> runs;
            for (const Placed& r : road.runs)
                runs.push_back({r.start, r.data});
            dir.Write("app.hex", hexfile::Text(runs));
            path = dir.Wide("app.hex");
        } else {
            dir.Write("app.bin", std::string(road.runs[0].data.begin(), road.runs[0].data.end()));
            path = dir.Wide("app.bin");
        }
        if (refusedHere) host.ExpectBox(road.refusal, fw::IDOK);
        host.ExpectOpenFile(path);
        EXPECT_TRUE(w.Click(IDC_BTN_BROWSE));
        if (road.file == FileKind::Bin) {
            EXPECT_TRUE(w.EnterText(IDC_EDIT_START_ADDR, Hex8(road.runs[0].start)));
        }
    }

    // "Safe Module:" ticked, the module chosen and its address typed; the controls are simply reachable.
    void ChooseModule(CQXDownloadToolDlg& w, const std::vector<uint8_t>& module, const Text& address) {
        dir.Write("module.bin", std::string(module.begin(), module.end()));
        EXPECT_TRUE(w.Tick(IDC_CHECK_SAFE_MODULE, true));
        w.GetDlgItem(IDC_BTN_BROWSE_SAFE_MODULE).EnableWindow(true);
        host.ExpectOpenFile(dir.Wide("module.bin"));
        EXPECT_TRUE(w.Click(IDC_BTN_BROWSE_SAFE_MODULE));
        w.GetDlgItem(IDC_EDIT_SAFE_MODULE_ADDR).EnableWindow(true);
        EXPECT_TRUE(w.EnterText(IDC_EDIT_SAFE_MODULE_ADDR, address));
    }

    // The package button is the control rules' concern: here it is simply reachable.
    void ChoosePackage(CQXDownloadToolDlg& w, const std::vector<uint8_t>& package) {
        dir.Write("pack.bin", std::string(package.begin(), package.end()));
        w.GetDlgItem(IDC_BTN_BROWSE_INFO_PACKAGE).EnableWindow(true);
        host.ExpectOpenFile(dir.Wide("pack.bin"));
        EXPECT_TRUE(w.Click(IDC_BTN_BROWSE_INFO_PACKAGE));
    }

    bool Idle() const {
        fw::ScopedLock lock(g_csCounters);
        return g_activeWorkers == 0 && g_channels[0].worker.load() == nullptr;
    }

    // Nothing of the row before: no window, the simulator and the counts at 0, the stored settings of this row, and
    // a security chip on USART, or two on SWD(CMSIS-DAP) probes for production; their names.
    std::vector<std::string> AttachSecurityChips(bool production, const std::string& area) {
        window.reset();
        ovsim::Reset();
        ovsim::SetLinkSpeed(0);
        host.ClearRecords();
        {
            fw::ScopedLock lock(g_csCounters);
            g_passCount = g_failCount = 0;
        }
        const std::string iface = production ? "interface=03\n" : "";
        SysConfig(iface + "DownloadArea=" + area + "\nstartaddr1=15000000\n");
        dir.Write("Series CFG Table.ini", "CLASS=VK828\nPAGESIZE=0x1000\n");
        std::vector<std::string> chips;
        if (production) {
            for (const std::string probe : {"0700000110", "0700000111"}) {
                ovsim::Attach(OV_IFACE_SWD_CMSIS_DAP, probe, SecurityChip());
                chips.push_back(probe);
            }
        } else {
            ovsim::Attach(OV_IFACE_USART, "/dev/ttyUSB0", SecurityChip());
            chips.push_back("/dev/ttyUSB0");
        }
        return chips;
    }

    // A new window over the security chips (connected in test mode, "Firmware File" ticked when asked).
    std::vector<std::string> StartSecurityChips(bool production, const char* area, bool tickFirmware = true) {
        const std::vector<std::string> chips = AttachSecurityChips(production, area);
        CQXDownloadToolDlg& w = Start();
        if (production) {
            // The line's chips are of the series chosen in the device list.
            w.SendCommand(ID_PRODUCTION_MODE);
            EXPECT_EQ(w.m_productionMode, 1);
            fw::Control devices = w.GetDlgItem(IDC_COMBO_DEVICE);
            for (int i = 0; i < devices.GetCount(); ++i) {
                if (devices.GetLBText(i) == u"VK828") {
                    EXPECT_TRUE(w.Select(IDC_COMBO_DEVICE, i));
                }
            }
            EXPECT_EQ(w.m_chipSeries, 10);
        } else {
            w.Click(IDC_BTN_CONNECT);
            EXPECT_EQ(w.m_connected, 1);
        }
        if (tickFirmware) {
            w.GetDlgItem(IDC_CHECK_FIRMWARE_FILE).EnableWindow(true);
            EXPECT_TRUE(w.Tick(IDC_CHECK_FIRMWARE_FILE, true));
        }
        return chips;
    }

    // Download in test mode or production; true once every job has ended.
    bool DownloadAll(CQXDownloadToolDlg& w, bool production, size_t chips) {
        if (production) {
            const size_t reportsBefore = host.PaneTexts(3).size();
            if (!w.Click(IDC_BTN_PRODUCTION_DOWNLOAD)) return false;
            host.PumpUntil([&] { return Idle() && Reported(reportsBefore, chips); }, std::chrono::seconds(10));
        } else if (!w.Click(IDC_BTN_DOWNLOAD)) {
            return false;
        }
        const bool ended = host.PumpUntil([&] { return Idle(); }, std::chrono::seconds(30));
        host.PumpUntilIdle();
        return ended;
    }

    void ChooseBin(CQXDownloadToolDlg& w, const std::vector<uint8_t>& image, uint32_t start) {
        ChooseFile(w, Road{"", false, "3", FileKind::Bin, {{start, image}}, false, Package::None, {}}, false);
    }
};

TEST_F(SecurityChipRoads, EveryByteLandsWhereTheFilePutsItAndEverySuccessIsOnTheChip) {
    const std::vector<uint8_t> first = Pattern(0x400, 3), second = Pattern(0x120, 9);
    const SecuredFirmware secured = MakeSecuredFirmware(PackageItems());
    const Text areaRefused = u"下载文件的地址不在所选下载区域内！";
    const Text optionsRefused = u"该芯片系列的选项字节不能由下载文件写入，请使用安全信息包！";
    const Text startRefused = u"固件下载起始地址不正确！";
    const std::vector<Road> roads = {
        {"a project row, the area on FLASH",
         false,
         "3",
         FileKind::Project,
         {{0x15001000, first}},
         false,
         Package::None,
         {}},
        {"a project row, the area on ITCM before",
         false,
         "0",
         FileKind::Project,
         {{0x15001000, first}},
         false,
         Package::None,
         {}},
        {"two project rows",
         false,
         "3",
         FileKind::Project,
         {{0x15001000, first}, {0x15004000, second}},
         false,
         Package::None,
         {}},
        {"a project left from another version's area",
         false,
         "7",
         FileKind::Project,
         {{0x15002000, first}},
         false,
         Package::None,
         {}},
        {"a project carrying option bytes",
         false,
         "3",
         FileKind::Project,
         {{0x15001000, first}},
         true,
         Package::None,
         optionsRefused,
         Stage::Browse},
        {"a secured project after its package",
         false,
         "3",
         FileKind::Project,
         {{kSecureStart, secured.image}},
         false,
         Package::BeforeTheFile,
         {}},
        {"a secured project before its package",
         false,
         "3",
         FileKind::Project,
         {{kSecureStart, secured.image}},
         false,
         Package::AfterTheFile,
         {}},
        {"a HEX file, the area on FLASH",
         false,
         "3",
         FileKind::Hex,
         {{0x15001000, first}, {0x15004000, second}},
         false,
         Package::None,
         {}},
        {"a HEX file in the security flash, the area on ITCM",
         false,
         "0",
         FileKind::Hex,
         {{0x15001000, first}},
         false,
         Package::None,
         areaRefused},
        {"a firmware at its typed address", false, "3", FileKind::Bin, {{0x15002000, first}}, false, Package::None, {}},
        {"a firmware, a stored area 7",
         false,
         "7",
         FileKind::Bin,
         {{kSecureStart, first}},
         false,
         Package::None,
         startRefused},
        {"a firmware, a stored area 4",
         false,
         "4",
         FileKind::Bin,
         {{kSecureStart, first}},
         false,
         Package::None,
         startRefused},
        {"a project row on a production line",
         true,
         "3",
         FileKind::Project,
         {{0x15001000, first}},
         false,
         Package::None,
         {}},
        {"two project rows on a production line, a stored area 7",
         true,
         "7",
         FileKind::Project,
         {{0x15001000, first}, {0x15004000, second}},
         false,
         Package::None,
         {}},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const std::vector<std::string> chips = AttachSecurityChips(road.production, road.storedArea);
        const std::vector<uint8_t> optionsBefore = ovsim::OptionImage(chips[0]);
        CQXDownloadToolDlg& w = Start();
        if (!road.production) {
            w.Click(IDC_BTN_CONNECT);
            ASSERT_EQ(w.m_connected, 1);
            ASSERT_TRUE(w.Tick(IDC_CHECK_FIRMWARE_FILE, true));
        }
        if (road.package == Package::BeforeTheFile) ChoosePackage(w, secured.package);
        ChooseFile(w, road, road.stage == Stage::Browse);
        if (road.package == Package::AfterTheFile) ChoosePackage(w, secured.package);
        const bool refused = !road.refusal.empty();
        if (road.stage != Stage::Browse) {
            if (road.production) {
                w.SendCommand(ID_PRODUCTION_MODE);
                ASSERT_EQ(w.m_productionMode, 1);
                const size_t reportsBefore = host.PaneTexts(3).size();
                ASSERT_TRUE(w.Click(IDC_BTN_PRODUCTION_DOWNLOAD));
                ASSERT_TRUE(host.PumpUntil([&] { return Idle() && Reported(reportsBefore, chips.size()); },
                                           std::chrono::seconds(30)));
            } else {
                if (refused && road.stage == Stage::Download) host.ExpectBox(road.refusal, fw::IDOK);
                ASSERT_TRUE(w.Click(IDC_BTN_DOWNLOAD));
                ASSERT_TRUE(host.PumpUntil([&] { return Idle(); }, std::chrono::seconds(30)));
                host.PumpUntilIdle();
            }
        }
        std::vector<Text> boxes;
        for (const auto& box : host.Boxes())
            boxes.push_back(box.text);
        EXPECT_EQ(boxes, refused ? std::vector<Text>{road.refusal} : std::vector<Text>{});

        const bool itemsAsked = road.package != Package::None;
        for (const std::string& chip : chips) {
            SCOPED_TRACE(chip);
            // The page below every file stays as the chip held it: nothing lands early.
            EXPECT_EQ(ovsim::ReadMemory(chip, kBase, kPage), std::vector<uint8_t>(kPage, kFormer));
            for (const Placed& run : road.runs) {
                const auto size = static_cast<uint32_t>(run.data.size());
                const std::vector<uint8_t> held = ovsim::ReadMemory(chip, run.start, size);
                if (refused) {
                    EXPECT_EQ(held, std::vector<uint8_t>(size, kFormer)) << std::hex << run.start;
                } else {
                    EXPECT_EQ(held, run.data) << std::hex << run.start;
                }
            }
            const std::vector<uint8_t> options = ovsim::OptionImage(chip);
            if (refused) {
                EXPECT_EQ(options, optionsBefore);
            }
            // The package's items are on the chip exactly when they were asked for and the job passed.
            EXPECT_EQ(WrpWord(options) == kWrpAsked, itemsAsked && !refused);
        }
        if (road.production) {
            EXPECT_EQ(Counted().pass, refused ? 0 : 2);
        } else {
            EXPECT_EQ(LogCount(u"程序下载完成！"), refused ? 0 : 1);
            EXPECT_EQ(LogHas(u"配置选项字节成功，复位后生效！"), itemsAsked && !refused);
            EXPECT_EQ(LogHas(u"配置选项字节..."), itemsAsked && !refused);
            if (!refused) {
                for (const Placed& run : road.runs) {
                    const Text range = fw::Format(u"下载范围：0x%08X-0x%08X", run.start,
                                                  run.start + static_cast<uint32_t>(run.data.size()) - 1);
                    EXPECT_TRUE(LogHas(range)) << fw::TextToUtf8(range);
                }
            }
        }
    }
}

// A package goes with the firmware it was made for: a project whose firmware needs none drops it, says so in the log,
// and the download that follows writes none of its items.
TEST_F(SecurityChipRoads, AProjectThatNeedsNoPackageSaysItDroppedThePackagesItems) {
    SysConfig("DownloadArea=3\nstartaddr1=15000000\n");
    ovsim::Attach(OV_IFACE_USART, "/dev/ttyUSB0", SecurityChip());
    const std::vector<uint8_t> optionsBefore = ovsim::OptionImage("/dev/ttyUSB0");
    CQXDownloadToolDlg& w = Start();
    w.Click(IDC_BTN_CONNECT);
    ASSERT_EQ(w.m_connected, 1);
    ASSERT_TRUE(w.Tick(IDC_CHECK_FIRMWARE_FILE, true));
    ChoosePackage(w, MakeSecuredFirmware(PackageItems()).package);
    ASSERT_FALSE(w.m_optionTable.empty());
    const Road plain{"", false, "3", FileKind::Project, {{0x15001000, Pattern(0x200, 4)}}, false, Package::None, {}};
    ChooseFile(w, plain, false);
    EXPECT_TRUE(LogHas(u"已清除安全信息包及其选项字节！"));
    EXPECT_EQ(w.GetDlgItemText(IDC_EDIT_INFO_PACKAGE), u"");
    EXPECT_TRUE(w.m_optionTable.empty());

    ASSERT_TRUE(w.Click(IDC_BTN_DOWNLOAD));
    ASSERT_TRUE(host.PumpUntil([&] { return Idle() && LogHas(u"程序下载完成！"); }, std::chrono::seconds(30)));
    EXPECT_FALSE(LogHas(u"配置选项字节..."));
    EXPECT_EQ(ovsim::ReadMemory("/dev/ttyUSB0", 0x15001000, 0x200), plain.runs[0].data);
    EXPECT_NE(WrpWord(ovsim::OptionImage("/dev/ttyUSB0")), kWrpAsked);
    EXPECT_EQ(WrpWord(ovsim::OptionImage("/dev/ttyUSB0")), WrpWord(optionsBefore));
}

// A download area read back from SysConfig.ini, or left by the series before, that the connected chip's list does
// not hold becomes that list's first entry, shown and stored, before anything can reach the chip. The lists of series
// 8 and 9 hold no external flash and no driver area: their stored codes end there, as does the "1" their "SRAM" stores.
TEST_F(SecurityChipRoads, AStoredAreaTheChipsListDoesNotHoldBecomesItsFirstEntry) {
    struct Row {
        uint8_t series;
        const char* stored;
        int area;  // the code the window keeps and the entry it shows
        const char16_t* start;
    };
    const Row rows[] = {
        {10, "3", 3, u"15000000"}, {10, "2", 2, u"15000000"},   {10, "4", 0, u"00000000"},
        {10, "7", 0, u"00000000"}, {10, "259", 0, u"00000000"}, {10, "-1", 0, u"00000000"},
        {12, "3", 0, u"08000000"}, {12, "1", 1, u"15000000"},   {11, "3", 0, u"08000000"},
        {8, "4", 0, u"08000000"},  {9, "2", 0, u"08000000"},    {8, "1", 0, u"08000000"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << int(r.series) << " with " << r.stored);
        window.reset();
        ovsim::Reset();
        host.ClearRecords();
        SysConfig(std::string("DownloadArea=") + r.stored + "\nstartaddr1=15000000\n");
        ovsim::Attach(OV_IFACE_USART, "/dev/ttyUSB0", Chip(r.series));
        CQXDownloadToolDlg& w = Start();
        w.Click(IDC_BTN_CONNECT);
        ASSERT_EQ(w.m_connected, 1);
        EXPECT_EQ(w.m_downloadArea, r.area);
        EXPECT_EQ(w.GetDlgItem(IDC_COMBO_DOWNLOAD_AREA).GetCurSel(), r.area);
        EXPECT_EQ(w.GetDlgItemText(IDC_EDIT_START_ADDR), r.start);
        const Text sysConfig = dir.Wide("SysConfig.ini");
        if (r.area == 0) {
            EXPECT_EQ(fw::GetPrivateProfileString(u"dlparam", u"DownloadArea", u"", 20, sysConfig), u"0");
        }
    }
}

// A package the window dropped takes its mode and keys with it: a firmware bound by its package, then the area
// changed to ITCM, is downloaded as if no package had been chosen, in test mode and production alike.
TEST_F(SecurityChipRoads, APackageTheWindowDroppedBindsNoChip) {
    const SecuredFirmware bound = MakeSecuredFirmware(PackageItems(), true);
    for (const bool production : {false, true}) {
        SCOPED_TRACE(production ? "production" : "test mode");
        const std::vector<std::string> chips = StartSecurityChips(production, "3");
        CQXDownloadToolDlg& w = *window;
        ChooseBin(w, bound.image, kSecureStart);
        ChoosePackage(w, bound.package);
        ASSERT_TRUE(LogHas(u"安全信息包文件加载成功！"));
        ASSERT_TRUE(w.Select(IDC_COMBO_DOWNLOAD_AREA, 0));
        EXPECT_EQ(LogCount(u"已清除安全信息包及其选项字节！"), 1);
        EXPECT_EQ(w.GetDlgItemText(IDC_EDIT_INFO_PACKAGE), u"");
        EXPECT_EQ(w.GetDlgItemText(IDC_EDIT_START_ADDR), u"00000000");
        ASSERT_TRUE(DownloadAll(w, production, chips.size()));
        EXPECT_FALSE(LogHas(u"设置REK和IDKey..."));
        EXPECT_FALSE(LogHas(u"修改M7代码执行地址..."));
        for (const std::string& chip : chips) {
            SCOPED_TRACE(chip);
            const ovsim::ChipState state = ovsim::State(chip);
            EXPECT_EQ(state.rek, (std::array<uint8_t, 16>{}));
            EXPECT_EQ(state.idKey, (std::array<uint8_t, 16>{}));
            EXPECT_NE(WrpWord(ovsim::OptionImage(chip)), kWrpAsked);
        }
    }
}

// Another series has no use for the security chip's package: connecting one, or choosing one for a production
// line, drops it, says so once, and its items keep no download of that chip from running.
TEST_F(SecurityChipRoads, APackageOfTheSecurityChipStopsNoDownloadToAnotherSeries) {
    for (const bool production : {false, true}) {
        SCOPED_TRACE(production ? "production" : "test mode");
        const std::vector<std::string> chips = AttachSecurityChips(production, "3");
        dir.Write("Series CFG Table.ini", "CLASS=VK828\nPAGESIZE=0x1000\nCLASS=VK51X\nPAGESIZE=0x800\n");
        // The line's chips are of the other series from the start: the package is chosen for the series named.
        const auto attachOtherSeries = [&] {
            ovsim::Reset();
            for (const std::string& chip : chips)
                ovsim::Attach(production ? OV_IFACE_SWD_CMSIS_DAP : OV_IFACE_USART, chip, Chip(0));
        };
        if (production) attachOtherSeries();
        CQXDownloadToolDlg& w = Start();
        const auto chooseSeries = [&](const Text& name) {
            fw::Control devices = w.GetDlgItem(IDC_COMBO_DEVICE);
            for (int i = 0; i < devices.GetCount(); ++i) {
                if (devices.GetLBText(i) == name) {
                    EXPECT_TRUE(w.Select(IDC_COMBO_DEVICE, i));
                }
            }
        };
        if (production) {
            w.SendCommand(ID_PRODUCTION_MODE);
            ASSERT_EQ(w.m_productionMode, 1);
            chooseSeries(u"VK828");
        } else {
            w.Click(IDC_BTN_CONNECT);
        }
        ASSERT_EQ(w.m_chipSeries, 10);
        ChoosePackage(w, MakeSecuredFirmware(PackageItems()).package);
        ASSERT_FALSE(w.m_optionTable.empty());
        if (production) {
            chooseSeries(u"VK51X");
        } else {
            w.Click(IDC_BTN_CONNECT);
            ASSERT_EQ(w.m_connected, 0);
            attachOtherSeries();
            w.Click(IDC_BTN_CONNECT);
            ASSERT_EQ(w.m_connected, 1);
        }
        ASSERT_EQ(w.m_chipSeries, 0);
        EXPECT_EQ(LogCount(u"已清除安全信息包及其选项字节！"), 1);
        const std::vector<uint8_t> image = Pattern(0x200, 5);
        ChooseBin(w, image, 0x08002000);
        ASSERT_TRUE(DownloadAll(w, production, chips.size()));
        if (production) {
            EXPECT_EQ(Counted().pass, 2);
            EXPECT_EQ(Counted().fail, 0);
        } else {
            EXPECT_TRUE(LogHas(u"程序下载完成！"));
        }
        EXPECT_FALSE(LogHas(u"没有可写入的选项字节，下载已停止！"));
        for (const std::string& chip : chips)
            EXPECT_EQ(ovsim::ReadMemory(chip, 0x08002000, 0x200), image) << chip;
    }
}

// A package or module chosen again leaves the choice as it was when the new file does not load or the dialog is
// cancelled: the chip then takes the package and module the window still shows, in test mode and production.
TEST_F(SecurityChipRoads, APackageOrModuleThatDoesNotLoadLeavesTheChoiceBeforeIt) {
    const SecuredFirmware secured = MakeSecuredFirmware(PackageItems());
    const std::vector<uint8_t> module = Pattern(0x100, 23);
    const Text missing = dir.Wide("gone.bin");
    struct Row {
        const char* name;
        int browse;        // the package's or the module's Browse
        const char* file;  // written with these bytes and chosen; null: the dialog is cancelled
        std::string bytes;
        Text box;  // what the failed load says
    };
    const Row rows[] = {
        {"a package of a wrong length", IDC_BTN_BROWSE_INFO_PACKAGE, "short.bin", "0123456789",
         u"安全信息包长度不正确！"},
        {"a package that is not there", IDC_BTN_BROWSE_INFO_PACKAGE, "gone.bin", {}, u"加载安全信息包失败！"},
        {"the package's dialog cancelled", IDC_BTN_BROWSE_INFO_PACKAGE, nullptr, {}, {}},
        {"a module that is not there", IDC_BTN_BROWSE_SAFE_MODULE, "gone.bin", {}, u"无法读取文件！"},
        {"the module's dialog cancelled", IDC_BTN_BROWSE_SAFE_MODULE, nullptr, {}, {}},
    };
    for (const Row& row : rows) {
        for (const bool production : {false, true}) {
            SCOPED_TRACE(testing::Message() << row.name << (production ? ", production" : ", test mode"));
            const std::vector<std::string> chips = StartSecurityChips(production, "3");
            CQXDownloadToolDlg& w = *window;
            ChooseBin(w, secured.image, kSecureStart);
            ChoosePackage(w, secured.package);
            ChooseModule(w, module, u"15100000");
            const Text packageShown = w.GetDlgItemText(IDC_EDIT_INFO_PACKAGE);
            const Text moduleShown = w.GetDlgItemText(IDC_EDIT_SAFE_MODULE);
            ASSERT_FALSE(packageShown.empty());
            ASSERT_FALSE(moduleShown.empty());

            if (row.file == nullptr) {
                host.CancelNextFileDialog();
            } else {
                if (!row.bytes.empty()) dir.Write(row.file, row.bytes);
                host.ExpectOpenFile(row.bytes.empty() ? missing : dir.Wide(row.file));
            }
            if (!row.box.empty()) host.ExpectBox(row.box, fw::IDOK);
            w.GetDlgItem(row.browse).EnableWindow(true);
            ASSERT_TRUE(w.Click(row.browse));
            EXPECT_EQ(w.GetDlgItemText(IDC_EDIT_INFO_PACKAGE), packageShown);
            EXPECT_EQ(w.GetDlgItemText(IDC_EDIT_SAFE_MODULE), moduleShown);
            EXPECT_EQ(LogCount(u"安全信息包文件加载成功！"), 1);
            EXPECT_EQ(LogCount(u"安全模块文件加载成功！"), 1);

            ASSERT_TRUE(DownloadAll(w, production, chips.size()));
            if (production) {
                EXPECT_EQ(Counted().pass, 2);
            } else {
                EXPECT_TRUE(LogHas(u"程序下载完成！"));
            }
            for (const std::string& chip : chips) {
                SCOPED_TRACE(chip);
                EXPECT_EQ(ovsim::ReadMemory(chip, kSecureStart, static_cast<uint32_t>(secured.image.size())),
                          secured.image);
                EXPECT_EQ(ovsim::ReadMemory(chip, 0x15100000, 0x100), module);
                EXPECT_EQ(WrpWord(ovsim::OptionImage(chip)), kWrpAsked);
            }
        }
    }
}

// Production judges the security module's address as test mode does, before any channel starts: the module goes
// where its edit says, and an address outside the security flash is refused with nothing changed.
TEST_F(SecurityChipRoads, ProductionPutsTheModuleWhereItsEditSays) {
    const std::vector<uint8_t> module = Pattern(0x100, 21), firmware = Pattern(0x300, 22);
    struct Row {
        const char* name;
        const char16_t* moduleAddress;
        Text refusal;
    };
    const Row rows[] = {
        {"module at 15100000", u"15100000", {}},
        {"module below the security flash", u"14FFF000", u"安全模块起始地址不正确！"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<std::string> chips = StartSecurityChips(true, "3");
        CQXDownloadToolDlg& w = *window;
        const std::vector<uint8_t> before = ovsim::OptionImage(chips[0]);
        ChooseBin(w, firmware, 0x15000000);
        ChooseModule(w, module, row.moduleAddress);
        const bool refused = !row.refusal.empty();
        if (refused) host.ExpectBox(row.refusal, fw::IDOK);
        ASSERT_TRUE(DownloadAll(w, true, refused ? 0 : chips.size()));
        EXPECT_EQ(Counted().pass, refused ? 0 : 2);
        EXPECT_EQ(Counted().fail, 0);
        for (const std::string& chip : chips) {
            SCOPED_TRACE(chip);
            if (refused) {
                EXPECT_EQ(ovsim::OptionImage(chip), before);
                EXPECT_EQ(ovsim::ReadMemory(chip, 0x15000000, 0x300), std::vector<uint8_t>(0x300, kFormer));
                continue;
            }
            EXPECT_EQ(ovsim::ReadMemory(chip, 0x15100000, 0x100), module);
            EXPECT_EQ(ovsim::ReadMemory(chip, 0x15000000, 0x300), firmware);
        }
    }
}

// A download project is the security chip's firmware whether or not "Firmware File" was ticked before it, and the
// greyed start edit shows where its first row goes through an area change and back.
TEST_F(SecurityChipRoads, AProjectChosenBeforeTheFirmwareBoxIsTheFirmware) {
    StartSecurityChips(false, "3", false);
    CQXDownloadToolDlg& w = *window;
    const Road project{"", false, "3", FileKind::Project, {{0x15001000, Pattern(0x200, 6)}}, false, Package::None, {}};
    ChooseFile(w, project, false);
    ASSERT_TRUE(LogHas(u"文件加载成功！"));
    EXPECT_EQ(w.IsDlgButtonChecked(IDC_CHECK_FIRMWARE_FILE), 1);
    ASSERT_TRUE(DownloadAll(w, false, 1));
    EXPECT_TRUE(LogHas(u"程序下载完成！"));
    EXPECT_EQ(ovsim::ReadMemory("/dev/ttyUSB0", 0x15001000, 0x200), project.runs[0].data);

    StartSecurityChips(false, "3");
    CQXDownloadToolDlg& again = *window;
    const Road hex{"", false, "3", FileKind::Hex, {{0x15001000, Pattern(0x200, 7)}}, false, Package::None, {}};
    ChooseFile(again, hex, false);
    ASSERT_TRUE(again.Select(IDC_COMBO_DOWNLOAD_AREA, 0));
    ASSERT_TRUE(again.Select(IDC_COMBO_DOWNLOAD_AREA, 3));
    EXPECT_EQ(again.GetDlgItemText(IDC_EDIT_START_ADDR), u"15001000");
}

// What the files alone make certain is refused before the first write, in test mode and production alike: a
// bound package chosen before a firmware of another mode, and a project row of a partition the security chip does
// not download.
TEST_F(SecurityChipRoads, WhatTheFilesMakeCertainIsRefusedBeforeAnyChipChanges) {
    const SecuredFirmware bound = MakeSecuredFirmware(PackageItems(), true);
    const SecuredFirmware unbound = MakeSecuredFirmware(PackageItems(), false);
    for (const bool production : {false, true}) {
        SCOPED_TRACE(production ? "production" : "test mode");
        std::vector<std::string> chips = StartSecurityChips(production, "3");
        const std::vector<uint8_t> before = ovsim::OptionImage(chips[0]);
        ChoosePackage(*window, bound.package);
        ChooseBin(*window, unbound.image, kSecureStart);
        host.ExpectBox(u"安全固件程序完整性校验不通过！", fw::IDOK);
        ASSERT_TRUE(DownloadAll(*window, production, 0));
        EXPECT_EQ(Counted().fail, 0);
        for (const std::string& chip : chips) {
            EXPECT_EQ(ovsim::OptionImage(chip), before) << chip;
            EXPECT_EQ(ovsim::State(chip).rek, (std::array<uint8_t, 16>{})) << chip;
        }

        chips = StartSecurityChips(production, "3");
        const std::vector<Placed> runs = {{0x15001000, Pattern(0x100, 8)}, {0x15004000, Pattern(0x100, 9)}};
        const Text path = WriteProject(runs, false, 1);
        const Text refusal = u"项目文件中USER2的文件不适用于该芯片系列！";
        host.ExpectBox(refusal, fw::IDOK);
        host.ExpectOpenFile(path);
        ASSERT_TRUE(window->Click(IDC_BTN_BROWSE));
        EXPECT_TRUE(LogHas(refusal));
        EXPECT_EQ(window->GetDlgItemText(IDC_EDIT_FILE), u"");
        EXPECT_FALSE(window->m_items[1].enabled);
    }
}

}  // namespace
