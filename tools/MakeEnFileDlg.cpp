/*
 * Lists the connected series' key ids and lets the user pick a .bin or .hex source. On OK it reads
 * the source and finds the chosen id's key in the main window's key table. It then writes the
 * image, enciphered with a CRC prefix, through WriteEncFile under the working directory and shows
 * the output path. OnInitDialog records that directory before any Browse or OK can use it.
 */
#include "tools/MakeEnFileDlg.h"

#include "app/chip/ChipSeries.h"
#include "core/FileFilters.h"
#include "core/FileServices.h"
#include "core/Translation.h"
#include "framework/FileDialog.h"
#include "framework/Format.h"
#include "tools/EncFileOutput.h"
#include "tools/EncFiles.h"
#include "tools/ToolMessage.h"

using namespace fw;

// Line n maps to the n-th id because OnInitDialog fills the list in SeriesKeyIds order. A negative
// line, such as -1 for no selection, gives nothing.
std::optional<int> KeyTableEntry(uint8_t chipSeries, int line) {
    const std::vector<uint8_t> ids = SeriesKeyIds(chipSeries);
    if (line < 0 || static_cast<size_t>(line) >= ids.size()) return std::nullopt;
    return PartitionKeyEntry(chipSeries, ids[static_cast<size_t>(line)]);
}

const MessageMap<CMakeEnFileDlg> CMakeEnFileDlg::kMessages{
    fw::OnClick(IDC_MAKEENC_BROWSE, &CMakeEnFileDlg::OnBnClickedBrowse),
    fw::OnClick(IDC_MAKEENC_MAKE, &CMakeEnFileDlg::OnBnClickedOk),
};

bool CMakeEnFileDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    Control ids = GetDlgItem(IDC_MAKEENC_KEY_ID);
    for (const uint8_t id : SeriesKeyIds(m_chipSeries))
        ids.AddString(Format(u"%d", static_cast<int>(id)));
    // The first id is preselected, so OK has a line even when the list is never touched.
    ids.SetCurSel(0);
    m_workDir = GetCurrentDir();
    EncFileFolder(m_workDir);
    return true;
}

void CMakeEnFileDlg::OnBnClickedBrowse() {
    EncSourceFile source;
    if (!ChooseEncSource(this, BinFilesEntry() + HexFilesEntry() + u"|", source)) return;
    m_filePath = source.path;
    m_fileName = source.name;
    m_fileExt = source.extension;
    SetDlgItemText(IDC_MAKEENC_SOURCE_PATH, m_filePath);
}

void CMakeEnFileDlg::OnBnClickedOk() {
    std::vector<uint8_t> plaintext;
    if (!ReadEncSource(this, {m_filePath, m_fileName, m_fileExt}, plaintext)) return;
    // An entry that is not a key (a corrupt profile value) is treated as no key rather than enciphering under
    // whatever its digits happen to make.
    const std::optional<int> entry = KeyTableEntry(m_chipSeries, GetDlgItem(IDC_MAKEENC_KEY_ID).GetCurSel());
    std::optional<Key16> key;
    // The entry is checked against the table's size because it comes from the series, not the
    // table. For example, entry 5 with four texts gives no key, as does a text KeyFromText
    // refuses.
    if (entry && static_cast<size_t>(*entry) < m_keyTable.size()) key = KeyFromText(m_keyTable[*entry]);
    if (!key) {
        ShowToolMessage(this, TranslateText(u"无可用密钥"));
        return;
    }
    // On a failed write the output path box keeps its old text and no completion message is shown.
    if (!WriteEncryptedFile(MakeCrcPrefixedEncFile(plaintext, *key))) return;
    SetDlgItemText(IDC_MAKEENC_OUTPUT_PATH, m_outputPath);
    ShowToolMessage(this, TranslateText(u"加密文件制作完成"));
}

bool CMakeEnFileDlg::WriteEncryptedFile(const std::vector<uint8_t>& bytes) {
    return WriteEncFile(this, m_workDir, m_fileName, bytes, m_outputPath);
}
