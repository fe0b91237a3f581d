/*
 * Lets the user lay out up to three USER partitions of the flash for the series held in the shared
 * project settings. OnInitDialog fills each row's key ID choices, picks the partition unit from
 * the series code and disables what the series or a read-only project cannot change, then
 * LoadPartitionSettings shows the stored entries. Each size edit relabels its row with the size in
 * KB as it is typed. OK, or Enter, runs StorePartitionSettings, which checks the combination of
 * rows, each size, the flash total and the key IDs, and writes all three entries to
 * ProjectSettings only once every check has passed.
 */
#include "offline/PartitionCFGLinkDlg.h"

#include <algorithm>
#include <vector>

#include "app/chip/ChipSeries.h"
#include "app/chip/PartitionLayoutRule.h"
#include "core/HexText.h"
#include "core/Translation.h"
#include "framework/Format.h"

const fw::MessageMap<CPartitionCFGLinkDlg> CPartitionCFGLinkDlg::kMessages{
    fw::OnClick(IDC_PART_OK, &CPartitionCFGLinkDlg::OnBnClickedOk),
    fw::OnEditChange(IDC_PART_SIZE1, &CPartitionCFGLinkDlg::OnEnChangeSize1),
    fw::OnEditChange(IDC_PART_SIZE2, &CPartitionCFGLinkDlg::OnEnChangeSize2),
    fw::OnEditChange(IDC_PART_SIZE3, &CPartitionCFGLinkDlg::OnEnChangeSize3),
};

namespace {

// An entry holding kConfigured shows its row ticked on load; OK writes it for ticked rows and
// kNotConfigured for the others.
constexpr uint32_t kConfigured = 0xA5A5A5A5;
constexpr uint32_t kNotConfigured = 0xFFFFFFFF;
// 0xFF is what an erased entry holds and reads as 0; a partition's size stays below it.
constexpr uint32_t kLargestSize = 0xFE;

struct RowIds {
    // Control IDs of one row; kRows index 0 to 2 is USER1 to USER3.
    int enable, size, units, keyId, keyIdLabel, auth, enc;
};
constexpr std::array<RowIds, 3> kRows = {{
    {IDC_PART_ENABLE1, IDC_PART_SIZE1, IDC_PART_UNITS1, IDC_PART_KEYID1, IDC_PART_KEYID_LABEL1, IDC_PART_AUTH1,
     IDC_PART_ENC1},
    {IDC_PART_ENABLE2, IDC_PART_SIZE2, IDC_PART_UNITS2, IDC_PART_KEYID2, IDC_PART_KEYID_LABEL2, IDC_PART_AUTH2,
     IDC_PART_ENC2},
    {IDC_PART_ENABLE3, IDC_PART_SIZE3, IDC_PART_UNITS3, IDC_PART_KEYID3, IDC_PART_KEYID_LABEL3, IDC_PART_AUTH3,
     IDC_PART_ENC3},
}};

// Series 3 and 11 give USER1 one unit more than its size field says.
bool User1HasExtraUnit(uint8_t code) { return code == 3 || code == 11; }

// Hex digits as a number of units; a text of more than eight significant digits is capped rather than wrapped.
uint32_t SizeUnits(fw::TextView text) {
    // Leading zeros do not count, so "0000000001" is one unit; "123456789" has nine significant
    // digits and becomes 0xFFFFFFFF, which the size check later refuses as above 0xFE.
    const std::size_t first = text.find_first_not_of(u'0');
    // An all-zero text finds no other digit and falls through to HexToUInt32.
    if (first != fw::TextView::npos && text.size() - first > 8) return 0xFFFFFFFF;
    return HexToUInt32(text);
}

}  // namespace

bool CPartitionCFGLinkDlg::OnInitDialog() {
    fw::Dialog::OnInitDialog();
    const OfflineProjectSettings& settings = ProjectSettings();
    const uint8_t code = settings.seriesCode;
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        fw::Control combo = GetDlgItem(kRows[i].keyId);
        // The combo for each row is filled before the series check and starts on its first choice.
        for (uint8_t id : PartitionKeyIdChoices(code, static_cast<int>(i)))
            combo.AddString(fw::Format(u"%d", static_cast<int>(id)));
        combo.SetCurSel(0);
    }
    // Codes above 12 are refused: after the message the dialog ends with cancel before any unit
    // size or entry is shown.
    if (code > 12) {
        // Without a series there is no partition unit to lay the flash out in.
        m_msgBox.MessageBox(this, TranslateText(u"该MCU类型不支持配置分区！"), fw::MB_OK);
        EndDialog(fw::IDCANCEL);
        return true;
    }
    // The unit decides the flash total check on OK: a 64KB flash with 4KB units gives 16 units to
    // fill.
    if (code == 5) {
        m_unitKB = 2;
        m_unitHint = TranslateText(u"(最小单位2K)");
    } else if (code == 3 || code == 4 || code == 6 || code == 7 || code == 11 || code == 12) {
        m_unitKB = 4;
        m_unitHint = TranslateText(u"(最小单位4K)");
    } else {
        m_unitKB = 16;
        m_unitHint = TranslateText(u"(最小单位16K)");
    }
    LoadPartitionSettings();
    // A read-only project disables every editable control, but OK still closes the dialog.
    if (settings.partitionsEditable == 0) {
        for (const RowIds& row : kRows) {
            for (int id : {row.enable, row.size, row.keyId, row.auth, row.enc})
                GetDlgItem(id).EnableWindow(false);
        }
    }
    // Series 3 keeps key IDs and the security boxes disabled on every row, even in an editable
    // project.
    if (code == 3) {
        for (const RowIds& row : kRows) {
            for (int id : {row.keyId, row.auth, row.enc})
                GetDlgItem(id).EnableWindow(false);
        }
    } else if (code == 5) {
        // USER2 does not exist on this series; USER1 and USER3 each have their one key ID.
        for (int id : {IDC_PART_KEYID1, IDC_PART_KEYID3, IDC_PART_ENABLE2, IDC_PART_SIZE2, IDC_PART_KEYID2,
                       IDC_PART_AUTH2, IDC_PART_ENC2}) {
            GetDlgItem(id).EnableWindow(false);
        }
        // Both USER2 flags are unticked so that OK stores none for the row that this series lacks.
        CheckDlgButton(IDC_PART_AUTH2, 0);
        CheckDlgButton(IDC_PART_ENC2, 0);
    }
    return true;
}

void CPartitionCFGLinkDlg::LoadPartitionSettings() {
    OfflineProjectSettings& settings = ProjectSettings();
    const bool security = HasPartitionSecurity(settings.seriesCode);
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        const RowIds& row = kRows[i];
        // A row shows ticked only when its entry holds kConfigured; an erased 0xFFFFFFFF or any
        // other value leaves it clear.
        CheckDlgButton(row.enable, settings.partitionConfigured[i] == kConfigured ? 1 : 0);
        if (security) {
            // A new project's erased record holds 0xFF in every field: a flag shows as set only when it is 1 and a
            // key ID only when it exists, else the box would show half ticked and OK would store it as set.
            const uint8_t flags = settings.partitionFlags[i];
            const uint8_t keyId = settings.partitionKeyId[i];
            // The high nibble is authentication and the low nibble encryption: 0x11 ticks both,
            // 0x10 only authentication, and an erased 0xFF neither.
            CheckDlgButton(row.auth, (flags >> 4) == 1 ? 1 : 0);
            CheckDlgButton(row.enc, (flags & 0x0F) == 1 ? 1 : 0);
            const std::vector<uint8_t> ids = PartitionKeyIdChoices(settings.seriesCode, static_cast<int>(i));
            const auto at = std::ranges::find(ids, keyId);
            // A key ID that is not among the series' choices selects the first choice.
            GetDlgItem(row.keyId).SetCurSel(at == ids.end() ? 0 : static_cast<int>(at - ids.begin()));
        } else {
            // Without partition security the row's key ID, its label and both flags are hidden
            // rather than disabled.
            for (int id : {row.auth, row.enc, row.keyId, row.keyIdLabel})
                GetDlgItem(id).ShowWindow(fw::SW_HIDE);
        }
    }
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        // The erased size 0xFF is turned into 0 in the shared settings themselves, not just on
        // screen; sizes show as two hex digits, so 0x1A shows as "1A".
        if (settings.partitionSize[i] == 0xFF) settings.partitionSize[i] = 0;
        SetDlgItemText(kRows[i].size, fw::Format(u"%02X", settings.partitionSize[i]));
    }
}

void CPartitionCFGLinkDlg::OnSizeChange(int row) {
    const int edit = kRows[static_cast<std::size_t>(row)].size;
    fw::Text text = GetDlgItemText(edit);
    // The first character that is not a hex digit, if there is one.
    const auto bad = std::ranges::find_if(text, [](char16_t ch) { return !IsHexText(fw::TextView(&ch, 1)); });
    if (bad != text.end()) {
        const char16_t ch = *bad;
        m_msgBox.MessageBox(this, TranslateText(u"必须输入十六进制数据！"), fw::MB_OK);
        // Every copy of that character is removed; any other bad character is caught when the
        // changed text comes back through here.
        fw::Remove(text, ch);
        SetDlgItemText(edit, text);  // comes back here with the cleaned text
        return;
    }
    const uint8_t code = ProjectSettings().seriesCode;
    const bool extraUnit = row == 0 && User1HasExtraUnit(code);
    // Under these series a zero size still holds units, so it is shown as any other size.
    const bool zeroCounts = extraUnit || (row > 0 && code == 3);
    fw::Text label;
    // "FF" always reads as no partition, and so do "0" and "00" unless zero still counts; under
    // series 3, USER1 "0" shows 1 unit of 4KB.
    if (((text == u"0" || text == u"00") && !zeroCounts) || text == u"FF") {
        label = TranslateText(u"(未分区)");
    } else if (!text.empty()) {
        // Computed in 64 bits, so a capped 0xFFFFFFFF plus the extra unit times 16 cannot wrap.
        const uint64_t units = uint64_t{SizeUnits(text)} + (extraUnit ? 1 : 0);
        label = fw::Format(u"(%lluKB)", static_cast<unsigned long long>(units * m_unitKB)) + m_unitHint;
    }
    // An empty edit leaves the label empty.
    SetDlgItemText(kRows[static_cast<std::size_t>(row)].units, label);
}

// Always false, so a check can end with return Refuse(...).
bool CPartitionCFGLinkDlg::Refuse(const fw::Text& text) {
    m_msgBox.MessageBox(this, text, fw::MB_OK);
    return false;
}

bool CPartitionCFGLinkDlg::StorePartitionSettings() {
    OfflineProjectSettings& settings = ProjectSettings();
    const uint8_t code = settings.seriesCode;
    const bool security = HasPartitionSecurity(code);
    std::array<bool, 3> on{};
    for (std::size_t i = 0; i < 3; ++i)
        on[i] = IsDlgButtonChecked(kRows[i].enable) != 0;
    // PartitionCombinationRefusal decides which sets of ticked rows are allowed; nothing else is
    // checked until it passes.
    if (const std::optional<fw::Text> refusal = PartitionCombinationRefusal(on)) return Refuse(*refusal);

    std::array<uint32_t, 3> size{};
    // Fills size[i], refusing an empty text, a zero when zeroAllowed is false, and anything above
    // 0xFE.
    const auto readSize = [&](std::size_t i, bool zeroAllowed) -> bool {
        const fw::Text text = GetDlgItemText(kRows[i].size);
        const int user = static_cast<int>(i) + 1;
        if (text.empty()) return Refuse(fw::Format(TranslateText(u"USER%d分区大小不能为空！"), user));
        size[i] = SizeUnits(text);
        if (size[i] == 0 && !zeroAllowed) return Refuse(fw::Format(TranslateText(u"USER%d分区大小不能为0！"), user));
        if (size[i] > kLargestSize) return Refuse(fw::Format(TranslateText(u"USER%d分区大小不能大于0xFE！"), user));
        return true;
    };
    // USER3 is read before USER2, and USER1 last; the first refusal stops the store.
    if (on[2] && !readSize(2, false)) return false;
    if (on[1] && !readSize(1, false)) return false;
    // Two sizes of at most 0xFE each, so the sum cannot overflow.
    const uint32_t sum = (on[2] ? size[2] : 0) + (on[1] ? size[1] : 0);
    // Integer division: an 80KB flash with 16KB units gives 5 units; a flash size of 0 gives 0
    // units, and every layout is then refused.
    const uint32_t maxUnits = settings.flashSizeKB / m_unitKB;
    const int flashKB = static_cast<int>(settings.flashSizeKB);
    if (on[0]) {
        if (!readSize(0, true)) return false;
        // With series 3, a 64KB flash is 16 units: USER2 5 and USER3 4 make 9, so USER1 must be 6,
        // as 9 + 6 + 1 = 16.
        const uint32_t total = sum + size[0] + (User1HasExtraUnit(code) ? 1 : 0);
        // A zero USER1 without the extra unit takes whatever is left, so the others only need to
        // leave at least one unit.
        if (size[0] == 0 && !User1HasExtraUnit(code)) {
            if (total >= maxUnits) {
                return Refuse(fw::Format(TranslateText(u"分区1大小为0时，其它分区总大小不能大于或等于Flash大小(%dk)！"),
                                         flashKB));
            }
        } else if (total != maxUnits) {
            return Refuse(fw::Format(TranslateText(u"分区总大小不等于Flash大小(%dk)！"), flashKB));
        }
    } else if (sum >= maxUnits) {
        return Refuse(
            fw::Format(TranslateText(u"没有配分区1时，其它分区总大小不能大于或等于Flash大小(%dk)！"), flashKB));
    }

    ProjectPartitionLayout layout;
    layout.configured = on;
    std::array<uint8_t, 3>& keyId = layout.keyId;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::vector<uint8_t> ids = PartitionKeyIdChoices(code, static_cast<int>(i));
        // No selection (-1) is read as the first choice, and an index past the end as the last; a
        // row with no choices gets 0xFF.
        const auto selected = static_cast<std::size_t>(std::max(0, GetDlgItem(kRows[i].keyId).GetCurSel()));
        keyId[i] = ids.empty() ? 0xFF : ids[std::min(selected, ids.size() - 1)];
    }
    // SharedKeyIdRefusal judges the chosen key IDs across the rows, on unticked rows too, before
    // anything is written.
    if (const std::optional<fw::Text> refusal = SharedKeyIdRefusal(code, layout)) return Refuse(*refusal);

    // Everything accepted: the three entries are written together.
    for (std::size_t i = 0; i < 3; ++i) {
        if (!on[i]) {
            // An unticked row is stored as unconfigured with every other field 0.
            settings.partitionConfigured[i] = kNotConfigured;
            settings.partitionSize[i] = settings.partitionIndex[i] = 0;
            settings.partitionFlags[i] = settings.partitionKeyId[i] = 0;
            continue;
        }
        if (security) {
            // Authentication adds 0x10 and encryption adds 1, the same nibbles
            // LoadPartitionSettings reads back.
            settings.partitionFlags[i] = static_cast<uint8_t>((IsDlgButtonChecked(kRows[i].auth) ? 0x10 : 0) +
                                                              (IsDlgButtonChecked(kRows[i].enc) ? 1 : 0));
            // Without partition security the row keeps its earlier flags and key ID.
            settings.partitionKeyId[i] = static_cast<uint8_t>(keyId[i]);
        }
        settings.partitionSize[i] = static_cast<uint8_t>(size[i]);
        // The index stored is the row's own number, 0 for USER1.
        settings.partitionIndex[i] = static_cast<uint8_t>(i);
        settings.partitionConfigured[i] = kConfigured;
    }
    return true;
}

void CPartitionCFGLinkDlg::OnBnClickedOk() {
    // A read-only project closes with OK without storing anything or showing the confirmation.
    if (ProjectSettings().partitionsEditable != 0) {
        if (!StorePartitionSettings()) return;
        m_msgBox.MessageBox(this, TranslateText(u"分区配置确认OK"), fw::MB_OK);
    }
    EndDialog(fw::IDOK);
}

bool CPartitionCFGLinkDlg::PreTranslateKey(fw::Key key) {
    // Enter confirms from whichever control has the focus; Esc never closes the dialog.
    if (key == fw::Key::Enter) OnBnClickedOk();
    return true;
}
