// The project page: its opening, the chip and mode choices, new project, the configuration boxes and starting a
// download on the target.
#include "offline/OVLinkProjectDlg.h"

#include <algorithm>

#include "app/window/MainWindow.h"
#include "core/AppServices.h"
#include "core/HexText.h"
#include "core/Translation.h"
#include "offline/BurnCounter.h"
#include "offline/CurrentProject.h"
#include "offline/LinkSession.h"
#include "offline/OfflineProjectSettings.h"
#include "offline/PartitionCFGLinkDlg.h"
#include "offline/ProjectPageRules.h"
#include "offline/UpdateChipKeyDlg.h"
#include "offline/WriteSNDlg.h"
#include "optionbytes/OptionByteEditor.h"
#include "optionbytes/ProjectOptionTexts.h"
#include "optionbytes/SecurityOptionDlg.h"

// Binds each button click and list selection on the page to its handler; a control missing from
// this map does nothing when used.
const fw::MessageMap<COVLinkProjectDlg> COVLinkProjectDlg::kMessages{
    fw::OnClick(IDC_OVPROJ_NEW, &COVLinkProjectDlg::OnBnClickedNewProject),
    fw::OnClick(IDC_OVPROJ_DELETE_PROJECT, &COVLinkProjectDlg::OnBnClickedDeleteProject),
    fw::OnClick(IDC_OVPROJ_ADD, &COVLinkProjectDlg::OnBnClickedAdd),
    fw::OnClick(IDC_OVPROJ_DELETE, &COVLinkProjectDlg::OnBnClickedDelete),
    fw::OnClick(IDC_OVPROJ_ACTIVATE, &COVLinkProjectDlg::OnBnClickedActivateProject),
    fw::OnClick(IDC_OVPROJ_OPEN_FILE, &COVLinkProjectDlg::OnBnClickedOpenProjectFile),
    fw::OnClick(IDC_OVPROJ_SAVE_FILE, &COVLinkProjectDlg::OnBnClickedSaveProjectFile),
    fw::OnClick(IDC_OVPROJ_SAVE_TO_LINK, &COVLinkProjectDlg::OnBnClickedSaveProjectToLink),
    fw::OnSelChange(IDC_OVPROJ_STORED, &COVLinkProjectDlg::OnCbnSelchangeProject),
    fw::OnClick(IDC_OVPROJ_LIMIT_ON, &COVLinkProjectDlg::OnBnClickedLimitDownloads),
    fw::OnClick(IDC_OVPROJ_PARTITION, &COVLinkProjectDlg::OnBnClickedConfigurationPartition),
    fw::OnClick(IDC_OVPROJ_OPTION_BYTES, &COVLinkProjectDlg::OnBnClickedConfigurationOptionsBytes),
    fw::OnClick(IDC_OVPROJ_CHIP_KEY, &COVLinkProjectDlg::OnBnClickedUpdateChipKey),
    fw::OnClick(IDC_OVPROJ_WRITE_SN, &COVLinkProjectDlg::OnBnClickedWriteSn),
    fw::OnClick(IDC_OVPROJ_START, &COVLinkProjectDlg::OnBnClickedStartDownloadToChip),
    fw::OnSelChange(IDC_OVPROJ_INTERFACE, &COVLinkProjectDlg::OnCbnSelchangeInterface),
    fw::OnSelChange(IDC_OVPROJ_SERIES, &COVLinkProjectDlg::OnCbnSelchangeMcuType),
};

namespace {

// Position of the whole-chip entry in the erase list; it matches the order of the AddString calls
// in OnInitDialog (none, whole chip, by file size), so that order must not change.
constexpr int kEraseWholeChip = 1;
constexpr int kSecurityChipFamily = 10;  // its option bytes are the items of the page's item text
constexpr int kCentred = 2;              // column format

// A blank record with every byte set to 0xFF, the state of a new project; it is installed when the
// page opens and on New project.
ProjectConfig AllFF() {
    ProjectConfig record = ProjectConfig::Blank();
    std::ranges::fill(record.MutableBytes(), uint8_t{0xFF});
    return record;
}

// A project record is replaced whole; this edits a copy of the current one and installs it.
template <typename Edit>
void EditCurrentProject(Edit edit) {
    // When no record is installed, the edit starts from an all-0xFF record, so the lambda always
    // receives a complete record.
    ProjectConfig record = CurrentProjectConfig() ? *CurrentProjectConfig() : AllFF();
    edit(record);
    InstallProjectConfig(record);
}

// Click on a configuration box: Undo (editable, unticked), Edit (editable, ticked) or View (read-only: the box
// keeps its state and the dialog only shows).
enum class BoxClick { Undo, Edit, View };

}  // namespace

// The table reports its own errors through this page's message box.
COVLinkProjectDlg::COVLinkProjectDlg(CQXDownloadToolDlg& main)
    : fw::Dialog(IDD_OVLINK_PROJECT), m_table([this](const fw::Text& text) { Say(text); }), m_main(main) {}

// Clears the project record on destruction; OnInitDialog and OnBnClickedNewProject install one.
COVLinkProjectDlg::~COVLinkProjectDlg() { ClearProjectConfig(); }

void COVLinkProjectDlg::Say(fw::TextView text) { m_msgBox.MessageBox(this, fw::Text(text), fw::MB_OK); }

// A downloader that is running its update program counts as not connected here, even when the main
// window's connected flag is set.
bool COVLinkProjectDlg::Connected() const { return m_main.m_connected != 0 && !LinkInUpdateProgram(m_main); }

// Wraps the main window's link exchange so the shared read and settle helpers can use it; the
// returned function captures this, so it must not outlive the page.
LinkExchangeFn COVLinkProjectDlg::Exchange() {
    return [this](fw::TextView request, LinkReply& reply) { return ExchangeLinkCommand(m_main, request, reply); };
}

bool COVLinkProjectDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    // The record, the descriptor and the settings are in place before anything can fail, so no handler ever
    // meets a page without them (a missing chip series table ends the opening early).
    InstallProjectConfig(AllFF());
    m_table.m_pAlgoDescriptor = std::make_unique<uint8_t[]>(FlashAlgoDescriptor::kSize);
    std::fill_n(m_table.m_pAlgoDescriptor.get(), FlashAlgoDescriptor::kSize, uint8_t{0xFF});
    ProjectSettings().ResetForNewProject(true);
    m_optionFamily = -1;
    m_rows.clear();

    // Removing LVS_SINGLESEL lets the file list select several rows at once.
    fw::Control list = GetDlgItem(IDC_OVPROJ_FILES);
    list.SetExtendedStyle(list.GetExtendedStyle() | fw::LVS_EX_GRIDLINES | fw::LVS_EX_FULLROWSELECT);
    list.ModifyStyle(fw::LVS_SINGLESEL, 0);
    list.InsertColumn(0, TranslateText(u"序号"), kCentred, 50);
    list.InsertColumn(1, TranslateText(u"文件名"), kCentred, 120);
    list.InsertColumn(2, TranslateText(u"文件大小"), kCentred, 120);
    list.InsertColumn(3, TranslateText(u"地址范围(0x)"), kCentred, 140);
    list.InsertColumn(4, TranslateText(u"分区ID(默认0)"), kCentred, 160);

    GetDlgItem(IDC_OVPROJ_INTERFACE).AddString(u"SWD");
    GetDlgItem(IDC_OVPROJ_INTERFACE).AddString(u"UART");
    GetDlgItem(IDC_OVPROJ_INTERFACE).SetCurSel(0);
    GetDlgItem(IDC_OVPROJ_PARTITION).EnableWindow(false);
    GetDlgItem(IDC_OVPROJ_CHIP_KEY).EnableWindow(false);
    fw::Control erase = GetDlgItem(IDC_OVPROJ_ERASE);
    erase.AddString(TranslateText(u"不擦除"));
    erase.AddString(TranslateText(u"全片擦除"));
    erase.AddString(TranslateText(u"按文件大小擦除"));
    // New projects erase the whole chip by default; OnBnClickedNewProject restores the same
    // choice.
    erase.SetCurSel(kEraseWholeChip);
    fw::Control reset = GetDlgItem(IDC_OVPROJ_RESET);
    reset.AddString(TranslateText(u"下载不复位"));
    reset.AddString(TranslateText(u"下载后复位"));
    reset.SetCurSel(0);
    // The limit edit stays disabled until the limit box is ticked (OnBnClickedLimitDownloads).
    GetDlgItem(IDC_OVPROJ_LIMIT).EnableWindow(false);

    GetDlgItem(IDC_OVPROJ_MODEL).ResetContent();
    // When the table fails to load or is empty, the series list stays empty and no stored projects
    // are read; ChipChosen then refuses every configuration box, because no series can be
    // selected.
    if (!m_table.Load() || m_table.m_rowCount == 0) {
        UpdateControlStates(true);
        return true;
    }
    fw::Control series = GetDlgItem(IDC_OVPROJ_SERIES);
    std::vector<fw::Text> added;
    // Adds each non-empty CLASS once, in table order: rows with A, B, A and an empty name give the
    // list A, B.
    for (int i = 0; i < m_table.m_rowCount; ++i) {
        const fw::Text& name = m_table.m_rows[i].CLASS;
        if (name.empty() || std::ranges::find(added, name) != added.end()) continue;
        added.push_back(name);
        series.AddString(name);
    }
    // The stored project list is read only from a usable link (see Connected).
    if (Connected()) ReadStoredProjectList();
    UpdateControlStates(true);
    return true;
}

// Lists every row's CHIPMARK whose CLASS equals the series text; rows that repeat a model name add
// it again.
void COVLinkProjectDlg::FillModels(fw::TextView series) {
    fw::Control models = GetDlgItem(IDC_OVPROJ_MODEL);
    models.ResetContent();
    for (int i = 0; i < m_table.m_rowCount; ++i) {
        if (m_table.m_rows[i].CLASS == series) models.AddString(m_table.m_rows[i].CHIPMARK);
    }
}

void COVLinkProjectDlg::OnCbnSelchangeMcuType() {
    fw::Control series = GetDlgItem(IDC_OVPROJ_SERIES);
    const int selected = series.GetCurSel();
    const fw::Text text = selected >= 0 ? series.GetLBText(selected) : fw::Text();
    FillModels(text);
    GetDlgItem(IDC_OVPROJ_MODEL).SetCurSel(0);
    const int before = m_optionFamily;
    // The family follows the series text. Partition steps are dropped only when the family
    // changed, because the && skips ForgetPartitionSteps otherwise.
    m_optionFamily = OptionFamilyOf(text);
    const bool partitionsDropped = m_optionFamily != before && ForgetPartitionSteps();
    bool optionBytesDropped = false;
    // The record is copied and installed again even when the helper drops nothing.
    EditCurrentProject([&](ProjectConfig& edited) {
        optionBytesDropped = ForgetOptionBytesOfLayout(*this, IDC_OVPROJ_OPTION_BYTES, before, m_optionFamily,
                                                       edited.chip.option.optionBytes);
    });
    // The security chip's items are its option bytes: another family has no use for them, and they go with the
    // option bytes, in the same words.
    if (m_optionFamily != kSecurityChipFamily && !m_optionItemText.empty()) {
        m_optionItemText.clear();
        optionBytesDropped = true;
    }
    // A single message covers both kinds of loss, shown only when something was dropped.
    if (partitionsDropped || optionBytesDropped) Say(SeriesChangeText(partitionsDropped, optionBytesDropped));
    UpdateControlStates(true);
}

// Returns false, leaving the record untouched, when the helper reports nothing dropped; otherwise
// the cleared partition settings are written into the record.
bool COVLinkProjectDlg::ForgetPartitionSteps() {
    if (!ForgetPartitionStepsOf(*this, IDC_OVPROJ_PARTITION, IDC_OVPROJ_CHIP_KEY, m_rows, IDC_OVPROJ_FILES))
        return false;
    EditCurrentProject([](ProjectConfig& edited) { StorePartitionSettings(ProjectSettings(), edited); });
    return true;
}

// Returns the first table row whose CHIPMARK equals the selected model, searching every series; -1
// when no model is selected or no row matches.
int COVLinkProjectDlg::ModelRow() const {
    const fw::Control models = GetDlgItem(IDC_OVPROJ_MODEL);
    const int selected = models.GetCurSel();
    if (selected < 0) return -1;
    const fw::Text model = models.GetLBText(selected);
    for (int i = 0; i < m_table.m_rowCount; ++i) {
        if (m_table.m_rows[i].CHIPMARK == model) return i;
    }
    return -1;
}

// The series is checked before the model, so only one refusal is shown. The box passed in is
// unticked on refusal; 0 means there is no box to untick.
bool COVLinkProjectDlg::ChipChosen(int box) {
    const char16_t* refusal = nullptr;
    if (GetDlgItem(IDC_OVPROJ_SERIES).GetCurSel() < 0) {
        refusal = u"请先选择MCU类型！";
    } else if (GetDlgItem(IDC_OVPROJ_MODEL).GetCurSel() < 0) {
        refusal = u"请先选择MCU型号！";
    }
    if (!refusal) return true;
    Say(TranslateText(refusal));
    if (box != 0) CheckDlgButton(box, 0);
    return false;
}

// Collects the page state and lets ProjectPageControlsOf decide which controls are enabled. enable
// is false while a download start is in progress, and true again afterwards.
void COVLinkProjectDlg::UpdateControlStates(bool enable) {
    ProjectPageState state;
    state.enable = enable;
    state.editable = ProjectSettings().projectEditable != 0;
    state.family = m_optionFamily;
    state.uartChosen = GetDlgItem(IDC_OVPROJ_INTERFACE).GetCurSel() == 1;
    state.limitChecked = IsDlgButtonChecked(IDC_OVPROJ_LIMIT_ON) != 0;
    state.optionChecked = IsDlgButtonChecked(IDC_OVPROJ_OPTION_BYTES) != 0;
    state.partitionChecked = IsDlgButtonChecked(IDC_OVPROJ_PARTITION) != 0;
    state.snChecked = IsDlgButtonChecked(IDC_OVPROJ_WRITE_SN) != 0;
    const ProjectPageControls c = ProjectPageControlsOf(state);
    for (int id : {IDC_OVPROJ_DELETE_PROJECT, IDC_OVPROJ_NEW, IDC_OVPROJ_ACTIVATE, IDC_OVPROJ_OPEN_FILE,
                   IDC_OVPROJ_SAVE_FILE, IDC_OVPROJ_SAVE_TO_LINK, IDC_OVPROJ_START}) {
        GetDlgItem(id).EnableWindow(c.projectCommands);
    }
    for (int id : {IDC_OVPROJ_ADD, IDC_OVPROJ_DELETE, IDC_OVPROJ_NAME, IDC_OVPROJ_MODEL, IDC_OVPROJ_SERIES,
                   IDC_OVPROJ_ERASE, IDC_OVPROJ_RESET, IDC_OVPROJ_LIMIT_ON}) {
        GetDlgItem(id).EnableWindow(c.composing);
    }
    // The limit edit changes only when the rules ask for it; otherwise it keeps the state set by
    // the limit box's own handler.
    if (c.touchLimitEdit) GetDlgItem(IDC_OVPROJ_LIMIT).EnableWindow(c.limitEdit);
    // The interface is forced back to SWD before the list's enabled state is set, so a disabled
    // list never shows UART.
    if (c.forceSwd) GetDlgItem(IDC_OVPROJ_INTERFACE).SetCurSel(0);
    GetDlgItem(IDC_OVPROJ_INTERFACE).EnableWindow(c.interfaceList);
    GetDlgItem(IDC_OVPROJ_OPTION_BYTES).EnableWindow(c.optionBox);
    GetDlgItem(IDC_OVPROJ_WRITE_SN).EnableWindow(c.snBox);
    GetDlgItem(IDC_OVPROJ_PARTITION).EnableWindow(c.partitionBox);
    GetDlgItem(IDC_OVPROJ_CHIP_KEY).EnableWindow(c.chipKeyBox);
}

// Resets every field and the record for a new project, and sets enabled states directly here
// rather than through UpdateControlStates. The partition, chip key and limit controls stay
// disabled until their preconditions are met.
void COVLinkProjectDlg::OnBnClickedNewProject() {
    SetDlgItemText(IDC_OVPROJ_NAME, u"");
    SetDlgItemText(IDC_OVPROJ_LIMIT, u"");
    GetDlgItem(IDC_OVPROJ_SERIES).SetCurSel(-1);
    GetDlgItem(IDC_OVPROJ_MODEL).ResetContent();
    GetDlgItem(IDC_OVPROJ_INTERFACE).SetCurSel(0);
    GetDlgItem(IDC_OVPROJ_ERASE).SetCurSel(kEraseWholeChip);
    GetDlgItem(IDC_OVPROJ_RESET).SetCurSel(0);
    for (int box : {IDC_OVPROJ_LIMIT_ON, IDC_OVPROJ_OPTION_BYTES, IDC_OVPROJ_PARTITION, IDC_OVPROJ_CHIP_KEY,
                    IDC_OVPROJ_WRITE_SN}) {
        CheckDlgButton(box, 0);
    }
    for (int id : {IDC_OVPROJ_NAME, IDC_OVPROJ_SERIES, IDC_OVPROJ_MODEL, IDC_OVPROJ_INTERFACE, IDC_OVPROJ_ERASE,
                   IDC_OVPROJ_RESET, IDC_OVPROJ_LIMIT_ON, IDC_OVPROJ_OPTION_BYTES, IDC_OVPROJ_WRITE_SN, IDC_OVPROJ_ADD,
                   IDC_OVPROJ_DELETE, IDC_OVPROJ_SAVE_FILE}) {
        GetDlgItem(id).EnableWindow(true);
    }
    for (int id : {IDC_OVPROJ_LIMIT, IDC_OVPROJ_PARTITION, IDC_OVPROJ_CHIP_KEY})
        GetDlgItem(id).EnableWindow(false);
    ClearFileList();
    m_rows.clear();
    OfflineProjectSettings& settings = ProjectSettings();
    settings.partitionMode = 0;
    // The algorithm blob is dropped, and the descriptor is created when missing and refilled with
    // 0xFF, as at opening.
    m_table.m_pAlgoBlob.reset();
    m_table.m_algoBlobSize = 0;
    if (!m_table.m_pAlgoDescriptor) m_table.m_pAlgoDescriptor = std::make_unique<uint8_t[]>(FlashAlgoDescriptor::kSize);
    std::fill_n(m_table.m_pAlgoDescriptor.get(), FlashAlgoDescriptor::kSize, uint8_t{0xFF});
    InstallProjectConfig(AllFF());
    // The settings reset here uses false, while OnInitDialog uses true.
    settings.ResetForNewProject(false);
    m_optionItemText.clear();
    m_shownStoredName.clear();
}

void COVLinkProjectDlg::OnBnClickedLimitDownloads() {
    const bool on = IsDlgButtonChecked(IDC_OVPROJ_LIMIT_ON) != 0;
    // Unticking clears the limit text, so a hidden limit is never kept.
    if (!on) SetDlgItemText(IDC_OVPROJ_LIMIT, u"");
    GetDlgItem(IDC_OVPROJ_LIMIT).EnableWindow(on);
}

namespace {

// The box has already toggled when this runs, so checked is its new state. In a read-only project
// it is toggled back: a ticked box that is clicked reads false, is set to 1 again, and the click
// becomes View.
BoxClick ClassifyBoxClick(fw::Window& page, int box) {
    const bool checked = page.IsDlgButtonChecked(box) != 0;
    if (ProjectSettings().projectEditable == 0) {
        page.CheckDlgButton(box, checked ? 0 : 1);
        return BoxClick::View;
    }
    return checked ? BoxClick::Edit : BoxClick::Undo;
}

}  // namespace

void COVLinkProjectDlg::OnBnClickedConfigurationPartition() {
    OfflineProjectSettings& settings = ProjectSettings();
    // Editability is copied to the partition dialog before the chip check, so it is set even when
    // the check refuses.
    settings.partitionsEditable = static_cast<uint8_t>(settings.projectEditable);
    if (!ChipChosen(IDC_OVPROJ_PARTITION)) return;
    settings.seriesCode = static_cast<uint8_t>(m_optionFamily);
    // The size is the row's hex FLASHSIZE in KB: 40000 in hex is 262144 bytes, giving 256.
    if (const int row = ModelRow(); row >= 0)
        settings.flashSizeKB = static_cast<uint32_t>(HexToInt(m_table.m_rows[row].FLASHSIZE) / 1024);
    const BoxClick click = ClassifyBoxClick(*this, IDC_OVPROJ_PARTITION);
    if (click == BoxClick::Undo) {
        // Undo only switches partition mode off; the partition settings stored in the record stay
        // as they are.
        settings.partitionMode = 0;
        return;
    }
    // The dialog starts from the partition settings held in the current record.
    LoadPartitionSettings(*CurrentProjectConfig(), settings);
    const bool ok = CPartitionCFGLinkDlg(this).DoModal() == fw::IDOK;
    // In view mode the dialog's result changes nothing.
    if (click == BoxClick::View) return;
    if (!ok) {
        CheckDlgButton(IDC_OVPROJ_PARTITION, 0);
        return;
    }
    CheckDlgButton(IDC_OVPROJ_PARTITION, 1);
    // The chip key box is enabled only when the family has chip keys and the partition dialog was
    // confirmed.
    GetDlgItem(IDC_OVPROJ_CHIP_KEY).EnableWindow(FamilyHasChipKeys(m_optionFamily));
    EditCurrentProject([&settings](ProjectConfig& edited) { StorePartitionSettings(settings, edited); });
    settings.partitionMode = 1;
    // Files added before switching to partitioned download are discarded, and the user is asked to
    // add them again.
    if (!m_rows.empty()) {
        ClearFileList();
        m_rows.clear();
        Say(TranslateText(u"分区下载，请重新添加下载文件！"));
    }
}

// The chip family picks the editor: 0, 1, 2, 5, 8 and 9 use the first editor, 3, 4, 6, 7, 11 and
// 12 the second, and 10 the security chip editor. Any other family, including -1 when no series is
// set, returns with the box as clicked.
void COVLinkProjectDlg::OnBnClickedConfigurationOptionsBytes() {
    if (!ChipChosen(IDC_OVPROJ_OPTION_BYTES)) return;
    const BoxClick click = ClassifyBoxClick(*this, IDC_OVPROJ_OPTION_BYTES);
    if (click == BoxClick::Undo) return;
    OfflineProjectSettings& settings = ProjectSettings();
    const bool editable = settings.projectEditable != 0;
    const uint8_t family = static_cast<uint8_t>(m_optionFamily);
    const ProjectConfig& record = *CurrentProjectConfig();
    bool ok = false;
    switch (m_optionFamily) {
        case 0:
        case 1:
        case 2:
        case 5:
        case 8:
        case 9: {
            settings.linkOptEditable = editable;
            settings.linkOptFamily = family;
            // The editor works on this global text through a pointer, so the text is loaded from
            // the record first; a confirmed Edit writes it back into the record.
            g_projectOptionText = ProjectOptionTextOf(record.chip.option.optionBytes);
            CWriteByteLinkDlg editor(&g_projectOptionText, family, editable);
            ok = editor.DoModal() == fw::IDOK;
            if (ok && click == BoxClick::Edit) {
                EditCurrentProject([](ProjectConfig& edited) {
                    StoreProjectOptionText(g_projectOptionText, edited.chip.option.optionBytes);
                });
            }
            break;
        }
        case 3:
        case 4:
        case 6:
        case 7:
        case 11:
        case 12: {
            settings.linkOpt2Editable = editable;
            settings.linkOpt2Family = family;
            // The second editor receives its own global text, loaded from the record in the same
            // way.
            g_projectOptionText2 = ProjectOptionTextOf(record.chip.option.optionBytes);
            CWriteByteLinkDlg2 editor(&g_projectOptionText2, family, editable);
            ok = editor.DoModal() == fw::IDOK;
            break;
        }
        case 10: {
            if (const int row = ModelRow(); row >= 0) {
                const bool large = HexToInt(m_table.m_rows[row].FLASHSIZE) == 4096 * 1024;
                // The flash area limit depends on whether the row's size equals 4096 KB.
                m_main.m_flashAreaLimit = large ? 0x153DFFFF : 0x151DFFFF;
            }
            const fw::Control models = GetDlgItem(IDC_OVPROJ_MODEL);
            // ChipChosen has already made sure a model is selected, so GetCurSel is not -1 here.
            m_main.m_chipModel = models.GetLBText(models.GetCurSel());
            // A project not built yet holds no items: the page's text is then the edit confirmed for it.
            if (fw::Text items = OptionItemTextOf(record); !items.empty()) m_optionItemText = std::move(items);
            CWriteByteDlg4 editor(&m_main, SecurityOptionMode::Project);
            editor.m_editable = editable;
            editor.m_itemText = m_optionItemText;
            ok = editor.DoModal() == fw::IDOK;
            // The editor's items replace the page's text only after a confirmed edit of an
            // editable project.
            if (ok && click == BoxClick::Edit) m_optionItemText = editor.m_itemText;
            break;
        }
        default:
            return;
    }
    // In Edit mode the box shows whether the dialog was confirmed; in View mode it keeps the state
    // ClassifyBoxClick restored.
    if (click == BoxClick::Edit) CheckDlgButton(IDC_OVPROJ_OPTION_BYTES, ok ? 1 : 0);
}

void COVLinkProjectDlg::OnBnClickedUpdateChipKey() {
    // Unticking the box opens nothing.
    if (!IsDlgButtonChecked(IDC_OVPROJ_CHIP_KEY)) return;
    OfflineProjectSettings& settings = ProjectSettings();
    settings.keySeriesCode = static_cast<uint8_t>(m_optionFamily);
    // The dialog asks for the device key whatever the download project dialog left in the settings: this page's
    // keys travel to the downloader wrapped under it.
    CUpdateChipKeyDlg dialog(this, ChipKeyCaller::OfflineProjectPage, m_main.m_linkSerialText);
    const bool ok = dialog.DoModal() == fw::IDOK;
    // Cancelling unticks the box only in an editable project; a read-only project keeps the box as
    // it was.
    if (!ok && settings.projectEditable) CheckDlgButton(IDC_OVPROJ_CHIP_KEY, 0);
}

void COVLinkProjectDlg::OnBnClickedWriteSn() {
    OfflineProjectSettings& settings = ProjectSettings();
    const ProjectConfig& record = *CurrentProjectConfig();
    settings.snEditable = static_cast<uint8_t>(settings.projectEditable);
    // The settings are loaded from the record before the click is classified, so the dialog opens
    // on the record's values in every mode.
    settings.snAddress = record.snAddress.Get();
    settings.snInitial = record.snInitial.Get();
    settings.snStep = record.snStep.Get();
    settings.snUseDevice = record.snFlags & 2;
    const BoxClick click = ClassifyBoxClick(*this, IDC_OVPROJ_WRITE_SN);
    if (click == BoxClick::Undo) return;
    const bool ok = CWriteSNDlg(this).DoModal() == fw::IDOK;
    if (click == BoxClick::View) return;
    CheckDlgButton(IDC_OVPROJ_WRITE_SN, ok ? 1 : 0);
    if (!ok) return;
    // Only a confirmed edit of an editable project writes the four values back into the record.
    EditCurrentProject([&settings](ProjectConfig& edited) {
        edited.snAddress.Set(settings.snAddress);
        edited.snInitial.Set(settings.snInitial);
        edited.snStep.Set(settings.snStep);
        edited.snFlags = settings.snUseDevice;
    });
}

void COVLinkProjectDlg::OnBnClickedStartDownloadToChip() {
    if (!Connected()) {
        Say(TranslateText(u"请先连接设备！"));
        return;
    }
    if (RefuseWhileLinkReserved()) return;
    // The page's controls are disabled while the start is sent and settled, and every return below
    // enables them again.
    UpdateControlStates(false);
    // A start counts against the burn limit: the counter is what tells afterwards whether a start whose reply was
    // lost began. Firmware before 3.1.6 has none.
    const fw::Text& version = m_main.m_linkFirmwareVersion;
    // An empty version still reads the counter, so a downloader of unknown version is treated like
    // a new one.
    const std::optional<BurnCounter> before =
        version.empty() || CompareVersion(version, u"3.1.6") <= 1 ? ReadBurnCounter(Exchange()) : std::nullopt;
    // An exhausted limit is refused here, before anything is sent to the downloader.
    if (before && before->LimitOn() && before->remaining == 0) {
        Say(TranslateText(u"下载器的烧录次数已用完，无法启动下载！"));
        UpdateControlStates(true);
        return;
    }
    // A lost reply is judged by the counter. If before is 10 and after is 9 the start is Done; 10
    // means NotDone; any other value, such as 8, is Unknown.
    const LinkOutcome outcome = SettleLinkRequest(Exchange(), u"A0 12 00 00 00 00", [&] {
        // Without a limit in force the downloader counts nothing this program can read.
        if (!before || !before->LimitOn()) return LinkOutcome::Unknown;
        const std::optional<BurnCounter> after = ReadBurnCounter(Exchange());
        if (!after || !after->LimitOn()) return LinkOutcome::Unknown;
        if (after->remaining == before->remaining) return LinkOutcome::NotDone;
        return after->remaining + 1 == before->remaining ? LinkOutcome::Done : LinkOutcome::Unknown;
    });
    // A refusal with a status is in the log already; the box says that nothing started. An unknown end must not
    // invite a second start, which the downloader would count as another run.
    const LinkOutcomeTexts texts{
        TranslateText(u"已启动下载！"), TranslateText(u"启动下载失败！"), TranslateText(u"启动下载失败！"),
        TranslateText(u"下载器没有应答，无法确认下载是否已启动！请先查看下载器，不要重复启动。")};
    // One message box reports every outcome, using the matching text.
    Say(texts.Of(outcome));
    UpdateControlStates(true);
}

// An empty busy text means the link is free, and the caller goes ahead.
bool COVLinkProjectDlg::RefuseWhileLinkReserved() {
    const fw::Text busy = LinkBusyText(m_main);
    if (busy.empty()) return false;
    Say(busy);
    return true;
}
