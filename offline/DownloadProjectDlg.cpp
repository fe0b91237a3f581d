/*
 * Runs the dialog in which a user builds, saves and reopens a download project: a chip series and
 * model from the chip table, up to kProjectFileSlots files with address ranges, and boxes for
 * partitions, chip-key update and option bytes. State lives in the member rows and record, in the
 * process-wide ProjectSettings shared with the partition and key steps, and in three static step
 * callbacks set from outside. m_editable switches between a new project being edited and a saved
 * or opened one shown locked. Saving builds a record through BuildDownloadProjectRecord, or
 * rewrites m_record when the project is locked.
 */
#include "offline/DownloadProjectDlg.h"

#include <algorithm>
#include <optional>

#include "app/chip/ChipSeries.h"
#include "core/FileFilters.h"
#include "core/HexText.h"
#include "core/Translation.h"
#include "framework/FileDialog.h"
#include "framework/Format.h"
#include "framework/Styles.h"
#include "offline/ByteStringName.h"
#include "offline/DownloadFileLoad.h"
#include "offline/DownloadProjectBuild.h"
#include "offline/LinkProject.h"
#include "offline/OfflineProjectSettings.h"
#include "optionbytes/OptionByteEditor.h"
#include "resources/ui/download_project.h"

using fw::Text;
using fw::TextView;

namespace {

// Passed as the format argument to every InsertColumn call for the file list.
constexpr int kCentred = 2;
// Control id 0 tells ChipChosen that there is no box to clear.
constexpr int kNoBox = 0;

// Function-local statics hold one step per process, shared by every dialog instance. Each stays
// empty until its setter runs, so callers test it as a bool before calling it.
CDownloadProjectDlg::StartAddressAsker& StartAddressStep() {
    static CDownloadProjectDlg::StartAddressAsker asker;
    return asker;
}
CDownloadProjectDlg::SubDialog& PartitionStep() {
    static CDownloadProjectDlg::SubDialog dialog;
    return dialog;
}
CDownloadProjectDlg::SubDialog& ChipKeyStep() {
    static CDownloadProjectDlg::SubDialog dialog;
    return dialog;
}

// Case-sensitive substring test; a negative position from fw::Find means not found.
bool Contains(TextView text, TextView part) { return fw::Find(text, part) >= 0; }

bool ContainsAny(TextView text, std::initializer_list<const char16_t*> parts) {
    return std::any_of(parts.begin(), parts.end(), [&](const char16_t* part) { return Contains(text, part); });
}

// The families whose option bytes the second project editor shows.
bool SecondOptionEditor(uint8_t code) {
    // Codes not listed here are edited with CWriteByteLinkDlg instead.
    return code == 3 || code == 4 || code == 6 || code == 7 || code == 11 || code == 12;
}

// The series name of a record shown for its model: the record names a few series by their family member.
Text SeriesShownFor(const Text& series, const Text& model) {
    // For example, a record with series text containing VK425 and a model containing VK422 is
    // shown under VK422, the name the series list is then searched for.
    if (Contains(model, u"VK422") && Contains(series, u"VK425")) return u"VK422";
    if (Contains(model, u"VK615") && Contains(series, u"VK515")) return u"VK615";
    if (Contains(model, u"VK231") && Contains(series, u"VK230")) return u"VK231";
    return series;
}

// The first entry that is exactly the text (case counts), or none.
void SelectExactly(fw::Control list, const Text& text) {
    // Cleared first, so when no entry matches, nothing stays selected.
    list.SetCurSel(-1);
    for (int i = 0; i < list.GetCount(); ++i) {
        if (list.GetLBText(i) == text) {
            list.SetCurSel(i);
            return;
        }
    }
}

Text NameOf(const std::array<uint8_t, kProjectTextMax>& field, uint8_t length) {
    // The stored length is clamped to the field size, so a length byte read from a file cannot
    // make the span run past the array.
    return ByteStringToName(std::span<const uint8_t>(field.data(), std::min<std::size_t>(length, field.size())));
}

Text RangeText(uint32_t start, uint32_t length) {
    // The end is inclusive: start 0x08000000 with length 0x100 gives 08000000-080000FF.
    return fw::Format(u"%08X-%08X", start, static_cast<uint32_t>(start + length - 1));
}

// Sends build messages and questions to the dialog's message box; only an IDYES answer counts as
// yes, and RunProjectSetup always reports true.
struct DialogBuildUi : ProjectBuildUi {
    DialogBuildUi(fw::Window* w, const CMessageBoxEx& b) : window(w), box(b) {}
    void ShowMessage(const Text& text) override { box.MessageBox(window, text, fw::MB_OK); }
    bool Ask(const Text& text) override {
        return box.MessageBox(window, text, fw::MB_YESNO | fw::MB_ICONQUESTION) == fw::IDYES;
    }
    bool RunProjectSetup() override { return true; }
    fw::Window* window;
    const CMessageBoxEx& box;
};

}  // namespace

// Shared by all instances; it feeds the filter of the next Add file dialog.
Text CDownloadProjectDlg::s_lastFileExt;

void CDownloadProjectDlg::SetStartAddressAsker(StartAddressAsker asker) { StartAddressStep() = std::move(asker); }
void CDownloadProjectDlg::SetPartitionDialog(SubDialog dialog) { PartitionStep() = std::move(dialog); }
void CDownloadProjectDlg::SetChipKeyDialog(SubDialog dialog) { ChipKeyStep() = std::move(dialog); }

const fw::MessageMap<CDownloadProjectDlg> CDownloadProjectDlg::kMessages{
    fw::OnSelChange(IDC_DLP_SERIES, &CDownloadProjectDlg::OnCbnSelchangeMcuType),
    fw::OnClick(IDC_DLP_ADD, &CDownloadProjectDlg::OnBnClickedAdd),
    fw::OnClick(IDC_DLP_DEL, &CDownloadProjectDlg::OnBnClickedDel),
    fw::OnClick(IDC_DLP_SET_PARTITION, &CDownloadProjectDlg::OnBnClickedSetPartition),
    fw::OnClick(IDC_DLP_UPDATE_KEY, &CDownloadProjectDlg::OnBnClickedUpdateKey),
    fw::OnClick(IDC_DLP_SET_OPTION_BYTE, &CDownloadProjectDlg::OnBnClickedSetOptionByte),
    fw::OnClick(IDC_DLP_SAVE, &CDownloadProjectDlg::OnBnClickedSaveProject),
    fw::OnClick(IDC_DLP_OPEN, &CDownloadProjectDlg::OnBnClickedOpenProject),
    fw::OnClick(IDC_DLP_NEW, &CDownloadProjectDlg::OnBnClickedNewProject),
};

CDownloadProjectDlg::CDownloadProjectDlg(fw::Window* owner)
    : fw::Dialog(IDD_DOWNLOAD_PROJECT, owner),
      m_chipTable([this](const Text& text) { m_msgBox.MessageBox(this, text, fw::MB_OK); }) {}

void CDownloadProjectDlg::Say(const Text& text) { m_msgBox.MessageBox(this, text, fw::MB_OK); }

bool CDownloadProjectDlg::OnInitDialog() {
    fw::Dialog::OnInitDialog();
    fw::Control list = GetDlgItem(IDC_DLP_FILES);
    list.SetExtendedStyle(list.GetExtendedStyle() | fw::LVS_EX_GRIDLINES | fw::LVS_EX_FULLROWSELECT);
    const std::pair<Text, int> columns[] = {{TranslateText(u"序号"), 50},
                                            {TranslateText(u"文件名"), 120},
                                            {TranslateText(u"文件大小(byte)"), 100},
                                            {TranslateText(u"地址范围(0x)"), 140},
                                            {TranslateText(u"分区ID(默认0)"), 150}};
    // Each column gets its translated header and width in pixels, in list order.
    for (int c = 0; c < 5; ++c)
        list.InsertColumn(c, columns[c].first, kCentred, columns[c].second);
    // Every file slot and the count are reset, so the list and the rows start empty together.
    m_fileCount = 0;
    for (ProjectFileRow& row : m_rows)
        row = {};
    // A new project starts from an erased record, never from what another dialog left in the shared settings.
    m_record = ProjectConfig::Blank();
    m_editable = 1;
    // Partition download is switched off in the shared settings until Set Partition confirms it
    // again.
    ProjectSettings().partitionMode = 0;
    GetDlgItem(IDC_DLP_MODEL).ResetContent();
    fw::Control series = GetDlgItem(IDC_DLP_SERIES);
    series.ResetContent();
    // Each non-empty series name is added once, in the order it first appears; when the table does
    // not load, the list stays empty.
    if (m_chipTable.Load()) {
        std::vector<Text> names;
        for (int i = 0; i < m_chipTable.m_rowCount; ++i) {
            const Text& name = m_chipTable.m_rows[i].CLASS;
            if (name.empty() || std::ranges::find(names, name) != names.end()) continue;
            names.push_back(name);
            series.AddString(name);
        }
    }
    // The steps that belong to the project page are offered only once it has put them here.
    GetDlgItem(IDC_DLP_ADD).EnableWindow(static_cast<bool>(StartAddressStep()));
    GetDlgItem(IDC_DLP_SET_PARTITION).EnableWindow(static_cast<bool>(PartitionStep()));
    GetDlgItem(IDC_DLP_UPDATE_KEY).EnableWindow(static_cast<bool>(ChipKeyStep()));
    return true;
}

void CDownloadProjectDlg::SeriesCodeOfModel(TextView name) {
    // A name that maps to no series leaves the current code unchanged.
    if (const std::optional<ChipSeriesCode> series = ChipSeriesOfModelName(name)) m_seriesCode = *series;
}

// The models of the series in table order, in a list emptied first.
void CDownloadProjectDlg::FillModels(const Text& series) {
    fw::Control models = GetDlgItem(IDC_DLP_MODEL);
    models.ResetContent();
    for (int i = 0; i < m_chipTable.m_rowCount; ++i) {
        if (m_chipTable.m_rows[i].CLASS == series) models.AddString(m_chipTable.m_rows[i].CHIPMARK);
    }
}

// Returns the first row whose mark equals the selected model text, or -1 when no row matches.
int CDownloadProjectDlg::ModelRow() const {
    const Text model = ModelText();
    for (int i = 0; i < m_chipTable.m_rowCount; ++i) {
        if (m_chipTable.m_rows[i].CHIPMARK == model) return i;
    }
    return -1;
}

Text CDownloadProjectDlg::ModelText() const {
    const fw::Control models = GetDlgItem(IDC_DLP_MODEL);
    // Empty text when no model is selected.
    return models.GetCurSel() < 0 ? Text() : models.GetLBText(models.GetCurSel());
}

void CDownloadProjectDlg::OnCbnSelchangeMcuType() {
    const Text series = GetDlgItem(IDC_DLP_SERIES).GetWindowText();
    const uint8_t before = m_seriesCode;
    SeriesCodeOfModel(series);
    // The short-circuit means the partition steps are dropped only when the series code really
    // changed.
    const bool partitionsDropped = m_seriesCode != before && ForgetPartitionSteps();
    // Given both the old and the new code; it reports whether the option bytes were dropped.
    const bool optionBytesDropped =
        ForgetOptionBytesOfLayout(*this, IDC_DLP_SET_OPTION_BYTE, before, m_seriesCode, m_optionBytes);
    // One message covers both kinds of loss.
    if (partitionsDropped || optionBytesDropped) Say(SeriesChangeText(partitionsDropped, optionBytesDropped));
    FillModels(series);
    // Selects the first model so that ModelRow has a row to find. For example, FLASHSIZE hex text
    // 10000 gives 65536 bytes, stored as 64 KB. An empty model list leaves -1 and the flash size
    // as it was.
    GetDlgItem(IDC_DLP_MODEL).SetCurSel(0);
    if (const int row = ModelRow(); row >= 0)
        ProjectSettings().flashSizeKB = static_cast<uint32_t>(HexToInt(m_chipTable.m_rows[row].FLASHSIZE) / 1024);
    // Runs after the model is chosen because the rules also test the model text.
    ApplySeriesRules();
}

bool CDownloadProjectDlg::ForgetPartitionSteps() {
    // Only the filled rows are passed; slots at or past m_fileCount are not looked at.
    const std::span<ProjectFileRow> rows(m_rows.data(), m_fileCount);
    if (!ForgetPartitionStepsOf(*this, IDC_DLP_SET_PARTITION, IDC_DLP_UPDATE_KEY, rows, IDC_DLP_FILES)) return false;
    // After dropping, the emptied shared partition settings are copied into the record, so the
    // next Set Partition does not bring the old entries back.
    StorePartitionSettings(ProjectSettings(), m_record);
    return true;
}

// Which of the three boxes the chosen series and model allow; the check marks stay as they are.
void CDownloadProjectDlg::ApplySeriesRules() {
    const Text model = ModelText();
    // Option bytes are off for models containing either listed name and for series code 10.
    GetDlgItem(IDC_DLP_SET_OPTION_BYTE).EnableWindow(!ContainsAny(model, {u"VK23W", u"VKS90"}) && m_seriesCode != 10);
    // Partitions are off for these series codes and models; the key update also needs partitions
    // and is off for codes 3 and 11. Each button still needs its step callback.
    const bool noPartitions = m_seriesCode == 4 || m_seriesCode == 6 || m_seriesCode == 7 || m_seriesCode == 10 ||
                              m_seriesCode == 12 || ContainsAny(model, {u"VK23W", u"VKS90", u"VK42W"});
    GetDlgItem(IDC_DLP_SET_PARTITION).EnableWindow(!noPartitions && PartitionStep());
    GetDlgItem(IDC_DLP_UPDATE_KEY)
        .EnableWindow(!noPartitions && m_seriesCode != 3 && m_seriesCode != 11 && ChipKeyStep());
}

// Called with false before save or open and with true after; what is enabled on true depends on
// whether the project is locked.
void CDownloadProjectDlg::EnableButtons(bool enable) {
    for (int id : {IDC_DLP_NEW, IDC_DLP_OPEN, IDC_DLP_SAVE})
        GetDlgItem(id).EnableWindow(enable);
    const bool editable = m_editable != 0;
    // A locked project keeps Add, Delete, series, model and key update disabled.
    GetDlgItem(IDC_DLP_ADD).EnableWindow(editable && StartAddressStep());
    for (int id : {IDC_DLP_DEL, IDC_DLP_SERIES, IDC_DLP_MODEL})
        GetDlgItem(id).EnableWindow(editable);
    GetDlgItem(IDC_DLP_UPDATE_KEY).EnableWindow(editable && ChipKeyStep());
    // A checked box stays usable so that a locked project still shows its settings.
    if (!IsDlgButtonChecked(IDC_DLP_SET_OPTION_BYTE)) GetDlgItem(IDC_DLP_SET_OPTION_BYTE).EnableWindow(editable);
    if (!IsDlgButtonChecked(IDC_DLP_SET_PARTITION))
        GetDlgItem(IDC_DLP_SET_PARTITION).EnableWindow(editable && PartitionStep());
    // Enabling everything would also offer what the chosen series does not allow.
    if (enable && editable && GetDlgItem(IDC_DLP_SERIES).GetCurSel() >= 0) ApplySeriesRules();
}

void CDownloadProjectDlg::InsertFileRow(int index, const ProjectFileRow& row) {
    fw::Control list = GetDlgItem(IDC_DLP_FILES);
    const int item = list.InsertItem(index, fw::Format(u"%d", index + 1));
    // The start is stored as hex text and parsed back here for the range column.
    const uint32_t start = static_cast<uint32_t>(HexToInt(row.startText));
    list.SetItemText(item, 1, row.name);
    // Length and partition id are shown in decimal, the range in hex.
    list.SetItemText(item, 2, fw::Format(u"%d", static_cast<int>(row.length)));
    list.SetItemText(item, 3, RangeText(start, row.length));
    list.SetItemText(item, 4, fw::Format(u"%d", static_cast<int>(row.partitionId)));
}

// No series or no model: the box (if any) is cleared and the user told which is missing.
bool CDownloadProjectDlg::ChipChosen(int boxToClear) {
    if (GetDlgItem(IDC_DLP_SERIES).GetCurSel() < 0) {
        // The box the user just ticked is unticked again, so no box stays checked without a chip.
        if (boxToClear != kNoBox) CheckDlgButton(boxToClear, 0);
        Say(TranslateText(u"请先选择MCU类型！"));
        return false;
    }
    if (GetDlgItem(IDC_DLP_MODEL).GetCurSel() < 0) {
        if (boxToClear != kNoBox) CheckDlgButton(boxToClear, 0);
        Say(TranslateText(u"请先选择MCU型号！"));
        return false;
    }
    return true;
}

void CDownloadProjectDlg::OnBnClickedAdd() {
    // A chip must be chosen and a start-address step set before anything else is asked.
    if (!ChipChosen(kNoBox) || !StartAddressStep()) return;
    const int row = ModelRow();
    DownloadProjectChip chip;
    chip.seriesCode = m_seriesCode;
    if (row >= 0) {
        // With no matching row, flash start and size keep the values DownloadProjectChip starts
        // with.
        chip.flashStart = static_cast<uint32_t>(HexToInt(m_chipTable.m_rows[row].FLASHSTARTADDR));
        chip.flashSize = static_cast<uint32_t>(HexToInt(m_chipTable.m_rows[row].FLASHSIZE));
    }
    // The start-address step lays out the partitions from the shared settings: this project's chip.
    OfflineProjectSettings& settings = ProjectSettings();
    settings.seriesCode = m_seriesCode;
    if (row >= 0) settings.flashSizeKB = chip.flashSize / 1024;
    // The step gets the flash start; an empty answer means the user stopped, and no file dialog
    // opens.
    const std::optional<StartAddressAnswer> answer = StartAddressStep()(*this, chip.flashStart);
    if (!answer) return;
    fw::FileDialog dialog(true, {}, {}, fw::OFN_HIDEREADONLY | fw::OFN_OVERWRITEPROMPT | fw::OFN_NOCHANGEDIR,
                          BuildFileFilter(s_lastFileExt), this);
    if (dialog.DoModal() != fw::IDOK) return;
    // The full-slot check runs only after both dialogs.
    if (m_fileCount >= kProjectFileSlots) {
        Say(TranslateText(u"最多可添加8个文件！"));
        return;
    }
    const Text path = dialog.GetPathName();
    if (path.empty()) return;
    // The extension is remembered only for a chosen, non-empty path.
    s_lastFileExt = dialog.GetFileExt();
    AddFile(path, dialog.GetFileName(), *answer, chip);
}

bool CDownloadProjectDlg::AddFile(const Text& path, const Text& name, const StartAddressAnswer& answer,
                                  const DownloadProjectChip& chip) {
    // A name that does not fit is refused before the file is read.
    if (!DownloadFileNameFits(name)) {
        Say(TranslateText(u"文件名称长度超过32字节！"));
        return false;
    }
    const std::size_t n = m_fileCount;
    // The start address comes from the answer's hex text; the reader splits the file into runs and
    // gives a refusal text instead of failing.
    DownloadFile file = ReadDownloadFile(path, name, HexToUInt32(answer.startText), kMaxDownloadProjectSection);
    if (!file.refusal.empty()) {
        Say(file.refusal);
        return false;
    }
    // Every run of a HEX file needs a row of its own: a file that does not fit is refused whole.
    if (n + file.runs.size() > kProjectFileSlots) {
        Say(TranslateText(u"最多可添加8个文件！"));
        return false;
    }
    // Runs are turned into rows here first, so no member changes before the count and alignment
    // checks pass.
    std::vector<ProjectFileRow> added;
    for (DownloadFileRun& run : file.runs) {
        ProjectFileRow row;
        row.startText = fw::Format(u"%08X", run.start);
        row.data = std::move(run.data);
        row.length = static_cast<uint32_t>(row.data.size());
        // Every run of an enciphered file carries the plain size, hash and checksum of the whole
        // file.
        if (file.enciphered) {
            row.plainLength = file.plainLength;
            row.plainSha256 = file.plainSha256;
            row.plainCrc32 = file.plainCrc32;
        }
        added.push_back(std::move(row));
    }

    const ProjectFileRow& first = added.front();
    // Only the first run's start is checked: 0x08000010 passes, while 0x08000008 is refused.
    if (HexToUInt32(first.startText) % 16 != 0) {
        Say(TranslateText(u"下载起始地址不是16的倍数！"));
        return false;
    }
    for (std::size_t k = 0; k < added.size(); ++k) {
        ProjectFileRow& row = added[k];
        const uint32_t start = HexToUInt32(row.startText);
        std::vector<ListedFile> listed;
        // Each run is placed against every row already present plus the runs of this file
        // committed before it; the flag tells whether a row has a name.
        for (std::size_t j = 0; j < n + k; ++j)
            listed.push_back({HexToUInt32(m_rows[j].startText), m_rows[j].length, !m_rows[j].name.empty()});
        if (row.length == 0) {
            Say(TranslateText(u"文件大小为0！"));
            return false;
        }
        const Text refusal = RefusalOfPlacement(chip, answer.placement, listed, start, row.length);
        if (!refusal.empty()) {
            Say(refusal);
            return false;
        }
        row.name = name;
        row.path = path;
        // Every run of one file gets the same name, path and partition.
        row.partitionId = answer.placement.partition;
        // Rows are committed one at a time, so a run refused after this keeps the earlier runs of
        // the same file in the list.
        m_rows[n + k] = std::move(row);
        InsertFileRow(static_cast<int>(n + k), m_rows[n + k]);
        m_fileCount = static_cast<uint8_t>(n + k + 1);
    }
    return true;
}

void CDownloadProjectDlg::OnBnClickedDel() {
    fw::Control list = GetDlgItem(IDC_DLP_FILES);
    if (list.GetItemCount() == 0) {
        Say(TranslateText(u"没有可删除的文件！"));
        return;
    }
    // The selected list items are collected in ascending order.
    std::vector<int> doomed;
    for (int i = list.GetNextSelectedItem(); i >= 0; i = list.GetNextSelectedItem(i))
        doomed.push_back(i);
    // With nothing selected, the last row is removed.
    if (doomed.empty()) doomed.push_back(list.GetItemCount() - 1);
    // From the last, so that the indexes still to remove keep their places.
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
        const int i = *it;
        list.DeleteItem(i);
        // A list item with no matching row slot only leaves the list.
        if (i >= m_fileCount) continue;
        // Later rows move down one slot and the freed last slot is cleared. For example, deleting
        // index 0 of three rows moves rows 1 and 2 to slots 0 and 1, clears slot 2 and leaves a
        // count of 2.
        std::move(m_rows.begin() + i + 1, m_rows.begin() + m_fileCount, m_rows.begin() + i);
        m_rows[m_fileCount - 1] = {};
        --m_fileCount;
    }
    // The number column is renumbered from 1 after the deletions.
    for (int i = 0; i < list.GetItemCount(); ++i)
        list.SetItemText(i, 0, fw::Format(u"%d", i + 1));
}

void CDownloadProjectDlg::OnBnClickedSetPartition() {
    OfflineProjectSettings& settings = ProjectSettings();
    const bool editable = m_editable != 0;
    // Set before the chip check so the partition step always sees whether it may edit.
    settings.partitionsEditable = editable ? 1 : 0;
    if (!ChipChosen(IDC_DLP_SET_PARTITION)) return;
    settings.seriesCode = m_seriesCode;
    if (const int row = ModelRow(); row >= 0)
        settings.flashSizeKB = static_cast<uint32_t>(HexToInt(m_chipTable.m_rows[row].FLASHSIZE) / 1024);
    const bool checked = IsDlgButtonChecked(IDC_DLP_SET_PARTITION) != 0;
    // Unticking the box in an editable project only switches partition download off; the stored
    // entries stay in the record.
    if (editable && !checked) {
        settings.partitionMode = 0;
        return;
    }
    // In a locked project the click's toggle is undone, and the step opens only to show the
    // entries.
    if (!editable) CheckDlgButton(IDC_DLP_SET_PARTITION, checked ? 0 : 1);
    if (!PartitionStep()) return;
    // The step starts from the partitions kept in the record.
    LoadPartitionSettings(m_record, settings);
    const bool ok = PartitionStep()(*this);
    if (!editable) return;
    // A cancelled or failed step leaves the box unticked.
    if (!ok) {
        CheckDlgButton(IDC_DLP_SET_PARTITION, 0);
        return;
    }
    CheckDlgButton(IDC_DLP_SET_PARTITION, 1);
    // Kept in the project's record, so the next Set Partition starts from what was confirmed now.
    StorePartitionSettings(settings, m_record);
    const Text series = GetDlgItem(IDC_DLP_SERIES).GetWindowText();
    GetDlgItem(IDC_DLP_UPDATE_KEY)
        .EnableWindow(!ContainsAny(series, {u"VK232", u"VK632"}) && static_cast<bool>(ChipKeyStep()));
    settings.partitionMode = 1;
    // Files added before partition download was on lack partition placement, so all of them are
    // dropped and the user is asked to add them again.
    if (m_fileCount != 0) {
        GetDlgItem(IDC_DLP_FILES).DeleteAllItems();
        for (ProjectFileRow& row : m_rows)
            row = {};
        m_fileCount = 0;
        Say(TranslateText(u"分区下载，请重新添加下载文件！"));
    }
}

void CDownloadProjectDlg::OnBnClickedUpdateKey() {
    if (!ChipChosen(IDC_DLP_UPDATE_KEY)) return;
    OfflineProjectSettings& settings = ProjectSettings();
    // The key series and device-key flag are reset even when the box was just unticked or no step
    // is set.
    settings.keySeriesCode = m_seriesCode;
    settings.deviceKeyWanted = 0;
    if (!IsDlgButtonChecked(IDC_DLP_UPDATE_KEY) || !ChipKeyStep()) return;
    // A step reporting failure unticks the box only in an editable project; a locked one keeps its
    // mark.
    if (!ChipKeyStep()(*this) && m_editable) CheckDlgButton(IDC_DLP_UPDATE_KEY, 0);
}

void CDownloadProjectDlg::OnBnClickedSetOptionByte() {
    if (!ChipChosen(IDC_DLP_SET_OPTION_BYTE)) return;
    const bool editable = m_editable != 0;
    const bool checked = IsDlgButtonChecked(IDC_DLP_SET_OPTION_BYTE) != 0;
    // A locked project undoes the click's toggle and opens the editor read-only; an editable one
    // opens it only when the box was just ticked.
    if (!editable) {
        CheckDlgButton(IDC_DLP_SET_OPTION_BYTE, checked ? 0 : 1);
    } else if (!checked) {
        return;
    }
    // The editor works on a text form of the bytes, which is converted back only when the user
    // confirms.
    Text text = ProjectOptionTextOf(m_optionBytes);
    bool ok = false;
    if (SecondOptionEditor(m_seriesCode)) {
        CWriteByteLinkDlg2 editor(&text, m_seriesCode, editable);
        ok = editor.DoModal() == fw::IDOK;
    } else {
        CWriteByteLinkDlg editor(&text, m_seriesCode, editable);
        ok = editor.DoModal() == fw::IDOK;
    }
    if (!editable) return;
    // In an editable project the box ends ticked exactly when the editor was confirmed.
    CheckDlgButton(IDC_DLP_SET_OPTION_BYTE, ok ? 1 : 0);
    // Both editors' bytes go back into the project, so that opening an editor again shows what was confirmed.
    if (ok) StoreProjectOptionText(text, m_optionBytes);
}

void CDownloadProjectDlg::OnBnClickedSaveProject() {
    EnableButtons(false);
    // Only a successful save locks the project, so a refused build or a cancelled save dialog
    // leaves it editable.
    if (SaveProject()) m_editable = 0;
    EnableButtons(true);
}

bool CDownloadProjectDlg::SaveProject() {
    // A locked project is written again as it was saved or opened.
    const std::optional<ProjectConfig> record = m_editable == 0 ? std::optional(m_record) : BuildProjectConfig();
    // Nothing is written when the build refuses.
    return record && WriteProjectFile(*record);
}

std::optional<ProjectConfig> CDownloadProjectDlg::BuildProjectConfig() {
    DownloadProjectChoices choices;
    fw::Control series = GetDlgItem(IDC_DLP_SERIES);
    choices.seriesSelected = series.GetCurSel() >= 0;
    choices.seriesText = series.GetWindowText();
    choices.modelSelected = GetDlgItem(IDC_DLP_MODEL).GetCurSel() >= 0;
    choices.modelText = ModelText();
    choices.seriesCode = m_seriesCode;
    choices.partitionsChecked = IsDlgButtonChecked(IDC_DLP_SET_PARTITION) != 0;
    choices.chipKeyUpdateChecked = IsDlgButtonChecked(IDC_DLP_UPDATE_KEY) != 0;
    choices.optionBytesChecked = IsDlgButtonChecked(IDC_DLP_SET_OPTION_BYTE) != 0;
    choices.optionBytes = m_optionBytes;
    DialogBuildUi ui(this, m_msgBox);
    return BuildDownloadProjectRecord(choices, std::span<const ProjectFileRow>(m_rows.data(), m_fileCount), m_chipTable,
                                      ProjectSettings(), ui);
}

bool CDownloadProjectDlg::WriteProjectFile(const ProjectConfig& record) {
    std::vector<std::vector<uint8_t>> data;
    for (std::size_t i = 0; i < m_fileCount; ++i) {
        const ProjectFileRow& row = m_rows[i];
        // Each row's data is cut to its recorded length, and never past the bytes it actually
        // holds.
        data.emplace_back(row.data.begin(), row.data.begin() + std::min<std::size_t>(row.length, row.data.size()));
    }
    // The save dialog suggests the dlpf extension, and the filter is the project-files entry with
    // a closing bar.
    fw::FileDialog dialog(false, u"dlpf", {}, fw::OFN_HIDEREADONLY | fw::OFN_NOCHANGEDIR,
                          DownloadProjectFilesEntry() + u"|", this);
    if (dialog.DoModal() != fw::IDOK) return false;
    if (!WriteDownloadProjectFile(dialog.GetPathName(), record, data)) {
        Say(TranslateText(u"文件保存失败！"));
        return false;
    }
    // The record is kept only after a successful write, so a later locked save writes the same
    // record again.
    m_record = record;
    Say(TranslateText(u"文件保存成功！"));
    return true;
}

void CDownloadProjectDlg::OnBnClickedOpenProject() {
    EnableButtons(false);
    fw::FileDialog dialog(true, {}, {}, fw::OFN_HIDEREADONLY, DownloadProjectFilesEntry() + u"|", this);
    // Buttons are enabled again on every path out of this handler.
    if (dialog.DoModal() != fw::IDOK) {
        EnableButtons(true);
        return;
    }
    const ProjectLoad load = ReadProjectFile(dialog.GetPathName());
    if (load != ProjectLoad::Shown) {
        EnableButtons(true);
        // A file refused on reading and a file that could not be shown get different messages.
        Say(load == ProjectLoad::Refused ? TranslateText(u"项目文件打开失败！") : TranslateText(u"显示项目信息错误！"));
        return;
    }
    Say(TranslateText(u"打开项目文件成功！"));
    EnableButtons(true);
}

CDownloadProjectDlg::ProjectLoad CDownloadProjectDlg::ReadProjectFile(const Text& path) {
    // Read whole into a project of its own: a file refused anywhere leaves the one shown as it was.
    DownloadProject project;
    if (OpenDownloadProjectFile(path, project) != ProjectFileOpen::Opened) return ProjectLoad::Refused;
    if (!ShowProjectConfig(project)) return ProjectLoad::NotShown;
    // The project is locked only after it has been shown.
    m_editable = 0;
    return ProjectLoad::Shown;
}

bool CDownloadProjectDlg::ShowProjectConfig(DownloadProject& project) {
    const ProjectConfig& record = project.record;
    // A file count outside 1..kProjectFileSlots or one that differs from the row count is refused
    // before any member changes.
    if (record.fileCount < 1 || record.fileCount > kProjectFileSlots || project.rows.size() != record.fileCount)
        return false;
    for (std::size_t i = 0; i < project.rows.size(); ++i) {
        DownloadProjectRow& in = project.rows[i];
        const ProjectFileRecord& file = record.files[i];
        ProjectFileRow row;
        row.name = in.name;
        row.startText = fw::Format(u"%08X", in.start);
        row.partitionId = in.partition;
        row.length = static_cast<uint32_t>(in.data.size());
        // The data is moved out of the loaded project, which is not used after this.
        row.data = std::move(in.data);
        // Plain size, hash and checksum are taken only for rows whose name marks an enciphered
        // file.
        if (IsEncipheredFileName(row.name)) {
            row.plainLength = file.plainSize.Get();
            row.plainSha256 = file.plainSha256;
            row.plainCrc32 = file.plainCrc.Get();
        }
        m_rows[i] = std::move(row);
    }
    // Slots past the loaded rows are cleared, so no earlier project's files remain.
    for (std::size_t i = project.rows.size(); i < m_rows.size(); ++i)
        m_rows[i] = {};
    m_fileCount = record.fileCount;
    m_record = record;
    m_optionBytes = record.chip.option.optionBytes;

    const bool noInterface = record.targetInterface == 0;
    // With no target interface recorded, the partition and key buttons are disabled.
    if (noInterface) {
        GetDlgItem(IDC_DLP_SET_PARTITION).EnableWindow(false);
        GetDlgItem(IDC_DLP_UPDATE_KEY).EnableWindow(false);
    } else {
        GetDlgItem(IDC_DLP_SET_PARTITION).EnableWindow(static_cast<bool>(PartitionStep()));
    }
    // An opened project is locked, so files cannot be added or removed.
    GetDlgItem(IDC_DLP_ADD).EnableWindow(false);
    GetDlgItem(IDC_DLP_DEL).EnableWindow(false);
    fw::Control list = GetDlgItem(IDC_DLP_FILES);
    list.DeleteAllItems();
    for (int i = 0; i < m_fileCount; ++i)
        InsertFileRow(i, m_rows[i]);

    const ProjectChipRecord& chip = record.chip;
    const Text model = NameOf(chip.model, chip.modelLength);
    // The series text decides the series code as well as the list entry; when no entry matches
    // exactly, nothing is selected.
    const Text series = SeriesShownFor(NameOf(chip.series, chip.seriesLength), model);
    SeriesCodeOfModel(series);
    SelectExactly(GetDlgItem(IDC_DLP_SERIES), series);
    GetDlgItem(IDC_DLP_SERIES).EnableWindow(false);
    FillModels(series);
    SelectExactly(GetDlgItem(IDC_DLP_MODEL), model);
    GetDlgItem(IDC_DLP_MODEL).EnableWindow(false);

    fw::Control partitionBox = GetDlgItem(IDC_DLP_SET_PARTITION);
    // The first valid entry ticks and enables the box and ends the loop. Absent entries before it
    // untick and disable it, and other markers leave it as it is. For example, entries absent then
    // valid end with the box ticked.
    for (const ProjectPartitionEntry& entry : chip.partitions) {
        if (entry.marker.Get() == kProjectMarkerValid) {
            CheckDlgButton(IDC_DLP_SET_PARTITION, 1);
            partitionBox.EnableWindow(static_cast<bool>(PartitionStep()));
            break;
        }
        if (entry.marker.Get() == kProjectMarkerAbsent) {
            CheckDlgButton(IDC_DLP_SET_PARTITION, 0);
            partitionBox.EnableWindow(false);
        }
    }
    // For these series the box stays disabled, whatever the entries say.
    if (ContainsAny(series, {u"VK230", u"VK220", u"VK231", u"VK203", u"VK233"})) partitionBox.EnableWindow(false);
    // A marker that is neither valid nor absent leaves the option box as it was.
    const uint32_t option = chip.option.marker.Get();
    if (option == kProjectMarkerValid) {
        CheckDlgButton(IDC_DLP_SET_OPTION_BYTE, 1);
        GetDlgItem(IDC_DLP_SET_OPTION_BYTE).EnableWindow(true);
    } else if (option == kProjectMarkerAbsent) {
        CheckDlgButton(IDC_DLP_SET_OPTION_BYTE, 0);
        GetDlgItem(IDC_DLP_SET_OPTION_BYTE).EnableWindow(false);
    }
    // The box is ticked when any partition has key mode 1, and it is always disabled in an opened
    // project.
    const bool keyUpdated = std::ranges::any_of(record.keys.keyMode, [](uint8_t mode) { return mode == 1; });
    CheckDlgButton(IDC_DLP_UPDATE_KEY, keyUpdated ? 1 : 0);
    GetDlgItem(IDC_DLP_UPDATE_KEY).EnableWindow(false);
    return true;
}

void CDownloadProjectDlg::OnBnClickedNewProject() {
    // The series selection is cleared and the model list emptied, so ChipChosen refuses until a
    // series is chosen again.
    GetDlgItem(IDC_DLP_SERIES).SetCurSel(-1);
    GetDlgItem(IDC_DLP_MODEL).ResetContent();
    for (int id : {IDC_DLP_SET_PARTITION, IDC_DLP_UPDATE_KEY, IDC_DLP_SET_OPTION_BYTE})
        CheckDlgButton(id, 0);
    for (int id : {IDC_DLP_SERIES, IDC_DLP_MODEL, IDC_DLP_SET_OPTION_BYTE, IDC_DLP_DEL, IDC_DLP_SAVE})
        GetDlgItem(id).EnableWindow(true);
    GetDlgItem(IDC_DLP_SET_PARTITION).EnableWindow(static_cast<bool>(PartitionStep()));
    GetDlgItem(IDC_DLP_UPDATE_KEY).EnableWindow(static_cast<bool>(ChipKeyStep()));
    GetDlgItem(IDC_DLP_ADD).EnableWindow(static_cast<bool>(StartAddressStep()));
    for (ProjectFileRow& row : m_rows)
        row = {};
    GetDlgItem(IDC_DLP_FILES).DeleteAllItems();
    m_fileCount = 0;
    m_editable = 1;
    m_record = ProjectConfig::Blank();
    // Option bytes go back to their erased form, so a new project does not inherit the last one's
    // bytes.
    m_optionBytes = ErasedProjectOptionBytes();
    OfflineProjectSettings& settings = ProjectSettings();
    settings.partitionMode = 0;
    // Every partition's key and layout settings in the shared settings are cleared, so the
    // partition and key steps start empty.
    for (std::size_t i = 0; i < kProjectPartitions; ++i) {
        settings.chipKeyId[i] = 0;
        settings.chipKeyUpdate[i] = 0;
        settings.chipKeyNew[i] = {};
        settings.chipKeyOld[i] = {};
        settings.partitionConfigured[i] = kProjectMarkerAbsent;
        settings.partitionIndex[i] = settings.partitionSize[i] = settings.partitionKeyId[i] = 0;
        settings.partitionFlags[i] = 0;
    }
    settings.partitionsEditable = 0;
    settings.flashSizeKB = 0;
    settings.seriesCode = 0;
}

void OnMakeDownloadProjectFiles(fw::Window& main) {
    // The dialog runs modally until it is closed, and its result is not used.
    CDownloadProjectDlg dialog(&main);
    dialog.DoModal();
}
