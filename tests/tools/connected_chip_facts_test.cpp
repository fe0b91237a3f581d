// What the window knows of the connected chip's partitions is the chip's, not the download choice's: whatever choice
// the window takes after the partitions were read and a key replaced, the partition download dialog shows the
// partitions as the chip answered and the erase dialog opens them with the key the chip now holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "core/HexText.h"
#include "devicelib/sim/PageErase.h"
#include "framework/Files.h"
#include "framework/Format.h"
#include "framework/Profile.h"
#include "resources/ui/flash_erase.h"
#include "resources/ui/partition_download.h"
#include "tests/tools/ChipToolFixture.h"

namespace {

using fw::Text;

const Text kNewKey = u"00112233445566778899AABBCCDDEEFF";

enum class Chosen { Bin, PartitionProject, Hex };

// A whole new choice of each kind, built from nothing the window's choice held before.
DownloadChoice NewChoice(Chosen chosen) {
    DownloadChoice c;
    ResetDownloadItems(c.items);
    SetSegment(c.items[0], 0, std::vector<uint8_t>(0x100, 0x5A), 0x100);
    c.items[0].path = u"/work/app.file";
    c.items[0].addressText[0] = u"08000000";
    switch (chosen) {
        case Chosen::Bin:
            c.fileExt = u"bin";
            break;
        case Chosen::PartitionProject:
            c.fileExt = u"dlpf";
            c.items[2].configure = 1;
            c.items[2].wantedSize = 4;
            c.items[2].wantedKeyId = 2;
            c.items[2].wantedAuthentication = 1;
            break;
        case Chosen::Hex:
            c.fileExt = u"hex";
            c.items[0].address[0] = 0x08000000;
            break;
    }
    return c;
}

class ConnectedChipFacts : public ChipToolFixture {
protected:
    // Series 8, 512 KB: USER3 holds the top 4 units under key id 2 (the program's entry 30) with authentication.
    CQXDownloadToolDlg& ConnectWithUser3() {
        CQXDownloadToolDlg& w = Connect(8);
        UserPartitionRecord user3{1, 2, 4, 2, 0x10};
        EXPECT_EQ(OV_CMD_USERX_OP(w.m_hDevice, &user3), CMD_STATUS_OK);
        RecordConfigured(w, g_channels[0].ucidNow, 2, {4, 2, 0x10});
        w.Click(IDC_BTN_CONNECT);
        w.Click(IDC_BTN_CONNECT);
        EXPECT_EQ(w.m_connected, 1);
        return w;
    }
    void ReplaceUser3Key(CQXDownloadToolDlg& w) {
        WithDialog(w, ID_UPDATE_KEY, IDD_UPDATE_KEY, [&](fw::Dialog& d) { ReplaceFactoryKey(d, 2, kNewKey); });
    }
    // The first page of USER3 erased through the erase dialog; answers the request the chip was sent.
    std::optional<ovsim::EraseRequest> EraseFirstPageOfUser3(CQXDownloadToolDlg& w) {
        const uint32_t user3Start = kBase + (512 - 64) * 1024;
        ovsim::ClearEraseRequests();
        WithDialog(w, ID_ERASE_SECTORS, IDD_FLASH_ERASE, [&](fw::Dialog& d) {
            d.Select(IDC_ERASE_PARTITION, 2);
            d.EnterText(IDC_ERASE_FIRST_PAGE, fw::Format(u"%04X", (user3Start - kBase) / w.m_pageSize));
            d.EnterText(IDC_ERASE_PAGE_COUNT, u"0001");
            host.ExpectBox(u"确认擦除FLASH?", fw::IDYES);
            host.ExpectBox(u"FLASH页擦除成功！", fw::IDOK);
            d.Click(IDC_ERASE_OK);
        });
        const auto requests = ovsim::EraseRequests();
        if (requests.size() != 1) return std::nullopt;
        return requests[0];
    }
};

TEST_F(ConnectedChipFacts, AnyChoiceTakenLeavesThePartitionsAsTheChipAnswered) {
    for (const Chosen chosen : {Chosen::Bin, Chosen::PartitionProject, Chosen::Hex}) {
        SCOPED_TRACE(static_cast<int>(chosen));
        CQXDownloadToolDlg& w = ConnectWithUser3();
        ReplaceUser3Key(w);

        w.TakeDownloadChoice(NewChoice(chosen));

        WithDialog(w, ID_PARTITION_DOWNLOAD_CONFIGURATION, IDD_PARTITION_DOWNLOAD, [&](fw::Dialog& d) {
            EXPECT_FALSE(d.GetDlgItem(IDC_PDL_ENABLE2).IsWindowEnabled()) << "USER2 is not configured";
            EXPECT_TRUE(d.GetDlgItem(IDC_PDL_ENABLE3).IsWindowEnabled());
            EXPECT_EQ(d.IsDlgButtonChecked(IDC_PDL_AUTH3), 1);
            EXPECT_EQ(d.IsDlgButtonChecked(IDC_PDL_ENCRYPT3), 0);
        });
        const std::optional<ovsim::EraseRequest> erase = EraseFirstPageOfUser3(w);
        ASSERT_TRUE(erase.has_value());
        ASSERT_TRUE(erase->partition && erase->key);
        EXPECT_EQ(erase->partition->index, 2);
        std::array<uint8_t, 16> newKey{};
        HexToBytes(kNewKey, newKey.data(), newKey.size());
        EXPECT_TRUE(std::equal(newKey.begin(), newKey.end(), erase->key->key)) << "the key the tool gave the chip";
        EXPECT_EQ(erase->status, CMD_STATUS_OK);
        // The next row's chip is a new one: no record of this one's partitions and key.
        window.reset();
        ovsim::Reset();
        fw::DeleteFile(fw::JoinPath(fw::GetProfileFolder(), kChipRecordFileName));
        host.ClearRecords();
    }
}

}  // namespace
