/*
 * Shows the window's last-read record for each USER partition, checks a typed size once typing
 * pauses, and on OK configures the chosen partition. After configuring it reads the partitions
 * back and compares them with what was sent. For the series that KeyedSeries names, the chip's
 * record in m_chipWork learns of the configuration before the command and of the answer after it.
 * m_showing marks text the code writes into the size edit so that it does not start the typing
 * timer.
 */
#include "tools/SetParttionDlg.h"

#include <algorithm>

#include "app/chip/ChipSeries.h"
#include "app/chip/PartitionLayout.h"
#include "app/chip/PartitionReadBack.h"
#include "app/chip/PartitionSizeFit.h"
#include "app/window/ChipCommand.h"
#include "app/window/MainWindow.h"
#include "app/window/MainWindowState.h"
#include "core/HexText.h"
#include "core/Translation.h"
#include "framework/Format.h"
#include "resources/ui/set_partition.h"

using fw::Text;

namespace {

// One timer id; each edit restarts the 200 ms wait.
constexpr uintptr_t kSizeTimer = 1;
constexpr unsigned kTypingPauseMs = 200;
// Under series 11, a record whose key-id byte holds this value shows its unpartitioned size as
// already partitioned and locks the size edit.
constexpr uint8_t kSeries11Partitioned = 0xAA;

// Both 0 and 0xFF count as unpartitioned.
bool NotPartitioned(uint8_t size) { return size == 0 || size == 0xFF; }
// A size read as 0xFF says "not partitioned": it takes no units.
int UnitsOf(uint8_t size) { return size == 0xFF ? 0 : size; }

// Series whose partitions carry a key id and the two enables the user chooses.
bool KeyedSeries(uint8_t series) {
    // Other series send 0 for the key id and for both enables.
    return series == 0 || series == 1 || series == 2 || series == 5 || series == 8 || series == 9;
}

}  // namespace

const fw::MessageMap<CSetParttionDlg> CSetParttionDlg::kMessages{
    fw::OnClick(IDC_PARTITION_OK, &CSetParttionDlg::OnBnClickedOk),
    fw::OnEditChange(IDC_PARTITION_SIZE, &CSetParttionDlg::OnEnChangeSize),
    fw::OnSelChange(IDC_PARTITION_COMBO, &CSetParttionDlg::OnCbnSelchangePartition),
    fw::OnTimer(&CSetParttionDlg::OnTimer),
};

CSetParttionDlg::CSetParttionDlg(CQXDownloadToolDlg* window)
    : fw::Dialog(IDD_SET_PARTITION, window), m_window(window) {}

void CSetParttionDlg::DoDataExchange(fw::DataExchange& dx) {
    dx.Control(IDC_PARTITION_COMBO, m_partitionCombo);
    dx.Control(IDC_PARTITION_SIZE, m_sizeEdit);
    dx.Control(IDC_PARTITION_SIZE_INFO, m_sizeInfo);
    dx.Control(IDC_PARTITION_AUTH, m_authCheck);
    dx.Control(IDC_PARTITION_ENCRYPT, m_encryptCheck);
    dx.Control(IDC_PARTITION_KEY_ID, m_keyIdCombo);
}

bool CSetParttionDlg::OnInitDialog() {
    fw::Dialog::OnInitDialog();
    m_partitionCombo.AddString(u"USER1");
    // Series 5 has no USER2 entry, so combo indexes do not match partition numbers;
    // SelectedPartition maps by name instead.
    if (m_window->m_chipSeries != 5) m_partitionCombo.AddString(u"USER2");
    m_partitionCombo.AddString(u"USER3");
    m_partitionCombo.SetCurSel(0);
    FillKeyIds(0);
    // Sizes are one byte, so at most two hex digits.
    m_sizeEdit.SetLimitText(2);
    RefreshPartition(0);
    return true;
}

// Maps by the entry's text: USER2 is 1, USER3 is 2, and USER1 or no selection is 0.
int CSetParttionDlg::SelectedPartition() const {
    const int sel = m_partitionCombo.GetCurSel();
    const Text name = sel < 0 ? Text() : m_partitionCombo.GetLBText(sel);
    if (name == u"USER2") return 1;
    if (name == u"USER3") return 2;
    return 0;
}

void CSetParttionDlg::FillKeyIds(int partition) {
    m_keyIdCombo.ResetContent();
    // m_keyIds holds the ids in combo order, so SelectedKeyId can map a selection back to an id.
    m_keyIds = PartitionKeyIdChoices(m_window->m_chipSeries, partition);
    for (uint8_t id : m_keyIds)
        m_keyIdCombo.AddString(fw::Format(u"%d", static_cast<int>(id)));
    m_keyIdCombo.SetCurSel(0);
}

bool CSetParttionDlg::ShortensUser1() const { return CountsUser1Short(m_window->m_chipSeries); }

void CSetParttionDlg::OnCbnSelchangePartition() { RefreshPartition(SelectedPartition()); }

void CSetParttionDlg::RefreshPartition(int partition) {
    // Out-of-range numbers leave the controls as they are.
    if (partition < 0 || partition > 2) return;
    const uint8_t series = m_window->m_chipSeries;
    const UserPartitionRecord& r = m_window->m_partitions[partition];
    const double flashKB = m_window->m_flashSizeKB;
    const int unitKB = static_cast<int>(m_window->m_partitionUnitKB);
    // Units that USER2 and USER3 take; a size of 0xFF counts as none.
    const int others = UnitsOf(m_window->m_partitions[1].size) + UnitsOf(m_window->m_partitions[2].size);
    const bool partitionedMark = series == 11 && r.keyId == kSeries11Partitioned;

    // Keeps OnEnChangeSize from starting the timer for the text written below.
    m_showing = true;
    m_sizeEdit.SetWindowText(u"");
    m_sizeInfo.SetWindowText(u"");
    if (!NotPartitioned(r.size)) {
        if (ShortensUser1() && partition == 0) {
            // What USER2 and USER3 leave, one unit short as these series count USER1; never below nothing.
            const double units = unitKB > 0 ? flashKB / unitKB : 0.0;
            // With 512 KB of flash and 8 KB units there are 64 units; USER2 at 0x10 and USER3 at
            // 0x08 leave 64 - 24 - 1 = 39, shown as 27. The KB figure, 512 - 192 = 320, is not
            // reduced by that unit.
            const int shown = std::max(0, static_cast<int>(units) - others - 1);
            const int kb = std::max(0, static_cast<int>(flashKB - static_cast<double>(others) * unitKB));
            m_sizeEdit.SetWindowText(fw::Format(u"%02X", shown));
            m_sizeInfo.SetWindowText(fw::Format(TranslateText(u"(%dKB)(最小单位%dKB)"), kb, unitKB));
        } else {
            m_sizeEdit.SetWindowText(fw::Format(u"%02X", static_cast<int>(r.size)));
            // A size of 0x10 with 8 KB units shows 10 and 128KB.
            m_sizeInfo.SetWindowText(fw::Format(TranslateText(u"(%dKB)(最小单位%dKB)"), r.size * unitKB, unitKB));
        }
        // Once partitioned, only USER1 can be resized, and not under the series 11 mark.
        m_sizeEdit.EnableWindow(!partitionedMark && partition == 0);
    } else {
        m_sizeInfo.SetWindowText(partitionedMark ? TranslateText(u"(已分区)") : TranslateText(u"(未分区)"));
        // The raw 00 or FF is shown, and it stays editable unless the series 11 mark is set.
        m_sizeEdit.EnableWindow(!partitionedMark);
        m_sizeEdit.SetWindowText(fw::Format(u"%02X", static_cast<int>(r.size)));
    }
    m_showing = false;

    // Series that count USER1 short set no key id or enables: the key-id combo loses its selection
    // and all three controls are disabled.
    if (ShortensUser1()) {
        m_keyIdCombo.SetCurSel(-1);
        m_keyIdCombo.EnableWindow(false);
        m_authCheck.EnableWindow(false);
        m_encryptCheck.EnableWindow(false);
        return;
    }
    // The list is refilled only when this partition's choices differ from the ones shown.
    if (PartitionKeyIdChoices(series, partition) != m_keyIds) FillKeyIds(partition);
    const int configured = static_cast<int>(m_keyIds.size());  // "已配置ID" follows the ids
    // Key id 0 adds the trailing configured entry once and selects it, disabled, so the id cannot
    // be changed. 0xFF removes that entry and enables the list. Any other id leaves the list as it
    // is.
    if (r.keyId == 0) {
        if (m_keyIdCombo.GetCount() == configured) m_keyIdCombo.AddString(TranslateText(u"已配置ID"));
        m_keyIdCombo.SetCurSel(configured);
        m_keyIdCombo.EnableWindow(false);
    } else if (r.keyId == 0xFF) {
        if (m_keyIdCombo.GetCount() > configured) m_keyIdCombo.DeleteString(configured);
        m_keyIdCombo.SetCurSel(0);
        m_keyIdCombo.EnableWindow(true);
    }
    // High nibble 1 means auth and low nibble 1 encrypt, as ConfigurePartition packs them; an
    // enable already set shows ticked and cannot be unticked.
    const bool auth = (r.flags >> 4) == 1, encrypt = (r.flags & 0x0F) == 1;
    m_authCheck.SetCheck(auth ? 1 : 0);
    m_authCheck.EnableWindow(!auth);
    m_encryptCheck.SetCheck(encrypt ? 1 : 0);
    m_encryptCheck.EnableWindow(!encrypt);
}

void CSetParttionDlg::OnEnChangeSize() {
    if (m_showing) return;
    // Checked once the typing pauses, as every keystroke would otherwise open a box.
    KillTimer(kSizeTimer);
    SetTimer(kSizeTimer, kTypingPauseMs);
}

void CSetParttionDlg::OnTimer(uintptr_t id) {
    if (id != kSizeTimer) return;
    // Killed before the check, so it fires once per pause.
    KillTimer(kSizeTimer);
    CheckTypedSize();
}

// Non-hex characters are removed with a box, and the cleaned text is written back under m_showing
// so that it does not restart the timer.
void CSetParttionDlg::CheckTypedSize() {
    Text text = m_sizeEdit.GetWindowText();
    Text digits;
    std::copy_if(text.begin(), text.end(), std::back_inserter(digits),
                 [](char16_t c) { return IsHexText(fw::TextView(&c, 1)); });
    if (digits != text) {
        m_msgBox.MessageBox(this, TranslateText(u"必须输入十六进制数据！"), fw::MB_OK);
        m_showing = true;
        m_sizeEdit.SetWindowText(digits);
        m_showing = false;
        text = digits;
    }
    // 0, 00 and FF show as unpartitioned, with no KB figure.
    if (text == u"0" || text == u"00" || text == u"FF") {
        m_sizeInfo.SetWindowText(TranslateText(u"(未分区)"));
        return;
    }
    if (text.empty()) {
        m_sizeInfo.SetWindowText(u"");
        return;
    }
    const int unitKB = static_cast<int>(m_window->m_partitionUnitKB);
    // When USER1 counts short, one unit is added back for display: 0x27 with 8 KB units shows
    // 320KB.
    const int units = static_cast<int>(HexToUInt32(text)) + (ShortensUser1() && SelectedPartition() == 0 ? 1 : 0);
    m_sizeInfo.SetWindowText(fw::Format(u"(%dKB)", units * unitKB) +
                             fw::Format(TranslateText(u"(最小单位%dKB)"), unitKB));
}

void CSetParttionDlg::OnBnClickedOk() {
    const int partition = SelectedPartition();
    // What the dialog can judge is judged before the question: a Yes is never followed by a refusal it knew of.
    if (const std::optional<Text> refusal = InputRefusal(partition)) {
        m_msgBox.MessageBox(this, *refusal, fw::MB_OK);
        return;
    }
    // The chip's record is checked only when it will be written, that is, when RecordedKeyId gives
    // an id.
    if (RecordedKeyId(partition, SelectedKeyId())) {
        if (const std::optional<Text> refusal =
                RecordRefusalBeforeQuestion(m_window->m_chipWork, g_channels[0].ucidNow)) {
            m_msgBox.MessageBox(this, *refusal, fw::MB_OK);
            return;
        }
    }
    if (m_msgBox.MessageBox(this, TranslateText(u"确认配置分区?"), fw::MB_YESNO | fw::MB_ICONQUESTION) != fw::IDYES) {
        return;
    }
    const auto p = static_cast<size_t>(partition);
    // Captured before configuring, because the read-back below replaces the window's records.
    const bool hadKeyId = m_window->m_partitions[p].keyId != 0xFF;
    UserPartitionRecord sent{};
    // ConfigurePartition repeats the input checks and shows its own box whenever it returns 0.
    if (!ConfigurePartition(partition, sent)) return;
    // A failed read-back returns without a box from this dialog.
    if (!m_window->ReadPartitions(m_window->m_partitions, nullptr)) return;
    // Refreshed before the comparison, so the controls show what the chip now holds.
    RefreshPartition(partition);
    if (const std::optional<Text> mismatch = ReadBackMismatch(partition, sent, hadKeyId)) {
        m_msgBox.MessageBox(this, *mismatch, fw::MB_OK);
        return;
    }
    m_msgBox.MessageBox(this, TranslateText(u"配置分区成功，复位后生效！"), fw::MB_OK);
}

std::optional<Text> CSetParttionDlg::ReadBackMismatch(int partition, const UserPartitionRecord& sent,
                                                      bool hadKeyId) const {
    // Judged as the download job judges its own configuration: the window's read has placed USER1, its units
    // kept whole beside the record's byte.
    const UserPartitionRecord& read = m_window->m_partitions[static_cast<size_t>(partition)];
    const uint32_t unitKB = m_window->m_partitionUnitKB;
    // A unit of 0 gives 0 flash units rather than dividing by zero.
    const uint32_t flashUnits = unitKB == 0 ? 0 : static_cast<uint32_t>(m_window->m_flashSizeKB / unitKB);
    const uint32_t left = User1LeftUnits(flashUnits, m_window->m_partitions[1].size, m_window->m_partitions[2].size);
    // USER1's units come from channel 0's user1Units, placed by the window's read; the other
    // partitions use the record's size byte. Any id other than 0xFF counts as present.
    const PartitionAnswer answer{partition == 0 ? g_channels[0].user1Units : read.size, read.flags, read.keyId != 0xFF};
    const uint32_t expected = UnitsOfConfiguration(m_window->m_chipSeries, partition, sent.size, left);
    // An id is expected when the partition had one before or one was sent.
    return ConfigurationMismatch(expected, sent, hadKeyId || sent.keyId != 0xFF, answer);
}

uint8_t CSetParttionDlg::SelectedKeyId() const {
    const int sel = m_keyIdCombo.GetCurSel();
    // No selection, or the trailing configured entry whose index lies past m_keyIds, gives 0xFF:
    // no id chosen.
    return sel < 0 || sel >= static_cast<int>(m_keyIds.size()) ? 0xFF : m_keyIds[static_cast<size_t>(sel)];
}

// Nullopt for series outside KeyedSeries. A chosen id is returned as it is. With none chosen, the
// result is the id the chip's record has settled for this partition, or nullopt when the record
// has none. A value means the record is updated around the command.
std::optional<uint8_t> CSetParttionDlg::RecordedKeyId(int partition, uint8_t keyId) const {
    if (!KeyedSeries(m_window->m_chipSeries)) return std::nullopt;
    if (keyId != 0xFF) return keyId;
    const std::optional<ChipWork> known = m_window->m_chipWork.Find(ChipRecordNameOf(g_channels[0]));
    const std::optional<PartitionSetting> held = known ? known->Settled(partition) : std::nullopt;
    return held ? std::optional<uint8_t>(held->keyId) : std::nullopt;
}

std::optional<Text> CSetParttionDlg::InputRefusal(int partition) const {
    const uint8_t series = m_window->m_chipSeries;
    const Text text = m_sizeEdit.GetWindowText();
    if (text.empty()) return TranslateText(u"分区大小不能为空！");
    // Length and hex are checked before parsing, so the cast below sees at most 0xFF.
    if (text.size() > 2) return TranslateText(u"输入的数据长度必须为1个字节！");
    if (!IsHexText(text)) return TranslateText(u"输入的数据必须为十六进制的数据！");
    const auto size = static_cast<uint8_t>(HexToUInt32(text));
    // Zero is refused except for USER1, and for USER2 under series 11; the remaining limits come
    // from PartitionSizeRefusal with the current USER2 and USER3 sizes.
    if (size == 0 && partition != 0 && !(partition == 1 && series == 11)) return TranslateText(u"分区大小不能为0！");
    const PartitionSizeRoom room{series, m_window->m_flashSizeKB, m_window->m_partitionUnitKB,
                                 m_window->m_partitions[1].size, m_window->m_partitions[2].size};
    return PartitionSizeRefusal(room, partition, size);
}

// For callers that do not need the record that was sent.
int CSetParttionDlg::ConfigurePartition(int partition) {
    UserPartitionRecord sent{};
    return ConfigurePartition(partition, sent);
}

// Returns 1 after a successful command and record update, and 0 after showing a box for any
// refusal or failure.
int CSetParttionDlg::ConfigurePartition(int partition, UserPartitionRecord& sent) {
    const uint8_t series = m_window->m_chipSeries;
    if (const std::optional<Text> refusal = InputRefusal(partition)) {
        m_msgBox.MessageBox(this, *refusal, fw::MB_OK);
        return 0;
    }
    const auto size = static_cast<uint8_t>(HexToUInt32(m_sizeEdit.GetWindowText()));

    uint8_t keyId = 0, auth = 0, encrypt = 0;
    if (KeyedSeries(series)) {
        keyId = SelectedKeyId();
        auth = m_authCheck.GetCheck() == 1 ? 1 : 0;
        encrypt = m_encryptCheck.GetCheck() == 1 ? 1 : 0;
    }

    // Flags pack auth into the high nibble and encrypt into the low one, so both ticked gives
    // 0x11.
    UserPartitionRecord record{1, static_cast<uint8_t>(partition), size, keyId,
                               static_cast<uint8_t>(auth << 4 | encrypt)};
    // The chip's record learns the configuration before it goes, as the download job's does: an answer that never
    // comes leaves it unknown until the chip's partitions are read again. Without an id given here, the id the
    // partition keeps is the one the record knows; the record has nothing to add where it knows none.
    const fw::Text ucid = ChipRecordNameOf(g_channels[0]);
    const std::optional<uint8_t> idAfter = RecordedKeyId(partition, keyId);
    const bool recorded = idAfter.has_value();
    // A refusal to record stops before anything is sent.
    if (recorded) {
        const PartitionSetting setting{size, *idAfter, record.flags};
        if (const std::optional<Text> refusal = RecordBeforeCommand(
                m_window->m_chipWork, ucid, [&](ChipWork& chip) { chip.PartitionSent(partition, setting); })) {
            m_msgBox.MessageBox(this, *refusal, fw::MB_OK);
            return 0;
        }
    }
    // Filled only after every refusal has passed, just before the command goes.
    sent = record;
    if (!ReportStatus(*m_window, OV_CMD_USERX_OP(m_window->m_hDevice, &record))) {
        m_msgBox.MessageBox(this, TranslateText(u"配置分区失败！"), fw::MB_OK);
        return 0;
    }
    // A failed command has already returned above, leaving the record as sent but unanswered.
    if (recorded &&
        !m_window->m_chipWork.Update(ucid, [&](ChipWork& chip) { chip.PartitionAnswered(partition, true); })) {
        m_msgBox.MessageBox(this, ChipRecordAnswerNotKept(m_window->m_chipWork), fw::MB_OK);
        return 0;
    }
    // Only a chosen id is remembered; 0xFF leaves what the window remembers unchanged.
    if (KeyedSeries(series) && keyId != 0xFF) m_window->RememberPartitionKeyId(partition, keyId);
    return 1;
}
