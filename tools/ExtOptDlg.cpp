/*
 * Edits the external option record on the chip, kWordCount 32-bit words starting at
 * kRecordAddress. When the dialog opens it reads the whole record into m_recordHex, eight hex
 * digits per word, and shows each word either in a hex edit or in a combo of markers. OK checks
 * every ticked word, splices it into a copy of m_recordHex and writes the span from the first
 * ticked word to the last in one command. If the write fails, TellUnansweredWrite reads the record
 * back and decides from it whether the write took. m_recordHex is always the last record known to
 * be on the chip, and every later write takes its unticked words from it.
 */
#include "tools/ExtOptDlg.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>
#include <vector>

#include "app/window/MainWindow.h"
#include "app/window/MainWindowState.h"
#include "core/HexText.h"
#include "core/StatusText.h"
#include "core/Translation.h"
#include "resources/ui/ext_options.h"
#include "tools/RecordRead.h"

using fw::Text;
using fw::TextView;

namespace {

// Four bytes per word. It is a uint8_t because it goes straight into m_block.length.
constexpr uint8_t kRecordBytes = 4 * CExtOPTDlg::kWordCount;

// The flag words pick one of a few markers; the last entry stands for every other value and writes all ones.
struct FlagChoices {
    // A null entry is never read, because ChoiceOf and FieldValue look only at indexes below count
    // - 1.
    std::array<const char16_t*, 2> markers;  // of the entries before the last one
    // count includes the last, catch-all entry, so it is one more than the number of markers used.
    int count;
};

// Three combo entries: two markers, then the catch-all.
constexpr FlagChoices kOperationFlag{{u"12345678", u"AABBCCDD"}, 3};
// Two combo entries: one marker, then the catch-all.
constexpr FlagChoices kMarkerOrOther{{u"12345678", nullptr}, 2};
// Written for the catch-all entry and for a combo with no selection.
constexpr TextView kOtherMarker = u"FFFFFFFF";

struct Field {
    // The check box that enables this word's editor and marks the word for writing.
    int box;
    // The edit or combo that holds the word's value.
    int editor;
    const FlagChoices* choices;  // null: an edit of hex digits
};

// The index is the word's place in the record: entry i starts at byte offset 4*i, and at digit 8*i
// in m_recordHex. FieldName and FlagEntries use the same index.
constexpr Field kFields[CExtOPTDlg::kWordCount] = {
    {IDC_EXT_OPT_FLAG_BOX, IDC_EXT_OPT_FLAG, &kOperationFlag},
    {IDC_EXT_OPT_STS_BOX, IDC_EXT_OPT_STS, &kMarkerOrOther},
    {IDC_EXT_OPT_MAIN_ADDR_BOX, IDC_EXT_OPT_MAIN_ADDR, nullptr},
    {IDC_EXT_OPT_MAIN_LEN_BOX, IDC_EXT_OPT_MAIN_LEN, nullptr},
    {IDC_EXT_OPT_ADDR1_BOX, IDC_EXT_OPT_ADDR1, nullptr},
    {IDC_EXT_OPT_LEN1_BOX, IDC_EXT_OPT_LEN1, nullptr},
    {IDC_EXT_OPT_ENC_START_BOX, IDC_EXT_OPT_ENC_START, nullptr},
    {IDC_EXT_OPT_ENC_END_BOX, IDC_EXT_OPT_ENC_END, nullptr},
    {IDC_EXT_OPT_ADDR2_BOX, IDC_EXT_OPT_ADDR2, nullptr},
    {IDC_EXT_OPT_LEN2_BOX, IDC_EXT_OPT_LEN2, nullptr},
    {IDC_EXT_OPT_ADDR3_BOX, IDC_EXT_OPT_ADDR3, nullptr},
    {IDC_EXT_OPT_LEN3_BOX, IDC_EXT_OPT_LEN3, nullptr},
    {IDC_EXT_OPT_ADDR4_BOX, IDC_EXT_OPT_ADDR4, nullptr},
    {IDC_EXT_OPT_LEN4_BOX, IDC_EXT_OPT_LEN4, nullptr},
    {IDC_EXT_OPT_API_BOX, IDC_EXT_OPT_API, &kMarkerOrOther},
};

// The word's name in messages.
Text FieldName(int word) {
    // The default serves word 14 and any other index.
    switch (word) {
        case 0:
            return TranslateText(u"外设存储操作标志");
        case 1:
            return TranslateText(u"外设存储备份恢复完成标志");
        case 2:
            return TranslateText(u"内置Flash存储器地址");
        case 3:
            return TranslateText(u"内置Flash程序长度");
        case 4:
            return TranslateText(u"外设存储起始地址");
        case 5:
            return TranslateText(u"外设存储程序长度");
        case 6:
            return TranslateText(u"外设程序加密段起始地址");
        case 7:
            return TranslateText(u"外设程序加密段结束地址");
        case 8:
            return TranslateText(u"外设存储程序地址2");
        case 9:
            return TranslateText(u"外设存储程序长度2");
        case 10:
            return TranslateText(u"外设存储程序地址3");
        case 11:
            return TranslateText(u"外设存储程序长度3");
        case 12:
            return TranslateText(u"外设存储程序地址4");
        case 13:
            return TranslateText(u"外设存储程序长度4");
        default:
            return TranslateText(u"外设接口API程序标志");
    }
}

// The entries of a flag word's combo, in marker order.
std::vector<Text> FlagEntries(int word) {
    // The entries must follow the marker order with the catch-all last, because the combo index is
    // read as a marker index. Words other than 0 and 1 get the API entries.
    if (word == 0) return {TranslateText(u"备份恢复"), TranslateText(u"程序跳转"), TranslateText(u"其它")};
    if (word == 1) return {TranslateText(u"恢复成功"), TranslateText(u"未成功或不需要恢复")};
    return {TranslateText(u"用户自定义API有效"), TranslateText(u"用户自定义API无效")};
}

// Example for kOperationFlag: "AABBCCDD" gives 1, and "00000000" falls through to 2, the
// catch-all. The match is an exact text comparison.
int ChoiceOf(const FlagChoices& choices, TextView word) {
    for (int i = 0; i + 1 < choices.count; ++i)
        if (word == choices.markers[static_cast<size_t>(i)]) return i;
    return choices.count - 1;
}

}  // namespace

const fw::MessageMap<CExtOPTDlg> CExtOPTDlg::kMessages{
    fw::OnClick(IDC_EXT_OPT_OK, &CExtOPTDlg::OnBnClickedOk),
    fw::OnClick(IDC_EXT_OPT_ALL, &CExtOPTDlg::OnBnClickedAllCheck),
    fw::OnNotify(IDC_EXT_OPT_FLAG_BOX, fw::Notification::Click, &CExtOPTDlg::OnFieldBox),
    fw::OnNotify(IDC_EXT_OPT_STS_BOX, fw::Notification::Click, &CExtOPTDlg::OnFieldBox),
    fw::OnNotify(IDC_EXT_OPT_MAIN_ADDR_BOX, fw::Notification::Click, &CExtOPTDlg::OnFieldBox),
    fw::OnNotify(IDC_EXT_OPT_MAIN_LEN_BOX, fw::Notification::Click, &CExtOPTDlg::OnFieldBox),
    fw::OnNotify(IDC_EXT_OPT_ADDR1_BOX, fw::Notification::Click, &CExtOPTDlg::OnFieldBox),
    fw::OnNotify(IDC_EXT_OPT_LEN1_BOX, fw::Notification::Click, &CExtOPTDlg::OnFieldBox),
    fw::OnNotify(IDC_EXT_OPT_ENC_START_BOX, fw::Notification::Click, &CExtOPTDlg::OnFieldBox),
    fw::OnNotify(IDC_EXT_OPT_ENC_END_BOX, fw::Notification::Click, &CExtOPTDlg::OnFieldBox),
    fw::OnNotify(IDC_EXT_OPT_ADDR2_BOX, fw::Notification::Click, &CExtOPTDlg::OnFieldBox),
    fw::OnNotify(IDC_EXT_OPT_LEN2_BOX, fw::Notification::Click, &CExtOPTDlg::OnFieldBox),
    fw::OnNotify(IDC_EXT_OPT_ADDR3_BOX, fw::Notification::Click, &CExtOPTDlg::OnFieldBox),
    fw::OnNotify(IDC_EXT_OPT_LEN3_BOX, fw::Notification::Click, &CExtOPTDlg::OnFieldBox),
    fw::OnNotify(IDC_EXT_OPT_ADDR4_BOX, fw::Notification::Click, &CExtOPTDlg::OnFieldBox),
    fw::OnNotify(IDC_EXT_OPT_LEN4_BOX, fw::Notification::Click, &CExtOPTDlg::OnFieldBox),
    fw::OnNotify(IDC_EXT_OPT_API_BOX, fw::Notification::Click, &CExtOPTDlg::OnFieldBox),
};

CExtOPTDlg::CExtOPTDlg(CQXDownloadToolDlg* mainDlg) : fw::Dialog(IDD_EXT_OPT, mainDlg), m_pMainDlg(mainDlg) {}

bool CExtOPTDlg::OnInitDialog() {
    fw::Dialog::OnInitDialog();
    // A hex edit is limited to eight digits, one word; a combo is filled with its flag entries.
    for (int word = 0; word < kWordCount; ++word) {
        const Field& f = kFields[word];
        if (f.choices == nullptr) {
            GetDlgItem(f.editor).SetLimitText(8);
            continue;
        }
        for (const Text& entry : FlagEntries(word))
            GetDlgItem(f.editor).AddString(entry);
    }
    // A failed read logs in red and closes the dialog with IDCANCEL, so nothing can be written
    // from an unknown record.
    const std::optional<Text> record = ReadExtOptRecord();
    if (!record) {
        m_pMainDlg->AppendLog(TranslateText(u"读取外设选项字节失败！"), kLogRed);
        EndDialog(fw::IDCANCEL);
        return false;
    }
    m_recordHex = *record;
    ShowExtOptWords();
    return true;
}

std::optional<Text> CExtOPTDlg::ReadExtOptRecord() {
    // The block is cleared so that data left from an earlier write cannot pass for the read.
    // Operation 0 reads.
    m_block = {};
    m_block.operation = 0;
    m_block.address = kRecordAddress;
    m_block.length = kRecordBytes;
    const StatusCode status = OV_CMD_EXT_OPT_RW(m_pMainDlg->m_hDevice, &m_block);
    // RecordReadSucceeded judges the status and the reply length against the buffer size and
    // kRecordBytes before any data is used.
    if (!RecordReadSucceeded(*m_pMainDlg, status, m_block.length, sizeof m_block.data, kRecordBytes))
        return std::nullopt;
    return BytesToHex(std::span<const uint8_t>(m_block.data, kRecordBytes));
}

void CExtOPTDlg::ShowExtOptWords() {
    for (int word = 0; word < kWordCount; ++word) {
        const Field& f = kFields[word];
        // Each word's eight digits are passed through SwapHexByteOrder for display, and the same
        // call reverses this when a value is spliced back in.
        const Text value = SwapHexByteOrder(TextView(m_recordHex).substr(static_cast<size_t>(8 * word), 8));
        if (f.choices != nullptr) {
            GetDlgItem(f.editor).SetCurSel(ChoiceOf(*f.choices, value));
        } else {
            SetDlgItemText(f.editor, value);
        }
    }
}

void CExtOPTDlg::OnFieldBox(const fw::NotifyInfo& info) {
    // Only the editor that belongs to the clicked box follows its tick.
    for (const Field& f : kFields)
        if (f.box == info.id) GetDlgItem(f.editor).EnableWindow(IsDlgButtonChecked(f.box) != 0);
}

void CExtOPTDlg::OnBnClickedAllCheck() {
    // The state of the "all" box is copied to every word's box and editor.
    const int state = IsDlgButtonChecked(IDC_EXT_OPT_ALL);
    for (const Field& f : kFields) {
        CheckDlgButton(f.box, state);
        GetDlgItem(f.editor).EnableWindow(state != 0);
    }
}

void CExtOPTDlg::OnBnClickedOk() {
    // With nothing ticked, OK only shows a message and writes nothing.
    const bool anyTicked = std::any_of(std::begin(kFields), std::end(kFields),
                                       [this](const Field& f) { return IsDlgButtonChecked(f.box) != 0; });
    if (!anyTicked) {
        m_msgBox.MessageBox(this, TranslateText(u"请选择需要写入的字段！"), fw::MB_OK);
        return;
    }
    WriteCheckedFields();
}

// An edit's text is returned as typed; CheckExtOptField validates and pads it.
Text CExtOPTDlg::FieldValue(int word) const {
    const Field& f = kFields[word];
    if (f.choices == nullptr) return GetDlgItemText(f.editor);
    const int choice = GetDlgItem(f.editor).GetCurSel();
    // No selection (-1) and the catch-all entry both fall through to kOtherMarker.
    if (choice >= 0 && choice + 1 < f.choices->count) return Text(f.choices->markers[static_cast<size_t>(choice)]);
    return Text(kOtherMarker);
}

bool CExtOPTDlg::WriteCheckedFields() {
    // Every ticked word is checked before anything is written: a refused word leaves the record as it was, not with
    // the words before it changed.
    Text wanted = m_recordHex;
    // OnBnClickedOk makes sure at least one box is ticked, so first and last are set before
    // WriteExtOptSpan is called.
    int first = -1, last = -1;
    for (int word = 0; word < kWordCount; ++word) {
        if (IsDlgButtonChecked(kFields[word].box) == 0) continue;
        Text value = FieldValue(word);
        // CheckExtOptField pads the value in place to eight digits, so the splice below always
        // replaces exactly one word.
        if (!CheckExtOptField(value, FieldName(word))) return false;
        // Example: word 3 replaces digits 24 to 31 of the copy.
        wanted.replace(static_cast<size_t>(8 * word), 8, SwapHexByteOrder(value));
        if (first < 0) first = word;
        last = word;
    }
    // One write from the first ticked word to the last, the words between them as the record holds them: a write
    // per word that failed half-way would leave a record that is neither the old one nor the one asked for.
    return WriteExtOptSpan(first, last, wanted);
}

bool CExtOPTDlg::CheckExtOptField(Text& value, const Text& name) {
    if (value.empty()) {
        m_msgBox.MessageBox(this, name + TranslateText(u"长度不能为空！"), fw::MB_OK);
        return false;
    }
    // More than eight digits cannot come from the edit; taken as they stand they would spill into the next word.
    if (!IsHexText(value) || value.size() > 8) {
        m_msgBox.MessageBox(this, name + TranslateText(u"应为十六进制！"), fw::MB_OK);
        return false;
    }
    // Example: "1A" becomes "0000001A".
    value.insert(0, 8 - value.size(), u'0');
    return true;
}

bool CExtOPTDlg::WriteExtOptSpan(int first, int last, const Text& recordHex) {
    // Example: first 2 and last 5 give 4 words, address kRecordAddress + 8, length 16 bytes, and
    // digits 16 to 47.
    const auto words = static_cast<size_t>(last - first + 1);
    m_block.operation = 1;
    m_block.address = kRecordAddress + 4u * static_cast<uint32_t>(first);
    m_block.length = static_cast<uint8_t>(4 * words);
    HexToBytes(TextView(recordHex).substr(static_cast<size_t>(8 * first), 8 * words), m_block.data, m_block.length);
    const StatusCode status = OV_CMD_EXT_OPT_RW(m_pMainDlg->m_hDevice, &m_block);
    // m_recordHex is replaced only on success, so it keeps the last content known to be on the
    // chip.
    if (status == CMD_STATUS_OK) {
        m_recordHex = recordHex;
        m_msgBox.MessageBox(this, TranslateText(u"外设选项字节写入成功！"), fw::MB_OK);
        return true;
    }
    m_pMainDlg->AppendLog(StatusCodeToText(static_cast<int32_t>(status)), kLogRed);
    // The status text has gone to the log; the read-back below decides what the user is told and
    // what this method returns.
    return TellUnansweredWrite(recordHex);
}

bool CExtOPTDlg::TellUnansweredWrite(const Text& wanted) {
    // A failure status does not say the chip left the record alone: a reply lost after the chip wrote it reads the
    // same. The record read again says which, and is the copy the next write takes its unticked words from.
    const std::optional<Text> held = ReadExtOptRecord();
    const auto tell = [this](const Text& text, uint32_t color) {
        m_msgBox.MessageBox(this, text, fw::MB_OK);
        m_pMainDlg->AppendLog(text, color);
    };
    // The chip's content is unknown, so the dialog closes with IDCANCEL instead of letting later
    // writes build on a stale copy.
    if (!held) {
        tell(TranslateText(u"外设选项字节写入没有成功应答，且无法读回记录：芯片保存的值未知！"), kLogRed);
        EndDialog(fw::IDCANCEL);
        return false;
    }
    // Both comparisons are made before m_recordHex is replaced, because kept compares against the
    // copy from before the write.
    const bool written = *held == wanted;
    const bool kept = *held == m_recordHex;
    m_recordHex = *held;
    // The write is treated as done, and true is returned even though the status was a failure.
    if (written) {
        tell(TranslateText(u"外设选项字节写入没有成功应答，但读回的记录已是写入的值！"), kLogBlack);
        return true;
    }
    // The editors are not refreshed, so the values the user entered stay for another try.
    if (kept) {
        tell(TranslateText(u"外设选项字节写入失败，记录保持写入前的值！"), kLogRed);
        return false;
    }
    // The editors show the record that was read back, replacing what the user entered.
    ShowExtOptWords();
    tell(TranslateText(u"外设选项字节写入失败，读回的记录既不是写入前的值也不是写入的值，已显示读回的值！"), kLogRed);
    return false;
}
