#include "tools/SetOtpDlg.h"

#include <algorithm>
#include <span>

#include "app/window/MainWindow.h"
#include "app/window/MainWindowState.h"
#include "core/HexText.h"
#include "core/StatusText.h"
#include "core/Translation.h"
#include "framework/Format.h"
#include "resources/ui/otp_items.h"
#include "tools/RecordRead.h"

using fw::Text;

namespace {

// The value takes two bytes and its complement the other two.
constexpr uint8_t kItemBytes = 4;  // the value, least significant byte first, then its complement
// Index of the TCM combo's last entry, the one shown for codes 0x2C and above.
constexpr int kTcmOtherEntry = 44;

// The three controls of one item: its tick box, its value text and its editor.
struct Item {
    int box;
    int value;
    int editor;  // combo, or the watchdog item's button
};

// By item number; entry 0 unused.
constexpr Item kItems[CSetOTPDlg::kItemCount + 1] = {
    {0, 0, 0},
    {IDC_OTP_DCD_BOX, IDC_OTP_DCD_VALUE, IDC_OTP_DCD},
    {IDC_OTP_BTM_BOX, IDC_OTP_BTM_VALUE, IDC_OTP_BTM},
    {IDC_OTP_BORLS_BOX, IDC_OTP_BORLS_VALUE, IDC_OTP_BORLS},
    {IDC_OTP_IWDG_BOX, IDC_OTP_IWDG_VALUE, IDC_OTP_SELECT_CONFIGURATION},
    {IDC_OTP_TCM_BOX, IDC_OTP_TCM_VALUE, IDC_OTP_TCM},
};

// The values items 1 and 2 choose between; the last entry ("other") writes all ones.
constexpr uint32_t kDcdValues[] = {0x0000, 0x0001, 0xFFFF};
constexpr uint32_t kBootValues[] = {0x5AA5, 0x4884, 0xFFFF};

// Only the first two values are searched, so anything else, 0xFFFF included, picks entry 2; 0x0001
// in kDcdValues gives 1 and 0x1234 gives 2.
int EntryOf(const uint32_t (&values)[3], uint32_t value) {
    for (int i = 0; i < 2; ++i)
        if (values[i] == value) return i;
    return 2;
}

// Any number other than 1 to 4 gets item 5's TCM message.
Text ItemFailureText(int item) {
    switch (item) {
        case 1:
            return TranslateText(u"配置DCD_HIGH_VCORE失败！");
        case 2:
            return TranslateText(u"配置OTP_SYS_CFG_BTM失败！");
        case 3:
            return TranslateText(u"配置OTP_SYS_CFG_BORLS失败！");
        case 4:
            return TranslateText(u"配置OTP_SYS_CFG_IWDG失败！");
        default:
            return TranslateText(u"配置OTP_TCM_SZ_CFG失败！");
    }
}

// Every split of 1024, 896, ... 128 KB between ITCM and DTCM in 128 KB steps, ITCM falling; the codes 0x2C to
// 0x3F share the last entry.
std::vector<Text> TcmEntries() {
    std::vector<Text> out;
    for (int total = 1024; total >= 128; total -= 128) {
        // Each label's leading number is the entry's own index, which is also the code written.
        // Entry 0 is 00 with ITCM 1024 KB and DTCM 0, and entry 9 is 09 with ITCM 896 KB. The
        // loops make 9 + 8 + ... + 2 = 44 entries.
        for (int itcm = total; itcm >= 0; itcm -= 128)
            out.push_back(
                fw::Format(u"%02X:ITCM:%d(KB),DTCM:%d(KB)", static_cast<int>(out.size()), itcm, total - itcm));
    }
    // Appended at index 44, so this entry is kTcmOtherEntry.
    out.push_back(fw::Format(u"(2C~3F):ITCM:%d(KB),DTCM:%d(KB)", 0, 0));
    return out;
}

// The watchdog bits' boxes, bit 13 first.
constexpr int kIwdgBoxes[14] = {IDC_IWDG_NRST_STOP_C_M7,  IDC_IWDG_NRST_STOP_C_M4, IDC_IWDG_NRST_STDBY_C_M7,
                                IDC_IWDG_NRST_STDBY_C_M4, IDC_IWDG_SW_M7,          IDC_IWDG_SW_M4,
                                IDC_IWDG_STOP0_M7,        IDC_IWDG_STOP0_M4,       IDC_IWDG_STOP2_M7,
                                IDC_IWDG_STOP2_M4,        IDC_IWDG_STANDBY_M7,     IDC_IWDG_STANDBY_M4,
                                IDC_IWDG_SLEEP_M7,        IDC_IWDG_SLEEP_M4};
// The 14 box bits, 13 down to 0; bits 14 and 15 are kept as they were read.
constexpr uint32_t kIwdgBoxBits = 0x3FFF;

// Box index 0 is bit 13 (0x2000), and index 13 is bit 0.
uint32_t BitOfBox(size_t index) { return 1u << (13 - index); }

}  // namespace

const fw::MessageMap<CSetOTPDlg> CSetOTPDlg::kMessages{
    fw::OnClick(IDC_OTP_OK, &CSetOTPDlg::OnBnClickedOk),
    fw::OnClick(IDC_OTP_SELECT_CONFIGURATION, &CSetOTPDlg::OnBnClickedSelectConfiguration),
    fw::OnSelChange(IDC_OTP_BTM, &CSetOTPDlg::OnCbnSelchangeBootMode),
    fw::OnSelChange(IDC_OTP_BORLS, &CSetOTPDlg::OnCbnSelchangeBorls),
    fw::OnSelChange(IDC_OTP_TCM, &CSetOTPDlg::OnCbnSelchangeTcmSize),
    fw::OnSelChange(IDC_OTP_DCD, &CSetOTPDlg::OnCbnSelchangeDcdHighVcore),
    fw::OnNotify(IDC_OTP_DCD_BOX, fw::Notification::Click, &CSetOTPDlg::OnItemBox),
    fw::OnNotify(IDC_OTP_BTM_BOX, fw::Notification::Click, &CSetOTPDlg::OnItemBox),
    fw::OnNotify(IDC_OTP_BORLS_BOX, fw::Notification::Click, &CSetOTPDlg::OnItemBox),
    fw::OnNotify(IDC_OTP_IWDG_BOX, fw::Notification::Click, &CSetOTPDlg::OnItemBox),
    fw::OnNotify(IDC_OTP_TCM_BOX, fw::Notification::Click, &CSetOTPDlg::OnItemBox),
};

CSetOTPDlg::CSetOTPDlg(CQXDownloadToolDlg* mainDlg) : fw::Dialog(IDD_SET_OTP, mainDlg), m_pMainDlg(mainDlg) {}

bool CSetOTPDlg::OnInitDialog() {
    fw::Dialog::OnInitDialog();
    // Entries follow the order of kDcdValues and kBootValues, so a combo index is also its value's
    // index.
    for (const Text& entry : {TranslateText(u"禁止"), TranslateText(u"使能"), TranslateText(u"其它")})
        GetDlgItem(IDC_OTP_DCD).AddString(entry);
    for (const Text& entry : {TranslateText(u"从flash启动"), TranslateText(u"串行下载模式"), TranslateText(u"其它")})
        GetDlgItem(IDC_OTP_BTM).AddString(entry);
    // The seven levels sit at the indexes their low 3 bits hold; the other entry is index 7.
    for (const char16_t* level : {u"0:1.72V", u"1:1.9V", u"2:2.2V", u"3:2.5V", u"4:2.8V", u"5:3.1V", u"6:3.4V"})
        GetDlgItem(IDC_OTP_BORLS).AddString(level);
    GetDlgItem(IDC_OTP_BORLS).AddString(TranslateText(u"其它"));
    for (const Text& entry : TcmEntries())
        GetDlgItem(IDC_OTP_TCM).AddString(entry);
    // A failed read closes the dialog with IDCANCEL; RecordReadSucceeded has already logged the
    // cause.
    if (!ReadOtpItems()) {
        m_pMainDlg->AppendLog(TranslateText(u"读取OTP失败！"), kLogRed);
        EndDialog(fw::IDCANCEL);
        return false;
    }
    ShowOtpItems();
    return true;
}

// Each item is read on its own, with a fresh block asking for 4 bytes, and is stored as hex text.
// The first failure stops the loop and returns false, so the dialog never shows a partial set.
bool CSetOTPDlg::ReadOtpItems() {
    for (int item = 1; item <= kItemCount; ++item) {
        m_block = {};
        m_block.operation = 0;
        m_block.length = kItemBytes;
        m_block.item = static_cast<uint8_t>(item);
        const StatusCode status = OV_CMD_OTP_RW(m_pMainDlg->m_hDevice, &m_block);
        if (!RecordReadSucceeded(*m_pMainDlg, status, m_block.length, sizeof m_block.data, kItemBytes)) return false;
        m_itemHex[static_cast<size_t>(item)] = BytesToHex(std::span<const uint8_t>(m_block.data, kItemBytes));
    }
    return true;
}

// Parses whatever the value field holds at the time, so values typed by hand or set by the combos
// are what get written.
uint32_t CSetOTPDlg::ItemValue(int item) const { return HexToUInt32(GetDlgItemText(kItems[item].value)); }

void CSetOTPDlg::SetItemValue(int item, uint32_t value) {
    // Only the low 16 bits are shown, as four hex digits: 0x5AA5 shows as 5AA5.
    SetDlgItemText(kItems[item].value, fw::Format(u"%04X", value & 0xFFFF));
}

void CSetOTPDlg::ShowOtpItems() {
    for (int item = 1; item <= kItemCount; ++item)
        SetDlgItemText(kItems[item].value,
                       SwapHexByteOrder(fw::TextView(m_itemHex[static_cast<size_t>(item)]).substr(0, 4)));
    GetDlgItem(IDC_OTP_DCD).SetCurSel(EntryOf(kDcdValues, ItemValue(1)));
    GetDlgItem(IDC_OTP_BTM).SetCurSel(EntryOf(kBootValues, ItemValue(2)));
    // The low 3 bits pick the entry, 0 to 7, which covers every BORLS entry.
    GetDlgItem(IDC_OTP_BORLS).SetCurSel(static_cast<int>(ItemValue(3) & 7));
    // The low 6 bits pick the entry, and any code above 0x2B is clamped to entry 44; 0x30 shows
    // the last entry.
    GetDlgItem(IDC_OTP_TCM).SetCurSel(std::min<int>(static_cast<int>(ItemValue(5) & 0x3F), kTcmOtherEntry));
}

// Ticking an item's box enables its editor and unticking disables it; the value field is not
// touched.
void CSetOTPDlg::OnItemBox(const fw::NotifyInfo& info) {
    for (int item = 1; item <= kItemCount; ++item)
        if (kItems[item].box == info.id) GetDlgItem(kItems[item].editor).EnableWindow(IsDlgButtonChecked(info.id) != 0);
}

void CSetOTPDlg::OnCbnSelchangeDcdHighVcore() {
    // A selection of -1 is clamped to entry 0.
    const int entry = std::clamp(GetDlgItem(IDC_OTP_DCD).GetCurSel(), 0, 2);
    SetItemValue(1, kDcdValues[entry]);
}

void CSetOTPDlg::OnCbnSelchangeBootMode() {
    const int entry = std::clamp(GetDlgItem(IDC_OTP_BTM).GetCurSel(), 0, 2);
    SetItemValue(2, kBootValues[entry]);
}

void CSetOTPDlg::OnCbnSelchangeBorls() {
    const auto entry = static_cast<uint32_t>(std::max(0, GetDlgItem(IDC_OTP_BORLS).GetCurSel()));
    // Only the low 3 bits change: 0x00F2 with entry 5 gives 0x00F5.
    SetItemValue(3, (ItemValue(3) & ~7u) | entry);
}

void CSetOTPDlg::OnCbnSelchangeTcmSize() {
    const auto entry = static_cast<uint32_t>(std::max(0, GetDlgItem(IDC_OTP_TCM).GetCurSel()));
    // Only the low 6 bits change: 0x1234 with entry 44 (0x2C) gives 0x122C.
    SetItemValue(5, (ItemValue(5) & ~0x3Fu) | entry);
}

void CSetOTPDlg::OnBnClickedSelectConfiguration() {
    // The sub-dialog reads and writes this member, not the field, so the field changes only when
    // it closes with OK.
    m_iwdgText = GetDlgItemText(IDC_OTP_IWDG_VALUE);
    OTPSYSCFGIWDGDlg dialog(this);
    if (dialog.DoModal() == fw::IDOK) SetDlgItemText(IDC_OTP_IWDG_VALUE, m_iwdgText);
}

void CSetOTPDlg::OnBnClickedOk() {
    bool anyTicked = false;
    for (int item = 1; item <= kItemCount; ++item)
        anyTicked = anyTicked || IsDlgButtonChecked(kItems[item].box) != 0;
    // Nothing is sent unless at least one box is ticked.
    if (!anyTicked) {
        m_msgBox.MessageBox(this, TranslateText(u"请选择需要配置的项目！"), fw::MB_OK);
        return;
    }
    // The dialog stays open after writing, whether the write succeeds or not.
    WriteOtpItems();
}

// Ticked items are written in order, and the first failure stops the loop: items written before it
// stay written and later ones are not tried.
bool CSetOTPDlg::WriteOtpItems() {
    for (int item = 1; item <= kItemCount; ++item) {
        if (IsDlgButtonChecked(kItems[item].box) == 0) continue;
        const Text value = SwapHexByteOrder(fw::Format(u"%04X", ItemValue(item) & 0xFFFF));
        // The value's two bytes, low byte first, followed by their complement: value 5AA5 goes as
        // A5 5A 5A A5.
        const Text data = value + ComplementHexBytes(value);
        m_block = {};
        m_block.operation = 1;
        m_block.item = static_cast<uint8_t>(item);
        // Two hex digits per byte, so length is half the text's size.
        m_block.length = static_cast<uint8_t>(data.size() / 2);
        HexToBytes(data, m_block.data, sizeof m_block.data);
        const StatusCode status = OV_CMD_OTP_RW(m_pMainDlg->m_hDevice, &m_block);
        if (status != CMD_STATUS_OK) {
            const Text failed = ItemFailureText(item);
            m_msgBox.MessageBox(this, failed, fw::MB_OK);
            m_pMainDlg->AppendLog(StatusCodeToText(static_cast<int32_t>(status)), kLogRed);
            m_pMainDlg->AppendLog(failed, kLogRed);
            return false;
        }
    }
    m_pMainDlg->AppendLog(TranslateText(u"配置OTP成功，复位后生效！"), kLogGreen);
    return true;
}

const fw::MessageMap<OTPSYSCFGIWDGDlg> OTPSYSCFGIWDGDlg::kMessages{
    fw::OnClick(IDC_IWDG_SELECT_ALL, &OTPSYSCFGIWDGDlg::OnBnClickedSelectAll),
    fw::OnClick(fw::IDOK, &OTPSYSCFGIWDGDlg::OnBnClickedOk),
};

OTPSYSCFGIWDGDlg::OTPSYSCFGIWDGDlg(CSetOTPDlg* owner) : fw::Dialog(IDD_OTP_IWDG, owner), m_owner(owner) {}

bool OTPSYSCFGIWDGDlg::OnInitDialog() {
    fw::Dialog::OnInitDialog();
    // Only the low 16 bits are used. The bits outside the boxes are kept aside and written back
    // unchanged on OK.
    const uint32_t word = HexToUInt32(m_owner->m_iwdgText) & 0xFFFF;
    m_keptBits = word & ~kIwdgBoxBits;
    // Select-all starts ticked only when every box bit is set.
    CheckDlgButton(IDC_IWDG_SELECT_ALL, (word & kIwdgBoxBits) == kIwdgBoxBits ? 1 : 0);
    for (size_t i = 0; i < std::size(kIwdgBoxes); ++i)
        CheckDlgButton(kIwdgBoxes[i], (word & BitOfBox(i)) != 0 ? 1 : 0);
    return true;
}

void OTPSYSCFGIWDGDlg::OnBnClickedSelectAll() {
    // Gives every box the state select-all now has, ticked or not.
    const int state = IsDlgButtonChecked(IDC_IWDG_SELECT_ALL);
    for (int box : kIwdgBoxes)
        CheckDlgButton(box, state);
}

void OTPSYSCFGIWDGDlg::OnBnClickedOk() {
    // Starting from the kept bits means unticked boxes clear their bits: 0xC005 with only the
    // first box ticked gives 0xE000.
    uint32_t word = m_keptBits;
    for (size_t i = 0; i < std::size(kIwdgBoxes); ++i)
        if (IsDlgButtonChecked(kIwdgBoxes[i]) != 0) word |= BitOfBox(i);
    m_owner->m_iwdgText = fw::Format(u"%04X", word);
    EndDialog(fw::IDOK);
}
