#include "tools/PartitionDownloadConfigDlg.h"

#include "app/job/DownloadFiles.h"
#include "app/window/DownloadStart.h"
#include "app/window/MainWindow.h"
#include "core/FileFilters.h"
#include "core/FileServices.h"
#include "core/TextMatching.h"
#include "core/Translation.h"
#include "framework/FileDialog.h"
#include "framework/Format.h"
#include "resources/ui/partition_download.h"

using fw::Text;

namespace {

struct RowIds {
    int enable, start, file, browse, cipher, auth, encrypt;
};
constexpr RowIds kRowIds[3] = {
    {IDC_PDL_ENABLE1, IDC_PDL_START1, IDC_PDL_FILE1, IDC_PDL_BROWSE1, IDC_PDL_CIPHER1, IDC_PDL_AUTH1, IDC_PDL_ENCRYPT1},
    {IDC_PDL_ENABLE2, IDC_PDL_START2, IDC_PDL_FILE2, IDC_PDL_BROWSE2, IDC_PDL_CIPHER2, IDC_PDL_AUTH2, IDC_PDL_ENCRYPT2},
    {IDC_PDL_ENABLE3, IDC_PDL_START3, IDC_PDL_FILE3, IDC_PDL_BROWSE3, IDC_PDL_CIPHER3, IDC_PDL_AUTH3, IDC_PDL_ENCRYPT3},
};

Text StartRefusal(int part) {
    if (part == 0) return TranslateText(u"USER1 下载起始地址不能为空！");
    return part == 1 ? TranslateText(u"USER2 起始地址不能为空！") : TranslateText(u"USER3 起始地址不能为空！");
}

Text FileRefusal(int part) {
    if (part == 0) return TranslateText(u"USER1 下载文件不能为空！");
    return part == 1 ? TranslateText(u"USER2 下载文件不能为空！") : TranslateText(u"USER3 下载文件不能为空！");
}

// Each browse button remembers the kind of file it was last given, for as long as the program runs.
Text g_lastExtension[3];

}  // namespace

const fw::MessageMap<CPartitionDownloadConfigDlg> CPartitionDownloadConfigDlg::kMessages{
    fw::OnClick(IDC_PDL_OK, &CPartitionDownloadConfigDlg::OnBnClickedOk),
    fw::OnClick(IDC_PDL_BROWSE1, &CPartitionDownloadConfigDlg::OnBnClickedBrowse1),
    fw::OnClick(IDC_PDL_BROWSE2, &CPartitionDownloadConfigDlg::OnBnClickedBrowse2),
    fw::OnClick(IDC_PDL_BROWSE3, &CPartitionDownloadConfigDlg::OnBnClickedBrowse3),
};

CPartitionDownloadConfigDlg::CPartitionDownloadConfigDlg(CQXDownloadToolDlg* window)
    : fw::Dialog(IDD_PARTITION_DOWNLOAD, window), m_window(window) {}

void CPartitionDownloadConfigDlg::DoDataExchange(fw::DataExchange& dx) {
    for (int n = 0; n < 3; ++n) {
        const RowIds& ids = kRowIds[n];
        Row& row = m_rows[n];
        dx.Control(ids.enable, row.enable);
        dx.Control(ids.start, row.start);
        dx.Control(ids.file, row.file);
        dx.Control(ids.browse, row.browse);
        dx.Control(ids.cipher, row.cipher);
        dx.Control(ids.auth, row.auth);
        dx.Control(ids.encrypt, row.encrypt);
    }
}

bool CPartitionDownloadConfigDlg::OnInitDialog() {
    fw::Dialog::OnInitDialog();
    m_choice = m_window->m_choice;
    const DownloadItems& items = m_choice.items;
    if (m_window->m_chipSeries != 3) {
        for (int n = 0; n < 3; ++n) {
            m_rows[n].cipher.SetCheck(items[n].enciphered ? 1 : 0);
            // The enables are the chip's, as its partitions were last read.
            const uint8_t flags = m_window->m_partitions[n].flags;
            m_rows[n].auth.SetCheck((flags >> 4) != 0 ? 1 : 0);
            m_rows[n].encrypt.SetCheck((flags & 0x0F) != 0 ? 1 : 0);
        }
    }
    // A row names only a file its part holds: a project's rows are no files of a part, and a part a later choice
    // emptied keeps its old name but no bytes.
    const auto fileOf = [&](int n) {
        return !IsProjectChoice(m_choice) && ItemHoldsFile(items[n]) ? items[n].path : Text();
    };
    m_rows[0].file.SetWindowText(fileOf(0));
    m_rows[0].enable.SetCheck(items[0].enabled ? 1 : 0);
    m_rows[0].start.SetWindowText(items[0].addressText[0]);
    m_rows[0].start.EnableWindow(!EndsWithNoCase(items[0].path, u"hex"));
    for (int n = 1; n < 3; ++n) {
        Row& row = m_rows[n];
        if (m_window->m_partitions[n].size == 0) {
            row.enable.SetCheck(0);
            row.enable.EnableWindow(false);
            row.start.EnableWindow(false);
            row.browse.EnableWindow(false);
            row.cipher.SetCheck(0);
            continue;
        }
        row.start.SetWindowText(items[n].addressText[0]);
        row.start.EnableWindow(!EndsWithNoCase(items[n].path, u"hex"));
        row.file.SetWindowText(fileOf(n));
        row.enable.EnableWindow(true);
        row.enable.SetCheck(items[n].enabled ? 1 : 0);
    }
    return true;
}

void CPartitionDownloadConfigDlg::WriteRowValue(const char16_t* key, int part, fw::TextView value) const {
    m_window->WriteSysConfig(fw::Format(key, part + 1), value);
}

void CPartitionDownloadConfigDlg::Browse(int part) {
    Text& lastExtension = g_lastExtension[part];
    fw::FileDialog dialog(true, {}, {}, fw::OFN_HIDEREADONLY | fw::OFN_OVERWRITEPROMPT | fw::OFN_NOCHANGEDIR,
                          BuildFileFilter(lastExtension), this);
    if (dialog.DoModal() != fw::IDOK) return;
    const Text path = dialog.GetPathName();
    if (path.empty()) return;
    const Text extension = dialog.GetFileExt();
    lastExtension = extension;

    const DownloadFileKind kind = DownloadFileKindOf(extension);
    const bool hex = kind == DownloadFileKind::Hex;
    const bool enc = kind == DownloadFileKind::Enciphered;
    if (!hex && !enc && kind != DownloadFileKind::Bin) {
        // Nothing would be loaded: the part would program the image it holds under the new file's name.
        m_msgBox.MessageBox(this, TranslateText(u"请选择bin、hex或enc格式的文件！"), fw::MB_OK);
        return;
    }
    DownloadItem loaded;
    loaded.addressText = m_choice.items[part].addressText;
    uint8_t writeOptionBytes = 0;
    OptionRwBlock fileOptionBytes{};
    Text why;
    std::vector<std::pair<Text, uint32_t>> lines;
    const LogSink log = [&lines](const Text& text, uint32_t colour) { lines.emplace_back(text, colour); };
    const bool read =
        hex ? ::LoadHexFile(path, m_window->m_chipSeries, loaded, writeOptionBytes, fileOptionBytes, log, &why)
            : ::LoadBinFile(path, loaded, log, &why);
    if (!read) {
        // The dialog covers the window's log: the failure is told where the user looks.
        m_msgBox.MessageBox(this, FileLoadFailedLine(why), fw::MB_OK);
        return;
    }
    m_loadLines[part] = std::move(lines);
    const bool wasProject = IsProjectChoice(m_choice);
    PutFileIntoItem(m_choice, part, std::move(loaded), m_window->m_chipSeries, writeOptionBytes, fileOptionBytes);
    DownloadItem& item = m_choice.items[part];
    item.path = path;
    item.enciphered = enc ? 1 : 0;
    if (wasProject) {
        // The project went whole: no row holds a file of it now.
        for (int other = 0; other < 3; ++other) {
            m_rows[other].file.SetWindowText(u"");
            if (other != part) m_loadLines[other].clear();
        }
    }
    Row& row = m_rows[part];
    row.cipher.SetCheck(enc ? 1 : 0);
    row.start.EnableWindow(!hex);
    if (hex) row.start.SetWindowText(item.addressText[0]);
    row.file.SetWindowText(path);
}

bool CPartitionDownloadConfigDlg::TakeRow(int part, bool& chosen) {
    Row& row = m_rows[part];
    DownloadItem& item = m_choice.items[part];
    const bool enabled = row.enable.GetCheck() == 1;
    item.enabled = enabled ? 1 : 0;
    if (!enabled) return true;

    const Text start = row.start.GetWindowText();
    if (start.empty()) {
        m_msgBox.MessageBox(this, StartRefusal(part), fw::MB_OK);
        return false;
    }
    // The job reads the text as hex: anything else would program the part at an address nobody typed.
    if (!IsStartAddressText(start)) {
        m_msgBox.MessageBox(
            this, fw::Format(u"USER%d ", part + 1) + TranslateText(u"下载起始地址无效，请输入不超过8位的十六进制数！"),
            fw::MB_OK);
        return false;
    }
    // What the row names is what the part holds; a part without a file of its own has nothing to program.
    const Text path = row.file.GetWindowText();
    if (path.empty() || path != item.path || !ItemHoldsFile(item)) {
        m_msgBox.MessageBox(this, FileRefusal(part), fw::MB_OK);
        return false;
    }
    item.addressText[0] = start;
    // The name with its extension, as the window's own Browse keeps it.
    const size_t slash = path.find_last_of(u"\\/");
    item.fileName = slash == Text::npos ? path : path.substr(slash + 1);
    chosen = true;
    return true;
}

void CPartitionDownloadConfigDlg::StoreRow(int part) const {
    const Row& row = m_rows[part];
    const DownloadItem& item = m_choice.items[part];
    WriteRowValue(u"enablepartition%d", part, fw::Format(u"%d", item.enabled ? 1 : 0));
    if (!item.enabled) return;
    WriteRowValue(u"startaddr%d", part, item.addressText[0]);
    WriteRowValue(u"downloadfile%d", part, item.path);
    WriteRowValue(u"encfile%d", part, fw::Format(u"%d", row.cipher.GetCheck() == 1 ? 1 : 0));
}

void CPartitionDownloadConfigDlg::OnBnClickedOk() {
    // Every row is judged before any is stored: a refusal leaves the window's choice and the stored rows as they
    // were.
    bool chosen = false;
    for (int part = 0; part < 3; ++part) {
        if (!TakeRow(part, chosen)) return;
    }
    if (!chosen) {
        m_msgBox.MessageBox(this, TranslateText(u"请选择一个分区进行下载！"), fw::MB_OK);
        return;
    }
    for (int part = 0; part < 3; ++part) {
        StoreRow(part);
        if (!m_choice.items[part].enabled) continue;
        for (const auto& [line, colour] : m_loadLines[part])
            m_window->AppendLog(fw::Format(u"USER%d ", part + 1) + line, colour);
    }
    // Every ticked row holds a file by now, so no project is left: the window's file is USER1's.
    const DownloadItem& first = m_choice.items[0];
    Text title, extension;
    SplitFileName(first.path, title, extension);
    m_choice.fileExt = ItemHoldsFile(first) ? extension : Text();
    const bool hex = fw::EqualsNoCase(m_choice.fileExt, u"hex");
    CountFileAreas(m_choice, m_window->m_chipSeries);
    m_window->TakeDownloadChoice(std::move(m_choice));
    if (m_window->m_items[0].enabled) {
        m_window->SetDlgItemText(IDC_EDIT_START_ADDR, m_window->m_items[0].addressText[0]);
        m_window->GetDlgItem(IDC_EDIT_START_ADDR).EnableWindow(!hex);
    }
    m_window->SetDlgItemText(IDC_EDIT_FILE, ItemHoldsFile(m_window->m_items[0]) ? m_window->m_items[0].path : Text());
    EndDialog(fw::IDOK);
}
