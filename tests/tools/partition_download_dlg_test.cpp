// The partition download dialog through the main window's command: files load into the parts when chosen, OK
// stores the rows and starts the download of the parts it accepted.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "framework/Ini.h"
#include "resources/ui/partition_download.h"
#include "tests/app/job/HexFileWriter.h"
#include "tests/tools/ChipToolFixture.h"

namespace {

using fw::Text;

// Series 0: 256 KB in 16 KB units; USER1 ten units, USER2 two, USER3 four.
constexpr uint32_t kUser2 = 0x08028000, kUser3 = 0x08030000;

class PartitionDownload : public ChipToolFixture {
protected:
    CQXDownloadToolDlg& ConnectPartitioned() {
        CQXDownloadToolDlg& w = Connect(0);
        UserPartitionRecord user3{1, 2, 4, 0xFF, 0}, user2{1, 1, 2, 0xFF, 0};
        EXPECT_EQ(OV_CMD_USERX_OP(w.m_hDevice, &user3), CMD_STATUS_OK);
        EXPECT_EQ(OV_CMD_USERX_OP(w.m_hDevice, &user2), CMD_STATUS_OK);
        EXPECT_EQ(w.ReadPartitions(w.m_partitions, nullptr), 1);
        return w;
    }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        dir.Write(name, std::string(bytes.begin(), bytes.end()));
    }
    void Browse(fw::Dialog& d, int button, const std::string& name) {
        host.ExpectOpenFile(dir.Wide(name));
        d.Click(button);
    }
    static void Enable(fw::Dialog& d, int box, bool on) {
        if ((d.IsDlgButtonChecked(box) == 1) != on) d.Click(box);
    }
    Text SysConfigValue(const char16_t* key) const {
        return fw::GetPrivateProfileString(u"dlparam", key, u"(none)", 260, dir.Wide("SysConfig.ini"));
    }
    // The dialog the command opens runs `script`; with `downloads`, the download it starts is waited for.
    void RunCommand(CQXDownloadToolDlg& w, const std::function<void(fw::Dialog&)>& script, bool downloads = false) {
        host.OnModal(IDD_PARTITION_DOWNLOAD, script);
        const size_t panes = host.PaneTexts(2).size();
        w.SendCommand(ID_PARTITION_DOWNLOAD_CONFIGURATION);
        if (!downloads) return;
        host.PumpUntil([&] { return g_channels[0].worker.load() == nullptr && host.PaneTexts(2).size() > panes; },
                       std::chrono::seconds(30));
    }
};

TEST_F(PartitionDownload, ThreeRowsOneRefusedFileProgramExactlyTheAcceptedRows) {
    CQXDownloadToolDlg& w = ConnectPartitioned();
    const std::vector<uint8_t> a(0x400, 0x11), b(0x200, 0x22), c(0x300, 0x33), notes(0x300, 0x44);
    Write("a.bin", a);
    dir.Write("b.hex", hexfile::Text({{kUser2 + 0x100, b}}));
    Write("c.bin", c);
    Write("notes.txt", notes);

    RunCommand(
        w,
        [&](fw::Dialog& d) {
            Browse(d, IDC_PDL_BROWSE1, "a.bin");
            d.EnterText(IDC_PDL_START1, u"08001000");
            Enable(d, IDC_PDL_ENABLE1, true);
            Browse(d, IDC_PDL_BROWSE2, "b.hex");
            EXPECT_EQ(d.GetDlgItemText(IDC_PDL_START2), u"08028100") << "a hex file brings its address";
            EXPECT_FALSE(d.GetDlgItem(IDC_PDL_START2).IsWindowEnabled());
            Enable(d, IDC_PDL_ENABLE2, true);
            Browse(d, IDC_PDL_BROWSE3, "c.bin");
            d.EnterText(IDC_PDL_START3, u"08030000");
            Enable(d, IDC_PDL_ENABLE3, true);
            // Not a file the part can take: refused, the row keeps the file it has.
            host.ExpectBox(u"请选择bin、hex或enc格式的文件！", fw::IDOK);
            Browse(d, IDC_PDL_BROWSE3, "notes.txt");
            EXPECT_EQ(d.GetDlgItemText(IDC_PDL_FILE3), dir.Wide("c.bin"));
            d.Click(IDC_PDL_OK);
        },
        true);
    EXPECT_TRUE(LogHas(u"USER1 下载成功！"));
    EXPECT_TRUE(LogHas(u"USER2 下载成功！"));
    EXPECT_TRUE(LogHas(u"USER3 下载成功！"));
    EXPECT_EQ(ovsim::ReadMemory(kPort, 0x08001000, a.size()), a);
    EXPECT_EQ(ovsim::ReadMemory(kPort, kUser2 + 0x100, b.size()), b);
    EXPECT_EQ(ovsim::ReadMemory(kPort, kUser3, c.size()), c);
    EXPECT_EQ(ovsim::ReadMemory(kPort, kUser2, 0x100), std::vector<uint8_t>(0x100, 0xFF));

    EXPECT_EQ(SysConfigValue(u"downloadfile3"), dir.Wide("c.bin"));
    EXPECT_EQ(SysConfigValue(u"startaddr1"), u"08001000");
    EXPECT_EQ(SysConfigValue(u"startaddr2"), u"08028100");
    for (const char16_t* key : {u"enablepartition1", u"enablepartition2", u"enablepartition3"})
        EXPECT_EQ(SysConfigValue(key), u"1");
    EXPECT_EQ(SysConfigValue(u"encfile1"), u"0");
    EXPECT_EQ(w.GetDlgItemText(IDC_EDIT_FILE), dir.Wide("a.bin"));
    EXPECT_EQ(w.GetDlgItemText(IDC_EDIT_START_ADDR), u"08001000");
    EXPECT_EQ(w.m_fileExt, u"bin");
    EXPECT_EQ(w.m_items[2].fileName, u"c.bin");
}

// Every row is judged before any is stored: a refusal on OK stores nothing and leaves the window's items as they
// were. The dialog stays open, and Cancel then downloads nothing.
TEST_F(PartitionDownload, RefusalsOnOkKeepWhatWasStoredBefore) {
    CQXDownloadToolDlg& w = ConnectPartitioned();
    Write("a.bin", std::vector<uint8_t>(0x100, 0x11));
    Write("c.bin", std::vector<uint8_t>(0x100, 0x33));
    ovsim::ClearCallLog();
    RunCommand(w, [&](fw::Dialog& d) {
        Browse(d, IDC_PDL_BROWSE1, "a.bin");
        d.EnterText(IDC_PDL_START1, u"08001000");
        Enable(d, IDC_PDL_ENABLE1, true);
        Browse(d, IDC_PDL_BROWSE2, "c.bin");
        Enable(d, IDC_PDL_ENABLE2, true);
        struct Row {
            Text start2;
            bool enable3;
            Text refusal;
        };
        const Row rows[] = {
            {u"", false, u"USER2 起始地址不能为空！"},
            {u"0802G000", false, u"USER2 下载起始地址无效，请输入不超过8位的十六进制数！"},
            {u"123456789", false, u"USER2 下载起始地址无效，请输入不超过8位的十六进制数！"},
            {u"08028000", true, u"USER3 下载文件不能为空！"},
        };
        for (const Row& r : rows) {
            SCOPED_TRACE(fw::TextToUtf8(r.refusal));
            d.EnterText(IDC_PDL_START2, r.start2);
            Enable(d, IDC_PDL_ENABLE3, r.enable3);
            host.ExpectBox(r.refusal, fw::IDOK);
            d.Click(IDC_PDL_OK);
            EXPECT_TRUE(d.IsWindowVisible());
        }
        for (const char16_t* key :
             {u"startaddr1", u"downloadfile1", u"enablepartition3", u"startaddr2", u"downloadfile3", u"encfile3"})
            EXPECT_EQ(SysConfigValue(key), u"(none)") << fw::TextToUtf8(key);
        EXPECT_TRUE(w.m_items[1].path.empty());

        for (int box : {IDC_PDL_ENABLE1, IDC_PDL_ENABLE2, IDC_PDL_ENABLE3})
            Enable(d, box, false);
        host.ExpectBox(u"请选择一个分区进行下载！", fw::IDOK);
        d.Click(IDC_PDL_OK);
        EXPECT_TRUE(d.IsWindowVisible());
        d.Click(fw::IDCANCEL);
    });
    for (const auto& call : ovsim::CallLog())
        EXPECT_NE(call.fn, ovsim::Fn::FlashDwnld);
    EXPECT_EQ(SysConfigValue(u"enablepartition1"), u"(none)");
    EXPECT_TRUE(w.m_items[0].path.empty());
}

// The dialog edits a copy of the window's download choice and hands it over on OK only: what was chosen before in
// the window × Browse in the dialog × OK, Cancel or a file that does not load. Afterwards the chip holds what the
// window shows and nothing of the choice the dialog replaced: a project's partition and key steps go with it, and
// the option bytes of a HEX in a row left unticked stay with that row. The log tells of the dialog's file only when
// OK took it; a file that does not load is told in a box, which the dialog does not cover.
TEST_F(PartitionDownload, TheDialogReplacesTheWindowsChoiceWholeOnOkOnly) {
    const std::vector<uint8_t> a(0x200, 0x11), b(0x200, 0x22), plain(0x200, 0x33), user2(0x200, 0x44);
    // Series 0 keeps its option bytes at 0x1FFFF800 as value and complement pairs; USER (pair 2) 0x12.
    std::vector<uint8_t> option;
    for (int i = 0; i < 10; ++i) {
        const uint8_t value = i == 0 ? 0xA5 : i == 2 ? 0x12 : 0xFF;
        option.push_back(value);
        option.push_back(static_cast<uint8_t>(~value));
    }
    enum class Before { Bin, OptionHex, PartitionProject };
    enum class End { Ok, Cancel, FailedLoad };
    struct Case {
        const char* what;
        Before before;
        const char* dialogFile;  // chosen for USER1 in the dialog
        End end;
        std::vector<uint8_t> expected;    // at 0x08008000 after the download
        uint8_t user;                     // the chip's USER byte afterwards
        const char* user2File = nullptr;  // chosen for USER2 in the dialog, its row left unticked
    };
    const Case cases[] = {
        {"bin, Cancel", Before::Bin, "b.bin", End::Cancel, a, 0xFF},
        {"bin, a file that does not load, OK", Before::Bin, "gone.bin", End::FailedLoad, a, 0xFF},
        {"bin, OK", Before::Bin, "b.bin", End::Ok, b, 0xFF},
        {"option HEX, Cancel", Before::OptionHex, "b.bin", End::Cancel, a, 0x12},
        {"option HEX, plain HEX, OK", Before::OptionHex, "plain.hex", End::Ok, plain, 0xFF},
        {"option HEX, bin, OK", Before::OptionHex, "b.bin", End::Ok, b, 0xFF},
        {"bin, bin and an option HEX in USER2's unticked row, OK", Before::Bin, "b.bin", End::Ok, b, 0xFF, "opt2.hex"},
        {"project configuring USER1 under key 5, bin, OK", Before::PartitionProject, "b.bin", End::Ok, b, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window.reset();
        ovsim::Reset();
        host.ClearRecords();
        CQXDownloadToolDlg& w = ConnectPartitioned();
        Write("a.bin", a);
        Write("b.bin", b);
        dir.Write("plain.hex", hexfile::Text({{0x08008000, plain}}));
        dir.Write("opt.hex", hexfile::Text({{0x08008000, a}, {0x1FFFF800, option}}));
        dir.Write("opt2.hex", hexfile::Text({{kUser2, user2}, {0x1FFFF800, option}}));
        const bool optionHex = c.before == Before::OptionHex;
        host.ExpectOpenFile(dir.Wide(optionHex ? "opt.hex" : "a.bin"));
        w.Click(IDC_BTN_BROWSE);
        ASSERT_TRUE(LogHas(u"文件加载成功！"));
        if (!optionHex) w.EnterText(IDC_EDIT_START_ADDR, u"08004000");
        if (c.before == Before::PartitionProject) {
            // The project's USER1 row: a configuration with authentication under key id 5.
            EditChoice(w, [](DownloadChoice& choice) {
                choice.fileExt = u"dlpf";
                choice.items[0].addressText[0] = u"08004000";
                choice.items[0].address[0] = 0x08004000;
                choice.items[0].configure = 1;
                choice.items[0].wantedSize = 10;
                choice.items[0].wantedKeyId = 5;
                choice.items[0].wantedAuthentication = 1;
            });
        }
        const Text fileBefore = w.GetDlgItemText(IDC_EDIT_FILE);
        host.ClearRecords();

        RunCommand(
            w,
            [&](fw::Dialog& d) {
                if (c.end == End::FailedLoad) host.ExpectBox(u"文件加载失败！无法读取文件！", fw::IDOK);
                Browse(d, IDC_PDL_BROWSE1, c.dialogFile);
                if (c.end == End::Cancel) {
                    d.Click(fw::IDCANCEL);
                    return;
                }
                Enable(d, IDC_PDL_ENABLE1, true);
                if (d.GetDlgItem(IDC_PDL_START1).IsWindowEnabled()) d.EnterText(IDC_PDL_START1, u"08008000");
                if (c.user2File) {
                    Browse(d, IDC_PDL_BROWSE2, c.user2File);
                    Enable(d, IDC_PDL_ENABLE2, false);
                }
                d.Click(IDC_PDL_OK);
            },
            c.end != End::Cancel);
        const auto lines = host.LogTexts();
        const auto dialogFileLine = std::find_if(lines.begin(), lines.end(), [](const Text& line) {
            return line.find(u"文件大小") != Text::npos || line.find(u"文件加载失败") != Text::npos;
        });
        if (c.end == End::Ok) {
            ASSERT_NE(dialogFileLine, lines.end());
            EXPECT_EQ(*dialogFileLine, u"USER1 文件大小：512 byte");
            EXPECT_LT(dialogFileLine - lines.begin(),
                      std::find(lines.begin(), lines.end(), u"程序下载完成！") - lines.begin());
        } else {
            EXPECT_EQ(dialogFileLine, lines.end()) << fw::TextToUtf8(*dialogFileLine);
        }
        if (c.end == End::Cancel) {
            EXPECT_EQ(w.GetDlgItemText(IDC_EDIT_FILE), fileBefore);
            // The window's own Download, at a start typed after the dialog.
            if (!optionHex) w.EnterText(IDC_EDIT_START_ADDR, u"08008000");
            WaitForDownload(w);
        }
        EXPECT_TRUE(LogHas(u"程序下载完成！"));
        EXPECT_EQ(ovsim::ReadMemory(kPort, 0x08008000, 0x200), c.expected);
        EXPECT_EQ(ovsim::OptionImage(kPort)[4], c.user);
        EXPECT_EQ(LogHas(u"配置选项字节成功，复位后生效！"), c.user == 0x12);
        EXPECT_FALSE(LogHas(u"没有可写入的选项字节，下载已停止！"));
        EXPECT_EQ(ovsim::ReadMemory(kPort, kUser2, 0x200), std::vector<uint8_t>(0x200, 0xFF)) << "USER2 unticked";
        // Nothing of a project's steps is left to send: USER1 is never configured and no key is replaced.
        for (const DownloadItem& item : w.m_items)
            EXPECT_FALSE(HoldsPartitionSteps(item));
        EXPECT_EQ(ovsim::Partition(kPort, 0).keyIdLastSent, -1);
        const std::vector<ovsim::CallRecord> calls = ovsim::CallLog();
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                [](const ovsim::CallRecord& r) { return r.fn == ovsim::Fn::KeyUpdate; }),
                  0);
    }
}

// Series 11: the areas a file touches are counted with the choice that holds it. A file of two areas replaced in
// the dialog by a file of one leaves the erase mode the user's to choose again, as a Browse of that file would.
TEST_F(PartitionDownload, TheAreasAreThoseOfTheFileTheDialogChose) {
    CQXDownloadToolDlg& w = Connect(11);
    const std::vector<uint8_t> one(0x100, 0x13);
    dir.Write("two.hex", hexfile::Text({{0x08000000, std::vector<uint8_t>(0x100, 0x11)},
                                        {0x20001000, std::vector<uint8_t>(0x100, 0x12)}}));
    dir.Write("one.hex", hexfile::Text({{0x08004000, one}}));
    host.ExpectOpenFile(dir.Wide("two.hex"));
    w.Click(IDC_BTN_BROWSE);
    ASSERT_EQ(w.m_fileAreaCount, 2);
    RunCommand(
        w,
        [&](fw::Dialog& d) {
            Browse(d, IDC_PDL_BROWSE1, "one.hex");
            Enable(d, IDC_PDL_ENABLE1, true);
            d.Click(IDC_PDL_OK);
        },
        true);
    EXPECT_TRUE(LogHas(u"程序下载完成！"));
    EXPECT_EQ(ovsim::ReadMemory(kPort, 0x08004000, 0x100), one);
    EXPECT_EQ(w.m_fileAreaCount, 1);
    EXPECT_TRUE(w.GetDlgItem(IDC_COMBO_ERASE_MODE).IsWindowEnabled());
}

// A row names only the file its part holds: after a Browse in the window emptied USER2, its row shows no file, and
// ticking it is refused by the name of what the user can give it.
TEST_F(PartitionDownload, ARowNamesNoFileItsPartNoLongerHolds) {
    CQXDownloadToolDlg& w = ConnectPartitioned();
    Write("a.bin", std::vector<uint8_t>(0x100, 0x11));
    Write("b.bin", std::vector<uint8_t>(0x100, 0x22));
    RunCommand(
        w,
        [&](fw::Dialog& d) {
            Enable(d, IDC_PDL_ENABLE1, false);
            Browse(d, IDC_PDL_BROWSE2, "b.bin");
            Enable(d, IDC_PDL_ENABLE2, true);
            d.EnterText(IDC_PDL_START2, u"08028000");
            d.Click(IDC_PDL_OK);
        },
        true);
    ASSERT_TRUE(LogHas(u"USER2 下载成功！"));
    host.ExpectOpenFile(dir.Wide("a.bin"));
    w.Click(IDC_BTN_BROWSE);
    ovsim::ClearCallLog();
    RunCommand(w, [&](fw::Dialog& d) {
        EXPECT_EQ(d.GetDlgItemText(IDC_PDL_FILE2), u"");
        Enable(d, IDC_PDL_ENABLE1, false);
        Enable(d, IDC_PDL_ENABLE2, true);
        host.ExpectBox(u"USER2 下载文件不能为空！", fw::IDOK);
        d.Click(IDC_PDL_OK);
        d.Click(fw::IDCANCEL);
    });
    for (const auto& call : ovsim::CallLog())
        EXPECT_NE(call.fn, ovsim::Fn::FlashDwnld);
}

// The rows go to SysConfig.ini on OK; a write that fails is told in the log once, as the window's own are.
TEST_F(PartitionDownload, ARowThatCannotBeStoredIsToldOnce) {
    CQXDownloadToolDlg& w = ConnectPartitioned();
    // A HEX brings its address: the download then stores no start address of its own to tell about.
    dir.Write("a.hex", hexfile::Text({{0x08001000, std::vector<uint8_t>(0x100, 0x11)}}));
    std::filesystem::remove(dir.Path() / "SysConfig.ini");
    std::filesystem::create_directory(dir.Path() / "SysConfig.ini");
    // The download's counts cannot be saved either: that has its own box.
    host.ExpectBox(u"下载计数无法保存到" + dir.Wide("SysConfig.ini") + u"，程序关闭后计数将丢失！", fw::IDOK);
    RunCommand(
        w,
        [&](fw::Dialog& d) {
            Browse(d, IDC_PDL_BROWSE1, "a.hex");
            Enable(d, IDC_PDL_ENABLE1, true);
            d.Click(IDC_PDL_OK);
        },
        true);
    EXPECT_TRUE(LogHas(u"程序下载完成！"));
    EXPECT_EQ(LogCount(u"设置无法保存到" + dir.Wide("SysConfig.ini") + u"，重新启动后将恢复原来的设置！"), 1);
}

TEST_F(PartitionDownload, RowsOpenAsThePartsStandAndLoadWhatIsChosen) {
    // Series 5 has no USER2: its row cannot be chosen.
    CQXDownloadToolDlg& w = Connect(5);
    EditChoice(w, [&](DownloadChoice& c) {
        c.fileExt = u"dlpf";
        c.items[0].path = dir.Wide("project.dlpf");
        c.items[0].enciphered = 1;
    });
    Write("a.bin", std::vector<uint8_t>(0x100, 0x11));
    Write("FW.ENC", std::vector<uint8_t>(0x104, 0x55));
    RunCommand(w, [&](fw::Dialog& d) {
        EXPECT_EQ(d.GetDlgItemText(IDC_PDL_FILE1), u"") << "a project is no file of USER1";
        EXPECT_FALSE(d.GetDlgItem(IDC_PDL_ENABLE2).IsWindowEnabled());
        EXPECT_EQ(d.IsDlgButtonChecked(IDC_PDL_ENABLE2), 0);
        EXPECT_FALSE(d.GetDlgItem(IDC_PDL_START2).IsWindowEnabled());
        EXPECT_FALSE(d.GetDlgItem(IDC_PDL_BROWSE2).IsWindowEnabled());
        EXPECT_EQ(d.IsDlgButtonChecked(IDC_PDL_CIPHER1), 1);
        EXPECT_FALSE(d.GetDlgItem(IDC_PDL_CIPHER1).IsWindowEnabled()) << "the state boxes only show";

        Browse(d, IDC_PDL_BROWSE1, "a.bin");
        EXPECT_EQ(d.IsDlgButtonChecked(IDC_PDL_CIPHER1), 0);
        Browse(d, IDC_PDL_BROWSE1, "FW.ENC");
        EXPECT_EQ(d.IsDlgButtonChecked(IDC_PDL_CIPHER1), 1);
        EXPECT_TRUE(d.GetDlgItem(IDC_PDL_START1).IsWindowEnabled());
        EXPECT_EQ(d.GetDlgItemText(IDC_PDL_FILE1), dir.Wide("FW.ENC"));

        // A file that does not load leaves the row as it was, and a box says why: the dialog covers the log.
        Write("empty.bin", {});
        for (const auto& [name, box] : {std::pair{"gone.bin", u"文件加载失败！无法读取文件！"},
                                        std::pair{"empty.bin", u"文件加载失败！文件为空！"}}) {
            SCOPED_TRACE(name);
            host.ExpectBox(box, fw::IDOK);
            Browse(d, IDC_PDL_BROWSE1, name);
            EXPECT_EQ(d.GetDlgItemText(IDC_PDL_FILE1), dir.Wide("FW.ENC"));
            EXPECT_EQ(d.IsDlgButtonChecked(IDC_PDL_CIPHER1), 1);
        }
        d.Click(fw::IDCANCEL);
    });
    // What the dialog loaded went with its Cancel: nothing stored, the window's project as it was.
    EXPECT_EQ(SysConfigValue(u"downloadfile1"), u"(none)");
    EXPECT_EQ(w.m_fileExt, u"dlpf");
    EXPECT_EQ(w.m_items[0].path, dir.Wide("project.dlpf"));
    // The browse button remembers the kind of file it was given last: the dialog after FW.ENC offers Enc first.
    const auto dialogs = host.FileDialogs();
    ASSERT_GE(dialogs.size(), 3u);
    const fw::FileDialogRequest& afterEnc = dialogs[dialogs.size() - 2];
    ASSERT_FALSE(afterEnc.filters.empty());
    EXPECT_EQ(afterEnc.filters.front().label, u"Enc文件(*.enc)");
}

}  // namespace
