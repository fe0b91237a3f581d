// A download job sends the choice the window had when it started the job: the window may take another choice while
// the job runs (production starts channels beside running ones), and the Download check works on a copy that the
// window takes only when the download starts, so a refused start leaves the choice, SysConfig.ini and the screen
// as they were.

#include <string>
#include <vector>

#include "app/job/DownloadFiles.h"
#include "core/HexText.h"
#include "framework/Format.h"
#include "tests/app/job/HexFileWriter.h"
#include "tests/app/window/MainWindowFixture.h"

namespace {

constexpr int kRowCheck[8] = {IDC_ROW1_CHECK, IDC_ROW2_CHECK, IDC_ROW3_CHECK, IDC_ROW4_CHECK,
                              IDC_ROW5_CHECK, IDC_ROW6_CHECK, IDC_ROW7_CHECK, IDC_ROW8_CHECK};

const std::string kPorts[] = {"/dev/ttyUSB0", "/dev/ttyUSB1"};

// A file the user chooses: a bin goes to the typed start, a HEX where it says.
struct File {
    bool hex;
    uint32_t at;
    std::vector<uint8_t> image;
};

class JobChoice : public MainWindowFixture {
protected:
    bool Idle() const {
        fw::ScopedLock lock(g_csCounters);
        if (g_activeWorkers != 0) return false;
        return std::all_of(std::begin(g_channels), std::end(g_channels),
                           [](const ChannelSlot& s) { return s.worker.load() == nullptr; });
    }

    // The file chosen with Browse, and for a bin its start typed.
    void Browse(CQXDownloadToolDlg& w, const File& file) {
        const std::string name = file.hex ? "app.hex" : "app.bin";
        if (file.hex) {
            dir.Write(name, hexfile::Text({{file.at, file.image}}));
        } else {
            dir.Write(name, std::string(file.image.begin(), file.image.end()));
        }
        host.ExpectOpenFile(dir.Wide(name));
        ASSERT_TRUE(w.Click(IDC_BTN_BROWSE));
        ASSERT_TRUE(LogHas(u"文件加载成功！"));
        if (!file.hex) w.SetDlgItemText(IDC_EDIT_START_ADDR, fw::Format(u"%08X", file.at));
    }

    // Another file taken while jobs run, the way every road takes a choice: a new value built from the window's and
    // replaced whole, with the screen showing it.
    void TakeAnother(CQXDownloadToolDlg& w, const File& file) {
        const std::string name = file.hex ? "other.hex" : "other.bin";
        DownloadItem loaded;
        uint8_t writeOptionBytes = 0;
        OptionRwBlock optionBytes{};
        const LogSink log = [](const fw::Text&, uint32_t) {};
        if (file.hex) {
            dir.Write(name, hexfile::Text({{file.at, file.image}}));
            ASSERT_TRUE(LoadHexFile(dir.Wide(name), w.m_chipSeries, loaded, writeOptionBytes, optionBytes, log));
        } else {
            dir.Write(name, std::string(file.image.begin(), file.image.end()));
            ASSERT_TRUE(LoadBinFile(dir.Wide(name), loaded, log));
            loaded.addressText[0] = fw::Format(u"%08X", file.at);
            loaded.address[0] = file.at;
        }
        DownloadChoice next = w.m_choice;
        PutFileIntoItem(next, 0, std::move(loaded), w.m_chipSeries, writeOptionBytes, optionBytes);
        next.fileExt = file.hex ? u"hex" : u"bin";
        w.TakeDownloadChoice(std::move(next));
        w.SetDlgItemText(IDC_EDIT_FILE, dir.Wide(name));
        w.SetDlgItemText(IDC_EDIT_START_ADDR, fw::Format(u"%08X", file.at));
    }

    static std::vector<uint8_t> Blank(size_t size) { return std::vector<uint8_t>(size, 0xFF); }
    static std::vector<uint8_t> Read(const std::string& port, uint32_t at, size_t size) {
        return ovsim::ReadMemory(port, at, static_cast<uint32_t>(size));
    }
};

// Two files at different addresses with different bytes, for each kind: the first is what a job starts with, the
// second the choice the window takes while it runs.
struct Kind {
    const char* name;
    File first, second;
};
const Kind kKinds[] = {
    {"bin", {false, 0x08002000, hexfile::Pattern(0x400, 3)}, {false, 0x08006000, hexfile::Pattern(0x400, 9)}},
    {"hex", {true, 0x08002000, hexfile::Pattern(0x400, 4)}, {true, 0x08006000, hexfile::Pattern(0x400, 8)}},
};

// Test mode: the window takes another file once the job has started and before it has planned (its first message
// to the window waits for the window); the chip gets the file the job started with, and only that one.
TEST_F(JobChoice, TestModeJobDownloadsTheChoiceItStartedWith) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        window.reset();
        ovsim::Reset();
        ovsim::Attach(OV_IFACE_USART, kPorts[0], Chip(0));
        CQXDownloadToolDlg& w = Start();
        w.Click(IDC_BTN_CONNECT);
        ASSERT_EQ(w.m_connected, 1);
        Browse(w, kind.first);
        const size_t panesBefore = host.PaneTexts(2).size();

        ASSERT_TRUE(w.Click(IDC_BTN_DOWNLOAD));
        TakeAnother(w, kind.second);
        ASSERT_TRUE(
            host.PumpUntil([&] { return Idle() && host.PaneTexts(2).size() > panesBefore; }, std::chrono::seconds(30)));

        EXPECT_TRUE(LogHas(u"程序下载完成！"));
        EXPECT_EQ(Read(kPorts[0], kind.first.at, kind.first.image.size()), kind.first.image);
        EXPECT_EQ(Read(kPorts[0], kind.second.at, kind.second.image.size()), Blank(kind.second.image.size()));
        EXPECT_EQ(w.m_items[0].addressText[0], fw::Format(u"%08X", kind.second.at)) << "the window keeps its choice";
    }
}

// Production: channel 0 starts with the first file; the window takes the second and starts channel 1 while channel 0
// still runs (it has not passed its first message to the window). Each chip holds what its own job started with.
TEST_F(JobChoice, ProductionChannelStartedLaterLeavesTheRunningJobsChoiceAlone) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        window.reset();
        ovsim::Reset();
        SysConfig("interface=00\nBaud=115200\n");
        dir.Write("Series CFG Table.ini", "CLASS=VK51x\nPAGESIZE=0x800\n");
        for (const std::string& port : kPorts)
            ovsim::Attach(OV_IFACE_USART, port, Chip(0));
        CQXDownloadToolDlg& w = Start();
        w.SendCommand(ID_PRODUCTION_MODE);
        ASSERT_EQ(g_channels[1].present, 1);
        Browse(w, kind.first);
        {
            fw::ScopedLock lock(g_csCounters);
            g_passCount = g_failCount = 0;
        }
        const size_t reportsBefore = host.PaneTexts(3).size();

        w.Tick(kRowCheck[1], false);
        ASSERT_TRUE(w.Click(IDC_BTN_PRODUCTION_DOWNLOAD));
        ASSERT_NE(g_channels[0].worker.load(), nullptr);
        TakeAnother(w, kind.second);
        // The rows are greyed while a job runs: row 1 is ticked as the next start finds it.
        w.GetDlgItem(kRowCheck[1]).SetCheck(1);
        w.StartDownload(true);
        ASSERT_NE(g_channels[1].worker.load(), nullptr);
        ASSERT_TRUE(host.PumpUntil([&] { return Idle() && host.PaneTexts(3).size() == reportsBefore + 2; },
                                   std::chrono::seconds(30)));

        EXPECT_EQ(Counted().pass, 2);
        EXPECT_EQ(Read(kPorts[0], kind.first.at, kind.first.image.size()), kind.first.image);
        EXPECT_EQ(Read(kPorts[0], kind.second.at, kind.second.image.size()), Blank(kind.second.image.size()));
        EXPECT_EQ(Read(kPorts[1], kind.second.at, kind.second.image.size()), kind.second.image);
        EXPECT_EQ(Read(kPorts[1], kind.first.at, kind.first.image.size()), Blank(kind.first.image.size()));
    }
}

// A chip whose USER1 ends below a HEX's address (USER2 holds the rest): the connection's partition read leaves the
// HEX's address as the file has it, and Download refuses before any change, naming the address and the partition.
TEST_F(JobChoice, TestModeRefusesAHexItsChipsPartitionDoesNotHold) {
    ovsim::Attach(OV_IFACE_USART, kPorts[0], Chip(0));
    CQXDownloadToolDlg& w = Start();
    w.Click(IDC_BTN_CONNECT);
    ASSERT_EQ(w.m_connected, 1);
    UserPartitionRecord user2{1, 1, 14, 0xFF, 0};
    ASSERT_EQ(OV_CMD_USERX_OP(w.m_hDevice, &user2), CMD_STATUS_OK);
    const File file{true, 0x08008000, hexfile::Pattern(0x400, 6)};
    Browse(w, file);
    w.Click(IDC_BTN_CONNECT);
    w.Click(IDC_BTN_CONNECT);
    ASSERT_EQ(w.m_connected, 1);
    EXPECT_EQ(w.GetDlgItemText(IDC_EDIT_START_ADDR), u"08008000");
    EXPECT_EQ(w.m_items[0].addressText[0], u"08008000");
    const size_t panesBefore = host.PaneTexts(3).size();

    ASSERT_TRUE(w.Click(IDC_BTN_DOWNLOAD));
    ASSERT_TRUE(
        host.PumpUntil([&] { return Idle() && host.PaneTexts(3).size() > panesBefore; }, std::chrono::seconds(30)));

    EXPECT_TRUE(LogHas(u"HEX文件的地址0x08008000不在芯片的USER1分区内（分区起始地址0x08000000），不能下载！"));
    EXPECT_FALSE(LogHas(u"程序下载完成！"));
    EXPECT_EQ(Read(kPorts[0], 0x08000000, file.image.size()), Blank(file.image.size()));
    EXPECT_EQ(Read(kPorts[0], file.at, file.image.size()), Blank(file.image.size()));
}

// What a refused start must leave as it was: the window's choice, SysConfig.ini and the screen.
struct WindowState {
    std::vector<std::vector<uint8_t>> data;
    std::vector<fw::Text> addressTexts;
    std::vector<uint32_t> addresses;
    std::vector<uint8_t> enabled;
    fw::Text fileExt;
    uint32_t moduleAddress = 0;
    std::string sysConfig;
    fw::Text fileEdit, startEdit;

    WindowState(const CQXDownloadToolDlg& w, const std::string& sysConfigText)
        : fileExt(w.m_choice.fileExt),
          moduleAddress(w.m_choice.module.address),
          sysConfig(sysConfigText),
          fileEdit(w.GetDlgItemText(IDC_EDIT_FILE)),
          startEdit(w.GetDlgItemText(IDC_EDIT_START_ADDR)) {
        for (const DownloadItem& item : w.m_choice.items) {
            data.push_back(item.data[0]);
            addressTexts.push_back(item.addressText[0]);
            addresses.push_back(item.address[0]);
            enabled.push_back(item.enabled);
        }
    }
    bool operator==(const WindowState&) const = default;
};

// Refused starts, each after the check has begun changing its copy: the main item chosen alone, a start address
// placed, the segment addresses taken. Nothing of it reaches the window.
TEST_F(JobChoice, ARefusedStartLeavesTheChoiceSysConfigAndScreenAsTheyWere) {
    struct Row {
        const char* name;
        bool swd;
        File file;
        bool project;  // the choice is a partition project of the file's bytes
        const char16_t* box;
    };
    const Row rows[] = {
        {"bin without a start address",
         false,
         {false, 0x08002000, hexfile::Pattern(0x100, 2)},
         false,
         u"未填写程序下载起始地址！"},
        {"hex without its file", false, {true, 0x08002000, hexfile::Pattern(0x100, 3)}, false, u"请选择下载文件！"},
        {"partition project over SWD",
         true,
         {false, 0x08004000, hexfile::Pattern(0x100, 4)},
         true,
         u"SWD接口不能配置分区和更新密钥！"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        window.reset();
        ovsim::Reset();
        SysConfig(row.swd ? "interface=03\n" : "interface=00\nBaud=115200\n");
        if (row.swd) {
            ovsim::Attach(OV_IFACE_SWD_CMSIS_DAP, "0700000110", Chip(0));
        } else {
            ovsim::Attach(OV_IFACE_USART, kPorts[0], Chip(0));
        }
        CQXDownloadToolDlg& w = Start();
        w.Click(IDC_BTN_CONNECT);
        ASSERT_EQ(w.m_connected, 1);
        Browse(w, row.file);
        if (!row.file.hex && !row.project) w.SetDlgItemText(IDC_EDIT_START_ADDR, u"");
        if (row.file.hex) w.SetDlgItemText(IDC_EDIT_FILE, u"");
        if (row.project) {
            // The project's row was read without its address taken yet, as a loader that knew none leaves it.
            DownloadChoice project = w.m_choice;
            project.fileExt = u"dlpf";
            project.items[0].configure = 1;
            project.items[0].wantedSize = 4;
            project.items[0].address[0] = 0;
            w.TakeDownloadChoice(std::move(project));
        }
        const WindowState before(w, dir.Read("SysConfig.ini"));

        host.ExpectBox(row.box, fw::IDOK);
        ASSERT_TRUE(w.Click(IDC_BTN_DOWNLOAD));

        EXPECT_EQ(WindowState(w, dir.Read("SysConfig.ini")), before);
        EXPECT_EQ(g_channels[0].worker.load(), nullptr);
        EXPECT_FALSE(LogHas(u"程序下载完成！"));
    }
}

// An accepted start: the window takes what the jobs send, and it is what the screen shows.
TEST_F(JobChoice, AnAcceptedStartHoldsWhatTheWindowShows) {
    ovsim::Attach(OV_IFACE_USART, kPorts[0], Chip(0));
    CQXDownloadToolDlg& w = Start();
    w.Click(IDC_BTN_CONNECT);
    ASSERT_EQ(w.m_connected, 1);
    const File file{false, 0x08003000, hexfile::Pattern(0x200, 5)};
    Browse(w, file);
    const size_t panesBefore = host.PaneTexts(2).size();

    ASSERT_TRUE(w.Click(IDC_BTN_DOWNLOAD));
    ASSERT_TRUE(
        host.PumpUntil([&] { return Idle() && host.PaneTexts(2).size() > panesBefore; }, std::chrono::seconds(30)));

    EXPECT_EQ(w.m_items[0].addressText[0], w.GetDlgItemText(IDC_EDIT_START_ADDR));
    EXPECT_EQ(w.m_items[0].address[0], file.at);
    EXPECT_EQ(Read(kPorts[0], file.at, file.image.size()), file.image);
    EXPECT_NE(dir.Read("SysConfig.ini").find("startaddr1=08003000"), std::string::npos);
}

}  // namespace
