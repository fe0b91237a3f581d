// The download job run by the main window's side of it: the window's connection, reporting, progress messages
// and counters around a job on the simulated chip, and the whole road from Browse to Download.

#include <algorithm>
#include <optional>
#include <string>

#include "app/job/DownloadCounters.h"
#include "app/job/DownloadFiles.h"
#include "app/job/DownloadJob.h"
#include "app/window/DownloadStart.h"
#include "app/window/MainWindowJobHost.h"
#include "framework/Ini.h"
#include "tests/app/window/MainWindowFixture.h"
#include "tests/app/job/EncipheredFile.h"
#include "tests/app/job/HexFileWriter.h"

namespace {

class DownloadOnTheWindow : public MainWindowFixture {
protected:
    // What the Download button hands the job, taken from the window as it stands.
    DownloadJobSettings Settings(const CQXDownloadToolDlg& w) const {
        DownloadJobSettings s;
        s.items = w.m_items;
        s.iface = w.m_interface;
        s.chipSeries = w.m_chipSeries;
        s.flashSizeKB = w.m_flashSizeKB;
        s.chipInfo = w.m_chipInfo;
        std::copy(std::begin(w.m_partitions), std::end(w.m_partitions), s.partitions.begin());
        return s;
    }

    // The user chooses a file of these contents with Browse.
    void Browse(CQXDownloadToolDlg& w, const std::string& name, const std::string& contents) {
        dir.Write(name, contents);
        host.ExpectOpenFile(dir.Wide(name));
        w.Click(IDC_BTN_BROWSE);
    }

    bool Idle() const {
        fw::ScopedLock lock(g_csCounters);
        return g_activeWorkers == 0 && g_channels[0].worker.load() == nullptr;
    }

    // Download pressed in test mode; true once the job has ended and said the program was downloaded.
    bool Download(CQXDownloadToolDlg& w) {
        const int finishedBefore = LogCount(u"程序下载完成！");
        const size_t panesBefore = host.PaneTexts(2).size();
        if (!w.Click(IDC_BTN_DOWNLOAD)) return false;
        if (!host.PumpUntil([&] { return Idle() && host.PaneTexts(2).size() > panesBefore; }, std::chrono::seconds(30)))
            return false;
        return LogCount(u"程序下载完成！") > finishedBefore;
    }

    // A new window connected over USART to a new series-0 chip, alone on the simulator.
    CQXDownloadToolDlg& ConnectNewChip() {
        window.reset();
        ovsim::Reset();
        host.ClearRecords();
        ovsim::Attach(OV_IFACE_USART, kPort, Chip(0));
        CQXDownloadToolDlg& w = Start();
        w.Click(IDC_BTN_CONNECT);
        EXPECT_EQ(w.m_connected, 1);
        return w;
    }

    static constexpr const char* kPort = "/dev/ttyUSB0";
};

TEST_F(DownloadOnTheWindow, BinOverUsartProgramsTheChipAndRestoresTheWindow) {
    ovsim::Attach(OV_IFACE_USART, "/dev/ttyUSB0", Chip(0));
    CQXDownloadToolDlg& w = Start();
    w.Click(IDC_BTN_CONNECT);
    ASSERT_EQ(w.m_connected, 1);
    const auto image = hexfile::Pattern(0x1000);
    dir.Write("app.bin", std::string(image.begin(), image.end()));
    ASSERT_TRUE(LoadFileIntoChoice(w, dir.Wide("app.bin"), 0));
    EditChoice(w, [](DownloadChoice& c) {
        c.items[0].addressText[0] = u"08001000";
        c.items[0].address[0] = 0x08001000;
    });
    const DownloadJobSettings settings = Settings(w);
    MainWindowJobHost jobHost(w);
    DownloadWorkers workers;
    const size_t panesBefore = host.PaneTexts(2).size();

    const auto started = workers.Start(
        g_channels, false, [](int) { return false; },
        [&](ChannelSlot& slot) { RunDownloadJob(jobHost, settings, slot, g_channels); });
    ASSERT_EQ(started.started, 1);
    ASSERT_TRUE(
        host.PumpUntil([&] { return Idle() && host.PaneTexts(2).size() > panesBefore; }, std::chrono::seconds(30)));
    workers.JoinAll();

    EXPECT_EQ(ovsim::ReadMemory("/dev/ttyUSB0", 0x08001000, 0x1000), image);
    EXPECT_TRUE(LogHas(u"程序下载完成！"));
    EXPECT_TRUE(LogHas(u"下载范围：0x08001000-0x08001FFF"));
    EXPECT_EQ(host.PaneTexts(2).back(), u"成功:1");
    const auto positions = host.Positions(IDC_PROGRESS);
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(static_cast<uint32_t>(positions.back()), g_channels[0].progressTotal);
    EXPECT_TRUE(w.GetDlgItem(IDC_BTN_DOWNLOAD).IsWindowEnabled());
}

// The whole road as a person takes it: connect, Browse a file, type the start address, press Download.
TEST_F(DownloadOnTheWindow, BrowseAndDownloadAHexFile) {
    ovsim::Attach(OV_IFACE_USART, "/dev/ttyUSB0", Chip(0));
    CQXDownloadToolDlg& w = Start();
    w.Click(IDC_BTN_CONNECT);
    ASSERT_EQ(w.m_connected, 1);
    const auto first = hexfile::Pattern(0x300), second = hexfile::Pattern(0x40, 7);
    dir.Write("app.hex", hexfile::Text({{0x08002000, first}, {0x08004000, second}}));
    host.ExpectOpenFile(dir.Wide("app.hex"));
    w.Click(IDC_BTN_BROWSE);
    EXPECT_TRUE(LogHas(u"文件加载成功！"));
    EXPECT_EQ(w.GetDlgItemText(IDC_EDIT_START_ADDR), u"08002000");
    EXPECT_EQ(w.GetDlgItemText(IDC_EDIT_FILE), dir.Wide("app.hex"));

    const size_t panesBefore = host.PaneTexts(2).size();
    w.Click(IDC_BTN_DOWNLOAD);
    // The job cannot pass its first progress message before the window pumps: it is running now, and a second
    // start is refused while the button is already grey.
    EXPECT_FALSE(w.GetDlgItem(IDC_BTN_DOWNLOAD).IsWindowEnabled());
    w.StartDownload();
    ASSERT_TRUE(
        host.PumpUntil([&] { return Idle() && host.PaneTexts(2).size() > panesBefore; }, std::chrono::seconds(30)));
    EXPECT_EQ(ovsim::ReadMemory("/dev/ttyUSB0", 0x08002000, 0x300), first);
    EXPECT_EQ(ovsim::ReadMemory("/dev/ttyUSB0", 0x08004000, 0x40), second);
    EXPECT_TRUE(LogHas(u"程序下载完成！"));
    EXPECT_EQ(host.PaneTexts(2).back(), u"成功:1");
    EXPECT_EQ(LogCount(u"程序下载完成！"), 1);
    EXPECT_TRUE(w.GetDlgItem(IDC_BTN_DOWNLOAD).IsWindowEnabled());
}

TEST_F(DownloadOnTheWindow, DownloadWithoutAStartAddressIsRefused) {
    ovsim::Attach(OV_IFACE_USART, "/dev/ttyUSB0", Chip(0));
    CQXDownloadToolDlg& w = Start();
    w.Click(IDC_BTN_CONNECT);
    dir.Write("app.bin", std::string(64, '\x11'));
    host.ExpectOpenFile(dir.Wide("app.bin"));
    w.Click(IDC_BTN_BROWSE);
    w.EnterText(IDC_EDIT_START_ADDR, u"");
    host.ExpectBox(u"未填写程序下载起始地址！", fw::IDOK);
    w.Click(IDC_BTN_DOWNLOAD);
    host.PumpUntilIdle();
    EXPECT_FALSE(LogHas(u"程序下载完成！"));
    EXPECT_EQ(g_channels[0].worker.load(), nullptr);
}

// "108000000" used to be cut to 0x08000000 and programmed there; the refusal comes before anything is erased
// and leaves SysConfig.ini as it was.
TEST_F(DownloadOnTheWindow, AStartAddressOfNineDigitsIsRefusedBeforeTheChipIsTouched) {
    SysConfig("startaddr1=08000000\n");
    ovsim::Attach(OV_IFACE_USART, "/dev/ttyUSB0", Chip(0));
    CQXDownloadToolDlg& w = Start();
    w.Click(IDC_BTN_CONNECT);
    const auto before = ovsim::ReadMemory("/dev/ttyUSB0", 0x08000000, 0x100);
    Browse(w, "app.bin", std::string(0x100, '\x11'));
    w.EnterText(IDC_EDIT_START_ADDR, u"108000000");
    host.ExpectBox(u"下载起始地址无效，请输入不超过8位的十六进制数！", fw::IDOK);
    w.Click(IDC_BTN_DOWNLOAD);
    host.PumpUntilIdle();
    EXPECT_EQ(g_channels[0].worker.load(), nullptr);
    EXPECT_EQ(ovsim::ReadMemory("/dev/ttyUSB0", 0x08000000, 0x100), before);
    EXPECT_FALSE(LogHas(u"程序下载完成！"));
    EXPECT_EQ(fw::GetPrivateProfileString(u"dlparam", u"startaddr1", u"", 20, dir.Wide("SysConfig.ini")), u"08000000");
}

// A project file the window cannot take still clears all three items first, so the next Download has nothing
// to program; it used to program the previous image at its old address and report success.
TEST_F(DownloadOnTheWindow, ARejectedProjectChoiceLeavesTheFileChosenBefore) {
    ovsim::Attach(OV_IFACE_USART, "/dev/ttyUSB0", Chip(0));
    CQXDownloadToolDlg& w = Start();
    w.Click(IDC_BTN_CONNECT);
    Browse(w, "app.bin", std::string(0x100, '\x22'));
    ASSERT_TRUE(LogHas(u"文件加载成功！"));
    Browse(w, "line.dlpf", "not a project");
    // The window's choice is replaced only by one that loaded: the file box, the kind and the items are app.bin's.
    EXPECT_EQ(w.GetDlgItemText(IDC_EDIT_FILE), dir.Wide("app.bin"));
    EXPECT_EQ(w.m_fileExt, u"bin");
    EXPECT_EQ(w.m_items[0].data[0], std::vector<uint8_t>(0x100, 0x22));

    w.EnterText(IDC_EDIT_START_ADDR, u"08001000");
    EXPECT_TRUE(Download(w));
    EXPECT_EQ(ovsim::ReadMemory("/dev/ttyUSB0", 0x08001000, 0x100), std::vector<uint8_t>(0x100, 0x22));
}

// A choice that does not load leaves the window as it was before the Browse: the file box, the file's kind, the
// start address and the items, and the log says why. The next Download programs the file the window shows at the
// address it shows. A file of a kind no loader reads is refused before anything changes.
TEST_F(DownloadOnTheWindow, AChoiceThatDoesNotLoadLeavesTheWindowToTheFileItShows) {
    std::string damagedHex = hexfile::Text({{0x08006000, hexfile::Pattern(0x20, 9)}});
    const size_t secondLineEnd = damagedHex.find("\r\n", damagedHex.find("\r\n") + 2);
    damagedHex[secondLineEnd - 1] = damagedHex[secondLineEnd - 1] == '0' ? '1' : '0';
    struct Row {
        const char* name;
        std::string file;
        std::optional<std::string> contents;  // none: the file is not there
        const char16_t* logLine;              // null: nothing is logged
        const char16_t* box;                  // null: no box
    };
    const Row rows[] = {
        {"a damaged HEX", "bad.hex", damagedHex, u"文件加载失败！第2行：记录的校验和不正确！", nullptr},
        {"a HEX that is not there", "gone.hex", std::nullopt, u"文件加载失败！无法读取文件！", nullptr},
        {"an enciphered file shorter than its CRC", "short.ENC", std::string("abc"),
         u"文件加载失败！加密文件短于其4字节的CRC！", nullptr},
        {"an empty bin", "empty.bin", std::string(), u"文件加载失败！文件为空！", nullptr},
        {"a file of another kind", "new.s19", std::string("S00600004844521B\n"), nullptr,
         u"请选择bin、hex、enc或dlpf格式的文件！"},
    };
    uint8_t seed = 1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CQXDownloadToolDlg& w = ConnectNewChip();
        const auto image = hexfile::Pattern(0x100, seed++);
        Browse(w, "app.bin", std::string(image.begin(), image.end()));
        w.EnterText(IDC_EDIT_START_ADDR, u"08004000");
        ASSERT_TRUE(Download(w));
        ASSERT_EQ(ovsim::ReadMemory(kPort, 0x08004000, 0x100), image);
        const fw::Text fileBox = w.GetDlgItemText(IDC_EDIT_FILE);

        host.ClearRecords();
        if (row.contents) dir.Write(row.file, *row.contents);
        if (row.box) host.ExpectBox(row.box, fw::IDOK);
        host.ExpectOpenFile(dir.Wide(row.file));
        w.Click(IDC_BTN_BROWSE);
        EXPECT_FALSE(LogHas(u"文件加载成功！"));
        if (row.logLine) {
            EXPECT_TRUE(LogHas(row.logLine));
        } else {
            EXPECT_TRUE(host.LogTexts().empty());
        }
        EXPECT_EQ(w.GetDlgItemText(IDC_EDIT_FILE), fileBox);
        EXPECT_EQ(w.GetDlgItemText(IDC_EDIT_START_ADDR), u"08004000");
        EXPECT_TRUE(w.GetDlgItem(IDC_EDIT_START_ADDR).IsWindowEnabled());
        EXPECT_EQ(w.m_fileExt, u"bin");
        EXPECT_EQ(fw::GetPrivateProfileString(u"dlparam", u"FileExt", u"", 20, dir.Wide("SysConfig.ini")), u"bin");

        // The window shows app.bin and 08000000: that is what the chip gets.
        w.EnterText(IDC_EDIT_START_ADDR, u"08000000");
        EXPECT_TRUE(Download(w));
        EXPECT_EQ(ovsim::ReadMemory(kPort, 0x08000000, 0x100), image);
    }
}

// The program's own enciphered file is one kind whatever the case of its extension: "FW.ENC" is padded, checked and
// downloaded as "fw.enc" is, and the chip holds the ciphertext at the typed start. Named in capitals it used to be
// padded as a plain file and refused by the chip after its range was erased.
TEST_F(DownloadOnTheWindow, AnEncipheredFileDownloadsWhateverTheCaseOfItsExtension) {
    uint8_t seed = 1;
    for (const char* name : {"fw.enc", "FW.ENC", "Fw.Enc"}) {
        SCOPED_TRACE(name);
        CQXDownloadToolDlg& w = ConnectNewChip();
        // The chip deciphers under its factory key and checks the plaintext's CRC in front of the ciphertext.
        const auto plain = hexfile::Pattern(0x200, seed++);
        const auto cipher = enciphered::Encipher(plain, ovsim::FactoryKey(0));
        const auto encFile = enciphered::EncFile(enciphered::ReferenceCrc(plain), cipher);
        const std::string file(encFile.begin(), encFile.end());
        Browse(w, name, file);
        ASSERT_TRUE(LogHas(u"文件加载成功！"));
        EXPECT_EQ(w.m_items[0].enciphered, 1);
        EXPECT_EQ(w.m_items[0].length[0], file.size());
        w.EnterText(IDC_EDIT_START_ADDR, u"08002000");
        EXPECT_TRUE(Download(w));
        EXPECT_EQ(ovsim::ReadMemory(kPort, 0x08002000, 0x200), cipher);
    }
}

// The whole-flash read-back after a download reads in the packets this job planned, not the previous job's.
TEST_F(DownloadOnTheWindow, FlashReadBackUsesThisJobsPacketSize) {
    ovsim::Attach(OV_IFACE_SWD_CMSIS_DAP, "dap-1", Chip(0));
    SysConfig("interface=03\n");
    CQXDownloadToolDlg& w = Start();
    w.Click(IDC_BTN_CONNECT);
    ASSERT_EQ(w.m_connected, 1);
    ASSERT_TRUE(w.ChooseMenu(ID_FLASH_CRC_AFTER_DOWNLOADING));
    const uint32_t flashBytes = static_cast<uint32_t>(g_channels[0].flashSizeKB * 1024);
    ASSERT_GT(g_channels[0].pageSize, 0x100u);
    struct Job {
        size_t imageBytes;
        uint32_t packet;  // the smallest of image, page and 2048
    };
    for (const Job& job : {Job{0x100, 0x100}, Job{0x1000, std::min<uint32_t>(g_channels[0].pageSize, 2048)}}) {
        SCOPED_TRACE(job.imageBytes);
        Browse(w, "app.bin", std::string(job.imageBytes, '\x33'));
        const int finishedBefore = LogCount(u"程序下载完成！");
        ovsim::ClearCallLog();
        ASSERT_TRUE(w.Click(IDC_BTN_DOWNLOAD));
        ASSERT_TRUE(host.PumpUntil([&] { return Idle() && LogCount(u"程序下载完成！") > finishedBefore; },
                                   std::chrono::seconds(30)));
        const auto calls = ovsim::CallLog();
        const auto reads =
            std::count_if(calls.begin(), calls.end(), [](const auto& c) { return c.fn == ovsim::Fn::RecvData; });
        EXPECT_EQ(static_cast<uint32_t>(reads), (flashBytes + job.packet - 1) / job.packet);
    }
}

// A chip that answers no UCID is no chip seen before, whichever chip the window read before it: connected after one
// that answered, it leaves the window and its channel without a UCID; and a chip swapped in during a job's reset
// that answers none ends the job through the window's own chip read, before anything is written to it.
TEST_F(DownloadOnTheWindow, AChipAnsweringNoUcidIsNoChipSeenBefore) {
    ovsim::ChipSpec silent = Chip(0);
    silent.answersNoUcid = true;
    ovsim::Attach(OV_IFACE_USART, kPort, Chip(0));
    CQXDownloadToolDlg& w = Start();
    w.Click(IDC_BTN_CONNECT);
    ASSERT_EQ(w.m_connected, 1);
    ASSERT_FALSE(w.m_ucid.empty());
    ASSERT_FALSE(g_channels[0].ucidNow.empty());
    w.Click(IDC_BTN_CONNECT);
    ASSERT_EQ(w.m_connected, 0);
    ovsim::Unplug(kPort);
    ovsim::Attach(OV_IFACE_USART, kPort, silent);
    w.Click(IDC_BTN_CONNECT);
    ASSERT_EQ(w.m_connected, 1);
    EXPECT_EQ(w.m_ucid, u"");
    EXPECT_EQ(g_channels[0].ucidNow, u"");

    ConnectNewChip();
    CQXDownloadToolDlg& v = *window;
    ASSERT_FALSE(g_channels[0].ucidNow.empty());
    const auto image = hexfile::Pattern(0x400, 6);
    dir.Write("app.bin", std::string(image.begin(), image.end()));
    bool loaded = false;
    EditChoice(v, [&](DownloadChoice& c) {
        loaded = LoadBinFile(dir.Wide("app.bin"), c.items[0], [](const fw::Text&, uint32_t) {});
        c.items[0].addressText[0] = u"08000000";
        c.items[0].address[0] = 0x08000000;
        c.items[0].configure = 1;
        c.items[0].wantedKeyId = 5;
        c.items[0].wantedAuthentication = 1;
    });
    ASSERT_TRUE(loaded);
    ovsim::SwapChipAtReset(kPort, silent);
    const DownloadJobSettings settings = Settings(v);
    MainWindowJobHost jobHost(v);
    DownloadWorkers workers;
    const size_t panesBefore = host.PaneTexts(2).size();
    ASSERT_EQ(workers
                  .Start(
                      g_channels, false, [](int) { return false; },
                      [&](ChannelSlot& slot) { RunDownloadJob(jobHost, settings, slot, g_channels); })
                  .started,
              1);
    ASSERT_TRUE(
        host.PumpUntil([&] { return Idle() && host.PaneTexts(2).size() > panesBefore; }, std::chrono::seconds(30)));
    workers.JoinAll();

    EXPECT_TRUE(LogHas(u"重新连接的芯片没有UCID，无法确认是本次下载开始时的芯片！"));
    EXPECT_FALSE(LogHas(u"程序下载完成！"));
    EXPECT_EQ(ovsim::ReadMemory(kPort, 0x08000000, 0x400), std::vector<uint8_t>(0x400, 0xFF));
    EXPECT_EQ(ovsim::Partition(kPort, 0).flags, 0) << "the chip swapped in is left as it came";
}

}  // namespace
