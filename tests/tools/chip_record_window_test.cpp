// What the program knows of a chip's partitions and keys is one record beside the profile, which the key tool, the
// partition dialog and the download job all write and a new main window over the same profile reads again: a
// download decides from that chip's record, never from the id last configured on this PC or a key table entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "core/HexText.h"
#include "core/StatusText.h"
#include "framework/Files.h"
#include "framework/Profile.h"
#include "resources/ui/set_partition.h"
#include "resources/ui/update_key.h"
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
        for (DownloadItem& item : w.m_items) {
            item.configure = item.keyUpdate = 0;
        }
        DownloadItem& user1 = w.m_items[0];
        user1.configure = 1;
        user1.wantedSize = 0;
        user1.wantedKeyId = keyId;
        user1.wantedAuthentication = 1;
        user1.keyUpdate = newKey.empty() ? 0 : 1;
        user1.oldKeyHex = oldKey;
        user1.newKeyHex = newKey;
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

    static Text FactoryKey(int entry) { return BytesToHex(std::span<const uint8_t>(ovsim::FactoryKey(entry))); }
};

// Test mode: the first project replaces key 5 with one key, the key tool replaces that with another; a project that
// only needs USER1 opened then opens it with the key the tool gave, without a restart.
TEST_F(ChipRecordWindow, AKeyTheKeyToolReplacedOpensThePartitionForTheNextDownload) {
    CQXDownloadToolDlg& w = Connect(0);
    Project(w, 5, FactoryKey(5), kFirstKey);
    ASSERT_TRUE(Download(w, 0x11));

    ChipToolFixture::WithDialog(w, ID_UPDATE_KEY, IDD_UPDATE_KEY, [&](fw::Dialog& d) {
        d.Select(IDC_UPDATE_KEY_ID, 5);
        if (d.IsDlgButtonChecked(IDC_UPDATE_KEY_FIRST) == 1) d.Click(IDC_UPDATE_KEY_FIRST);
        d.EnterText(IDC_UPDATE_KEY_OLD, kFirstKey);
        d.EnterText(IDC_UPDATE_KEY_NEW, kSecondKey);
        host.ExpectBox(u"确认更新密钥?", fw::IDYES);
        host.ExpectBox(u"更新密钥成功！", fw::IDOK);
        d.Click(IDC_UPDATE_KEY_OK);
    });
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
// partition dialog's configuration before anything is sent, with one message that names the file: the chip keeps
// its key and its partitions, and once the record can be written a download finds the chip as it was.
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
             host.ExpectBox(u"确认更新密钥?", fw::IDYES);
             host.ExpectBox(ChipRecordWriteFailure(window->m_chipWork), fw::IDOK);
             d.Click(IDC_UPDATE_KEY_OK);
         }},
        {"the partition dialog", ID_CONFIGURATION_PARTITION, IDD_SET_PARTITION,
         [&](fw::Dialog& d) {
             d.Select(IDC_PARTITION_KEY_ID, 5);
             d.Click(IDC_PARTITION_AUTH);
             d.EnterText(IDC_PARTITION_SIZE, u"0");
             host.ExpectBox(u"确认配置分区?", fw::IDYES);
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

}  // namespace
