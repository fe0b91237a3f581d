/*
 * Runs one option-byte dialog in two modes: with an owner window it reads the chip's 64-byte
 * option image and writes it back, and without one it edits a project's hex text. OnInitDialog
 * limits and fills the controls, applies the series row's shown, disabled and caption lists, loads
 * m_fields, and only then lets ShowFields copy those texts into edits, boxes and lists. Boxes,
 * lists and number edits change bits of a field through WriteField, which keeps m_fields and that
 * field's edit in step. A confirm refreshes the stored RDP code, checks the row's fields, lays the
 * visible edits over a copy of m_fields, and turns that copy into the chip image or the project
 * text.
 */
#include "optionbytes/OptionByteEditor.h"

#include <algorithm>
#include <array>

#include "app/window/MainWindow.h"
#include "core/HexText.h"
#include "core/Translation.h"
#include "framework/Format.h"
#include "optionbytes/FieldMessages.h"
#include "resources/ui/option_bytes.h"

using fw::Text;

namespace {

// Yes/No with a question icon, used by Ask.
constexpr uint32_t kQuestion = fw::MB_YESNO | fw::MB_ICONQUESTION;
// The entry's index is the NRST_SEL code: ShowFields selects by the two low bits of User3, and a
// pick writes its index back there.
const char16_t* const kNrstSelEntries[] = {u"NRST_IN_OUT", u"NRST_IN", u"GPIO"};
// The entry's index is the BOR_LVL code held in the three bits of User2 from bit 5; codes 5 to 7
// have no entry here.
const char16_t* const kBorLvlEntries[] = {u"1.6V", u"2.0V", u"2.2V", u"2.5V", u"2.8V"};

bool Contains(const std::vector<int>& ids, int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// CCMSRAM_RST is off only at 0xAB with its complement; an erased pair (FF FF) counts as on, any other broken pair
// as off.
bool CcmsramOn(const Text& value, const Text& complement) {
    if (value == u"AB") return false;
    if (value == u"FF" && complement == u"FF") return true;
    return complement == ComplementHexBytes(value);
}

}  // namespace

// Every command id from 1000 to 1999 is routed to OnBoxClicked, which acts only on ids named by
// the row's bit boxes, word boxes, DBANK box or CCMSRAM box.
const fw::MessageMap<COptionByteEditor> COptionByteEditor::kMessages{
    fw::OnClick(IDC_OB_CONFIRM, &COptionByteEditor::OnBnClickedOk),
    fw::OnClick(IDC_OB_L1, &COptionByteEditor::OnLevel1Clicked),
    fw::OnClick(IDC_OB_L2, &COptionByteEditor::OnLevel2Clicked),
    fw::OnCommandRange(1000, 1999, &COptionByteEditor::OnBoxClicked),
    fw::OnEditChange(IDC_OB_BOR_LEV, &COptionByteEditor::OnSpecialEditChange),
    fw::OnEditChange(IDC_OB2_LVR_POWER, &COptionByteEditor::OnSpecialEditChange),
    fw::OnSelChange(IDC_OB_NRST_SEL, &COptionByteEditor::OnCbnSelchangeNrstSel),
    fw::OnSelChange(IDC_OB_BOR_LVL, &COptionByteEditor::OnCbnSelchangeBorLvl),
};

// The owner must not be null: it is dereferenced here, and a non-null m_owner is what makes
// ProjectMode false.
COptionByteEditor::COptionByteEditor(int templateId, EditorKind kind, CQXDownloadToolDlg* owner)
    : fw::Dialog(templateId), m_kind(kind), m_owner(owner), m_series(owner->m_chipSeries) {
    m_row = &DeviceEditorRow(m_series);
    m_layout = &DeviceLayoutOf(m_series);
}

// m_owner stays null, so every ProjectMode check takes the project path; text may be null, which
// loads as empty text and is never written.
COptionByteEditor::COptionByteEditor(int templateId, EditorKind kind, Text* text, uint8_t family, bool editable)
    : fw::Dialog(templateId), m_kind(kind), m_projectText(text), m_series(family), m_editable(editable) {
    m_row = &ProjectEditorRow(family, kind);
    m_layout = &ProjectLayoutOf(family);
}

// The second argument is ignored.
CWriteByteDlg::CWriteByteDlg(CQXDownloadToolDlg* owner, void*)
    : COptionByteEditor(IDD_WRITE_BYTE, EditorKind::First, owner) {}

CWriteByteDlg2::CWriteByteDlg2(CQXDownloadToolDlg* owner, void*)
    : COptionByteEditor(IDD_WRITE_BYTE2, EditorKind::Second, owner) {}

CWriteByteLinkDlg::CWriteByteLinkDlg(Text* optionText, uint8_t family, bool editable)
    : COptionByteEditor(IDD_WRITE_BYTE_LINK, EditorKind::First, optionText, family, editable) {}

CWriteByteLinkDlg2::CWriteByteLinkDlg2(Text* optionText, uint8_t family, bool editable)
    : COptionByteEditor(IDD_WRITE_BYTE_LINK2, EditorKind::Second, optionText, family, editable) {}

// Order matters: controls are limited, listed and hidden before loading, and ShowFields runs only
// after m_fields is loaded, because it reads every control's value from there.
bool COptionByteEditor::OnInitDialog() {
    fw::Dialog::OnInitDialog();
    const bool first = m_kind == EditorKind::First;
    // These edits each hold one byte, so two hex digits at most.
    std::vector<int> limited = {IDC_OB_DATA0, IDC_OB_DATA1, IDC_OB_WRP0, IDC_OB_WRP1, IDC_OB_WRP2, IDC_OB_WRP3};
    // Data2 and Data3 are one byte each like the others: a longer number would lose its high digits.
    if (first && !ProjectMode()) limited.insert(limited.end(), {IDC_OB_BOR_LEV, IDC_OB_DATA2, IDC_OB_DATA3});
    if (!first)
        limited.insert(limited.end(),
                       {IDC_OB2_USER2, IDC_OB2_USER3, IDC_OB2_USER4, IDC_OB2_USER5, IDC_OB2_USER6, IDC_OB2_LVR_POWER});
    for (int id : limited)
        GetDlgItem(id).SetLimitText(2);
    if (first) {
        for (const char16_t* entry : kNrstSelEntries)
            GetDlgItem(IDC_OB_NRST_SEL).AddString(entry);
        for (const char16_t* entry : kBorLvlEntries)
            GetDlgItem(IDC_OB_BOR_LVL).AddString(entry);
    }
    // In project mode the interface is taken as USART, so m_owner is never touched.
    const InterfaceIndex iface = ProjectMode() ? kIfaceUsart : InterfaceIndex{m_owner->m_interface};
    // The reset-after-write box is not offered in project mode or over the J-Link and CMSIS-DAP
    // probes.
    if (ProjectMode() || iface == kIfaceSwdJlink || iface == kIfaceSwdCmsisDap) {
        GetDlgItem(IDC_OB_RESET).ShowWindow(fw::SW_HIDE);
    }
    HideAndDisableForSeries();
    if (ProjectMode()) {
        LoadProjectOptionBytes();
    } else if (!LoadOptionBytes()) {
        m_owner->AppendLog(TranslateText(u"读取选项字节失败！"), kLogRed);
        EndDialog(fw::IDCANCEL);
        return false;
    }
    ShowFields();
    // A read-only project still shows its values, with every input greyed.
    if (ProjectMode() && !m_editable) DisableInputs();
    return true;
}

// Each control of the kind's series set is shown only when the row lists it, so controls a series
// lacks are hidden; captions apply to the chip's editor only.
void COptionByteEditor::HideAndDisableForSeries() {
    for (int id : SeriesControls(m_kind)) {
        GetDlgItem(id).ShowWindow(Contains(m_row->shown, id) ? fw::SW_SHOW : fw::SW_HIDE);
    }
    for (int id : m_row->disabled)
        GetDlgItem(id).EnableWindow(false);
    if (!ProjectMode()) {
        for (const auto& [id, caption] : m_row->captions)
            SetDlgItemText(id, caption);
    }
}

// Greys the inputs shared by both kinds, then only those of this editor's kind.
void COptionByteEditor::DisableInputs() {
    for (int id :
         {IDC_OB_L1, IDC_OB_L2, IDC_OB_DATA0, IDC_OB_DATA1, IDC_OB_WRP0, IDC_OB_WRP1, IDC_OB_WRP2, IDC_OB_WRP3}) {
        GetDlgItem(id).EnableWindow(false);
    }
    for (const BitBox& box : m_row->boxes)
        GetDlgItem(box.boxId).EnableWindow(false);
    if (m_kind == EditorKind::First) {
        for (int id : {IDC_OB_CCMSRAM_BOX, IDC_OB_CCMSRAM, IDC_OB_NRST_SEL, IDC_OB_BOR_LVL, IDC_OB_BOR_LEV})
            GetDlgItem(id).EnableWindow(false);
    } else {
        for (int id : {IDC_OB2_LVR_POWER, IDC_OB2_USER2, IDC_OB2_USER3, IDC_OB2_USER4, IDC_OB2_USER5, IDC_OB2_USER6})
            GetDlgItem(id).EnableWindow(false);
    }
}

// A null text pointer loads the same as an empty text.
void COptionByteEditor::LoadProjectOptionBytes() {
    m_fields = FieldsFromProjectText(*m_layout, m_projectText ? *m_projectText : Text());
}

// Operation 0 asks for a read into a zeroed 64-byte buffer. A Short answer still loads but clears
// m_wholeImage, so ConfirmDevice later refuses to write. The flash CRC is taken only from the
// bytes the chip answered, and it is logged only when the series yields one.
bool COptionByteEditor::LoadOptionBytes() {
    using Transfer = CQXDownloadToolDlg::OptionTransfer;
    std::array<uint8_t, 64> image{};
    size_t answered = 0;
    const Transfer read = m_owner->ReadWriteOptionBytes(m_owner->m_hDevice, image, 0, 0xFF, &answered);
    if (read != Transfer::Done && read != Transfer::Short) return false;
    m_wholeImage = read == Transfer::Done;
    m_fields = FieldsFromImage(*m_layout, image);
    if (const std::optional<uint32_t> crc =
            FlashCrcOfAnswer(m_series, std::span<const uint8_t>(image.data(), answered))) {
        m_owner->AppendLog(TranslateText(u"FLASH CRC32值：0x") + fw::Format(u"%08X", *crc), kLogBlack);
    }
    return true;
}

// Scans the kind's edits for the first one whose field, under this series and mode, is the asked
// field; 0 means the field has no edit, and callers treat it as false.
int COptionByteEditor::EditOf(OptionField field) const {
    for (const FieldEdit& edit : FieldEdits(m_kind)) {
        if (FieldOfEdit(edit, m_series, ProjectMode()) == field) return edit.editId;
    }
    return 0;
}

// A field without an edit changes only in m_fields.
void COptionByteEditor::WriteField(OptionField field, const Text& text) {
    m_fields[field] = text;
    if (const int edit = EditOf(field)) SetDlgItemText(edit, text);
}

void COptionByteEditor::ShowFields() {
    for (const FieldEdit& edit : FieldEdits(m_kind))
        SetDlgItemText(edit.editId, m_fields[FieldOfEdit(edit, m_series, ProjectMode())]);
    // L1 shows ticked for every RDP code but A5, and L2 only for CC.
    CheckDlgButton(IDC_OB_L1, m_fields[kFieldRdp] != u"A5");
    CheckDlgButton(IDC_OB_L2, m_fields[kFieldRdp2] == u"CC");
    for (const BitBox& box : m_row->boxes)
        CheckDlgButton(box.boxId, FieldBit(m_fields[box.field], box.bit));
    for (const WordBox& word : m_row->words)
        CheckDlgButton(word.boxId, WordSwitchOn(m_fields[word.field]));
    // Each number edit shows its bits as two hex digits, so bits worth 3 show as 03.
    for (const NumberEdit& edit : NumberEdits(*m_row)) {
        const TypedBits& bits = edit.bits;
        SetDlgItemText(edit.editId, fw::Format(u"%02X", FieldBits(m_fields[bits.field], bits.first, bits.count)));
    }
    if (m_row->userLists) {
        // If the three bits from bit 5 read 6, no BOR entry has index 6, so entry 0 is selected.
        const unsigned borLvl = FieldBits(m_fields[kFieldUser2], 5, 3);
        const unsigned nrstSel = FieldBits(m_fields[kFieldUser3], 0, 2);
        // Codes that no entry stands for show the first entry and stay until the user picks one.
        GetDlgItem(IDC_OB_BOR_LVL).SetCurSel(borLvl <= 4 ? static_cast<int>(borLvl) : 0);
        GetDlgItem(IDC_OB_NRST_SEL).SetCurSel(nrstSel <= 2 ? static_cast<int>(nrstSel) : 0);
    }
    // The DBANK box shows ticked for every code but 5A.
    if (m_row->dbankBox) CheckDlgButton(IDC_OB_DBANK_BOX, m_fields[kFieldDbank] != u"5A");
    if (m_row->ccmsramBox) ShowCcmsramBox();
}

void COptionByteEditor::ShowCcmsramBox() {
    const Text& value = m_fields[kFieldCcmsramRst];
    // A project keeps no complement, so one is computed from the value. Then AB reads as off and
    // any other value, FF included, reads as on, because the computed pair always matches.
    const Text complement = ProjectMode() ? ComplementHexBytes(value) : m_fields.complement[kFieldCcmsramRst];
    CheckDlgButton(IDC_OB_CCMSRAM_BOX, CcmsramOn(value, complement));
}

bool COptionByteEditor::Ask(Text question) {
    return m_msgBox.MessageBox(this, std::move(question), kQuestion) == fw::IDYES;
}

void COptionByteEditor::Tell(Text text) { m_msgBox.MessageBox(this, std::move(text), fw::MB_OK); }

bool COptionByteEditor::PreTranslateKey(fw::Key key) {
    // Device editors leave every key to the framework by returning false.
    if (!ProjectMode()) return false;
    // A project editor never closes on Esc; Enter confirms from whichever control has the focus.
    if (key == fw::Key::Enter) OnBnClickedOk();
    return true;
}

void COptionByteEditor::OnLevel1Clicked() {
    // Ticking L1 again puts back the RDP code stored at load or at the last confirm, or FF when
    // that code is A5, the code that clearing L1 writes.
    if (IsDlgButtonChecked(IDC_OB_L1)) {
        const Text& rdp = m_fields[kFieldRdp];
        SetDlgItemText(IDC_OB_RDP, rdp == u"A5" ? Text(u"FF") : rdp);
        return;
    }
    // Clearing L1 in a project asks first and re-ticks the box on No; the chip's editor clears it
    // without asking.
    if (ProjectMode() && !Ask(TranslateText(u"取消读保护，下载程序安全性无法保障！是否确定取消？"))) {
        CheckDlgButton(IDC_OB_L1, 1);
        return;
    }
    SetDlgItemText(IDC_OB_RDP, u"A5");
}

void COptionByteEditor::OnLevel2Clicked() {
    // Clearing L2 writes FF without asking; ticking it always asks, and a No clears the box again.
    if (!IsDlgButtonChecked(IDC_OB_L2)) {
        SetDlgItemText(IDC_OB_RDP2, u"FF");
        return;
    }
    if (!Ask(TranslateText(u"此操作将不可逆，请谨慎操作！\n是否继续使能读保护等级L2 ?"))) {
        CheckDlgButton(IDC_OB_L2, 0);
        return;
    }
    SetDlgItemText(IDC_OB_RDP2, u"CC");
}

void COptionByteEditor::OnBoxClicked(int id) {
    // A bit box rewrites its one bit over the byte as its edit shows it now, so hex typed but not
    // yet confirmed is kept; the first matching box ends the search.
    const bool on = IsDlgButtonChecked(id) != 0;
    for (const BitBox& box : m_row->boxes) {
        if (box.boxId != id) continue;
        const int edit = EditOf(box.field);
        const Text byte = edit != 0 ? GetDlgItemText(edit) : m_fields[box.field];
        WriteField(box.field, WithFieldBit(byte, box.bit, on));
        return;
    }
    // Every word box with this id writes its on or off text.
    for (const WordBox& word : m_row->words) {
        if (word.boxId == id) WriteField(word.field, WordSwitchText(on));
    }
    // The DBANK box writes only the DBANK edit, not m_fields, so m_fields keeps the read code:
    // ticking again restores it, or writes FF when the read code was 5A.
    if (m_row->dbankBox && id == IDC_OB_DBANK_BOX) {
        const Text& dbank = m_fields[kFieldDbank];
        SetDlgItemText(IDC_OB_DBANK, on ? (dbank == u"5A" ? Text(u"FF") : dbank) : Text(u"5A"));
    }
    // Ticking writes FF and clearing writes AB; CcmsramOn shows how those read back.
    if (m_row->ccmsramBox && id == IDC_OB_CCMSRAM_BOX) WriteField(kFieldCcmsramRst, on ? u"FF" : u"AB");
}

// Several number edits share this handler; only the edit whose id raised the change is read.
void COptionByteEditor::OnSpecialEditChange(const fw::NotifyInfo& info) {
    for (const NumberEdit& edit : NumberEdits(*m_row)) {
        if (edit.editId == info.id) OnNumberChange(edit);
    }
}

void COptionByteEditor::OnNumberChange(const NumberEdit& edit) {
    // Taken and Empty both go on to write the bits; NotHex and OutOfRange only tell the user and
    // leave the field as it was.
    const TypedNumber number = ReadTypedBits(edit.bits, GetDlgItemText(edit.editId));
    switch (number.verdict) {
        case TypedVerdict::Taken:
            break;
        case TypedVerdict::Empty:
            // A cleared field reads as 0 while it is typed in; a confirm refuses it empty.
            break;
        case TypedVerdict::NotHex:
            // The chip's BOR_LEV edit takes digits only and has a shorter word for what it cannot take.
            Tell(edit.name == CheckedName::BorLev && !ProjectMode() ? TranslateText(u"请输入十六进制数据！")
                                                                    : NumberRefusal(edit.name, number.verdict));
            return;
        case TypedVerdict::OutOfRange:
            Tell(NumberRefusal(edit.name, number.verdict));
            return;
    }
    // Over the byte as its edit shows it, as a box does.
    const TypedBits& bits = edit.bits;
    const int byteEdit = EditOf(bits.field);
    const Text byte = byteEdit != 0 ? GetDlgItemText(byteEdit) : m_fields[bits.field];
    WriteField(bits.field, WithFieldBits(byte, bits.first, bits.count, number.value));
}

void COptionByteEditor::OnCbnSelchangeNrstSel() {
    const int entry = GetDlgItem(IDC_OB_NRST_SEL).GetCurSel();
    // A negative selection means nothing is picked and changes nothing; otherwise the index is
    // written as the two low bits of User3, over the byte the USER3 edit shows.
    if (!m_row->userLists || entry < 0) return;
    WriteField(kFieldUser3, WithFieldBits(GetDlgItemText(IDC_OB_USER3), 0, 2, static_cast<unsigned>(entry)));
}

void COptionByteEditor::OnCbnSelchangeBorLvl() {
    const int entry = GetDlgItem(IDC_OB_BOR_LVL).GetCurSel();
    if (!m_row->userLists || entry < 0) return;
    // Written over m_fields rather than an edit, into the three bits from bit 5 of User2.
    WriteField(kFieldUser2, WithFieldBits(m_fields[kFieldUser2], 5, 3, static_cast<unsigned>(entry)));
}

OptionFieldTexts COptionByteEditor::FieldsWithEdits() {
    // Works on a copy, so m_fields keeps the loaded texts if the confirm later fails.
    OptionFieldTexts fields = m_fields;
    for (const FieldEdit& edit : FieldEdits(m_kind)) {
        // A field the series has no place for keeps nothing: the edit of a hidden control stays out.
        if (GetDlgItem(edit.editId).IsWindowVisible())
            fields[FieldOfEdit(edit, m_series, ProjectMode())] = GetDlgItemText(edit.editId);
    }
    return fields;
}

void COptionByteEditor::RefreshLevelOneText() {
    // Turning level 1 on again restores the code last confirmed, as each confirm takes the RDP edit.
    m_fields[kFieldRdp] = GetDlgItemText(IDC_OB_RDP);
}

bool COptionByteEditor::CheckFields() {
    // Stops at the first failure and tells only that one: an empty-only check refuses just an
    // empty edit, and the others refuse anything that is not hex.
    for (const FieldCheck& check : m_row->checks) {
        const Text text = GetDlgItemText(check.editId);
        const bool refused = check.empty ? text.empty() : !IsHexText(text);
        if (refused) {
            Tell(check.empty ? FieldEmptyMessage(check.name) : FieldNotHexMessage(check.name));
            return false;
        }
    }
    // A number refused while it was typed left its bits as they were: the confirm must not write those and call
    // them done.
    for (const NumberEdit& edit : NumberEdits(*m_row)) {
        const TypedNumber number = ReadTypedBits(edit.bits, GetDlgItemText(edit.editId));
        if (number.verdict != TypedVerdict::Taken) {
            Tell(NumberRefusal(edit.name, number.verdict));
            return false;
        }
    }
    return true;
}

void COptionByteEditor::OnBnClickedOk() {
    if (ProjectMode()) {
        ConfirmProject();
    } else {
        ConfirmDevice();
    }
}

void COptionByteEditor::ConfirmDevice() {
    if (!m_wholeImage) {
        RefuseIncompleteRead(*m_owner, this);
        return;
    }
    // Operation 2 asks for a write followed by a reset; operation 1 asks for a write only.
    const int operation = IsDlgButtonChecked(IDC_OB_RESET) ? 2 : 1;
    // RefreshLevelOneText runs before CheckFields, so even a refused confirm updates the RDP code
    // that ticking L1 restores.
    RefreshLevelOneText();
    if (!CheckFields()) return;
    // The edits go into a copy: after a refused or failed write the texts still hold what was read, which the
    // DBANK box gives back when it is ticked again.
    const std::vector<uint8_t> built = ImageFromFields(*m_layout, FieldsWithEdits());
    // The built image is copied into 64 zeroed bytes: a 48-byte image leaves bytes 48 to 63 at
    // zero, and a longer one is cut at 64.
    std::array<uint8_t, 64> image{};
    std::copy_n(built.begin(), std::min(built.size(), image.size()), image.begin());
    if (m_owner->ReadWriteOptionBytes(m_owner->m_hDevice, image, operation, 0xFF) !=
        CQXDownloadToolDlg::OptionTransfer::Done) {
        Tell(TranslateText(u"配置选项字节失败！"));
        return;
    }
    const InterfaceIndex iface = m_owner->m_interface;
    // Over the probes the chip stays away after its reset, and at 9600 baud the window does not look for it
    // again: there the new bytes take effect at the next reset. The first control set also counts I2C so.
    const bool selfReconnecting =
        iface != kIfaceSwdJlink && iface != kIfaceSwdCmsisDap && (m_kind == EditorKind::Second || iface != kIfaceI2c);
    // For example, over USART at 115200 with reset ticked, success is logged green as a reconnect;
    // at 9600, over a probe, or without reset, it is logged black as taking effect at the next
    // reset.
    if (operation == 2 && selfReconnecting && m_owner->m_baudRate != 9600) {
        const Text text = TranslateText(u"配置选项字节成功，设备稍后会重新连接！");
        Tell(text);
        m_owner->AppendLog(text, kLogGreen);
    } else {
        const Text text = TranslateText(u"配置选项字节成功，复位后生效！");
        Tell(text);
        m_owner->AppendLog(text, kLogBlack);
    }
    EndDialog(fw::IDOK);
}

void COptionByteEditor::ConfirmProject() {
    // A read-only project closes as confirmed without checking or writing anything.
    if (!m_editable) {
        EndDialog(fw::IDOK);
        return;
    }
    RefreshLevelOneText();
    if (!CheckFields()) return;
    // The text is formatted through the project layout; with a null text pointer only the message
    // follows.
    if (m_projectText) *m_projectText = ProjectTextFromFields(*m_layout, FieldsWithEdits());
    Tell(TranslateText(u"选项字节确认OK！"));
    EndDialog(fw::IDOK);
}
