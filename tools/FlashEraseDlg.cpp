/*
 * The page erase dialog lists the partitions the chip series has, shows the chosen one's address
 * window and size, and turns the typed hex first page and page count into the address range they
 * cover as they are typed. Each window comes from PageEraseWindowOf over a layout taken afresh
 * from the main window, with this dialog's own USER1 size. On OK the pages are checked against the
 * flash's page count and then against the window, the user is asked, protection is lifted where
 * the chip needs it, and SendErase picks the command by partition.
 */
#include "tools/FlashEraseDlg.h"

#include <algorithm>
#include <cmath>

#include "app/chip/ChipSeries.h"
#include "app/chip/FlashWindow.h"
#include "app/window/ChipCommand.h"
#include "app/window/MainWindow.h"
#include "core/HexText.h"
#include "core/Translation.h"
#include "framework/Format.h"
#include "resources/ui/flash_erase.h"

using fw::Text;

namespace {

// Both edits take at most four hex digits, so neither the first page nor the count can go above
// 0xFFFF.
constexpr int kPageDigits = 4;

struct PartitionName {
    fw::TextView text;
    int partition;
};
// OnCbnSelchangePartition finds the partition by the combo's text, so the strings added in
// OnInitDialog must match these exactly.
constexpr PartitionName kPartitionNames[] = {{u"USER1", kEraseUser1},
                                             {u"USER2", kEraseUser2},
                                             {u"USER3", kEraseUser3},
                                             {u"Data Flash", kEraseDataFlash},
                                             {u"SRAM", kEraseSram}};

// These series, and any chip on SWD, have no partitions read: USER1 is sized from the erasable
// flash instead.
bool ReadsNoPartitions(uint8_t series, InterfaceIndex iface) {
    return series == 4 || series == 6 || series == 10 || series == 12 || IsSwd(iface);
}

// A size as read: 0 and 0xFF both say the partition is not configured.
bool Unpartitioned(uint32_t units) { return units == 0 || units == 0xFF; }

// Drops any fraction of the address before taking 32 bits: 0x1000.5 becomes 0x1000.
uint32_t AddressOf(double address) { return static_cast<uint32_t>(static_cast<uint64_t>(std::trunc(address))); }

// Each end is printed by its low 32 bits, so a 64-bit sum from ShowEraseRange shows as its lower
// half.
Text RangeText(uint64_t first, uint64_t last) {
    return fw::Format(u"0x%08X-0x%08X", static_cast<uint32_t>(first), static_cast<uint32_t>(last));
}

}  // namespace

const fw::MessageMap<CFlashEraseDlg> CFlashEraseDlg::kMessages{
    fw::OnClick(IDC_ERASE_OK, &CFlashEraseDlg::OnBnClickedOk),
    fw::OnSelChange(IDC_ERASE_PARTITION, &CFlashEraseDlg::OnCbnSelchangePartition),
    fw::OnEditChange(IDC_ERASE_FIRST_PAGE, &CFlashEraseDlg::OnEnChangePageRange),
    fw::OnEditChange(IDC_ERASE_PAGE_COUNT, &CFlashEraseDlg::OnEnChangePageRange),
};

CFlashEraseDlg::CFlashEraseDlg(CQXDownloadToolDlg* owner) : fw::Dialog(IDD_FLASH_ERASE, owner), m_owner(owner) {}

void CFlashEraseDlg::DoDataExchange(fw::DataExchange& dx) {
    dx.Control(IDC_ERASE_PARTITION, m_partitionList);
    dx.Control(IDC_ERASE_FIRST_PAGE, m_firstPageEdit);
    dx.Control(IDC_ERASE_PAGE_COUNT, m_pageCountEdit);
    dx.Control(IDC_ERASE_RANGE, m_rangeText);
    dx.Control(IDC_ERASE_WINDOW, m_windowEdit);
    dx.Control(IDC_ERASE_WINDOW_SIZE, m_windowSizeText);
    dx.Control(IDC_ERASE_PAGE_NOTE, m_pageNote);
}

// Rebuilt on each call, so every window follows the main window's current partitions; an
// unconfigured USER3 counts as 0 units.
PageEraseLayout CFlashEraseDlg::Layout() const {
    const CQXDownloadToolDlg& w = *m_owner;
    PageEraseLayout l;
    l.series = w.m_chipSeries;
    l.iface = w.m_interface;
    l.flashKB = w.m_flashSizeKB;
    l.unitKB = w.m_partitionUnitKB;
    l.user1Units = m_user1Units;
    l.user3Units = Unpartitioned(w.m_partitions[2].size) ? 0 : w.m_partitions[2].size;
    return l;
}

// The size is units times the unit: 8 units of 4 KB show 32 and 4.
Text CFlashEraseDlg::SizeText(uint32_t units) const {
    const uint32_t unitKB = m_owner->m_partitionUnitKB;
    return fw::Format(TranslateText(u"(%dKB)(最小单位%dKB)"), static_cast<int>(units * unitKB),
                      static_cast<int>(unitKB));
}

void CFlashEraseDlg::ShowWindowRange(double first, double last, const Text& sizeText) {
    m_windowEdit.SetWindowText(RangeText(AddressOf(first), AddressOf(last)));
    m_windowSizeText.SetWindowText(sizeText);
}

// False only after the failure is logged and the dialog already ended with IDCANCEL. Without
// partitions, USER1 is the erasable bytes in whole units: 30 KB erasable with a 4 KB unit gives 7
// units.
bool CFlashEraseDlg::ReadLayout() {
    CQXDownloadToolDlg& w = *m_owner;
    const uint8_t series = w.m_chipSeries;
    if (ReadsNoPartitions(series, w.m_interface)) {
        if (w.m_flashSizeKB == 0.0 || w.m_partitionUnitKB == 0) {
            w.AppendLog(TranslateText(u"没有读取到FLASH大小！"), kLogRed);
            EndDialog(fw::IDCANCEL);
            return false;
        }
        const FlashWindow flash = ChipFlashWindow(series, w.m_interface, w.m_flashSizeKB);
        const double usableKB = static_cast<double>(flash.ErasableBytes()) / 1024.0;
        m_user1Units = static_cast<uint32_t>(usableKB / w.m_partitionUnitKB);
        // Only series 11 keeps the list, for its Data Flash and SRAM entries.
        if (series != 11) m_partitionList.EnableWindow(false);
        return true;
    }
    // Fills the main window's own partition records, which Layout and SendErase then read.
    if (!w.ReadPartitions(w.m_partitions, nullptr)) {
        w.AppendLog(TranslateText(u"读取分区信息失败！"), kLogRed);
        EndDialog(fw::IDCANCEL);
        return false;
    }
    // The item's byte stops at 255, which reads "not partitioned": a flash of 256 units or more needs the wide count.
    m_user1Units = g_channels[0].user1Units;
    return true;
}

// The entries depend on the series: 5 has no USER2, and 11 adds Data Flash and SRAM. The page
// edits start at page 0 with 0x10 pages.
bool CFlashEraseDlg::OnInitDialog() {
    fw::Dialog::OnInitDialog();
    CQXDownloadToolDlg& w = *m_owner;
    const uint8_t series = w.m_chipSeries;
    m_partitionList.AddString(u"USER1");
    if (series != 5) m_partitionList.AddString(u"USER2");
    m_partitionList.AddString(u"USER3");
    if (series == 11) {
        m_partitionList.AddString(u"Data Flash");
        m_partitionList.AddString(u"SRAM");
    }
    m_partitionList.SetCurSel(0);

    if (series == 7) {
        // No partitions: the whole window is the user's. The size has one label with the boot loader's 3 KB taken
        // off (USART) and one without.
        const PageEraseWindow window = PageEraseWindowOf(Layout(), kEraseUser1);
        m_windowEdit.SetWindowText(RangeText(AddressOf(window.start), AddressOf(window.comparedEnd)));
        m_windowSizeText.SetWindowText(w.m_interface == kIfaceUsart ? TranslateText(u"(26.5KB)(最小单位4KB)")
                                                                    : TranslateText(u"(29.5KB)(最小单位4KB)"));
        m_partitionList.EnableWindow(false);
    } else {
        // EndDialog has already been called; returning true leaves the focus as the framework sets
        // it.
        if (!ReadLayout()) return true;
        // User1End is the first byte after USER1, hence the minus one for the last address shown.
        ShowWindowRange(FlashStart(Layout()), User1End(Layout()) - 1, SizeText(m_user1Units));
    }

    m_windowEdit.EnableWindow(false);
    m_firstPageEdit.SetLimitText(kPageDigits);
    m_pageCountEdit.SetLimitText(kPageDigits);
    m_firstPageEdit.SetWindowText(u"0000");
    m_pageCountEdit.SetWindowText(u"0010");
    if (w.m_pageSize != 0) {
        m_pageNote.SetWindowText(
            fw::Format(TranslateText(u"注：每页为%dByte，页地址编号为擦除的起始页，页数则为擦除的页数"),
                       static_cast<int>(w.m_pageSize)));
    }
    // Shows the range of the default pages before anything is typed.
    ShowEraseRange(m_firstPageEdit.GetWindowText(), m_pageCountEdit.GetWindowText());
    return true;
}

void CFlashEraseDlg::OnCbnSelchangePartition() {
    const int selection = m_partitionList.GetCurSel();
    // A text matching no entry leaves m_partition as it was.
    const Text name = selection >= 0 ? m_partitionList.GetLBText(selection) : Text();
    for (const PartitionName& p : kPartitionNames) {
        if (name == p.text) m_partition = p.partition;
    }
    const CQXDownloadToolDlg& w = *m_owner;
    const PageEraseLayout layout = Layout();
    const auto sizeOf = [&](uint32_t units) {
        return Unpartitioned(units) ? TranslateText(u"(未分区)") : SizeText(units);
    };
    switch (m_partition) {
        case kEraseUser1:
            // USER1 is wide here: 0xFF units is a size, only 0 means nothing is configured.
            ShowWindowRange(FlashStart(layout), User1End(layout) - 1,
                            m_user1Units == 0 ? TranslateText(u"(未分区)") : SizeText(m_user1Units));
            break;
        case kEraseUser2:
        case kEraseUser3: {
            // The partition value doubles as the index of its record in m_partitions.
            const uint8_t units = w.m_partitions[static_cast<size_t>(m_partition)].size;
            const double first = m_partition == kEraseUser2 ? User1End(layout) : User3Start(layout);
            const double end = m_partition == kEraseUser2 ? User3Start(layout) : FlashEnd(layout);
            // An unconfigured partition shows its end as is, not one byte before it.
            ShowWindowRange(first, Unpartitioned(units) ? end : end - 1, sizeOf(units));
            break;
        }
        // Data Flash and SRAM have fixed windows, whatever the layout.
        case kEraseDataFlash:
            m_windowEdit.SetWindowText(u"0x1FFF1000-0x1FFF2FFF");
            m_windowSizeText.SetWindowText(TranslateText(u"(8KB)(最小单位4KB)"));
            break;
        case kEraseSram:
            m_windowEdit.SetWindowText(u"0x20000000-0x20003FFF");
            m_windowSizeText.SetWindowText(TranslateText(u"(16KB)(最小单位4KB)"));
            break;
        default:
            break;
    }
    // The pages start where the chosen partition does: a first page typed for another partition would erase
    // outside this one.
    if (w.m_pageSize != 0) {
        // The page number of the window's start, counted from its pageBase.
        const uint32_t page = FirstPageOf(PageEraseWindowOf(layout, m_partition), w.m_pageSize);
        m_firstPageEdit.SetWindowText(fw::Format(u"%04X", page));
    }
    ShowEraseRange(m_firstPageEdit.GetWindowText(), m_pageCountEdit.GetWindowText());
}

void CFlashEraseDlg::OnEnChangePageRange() {
    ShowEraseRange(m_firstPageEdit.GetWindowText(), m_pageCountEdit.GetWindowText());
}

// Empty or non-hex input clears the range rather than showing a stale one. With pageBase
// 0x08000000, page size 0x200, first page 2 and 0x10 pages: first 0x08000400, last 0x08000400 +
// 0x2000 - 1 = 0x080023FF. A count of 0 shows the first address alone.
void CFlashEraseDlg::ShowEraseRange(const Text& firstPage, const Text& pageCount) {
    if (firstPage.empty() || pageCount.empty() || !IsHexText(firstPage) || !IsHexText(pageCount)) {
        m_rangeText.SetWindowText(u"");
        return;
    }
    const uint64_t pageSize = m_owner->m_pageSize;
    const uint64_t first = PageEraseWindowOf(Layout(), m_partition).pageBase + HexToUInt32(firstPage) * pageSize;
    const uint64_t count = HexToUInt32(pageCount);
    const uint64_t last = count == 0 ? first : first + count * pageSize - 1;
    m_rangeText.SetWindowText(RangeText(first, last));
}

void CFlashEraseDlg::OnBnClickedOk() {
    // The pages are judged before the question, so that a Yes is never followed by a refusal the dialog knew of.
    const Text firstText = m_firstPageEdit.GetWindowText();
    const Text countText = m_pageCountEdit.GetWindowText();
    const auto box = [this](const Text& text) { m_msgBox.MessageBox(this, text, fw::MB_OK); };
    if (firstText.empty()) return box(TranslateText(u"擦除页地址编号不能为空"));
    if (countText.empty()) return box(TranslateText(u"擦除页数不能为空"));
    if (!IsHexText(firstText) || !IsHexText(countText)) {
        return box(TranslateText(u"输入的数据必须为十六进制的数据！"));
    }
    CQXDownloadToolDlg& w = *m_owner;
    // Pages are counted in the chip's page size; without one there is nothing to count in.
    if (w.m_pageSize == 0) return box(TranslateText(u"没有读取到页大小！"));
    const uint64_t pageSize = w.m_pageSize;
    // Whole pages of the whole flash: 64 KB with 512-byte pages gives 128, so the first page may
    // be 0 to 127 and the count 1 to 128. The partition's own bounds are checked after.
    const auto pages = static_cast<int64_t>(w.m_flashSizeKB * 1024.0 / static_cast<double>(pageSize));
    const int64_t page = HexToUInt32(firstText), count = HexToUInt32(countText);
    if (page > pages - 1)
        return box(fw::Format(TranslateText(u"擦除页地址编号范围(0~%d)"), static_cast<int>(pages - 1)));
    if (count < 1 || count > pages)
        return box(fw::Format(TranslateText(u"擦除页数范围(1~%d)"), static_cast<int>(pages)));

    const PageEraseWindow window = PageEraseWindowOf(Layout(), m_partition);
    const uint64_t first = window.pageBase + static_cast<uint64_t>(page) * pageSize;
    const uint64_t last = first + static_cast<uint64_t>(count) * pageSize - 1;
    // A range starting before the window or ending past comparedEnd is refused before anything is
    // sent.
    if (static_cast<double>(first) < window.start || static_cast<double>(last) > window.comparedEnd) {
        return box(TranslateText(u"不能超出可擦除地址范围！"));
    }
    if (m_msgBox.MessageBox(this, TranslateText(u"确认擦除FLASH?"), fw::MB_YESNO | fw::MB_ICONQUESTION) != fw::IDYES) {
        return;
    }
    // A lift that fails ends the click here with no box from this dialog.
    if (PageEraseLiftsProtection(w.m_interface, w.m_chipSeries, m_partition, static_cast<uint32_t>(first)) &&
        !w.LiftProtection(nullptr)) {
        return;
    }
    const Authentication erase = SendErase(static_cast<uint32_t>(first), static_cast<uint32_t>(last));
    // A missing status, or one not settled, means the erase is not known to have been done: the
    // refusal is shown if there is one, else the general failure.
    if (!erase.status || !erase.settled) return box(erase.refusal.value_or(TranslateText(u"FLASH页擦除失败！")));
    if (!ReportStatus(w, *erase.status, TranslateText(u"FLASH页擦除失败！"))) {
        return box(TranslateText(u"FLASH页擦除失败！"));
    }
    w.AppendLog(TranslateText(u"FLASH页擦除成功！"), kLogGreen);
    box(TranslateText(u"FLASH页擦除成功！"));
}

// SRAM sends no command and answers as an OK, settled erase.
Authentication CFlashEraseDlg::SendErase(uint32_t first, uint32_t last) {
    CQXDownloadToolDlg& w = *m_owner;
    if (m_partition == kEraseSram) return {CMD_STATUS_OK, std::nullopt, true};
    if (m_partition == kEraseDataFlash) {
        // The data flash travels in a copy of USER1's records: the window's own stay as they are for the erases
        // and downloads that follow.
        UserPartitionRecord partition = w.m_partitions[0];
        partition.index = static_cast<uint8_t>(m_partition);
        KeyUpdateRecord key = w.m_keyUpdates[0];
        return {OV_CMD_FLASH_ERASE(w.m_hDevice, first, last, &partition, &key), std::nullopt, true};
    }
    const auto r = static_cast<size_t>(m_partition);
    // Unlike the data flash copy, the index is written into the window's own record, and it stays
    // there after the erase.
    w.m_partitions[r].index = static_cast<uint8_t>(m_partition);
    // Only a partition that authenticates gets a key; a record past the key-id list asks for id
    // 0xFF.
    const std::optional<uint8_t> keyId = w.AuthenticatingKeyId(m_partition);
    Text keyText;
    if (keyId) {
        // No key goes that the program does not know the chip holds: a pending one is settled first.
        OpeningKey key = w.SettledKeyOfId(r < w.m_partitionKeyIds.size() ? w.m_partitionKeyIds[r] : 0xFF);
        if (key.refusal) return {std::nullopt, std::move(key.refusal), false};
        keyText = std::move(key.key);
        // The key goes into the window's key record for this partition, which the erase command
        // reads below.
        HexToBytes(keyText, w.m_keyUpdates[r].key, sizeof w.m_keyUpdates[r].key);
    }
    return SendAuthenticated(
        w.m_chipWork, ChipRecordNameOf(g_channels[0]), keyId, {},
        [&] { return OV_CMD_FLASH_ERASE(w.m_hDevice, first, last, &w.m_partitions[r], &w.m_keyUpdates[r]); },
        KeepRefusedKey(keyId, keyText));
}
