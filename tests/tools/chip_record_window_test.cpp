// What the program knows of a chip's partitions and keys is one record beside the profile, which the key tool, the
// partition dialog and the download job all write and a new main window over the same profile reads again: a
// download decides from that chip's record, never from the id last configured on this PC or a key table entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/chip/ChipKeyStore.h"
#include "app/window/ChipDialogHooks.h"
#include "core/HexText.h"
#include "core/StatusText.h"
#include "framework/Files.h"
#include "framework/Profile.h"
#include "resources/ui/flash_erase.h"
#include "resources/ui/resource.h"
#include "resources/ui/set_partition.h"
#include "resources/ui/update_key.h"
#include "tests/framework/ParamTestName.h"
#include "tests/tools/ChipToolFixture.h"

namespace {

using fw::Text;

const Text kFirstKey = u"00112233445566778899AABBCCDDEEFF";
const Text kSecondKey = u"F0E1D2C3B4A5968778695A4B3C2D1E0F";

class ChipRecordWindow : public ChipToolFixture {
protected:
    // The program closed and started again over the same working folder and profile, its chip connected.
    CQXDownloadToolDlg& Restart() {
        window.reset();
        CQXDownloadToolDlg& w = Start();
        w.Click(IDC_BTN_CONNECT);
        EXPECT_EQ(w.m_connected, 1);
        return w;
    }

    // A series-0 project: USER1 on keyId with authentication, and its key replaced from oldKey when newKey is set.
    static void Project(CQXDownloadToolDlg& w, uint8_t keyId, const Text& oldKey = {}, const Text& newKey = {}) {
        EditChoice(w, [&](DownloadChoice& c) {
            for (DownloadItem& item : c.items) {
                item.configure = item.keyUpdate = 0;
            }
            DownloadItem& user1 = c.items[0];
            user1.configure = 1;
            user1.wantedSize = 0;
            user1.wantedKeyId = keyId;
            user1.wantedAuthentication = 1;
            user1.keyUpdate = newKey.empty() ? 0 : 1;
            user1.oldKeyHex = oldKey;
            user1.newKeyHex = newKey;
        });
    }

    // Downloads data into USER1; true when the job counted a pass.
    bool Download(CQXDownloadToolDlg& w, uint8_t seed) {
        host.ClearRecords();
        const std::vector<uint8_t> data(0x400, seed);
        // As the user leaves the window after choosing the file: its name and start address in the main edits.
        w.SetDlgItemText(IDC_EDIT_FILE, dir.Wide("part0.bin"));
        w.SetDlgItemText(IDC_EDIT_START_ADDR, fw::Format(u"%08X", kBase));
        DownloadPart(w, 0, kBase, data);
        return LogHas(u"程序下载完成！") && ovsim::ReadMemory(kPort, kBase, 0x400) == data;
    }

    // The key tool replaces key 5 and the chip takes it.
    void UpdateKeyWithTool(CQXDownloadToolDlg& w, const Text& oldKey, const Text& newKey) {
        ChipToolFixture::WithDialog(w, ID_UPDATE_KEY, IDD_UPDATE_KEY, [&](fw::Dialog& d) {
            d.Select(IDC_UPDATE_KEY_ID, 5);
            if (d.IsDlgButtonChecked(IDC_UPDATE_KEY_FIRST) == 1) d.Click(IDC_UPDATE_KEY_FIRST);
            d.EnterText(IDC_UPDATE_KEY_OLD, oldKey);
            d.EnterText(IDC_UPDATE_KEY_NEW, newKey);
            host.ExpectBox(u"确认更新密钥?", fw::IDYES);
            host.ExpectBox(u"更新密钥成功！", fw::IDOK);
            d.Click(IDC_UPDATE_KEY_OK);
        });
    }

    static Text FactoryKey(int entry) { return BytesToHex(std::span<const uint8_t>(ovsim::FactoryKey(entry))); }
};

// Test mode: the first project replaces key 5 with one key, the key tool replaces that with another; a project that
// only needs USER1 opened then opens it with the key the tool gave, without a restart.
TEST_F(ChipRecordWindow, AKeyTheKeyToolReplacedOpensThePartitionForTheNextDownload) {
    CQXDownloadToolDlg& w = Connect(0);
    Project(w, 5, FactoryKey(5), kFirstKey);
    ASSERT_TRUE(Download(w, 0x11));

    UpdateKeyWithTool(w, kFirstKey, kSecondKey);
    ASSERT_EQ(BytesToHex(std::span<const uint8_t>(ovsim::ChipKey(kPort, 5))), kSecondKey);

    Project(w, 5);
    EXPECT_TRUE(Download(w, 0x22));
    EXPECT_FALSE(LogHas(StatusCodeToText(CMD_STATUS_KEY_AUTH_FAILED)));
}

// Test mode, restarting between: the chip finished by a project passes the same project again, its key update not
// repeated; a chip whose USER1 the partition dialog gave id 3 is refused a project on id 5 by its own id, after a
// restart and with the profile naming 5 as the id last configured, and nothing of it changes.
TEST_F(ChipRecordWindow, AfterARestartEachChipIsJudgedByItsOwnRecord) {
    {
        CQXDownloadToolDlg& w = Connect(0);
        Project(w, 5, FactoryKey(5), kFirstKey);
        ASSERT_TRUE(Download(w, 0x31));
    }
    {
        CQXDownloadToolDlg& w = Restart();
        Project(w, 5, FactoryKey(5), kFirstKey);
        EXPECT_TRUE(Download(w, 0x32)) << "the same project on the chip it finished";
        EXPECT_FALSE(LogHas(u"更新密钥失败！"));
        EXPECT_FALSE(LogHas(u"更新密钥成功！"));
    }

    window.reset();
    ovsim::Reset();
    ovsim::ChipSpec chipA = Chip(0);
    chipA.ucid.assign(16, 0xA1);
    ovsim::Attach(OV_IFACE_USART, kPort, chipA);
    {
        CQXDownloadToolDlg& w = Restart();
        ChipToolFixture::WithDialog(w, ID_CONFIGURATION_PARTITION, IDD_SET_PARTITION, [&](fw::Dialog& d) {
            d.Select(IDC_PARTITION_KEY_ID, 3);
            d.Click(IDC_PARTITION_AUTH);
            d.EnterText(IDC_PARTITION_SIZE, u"0");
            host.ExpectBox(u"确认配置分区?", fw::IDYES);
            host.ExpectBox(u"配置分区成功，复位后生效！", fw::IDOK);
            d.Click(IDC_PARTITION_OK);
        });
        ASSERT_EQ(ovsim::Partition(kPort, 0).keyId, 3);
        // Its answer settled the configuration the record held before it went.
        const std::optional<ChipWork> chip = w.m_chipWork.Find(g_channels[0].ucidNow);
        ASSERT_TRUE(chip);
        EXPECT_FALSE(chip->HasPendingPartition());
        EXPECT_EQ(chip->Settled(0), (PartitionSetting{0, 3, 0x10}));
    }
    // Another chip was given id 5 since: the profile's one id says so.
    fw::WriteProfileString(u"Settings", u"user1_id", u"5");
    {
        CQXDownloadToolDlg& w = Restart();
        Project(w, 5, FactoryKey(5), kFirstKey);
        EXPECT_FALSE(Download(w, 0x41));
        EXPECT_TRUE(LogHas(u"芯片的USER1已配置密钥ID 3，项目要求密钥ID 5：请换一颗未配置的芯片，或用密钥ID 3的项目！"));
        EXPECT_FALSE(LogHas(u"配置分区成功！"));
        EXPECT_FALSE(LogHas(u"更新密钥成功！"));
        EXPECT_EQ(ovsim::ChipKey(kPort, 5), ovsim::FactoryKey(5)) << "no partition of the chip uses key 5";
        EXPECT_EQ(ovsim::ReadMemory(kPort, kBase, 0x400), std::vector<uint8_t>(0x400, 0xFF));

        Project(w, 3);
        EXPECT_TRUE(Download(w, 0x42)) << "its own id and key open it";
    }
}

// A record that cannot take the change (a folder where its file would be) refuses the key tool's update and the
// partition dialog's configuration before they ask their question, with one message that names the file: the chip
// keeps its key and its partitions, and once the record can be written a download finds the chip as it was.
TEST_F(ChipRecordWindow, AToolWhoseRecordCannotTakeTheChangeSendsNothing) {
    const struct Row {
        const char* name;
        int command;
        int dialog;
        std::function<void(fw::Dialog&)> script;
    } rows[] = {
        {"the key tool", ID_UPDATE_KEY, IDD_UPDATE_KEY,
         [&](fw::Dialog& d) {
             d.Select(IDC_UPDATE_KEY_ID, 5);
             if (d.IsDlgButtonChecked(IDC_UPDATE_KEY_FIRST) != 1) d.Click(IDC_UPDATE_KEY_FIRST);
             d.EnterText(IDC_UPDATE_KEY_NEW, kFirstKey);
             host.ExpectBox(ChipRecordWriteFailure(window->m_chipWork), fw::IDOK);
             d.Click(IDC_UPDATE_KEY_OK);
         }},
        {"the partition dialog", ID_CONFIGURATION_PARTITION, IDD_SET_PARTITION,
         [&](fw::Dialog& d) {
             d.Select(IDC_PARTITION_KEY_ID, 5);
             d.Click(IDC_PARTITION_AUTH);
             d.EnterText(IDC_PARTITION_SIZE, u"0");
             host.ExpectBox(ChipRecordWriteFailure(window->m_chipWork), fw::IDOK);
             d.Click(IDC_PARTITION_OK);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        window.reset();
        ovsim::Reset();
        ovsim::Attach(OV_IFACE_USART, kPort, Chip(0));
        CQXDownloadToolDlg& w = Restart();
        const Text record = fw::JoinPath(fw::GetProfileFolder(), kChipRecordFileName);
        fw::DeleteFile(record);
        ASSERT_TRUE(fw::CreateFolders(record));
        ovsim::ClearCallLog();
        ChipToolFixture::WithDialog(w, row.command, row.dialog, row.script);
        EXPECT_EQ(ovsim::CallCount(ovsim::Fn::KeyUpdate), 0);
        EXPECT_EQ(ovsim::Partition(kPort, 0).keyId, 0xFF);
        EXPECT_EQ(ovsim::Partition(kPort, 0).flags, 0);
        EXPECT_EQ(ovsim::ChipKey(kPort, 5), ovsim::FactoryKey(5));

        std::filesystem::remove_all(fw::ToOsPath(record));
        Project(w, 5, FactoryKey(5), kFirstKey);
        EXPECT_TRUE(Download(w, 0x51)) << "the chip as it was, with its own key";
        EXPECT_LT(ovsim::FailedKeyAuthentications(kPort), ovsim::kKeyAuthenticationLimit);
    }
}

// The refusal is two sentences, each language joining them its own way: the English window reads them apart.
TEST_F(ChipRecordWindow, TheRecordsRefusalReadsAsTwoSentencesInEnglish) {
    ovsim::Attach(OV_IFACE_USART, kPort, Chip(0));
    SysConfig("interface=00\n");
    CQXDownloadToolDlg& w = Start(1033);
    w.Click(IDC_BTN_CONNECT);
    ASSERT_EQ(w.m_connected, 1);
    const Text record = fw::JoinPath(fw::GetProfileFolder(), kChipRecordFileName);
    fw::DeleteFile(record);
    ASSERT_TRUE(fw::CreateFolders(record));
    ChipToolFixture::WithDialog(w, ID_UPDATE_KEY, IDD_UPDATE_KEY, [&](fw::Dialog& d) {
        if (d.IsDlgButtonChecked(IDC_UPDATE_KEY_FIRST) != 1) d.Click(IDC_UPDATE_KEY_FIRST);
        d.EnterText(IDC_UPDATE_KEY_NEW, kFirstKey);
        host.ExpectBox(fw::Format(u"The chip record could not be written! The chip record file %s cannot be opened, "
                                  u"read or written; no command was sent.",
                                  record.c_str()),
                       fw::IDOK);
        d.Click(IDC_UPDATE_KEY_OK);
    });
    EXPECT_EQ(ovsim::CallCount(ovsim::Fn::KeyUpdate), 0);
}

// What the record did on its own reaches the window's log once, as it happens: an old record file read in when the
// program starts, or by the first tool that opens the record when the file came after the start, and an old file
// that cannot be read, however often the record is opened after. The next download does not say it again.
TEST_F(ChipRecordWindow, TheRecordsOwnNotesReachTheWindowsLogOnce) {
    const std::string oldRecord = "chip A1 0\npart 0 settled 0 5 16\n";
    const std::string unreadable = "\xFF\xFE\x63";  // UTF-16 of an odd length
    const struct Row {
        const char* name;
        std::string bytes;
        bool beforeStart;
        bool readIn;
    } rows[] = {
        {"read in at the start", oldRecord, true, true},
        {"read in by the key tool", oldRecord, false, true},
        {"unreadable from the start", unreadable, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        window.reset();
        ovsim::Reset();
        host.ClearRecords();
        std::filesystem::remove_all(fw::ToOsPath(fw::GetProfileFolder()));
        ASSERT_TRUE(fw::CreateFolders(fw::GetProfileFolder()));
        ovsim::Attach(OV_IFACE_USART, kPort, Chip(0));
        SysConfig("interface=00\n");
        const Text oldFile = fw::JoinPath(fw::GetProfileFolder(), kChipRecordTextFileName);
        const Text note =
            row.readIn ? fw::Format(u"旧的芯片记录文件已读入%s（%d颗芯片），原文件改名为%s保留。",
                                    fw::JoinPath(fw::GetProfileFolder(), kChipRecordFileName).c_str(), 1,
                                    (oldFile + kChipRecordImportedSuffix).c_str())
                       : fw::Format(u"旧的芯片记录文件%s无法读取，没有读入芯片记录，原文件保留。", oldFile.c_str());
        const auto putOldFile = [&] { dir.Write("profile/" + fw::TextToUtf8(kChipRecordTextFileName), row.bytes); };

        if (row.beforeStart) putOldFile();
        CQXDownloadToolDlg& w = Start();
        EXPECT_EQ(LogCount(note), row.beforeStart ? 1 : 0) << "at the start";
        w.Click(IDC_BTN_CONNECT);
        ASSERT_EQ(w.m_connected, 1);
        if (!row.beforeStart) putOldFile();
        UpdateKeyWithTool(w, FactoryKey(5), kFirstKey);
        EXPECT_EQ(LogCount(note), 1) << "after the key tool";

        EXPECT_TRUE(Download(w, 0x71));
        EXPECT_EQ(LogCount(note), 0) << "said again by the download";
    }
}

// Every key the program keeps for a chip goes into the chip's record before its command: the external flash key,
// and the key a key update leaves at an id. The profile keeps its copy too, but a profile that cannot take it (a
// folder where its file would be, from the key's command to the restart) is said once in the log and loses nothing:
// after a restart the next external flash download sends the key the chip holds, and the next download opens the
// partition with the key the chip holds. A record that cannot be written sends nothing and says so in one message;
// an answer that never came leaves the key unknown, and the download that would send it refuses and says why.
class ChipKeysKept : public ChipRecordWindow {
protected:
    enum class Road { ExternalFlashKey, KeyTool, JobKeyUpdate };
    enum class Fault { None, RecordUnwritable, ChipRefuses, ReplyLost };

    void TearDown() override {
        SetExternalFlashKeyAsker({});
        ChipRecordWindow::TearDown();
    }
    static Text RecordPath() { return fw::JoinPath(fw::GetProfileFolder(), kChipRecordFileName); }
    static void Unwritable(const Text& path) {
        fw::DeleteFile(path);
        ASSERT_TRUE(fw::CreateFolders(path));
    }
    // The folder in the file's place goes; a file there stays.
    static void Writable(const Text& path) {
        if (std::filesystem::is_directory(fw::ToOsPath(path))) std::filesystem::remove_all(fw::ToOsPath(path));
    }

    void SetExternalFlashKey(CQXDownloadToolDlg& w, const Text& key) {
        SetExternalFlashKeyAsker([key](CQXDownloadToolDlg&) { return std::optional<Text>(key); });
        w.SendCommand(ID_UPDATE_EXTERNAL_FLASH_KEY);
    }
    // An enciphered download of a series-8 chip's external flash as the window starts it; true when it passed.
    bool ExternalFlashDownload(CQXDownloadToolDlg& w) {
        host.ClearRecords();
        PrepareExternalFlashDownload(w);
        WaitForDownload(w);
        return LogHas(u"程序下载完成！");
    }
    // The window's choice of an enciphered download into the external flash, not yet started.
    void PrepareExternalFlashDownload(CQXDownloadToolDlg& w) {
        w.m_downloadArea = 4;
        fw::Control option = w.GetDlgItem(IDC_COMBO_ENC_OPTION);
        option.ResetContent();
        option.AddString(u"不加密");
        option.AddString(u"加密");
        option.SetCurSel(1);
        w.SetDlgItemText(IDC_EDIT_FILE, dir.Wide("part2.bin"));
        w.SetDlgItemText(IDC_EDIT_START_ADDR, u"00000000");
        const std::vector<uint8_t> data(0x100, 0x5A);
        dir.Write("part2.bin", std::string(data.begin(), data.end()));
        ASSERT_TRUE(LoadFileIntoChoice(w, dir.Wide("part2.bin"), 2));
        EditChoice(w, [](DownloadChoice& c) {
            for (int i = 0; i < 3; ++i)
                c.items[i].enabled = i == 2 ? 1 : 0;
            c.items[2].addressText[0] = u"00000000";
        });
    }
    static constexpr int kRowEdits[8] = {IDC_ROW1_EDIT, IDC_ROW2_EDIT, IDC_ROW3_EDIT, IDC_ROW4_EDIT,
                                         IDC_ROW5_EDIT, IDC_ROW6_EDIT, IDC_ROW7_EDIT, IDC_ROW8_EDIT};
};

TEST_F(ChipKeysKept, TheChipAndWhatTheProgramSendsAfterARestartAgree) {
    const Text refusal = u"芯片没有回答外设Flash密钥的设置，不知道它持有哪个密钥：请重新设置外设Flash密钥！";
    const struct Row {
        const char* name;
        Road road;
        Fault fault;
    } rows[] = {
        {"external flash key taken", Road::ExternalFlashKey, Fault::None},
        {"external flash key, record unwritable", Road::ExternalFlashKey, Fault::RecordUnwritable},
        {"external flash key refused by the chip", Road::ExternalFlashKey, Fault::ChipRefuses},
        {"external flash key, its answer lost", Road::ExternalFlashKey, Fault::ReplyLost},
        {"key tool's update taken", Road::KeyTool, Fault::None},
        {"job's key update taken", Road::JobKeyUpdate, Fault::None},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        window.reset();
        ovsim::Reset();
        std::filesystem::remove_all(fw::ToOsPath(RecordPath()));
        std::filesystem::remove_all(fw::ToOsPath(fw::GetProfilePath()));
        const bool external = row.road == Road::ExternalFlashKey;
        ovsim::Attach(OV_IFACE_USART, kPort, Chip(external ? 8 : 0));
        CQXDownloadToolDlg& w = Restart();
        // The chip holds kFirstKey as its external flash key, given by this program; the profile never took it, but
        // where the record is lost to the folder put in its place.
        const bool recordLost = row.fault == Fault::RecordUnwritable;
        if (!recordLost) Unwritable(fw::GetProfilePath());
        if (external) {
            SetExternalFlashKey(w, kFirstKey);
            ASSERT_TRUE(LogHas(u"设置外设FLash加密密钥成功！"));
        }
        host.ClearRecords();
        if (recordLost) Unwritable(RecordPath());
        if (row.fault == Fault::ChipRefuses) ovsim::InjectStatus(ovsim::Fn::ExtKeyCfg, 1, CMD_STATUS_KEY_AUTH_FAILED);
        if (row.fault == Fault::ReplyLost) ovsim::InjectLostReply(ovsim::Fn::ExtKeyCfg, 1);
        ovsim::ClearCallLog();
        if (row.fault == Fault::RecordUnwritable) host.ExpectBox(ChipRecordWriteFailure(w.m_chipWork), fw::IDOK);
        switch (row.road) {
            case Road::ExternalFlashKey:
                SetExternalFlashKey(w, kSecondKey);
                break;
            case Road::KeyTool:
                UpdateKeyWithTool(w, FactoryKey(5), kFirstKey);
                break;
            case Road::JobKeyUpdate:
                Project(w, 5, FactoryKey(5), kFirstKey);
                ASSERT_TRUE(Download(w, 0x61));
                break;
        }
        const bool taken = row.fault == Fault::None;
        EXPECT_EQ(LogCount(ProfileKeyWriteFailure()), taken ? 1 : 0);
        if (row.fault == Fault::RecordUnwritable) {
            EXPECT_EQ(ovsim::CallCount(ovsim::Fn::ExtKeyCfg), 0) << "nothing sent";
        }

        Writable(RecordPath());
        Writable(fw::GetProfilePath());
        CQXDownloadToolDlg& again = Restart();
        if (!external) {
            EXPECT_EQ(BytesToHex(std::span<const uint8_t>(ovsim::ChipKey(kPort, 5))), kFirstKey);
            Project(again, 5);
            EXPECT_TRUE(Download(again, 0x62)) << "the key the chip holds opens USER1";
            EXPECT_FALSE(LogHas(StatusCodeToText(CMD_STATUS_KEY_AUTH_FAILED)));
            continue;
        }
        ovsim::ClearCallLog();
        const bool passed = ExternalFlashDownload(again);
        if (row.fault == Fault::ReplyLost) {
            EXPECT_FALSE(passed);
            EXPECT_TRUE(LogHas(refusal));
            EXPECT_EQ(ovsim::CallCount(ovsim::Fn::ExtFlashDwnld), 0);
            continue;
        }
        EXPECT_TRUE(passed);
        const ovsim::ChipState chip = ovsim::State(kPort);
        std::array<uint8_t, 16> expected{};
        HexToBytes(taken ? kSecondKey : kFirstKey, expected.data(), expected.size());
        EXPECT_EQ(chip.extFlashKey, expected);
        EXPECT_EQ(chip.extDownloadKey, std::optional(chip.extFlashKey)) << "the download sends the chip's key";
    }
}

// Each chip's external flash key is its own: on a production line every channel's job sends the key its own chip's
// record holds, the window's (the profile's) only to a chip the record holds none of, and refuses a chip whose key it
// does not know (none anywhere, or the last one sent never answered) before it sends anything, whatever the chip of
// channel 0 holds. Test mode judges its one chip the same way.
TEST_F(ChipKeysKept, EveryChipIsSentItsOwnExternalFlashKeyOrNothing) {
    enum class Held { First, Second, None, Unanswered };
    const Text kProfileKey = u"A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5";
    const Text noKey = u"外设FLASH密钥为空！";
    const Text unanswered = u"芯片没有回答外设Flash密钥的设置，不知道它持有哪个密钥：请重新设置外设Flash密钥！";
    const struct Row {
        const char* name;
        bool production;
        Text profileKey;
        std::vector<Held> chips;  // by channel
    } rows[] = {
        {"line, no profile key", true, {}, {Held::First, Held::Second, Held::None, Held::Unanswered}},
        {"line, a profile key", true, kProfileKey, {Held::None, Held::Second, Held::Unanswered, Held::First}},
        {"line, channel 0's key unanswered", true, {}, {Held::Unanswered, Held::First}},
        {"test mode, the chip's own key", false, kProfileKey, {Held::Second}},
        {"test mode, the profile's key", false, kProfileKey, {Held::None}},
        {"test mode, no key", false, {}, {Held::None}},
        {"test mode, unanswered", false, kProfileKey, {Held::Unanswered}},
    };
    for (size_t r = 0; r < std::size(rows); ++r) {
        const Row& row = rows[r];
        SCOPED_TRACE(row.name);
        window.reset();
        ovsim::Reset();
        host.ClearRecords();
        SysConfig("interface=00\nBaud=115200\n");
        dir.Write("Series CFG Table.ini", "CLASS=VK72X\nPAGESIZE=0x800\n");
        std::vector<std::string> ports;
        std::vector<Text> ucids;
        for (size_t n = 0; n < row.chips.size(); ++n) {
            ports.push_back("/dev/ttyUSB" + std::to_string(n));
            ovsim::ChipSpec chip = Chip(8);
            chip.ucid.assign(16, static_cast<uint8_t>(0x10 * r + n));
            ucids.push_back(BytesToHex(std::span<const uint8_t>(chip.ucid)));
            ovsim::Attach(OV_IFACE_USART, ports.back(), chip);
        }
        CQXDownloadToolDlg& w = Start();
        w.m_extFlashKey = row.profileKey;
        for (size_t n = 0; n < row.chips.size(); ++n) {
            const Held held = row.chips[n];
            if (held == Held::None) continue;
            ASSERT_TRUE(w.m_chipWork.Update(ucids[n], [&](ChipWork& chip) {
                chip.ExtFlashKeySent(held == Held::Second ? kSecondKey : kFirstKey);
                if (held != Held::Unanswered) chip.ExtFlashKeyAnswered(true);
            }));
        }
        if (row.production) {
            w.SendCommand(ID_PRODUCTION_MODE);
            ASSERT_EQ(w.m_chipSeries, 8);
        } else {
            w.Click(IDC_BTN_CONNECT);
            ASSERT_EQ(w.m_connected, 1);
        }
        ovsim::ClearCallLog();
        host.ClearRecords();
        // Test mode's one chip is the window's: its check refuses at once.
        const bool windowRefuses = !row.production && row.chips[0] == Held::None && row.profileKey.empty();
        if (windowRefuses) host.ExpectBox(noKey, fw::IDOK);
        if (row.production) {
            const size_t reportsBefore = host.PaneTexts(3).size();
            PrepareExternalFlashDownload(w);
            ASSERT_TRUE(w.Click(IDC_BTN_PRODUCTION_DOWNLOAD));
            ASSERT_TRUE(host.PumpUntil(
                [&] {
                    fw::ScopedLock lock(g_csCounters);
                    return g_activeWorkers == 0 && Reported(reportsBefore, row.chips.size());
                },
                std::chrono::seconds(30)));
        } else if (windowRefuses) {
            PrepareExternalFlashDownload(w);
            w.StartDownload();
            EXPECT_EQ(g_channels[0].worker.load(), nullptr);
        } else {
            ExternalFlashDownload(w);
        }
        const auto calls = ovsim::CallLog();
        for (size_t n = 0; n < row.chips.size(); ++n) {
            SCOPED_TRACE(ports[n]);
            const Held held = row.chips[n];
            const Text sent = held == Held::First    ? kFirstKey
                              : held == Held::Second ? kSecondKey
                              : held == Held::None   ? row.profileKey
                                                     : Text();
            const auto downloads = std::count_if(calls.begin(), calls.end(), [&](const ovsim::CallRecord& call) {
                return call.fn == ovsim::Fn::ExtFlashDwnld && call.device == ports[n];
            });
            if (sent.empty()) {
                EXPECT_EQ(downloads, 0) << "nothing sent to a chip whose key is not known";
                EXPECT_FALSE(ovsim::State(ports[n]).extDownloadKey.has_value());
                const Text refusal = held == Held::None ? noKey : unanswered;
                if (row.production) {
                    EXPECT_EQ(w.GetDlgItemText(kRowEdits[n]), refusal);
                } else if (!windowRefuses) {
                    EXPECT_TRUE(LogHas(refusal));
                }
                continue;
            }
            EXPECT_EQ(downloads, 1);
            const std::optional<std::array<uint8_t, 16>> onChip = ovsim::State(ports[n]).extDownloadKey;
            ASSERT_TRUE(onChip.has_value());
            EXPECT_EQ(BytesToHex(std::span<const uint8_t>(*onChip)), sent);
        }
    }
}

// A production line has no one chip to give an external flash key to: choosing encryption there asks for no key and
// sends none, whichever channel connected last, even where the window holds no key; each job judges its own chip.
TEST_F(ChipKeysKept, ChoosingEncryptionOnALineSendsNoKey) {
    SysConfig("interface=00\nBaud=115200\n");
    dir.Write("Series CFG Table.ini", "CLASS=VK72X\nPAGESIZE=0x800\n");
    for (int n = 0; n < 2; ++n)
        ovsim::Attach(OV_IFACE_USART, "/dev/ttyUSB" + std::to_string(n), Chip(8));
    CQXDownloadToolDlg& w = Start();
    w.m_extFlashKey.clear();
    w.SendCommand(ID_PRODUCTION_MODE);
    ASSERT_EQ(w.m_chipSeries, 8);
    bool asked = false;
    SetExternalFlashKeyAsker([&](CQXDownloadToolDlg&) {
        asked = true;
        return std::optional<Text>(kFirstKey);
    });
    PrepareExternalFlashDownload(w);
    // As the external flash area shows it.
    fw::Control option = w.GetDlgItem(IDC_COMBO_ENC_OPTION);
    option.ShowWindow(fw::SW_SHOW);
    option.EnableWindow(true);
    ovsim::ClearCallLog();
    for (const bool connected : {false, true}) {
        SCOPED_TRACE(connected ? "a channel connected" : "none connected");
        w.m_connected = connected ? 1 : 0;  // as a channel's job leaves it
        ASSERT_TRUE(w.Select(IDC_COMBO_ENC_OPTION, 0));
        ASSERT_TRUE(w.Select(IDC_COMBO_ENC_OPTION, 1));
        EXPECT_EQ(w.m_encOption, 1);
        EXPECT_FALSE(asked);
        EXPECT_TRUE(host.Boxes().empty());
        EXPECT_EQ(ovsim::CallCount(ovsim::Fn::ExtKeyCfg), 0);
    }
    w.m_connected = 0;
}

// No sequence of this program's commands uses up a chip's key tries. Every tool that authenticates with a key of the
// chip (the key tool; the page erase and the whole erase of a partition under authentication; the external flash
// key under USER3's) counts it in the chip's record before it goes, as the download job does (its roads have their
// table in the job's tests): a refusal, and an answer that never came, leave it counted, a pass starts the count
// again, and the attempt whose failure would be the chip's last is refused before it goes, naming the chip and the
// key id. The program starts again over the same record before each attempt.
class KeyTriesKept : public ChipKeysKept {
public:
    enum class Road { KeyTool, PageErase, WholeErase, ExternalFlashKey };
    struct RoadRow {
        const char* name;
        Road road;
        uint8_t keyId;
        ovsim::Fn fn;  // the command that authenticates

        friend void PrintTo(const RoadRow& row, std::ostream* os) { *os << row.name; }
    };

protected:
    enum class Outcome { Refused, ReplyLost, Passed };

    // Keys no chip starts with.
    static Text KeyOf(int n) {
        Text key;
        for (int b = 0; b < 16; ++b)
            key += fw::Format(u"%02X", 0xC0 + n);
        return key;
    }
    int RecordedFailures() const {
        const std::optional<ChipWork> chip = window->m_chipWork.Find(g_channels[0].ucidNow);
        return chip ? chip->failedAuthentications : 0;
    }
    // What another program does with the chip, of which this one keeps no record.
    static StatusCode UpdateElsewhere(CQXDownloadToolDlg& w, uint8_t keyId, const Text& oldKey, const Text& key) {
        KeyUpdateRecord update{};
        update.keyId = keyId;
        HexToBytes(key, update.key, sizeof update.key);
        HexToBytes(oldKey, update.oldKey, sizeof update.oldKey);
        return OV_CMD_KEY_UPDATE(w.m_hDevice, update);
    }
    static Text ChipKeyText(uint8_t keyId) {
        return BytesToHex(std::span<const uint8_t>(ovsim::ChipKey(kPort, keyId)));
    }
    bool BoxShown(fw::TextView text) const {
        for (const fw::HeadlessHost::BoxRecord& box : host.Boxes()) {
            if (box.text == text) return true;
        }
        return false;
    }
    // Erase-all, and the page erase of the first page, as the user confirms them; true when they passed.
    bool EraseAll(CQXDownloadToolDlg& w) {
        host.ExpectBox(u"确认全擦除FLASH?", fw::IDYES);
        w.SendCommand(ID_ERASE_ALL_FLASH);
        return LogHas(u"FLASH全擦除成功！");
    }
    bool ErasePage(CQXDownloadToolDlg& w) {
        ChipToolFixture::WithDialog(w, ID_ERASE_SECTORS, IDD_FLASH_ERASE, [&](fw::Dialog& d) {
            d.EnterText(IDC_ERASE_FIRST_PAGE, u"0000");
            d.EnterText(IDC_ERASE_PAGE_COUNT, u"0001");
            host.ExpectBox(u"确认擦除FLASH?", fw::IDYES);
            d.Click(IDC_ERASE_OK);
        });
        return BoxShown(u"FLASH页擦除成功！");
    }
    // A box or a log line that names the chip and the key id.
    bool SaidOf(const Text& ucid, uint8_t keyId) const {
        std::vector<Text> said = host.LogTexts();
        for (const fw::HeadlessHost::BoxRecord& box : host.Boxes())
            said.push_back(box.text);
        const Text id = fw::Format(u"密钥ID %d", static_cast<int>(keyId));
        for (const Text& text : said) {
            if (text.find(ucid) != Text::npos && text.find(id) != Text::npos) return true;
        }
        return false;
    }
};

const KeyTriesKept::RoadRow kKeyRoads[] = {
    {"the key tool", KeyTriesKept::Road::KeyTool, 5, ovsim::Fn::KeyUpdate},
    {"the page erase", KeyTriesKept::Road::PageErase, 5, ovsim::Fn::FlashErase},
    {"the whole erase", KeyTriesKept::Road::WholeErase, 5, ovsim::Fn::FlashErase},
    {"the external flash key", KeyTriesKept::Road::ExternalFlashKey, 2, ovsim::Fn::ExtKeyCfg},
};

// One test per road, as all of them in one came near the time limit under ThreadSanitizer on a busy machine.
class KeyTriesKeptOnRoad : public KeyTriesKept, public testing::WithParamInterface<KeyTriesKept::RoadRow> {};

TEST_P(KeyTriesKeptOnRoad, NoRoadBringsTheChipToItsLimit) {
    const RoadRow& row = GetParam();
    // Boxes come as each road and outcome has them: every one is answered with its least, and read afterwards.
    host.SetFailureHandler([](const std::string& failure) {
        if (failure.rfind("unexpected message box", 0) != 0) ADD_FAILURE() << failure;
    });
    constexpr int kAttempts = 3;
    const Text otherKey = u"A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5";
    const std::pair<const char*, Outcome> outcomes[] = {
        {"refused", Outcome::Refused}, {"answer lost", Outcome::ReplyLost}, {"passed", Outcome::Passed}};
    for (const auto& [outcomeName, outcome] : outcomes) {
        SCOPED_TRACE(testing::Message() << row.name << ", " << outcomeName);
        window.reset();
        ovsim::Reset();
        std::filesystem::remove_all(fw::ToOsPath(RecordPath()));
        const bool external = row.road == Road::ExternalFlashKey;
        ovsim::Attach(OV_IFACE_USART, kPort, Chip(external ? 8 : 0));
        CQXDownloadToolDlg* w = &Restart();
        const Text ucid = g_channels[0].ucidNow;
        ASSERT_FALSE(ucid.empty());
        // The chip's partition under authentication, from this program (a download) or another (USER3).
        if (external) {
            UserPartitionRecord user3{1, 2, 4, 2, 0x10};
            ASSERT_EQ(OV_CMD_USERX_OP(w->m_hDevice, &user3), CMD_STATUS_OK);
        } else if (row.road != Road::KeyTool) {
            Project(*w, 5);
            ASSERT_TRUE(Download(*w, 0x70));
        }
        if (outcome == Outcome::Passed) {
            // One failure counted already, by the chip and the record alike: the pass starts it again.
            ASSERT_EQ(UpdateElsewhere(*w, row.keyId, otherKey, otherKey), CMD_STATUS_KEY_AUTH_FAILED);
            ASSERT_TRUE(w->m_chipWork.Update(ucid, [](ChipWork& chip) { chip.failedAuthentications = 1; }));
        } else if (row.road != Road::KeyTool) {
            // Another program replaced the key this one opens the partition with.
            ASSERT_EQ(UpdateElsewhere(*w, row.keyId, ChipKeyText(row.keyId), otherKey), CMD_STATUS_OK);
        }

        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            SCOPED_TRACE(testing::Message() << "attempt " << attempt + 1);
            w = &Restart();
            host.ClearRecords();
            ovsim::ClearCallLog();
            if (outcome == Outcome::ReplyLost) ovsim::InjectLostReply(row.fn, 1);
            const bool pass = outcome == Outcome::Passed;
            bool passed = false;
            switch (row.road) {
                case Road::KeyTool:
                    ChipToolFixture::WithDialog(*w, ID_UPDATE_KEY, IDD_UPDATE_KEY, [&](fw::Dialog& d) {
                        d.Select(IDC_UPDATE_KEY_ID, 5);
                        if (d.IsDlgButtonChecked(IDC_UPDATE_KEY_FIRST) == 1) d.Click(IDC_UPDATE_KEY_FIRST);
                        d.EnterText(IDC_UPDATE_KEY_OLD, !pass          ? KeyOf(attempt + 1)
                                                        : attempt == 0 ? FactoryKey(5)
                                                                       : KeyOf(attempt));
                        d.EnterText(IDC_UPDATE_KEY_NEW, KeyOf(attempt + 1));
                        host.ExpectBox(u"确认更新密钥?", fw::IDYES);
                        d.Click(IDC_UPDATE_KEY_OK);
                    });
                    passed = BoxShown(u"更新密钥成功！");
                    break;
                case Road::PageErase:
                    passed = ErasePage(*w);
                    break;
                case Road::WholeErase:
                    passed = EraseAll(*w);
                    break;
                case Road::ExternalFlashKey:
                    SetExternalFlashKey(*w, KeyOf(attempt + 1));
                    passed = LogHas(u"设置外设FLash加密密钥成功！");
                    break;
            }
            ovsim::ClearFaults();
            const int chipFailures = ovsim::FailedKeyAuthentications(kPort);
            EXPECT_LT(chipFailures, ovsim::kKeyAuthenticationLimit) << "the chip is locked";
            EXPECT_GE(RecordedFailures(), chipFailures) << "the record counts fewer failures than the chip";
            EXPECT_EQ(passed, pass);
            if (pass) {
                EXPECT_EQ(chipFailures, 0);
                EXPECT_EQ(RecordedFailures(), 0) << "a pass starts the count again";
            }
        }
        if (outcome == Outcome::Passed) continue;
        // The program used the chip's tries up to its last, and refused that one before it went; a key the chip
        // refused was not offered again (the key tool's old key differs at each attempt).
        const bool oneKey = outcome == Outcome::Refused && row.road != Road::KeyTool;
        EXPECT_EQ(ovsim::FailedKeyAuthentications(kPort), oneKey ? 1 : ovsim::kKeyAuthenticationLimit - 1);
        EXPECT_EQ(ovsim::CallCount(row.fn), 0) << "the last attempt sent nothing that authenticates";
        EXPECT_TRUE(SaidOf(ucid, row.keyId)) << "the refusal names the chip and the key id";
    }
}

INSTANTIATE_TEST_SUITE_P(KeyTriesKept, KeyTriesKeptOnRoad, testing::ValuesIn(kKeyRoads),
                         [](const auto& row) { return fw::testing::ParamTestName(row.param.name); });

// After the key tool met an unknown or a refused key, every road that authenticates with that id, on USART, USB (DFU)
// and I2C, the program started again before it. An update whose answer was lost while the chip took the key is settled
// by one check before anything uses the key: the erases, the external flash key, the key tool and a Download then go
// with the key the chip holds; no key is refused.
// An old key the chip refused is not offered again, by the key tool or by a Download whose project carries it.
class UnknownKeysSettled : public KeyTriesKept {
protected:
    enum class Setup { UpdateAnswerLost, OldKeyRefused };
    enum class Way { WholeErase, PageErase, ExternalFlashKey, KeyTool, Download };

    struct Iface {
        const char* name;
        uint8_t code;
        std::string device;
    };
    static std::vector<Iface> Ifaces() {
        return {{"USART", OV_IFACE_USART, "/dev/ttyUSB0"},
                {"USB (DFU)", OV_IFACE_USB_DFU, "dfu-1"},
                {"I2C", OV_IFACE_I2C, "/dev/ttyUSB0"}};
    }
    CQXDownloadToolDlg& StartOn(const Iface& iface) {
        window.reset();
        SysConfig("interface=0" + std::to_string(iface.code) + "\n");
        CQXDownloadToolDlg& w = Start();
        w.Click(IDC_BTN_CONNECT);
        EXPECT_EQ(w.m_connected, 1);
        return w;
    }
    // The key tool's update of keyId from oldKey to newKey, whatever it answers.
    void KeyTool(CQXDownloadToolDlg& w, uint8_t keyId, const Text& oldKey, const Text& newKey) {
        ChipToolFixture::WithDialog(w, ID_UPDATE_KEY, IDD_UPDATE_KEY, [&](fw::Dialog& d) {
            const std::vector<Text> ids = Entries(d.GetDlgItem(IDC_UPDATE_KEY_ID));
            const auto at = std::find(ids.begin(), ids.end(), fw::Format(u"%d", static_cast<int>(keyId)));
            ASSERT_NE(at, ids.end());
            d.Select(IDC_UPDATE_KEY_ID, static_cast<int>(at - ids.begin()));
            if (d.IsDlgButtonChecked(IDC_UPDATE_KEY_FIRST) == 1) d.Click(IDC_UPDATE_KEY_FIRST);
            d.EnterText(IDC_UPDATE_KEY_OLD, oldKey);
            d.EnterText(IDC_UPDATE_KEY_NEW, newKey);
            host.ExpectBox(u"确认更新密钥?", fw::IDYES);
            d.Click(IDC_UPDATE_KEY_OK);
        });
    }

    void RunRows(Setup setup, const Iface& iface) {
        host.SetFailureHandler([](const std::string& failure) {
            if (failure.rfind("unexpected message box", 0) != 0) ADD_FAILURE() << failure;
        });
        const Text wrongKey = KeyOf(7), toolsKey = KeyOf(8), nextKey = KeyOf(9);
        const std::pair<const char*, Way> ways[] = {
            {"the whole erase", Way::WholeErase},
            {"the page erase", Way::PageErase},
            {"the external flash key", Way::ExternalFlashKey},
            {"the key tool", Way::KeyTool},
            {"a Download", Way::Download},
        };
        {
            for (const auto& [wayName, way] : ways) {
                SCOPED_TRACE(testing::Message() << iface.name << ", " << wayName);
                ovsim::Reset();
                std::filesystem::remove_all(fw::ToOsPath(RecordPath()));
                const bool external = way == Way::ExternalFlashKey;
                const uint8_t series = external ? 8 : 0;
                const uint8_t keyId = external ? 2 : 5;
                ovsim::Attach(iface.code, iface.device, Chip(series));
                CQXDownloadToolDlg* w = &StartOn(iface);
                const Text factory =
                    BytesToHex(std::span<const uint8_t>(ovsim::FactoryKey(PartitionKeyEntry(series, keyId))));
                // The partition under authentication with keyId: from a Download of this program, or USER3 given
                // elsewhere (its id is the series' only one).
                if (external) {
                    UserPartitionRecord user3{1, 2, 4, keyId, 0x10};
                    ASSERT_EQ(OV_CMD_USERX_OP(w->m_hDevice, &user3), CMD_STATUS_OK);
                } else {
                    Project(*w, keyId);
                    w->SetDlgItemText(IDC_EDIT_FILE, dir.Wide("part0.bin"));
                    DownloadPart(*w, 0, kBase, std::vector<uint8_t>(0x400, 0x61));
                    ASSERT_TRUE(LogHas(u"程序下载完成！"));
                }
                if (setup == Setup::UpdateAnswerLost) {
                    ovsim::InjectLostReply(ovsim::Fn::KeyUpdate, 1);
                    KeyTool(*w, keyId, factory, toolsKey);
                    ovsim::ClearFaults();
                    ASSERT_EQ(BytesToHex(std::span<const uint8_t>(ovsim::ChipKey(iface.device, keyId))), toolsKey);
                } else {
                    KeyTool(*w, keyId, wrongKey, toolsKey);
                    ASSERT_EQ(ovsim::FailedKeyAuthentications(iface.device), 1);
                }
                const int failuresBefore = ovsim::FailedKeyAuthentications(iface.device);

                w = &StartOn(iface);
                host.ClearRecords();
                ovsim::ClearCallLog();
                bool passed = false;
                switch (way) {
                    case Way::WholeErase:
                        passed = EraseAll(*w);
                        break;
                    case Way::PageErase:
                        passed = ErasePage(*w);
                        break;
                    case Way::ExternalFlashKey:
                        SetExternalFlashKey(*w, nextKey);
                        passed = LogHas(u"设置外设FLash加密密钥成功！");
                        break;
                    case Way::KeyTool:
                        // The key the lost update gave, once settled; after the refusal, the refused key again.
                        KeyTool(*w, keyId, setup == Setup::UpdateAnswerLost ? toolsKey : wrongKey, nextKey);
                        passed = BoxShown(u"更新密钥成功！");
                        break;
                    case Way::Download:
                        if (setup == Setup::UpdateAnswerLost) {
                            Project(*w, keyId);
                        } else {
                            Project(*w, keyId, wrongKey, nextKey);  // the project carries the refused old key
                        }
                        w->SetDlgItemText(IDC_EDIT_FILE, dir.Wide("part0.bin"));
                        DownloadPart(*w, 0, kBase, std::vector<uint8_t>(0x400, 0x62));
                        passed = LogHas(u"程序下载完成！");
                        break;
                }
                const int failures = ovsim::FailedKeyAuthentications(iface.device);
                EXPECT_FALSE(LogHas(StatusCodeToText(CMD_STATUS_KEY_AUTH_FAILED))) << "a key the chip refused";
                if (setup == Setup::UpdateAnswerLost) {
                    EXPECT_TRUE(passed);
                    EXPECT_EQ(failures, 0) << "a key was refused";
                    const std::optional<ChipWork> chip = window->m_chipWork.Find(g_channels[0].ucidNow);
                    ASSERT_TRUE(chip);
                    EXPECT_FALSE(chip->KeyPending(keyId)) << "the lost update still unknown";
                } else {
                    EXPECT_LE(failures, failuresBefore) << "the refused key offered again";
                    if (way == Way::KeyTool || way == Way::Download) {
                        EXPECT_FALSE(passed);
                    } else {
                        EXPECT_TRUE(passed);
                    }
                }
            }
        }
    }
};

// One test an interface, so that none takes long under a race checker.
TEST_F(UnknownKeysSettled, AfterALostUpdateAnswerOverUsart) { RunRows(Setup::UpdateAnswerLost, Ifaces()[0]); }
TEST_F(UnknownKeysSettled, AfterALostUpdateAnswerOverUsbDfu) { RunRows(Setup::UpdateAnswerLost, Ifaces()[1]); }
TEST_F(UnknownKeysSettled, AfterALostUpdateAnswerOverI2c) { RunRows(Setup::UpdateAnswerLost, Ifaces()[2]); }

// An external flash key the chip checks no key for (USER3 not under authentication) is no try that passed: between
// two mistyped key updates it lowers no count, and the third mistyped update is refused before it goes.
TEST_F(UnknownKeysSettled, AnExternalFlashKeyUnderNoAuthenticationLowersNoCount) {
    host.SetFailureHandler([](const std::string& failure) {
        if (failure.rfind("unexpected message box", 0) != 0) ADD_FAILURE() << failure;
    });
    const Iface usart = Ifaces().front();
    ovsim::Attach(usart.code, usart.device, Chip(8));
    CQXDownloadToolDlg& w = StartOn(usart);
    const uint8_t keyId = SeriesKeyIds(8).front();
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        ovsim::ClearCallLog();
        KeyTool(w, keyId, KeyOf(attempt + 1), KeyOf(9));
        EXPECT_EQ(ovsim::CallCount(ovsim::Fn::KeyUpdate), attempt < 2 ? 1 : 0);
        if (attempt > 0) continue;
        SetExternalFlashKey(w, KeyOf(5));
        ASSERT_TRUE(LogHas(u"设置外设FLash加密密钥成功！"));
    }
    EXPECT_EQ(ovsim::FailedKeyAuthentications(usart.device), ovsim::kKeyAuthenticationLimit - 1);
}

TEST_F(UnknownKeysSettled, AfterARefusedOldKeyOverUsart) { RunRows(Setup::OldKeyRefused, Ifaces()[0]); }
TEST_F(UnknownKeysSettled, AfterARefusedOldKeyOverUsbDfu) { RunRows(Setup::OldKeyRefused, Ifaces()[1]); }
TEST_F(UnknownKeysSettled, AfterARefusedOldKeyOverI2c) { RunRows(Setup::OldKeyRefused, Ifaces()[2]); }

}  // namespace
