// The project page's projects: building the record, project files, the projects stored in the downloader and
// showing a project that was opened or loaded.
#include <algorithm>

#include "app/window/MainWindow.h"
#include "core/FileFilters.h"
#include "core/Translation.h"
#include "framework/FileDialog.h"
#include "framework/Format.h"
#include "offline/CurrentProject.h"
#include "offline/LinkCommandWatch.h"
#include "offline/LinkProjectFile.h"
#include "offline/LinkSession.h"
#include "offline/OVLinkProjectDlg.h"
#include "offline/OfflineProjectSettings.h"
#include "offline/ProjectBuilder.h"
#include "offline/ProjectFileCFGDlg.h"
#include "offline/ProjectLinkProgress.h"
#include "offline/ProjectPageRules.h"
#include "offline/StoredProjects.h"
#include "optionbytes/ProjectOptionTexts.h"

namespace {

fw::Text ActiveProjectName(const StoredProjectList& list) {
    return list.activeIndex >= 0 ? list.names[static_cast<std::size_t>(list.activeIndex)] : fw::Text();
}

}  // namespace

// Lets the project builder talk to the user through this page: its messages go through the page's
// Say, and its yes/no questions and project setup dialog are modal over the page. It is a friend
// of the page so that it can reach the private Say.
class ProjectPageBuildUi : public ProjectBuildUi {
public:
    explicit ProjectPageBuildUi(COVLinkProjectDlg& page) : m_page(page) {}
    void ShowMessage(const fw::Text& text) override { m_page.Say(text); }
    bool Ask(const fw::Text& text) override {
        // Only Yes counts as agreement. No, closing the box, or any other result is taken as a
        // refusal.
        return CMessageBoxEx().MessageBox(&m_page, text, fw::MB_YESNO | fw::MB_ICONQUESTION) == fw::IDYES;
    }
    // The setup counts as done only when the dialog ends with OK.
    bool RunProjectSetup() override { return CProjectFileCFGDlg(&m_page).DoModal() == fw::IDOK; }

private:
    COVLinkProjectDlg& m_page;
};

// Copies everything the builder reads from the page into one plain value, so the builder never
// touches the controls. A list with nothing chosen gives a false flag and leaves its text as the
// default.
ProjectPageChoices COVLinkProjectDlg::Choices() const {
    ProjectPageChoices c;
    const auto selected = [this](int id, fw::Text& text) {
        const fw::Control list = GetDlgItem(id);
        const int index = list.GetCurSel();
        if (index >= 0) text = list.GetLBText(index);
        return index >= 0;
    };
    // The selected lambda fills the text only when an entry is chosen (index >= 0). Its result is
    // the matching flag.
    c.seriesSelected = selected(IDC_OVPROJ_SERIES, c.seriesText);
    c.modelSelected = selected(IDC_OVPROJ_MODEL, c.modelText);
    c.nameText = GetDlgItemText(IDC_OVPROJ_NAME);
    const fw::Control stored = GetDlgItem(IDC_OVPROJ_STORED);
    // Every name the stored list currently holds is copied, in list order.
    for (int i = 0; i < stored.GetCount(); ++i)
        c.storedProjectNames.push_back(stored.GetLBText(i));
    // These are raw selection indices. A list with nothing chosen passes -1 on unchanged.
    c.interfaceIndex = GetDlgItem(IDC_OVPROJ_INTERFACE).GetCurSel();
    c.eraseIndex = GetDlgItem(IDC_OVPROJ_ERASE).GetCurSel();
    c.resetIndex = GetDlgItem(IDC_OVPROJ_RESET).GetCurSel();
    c.limitChecked = IsDlgButtonChecked(IDC_OVPROJ_LIMIT_ON) != 0;
    c.limitText = GetDlgItemText(IDC_OVPROJ_LIMIT);
    c.partitionsChecked = IsDlgButtonChecked(IDC_OVPROJ_PARTITION) != 0;
    c.optionBytesChecked = IsDlgButtonChecked(IDC_OVPROJ_OPTION_BYTES) != 0;
    c.chipKeyUpdateChecked = IsDlgButtonChecked(IDC_OVPROJ_CHIP_KEY) != 0;
    c.writeSnChecked = IsDlgButtonChecked(IDC_OVPROJ_WRITE_SN) != 0;
    // The option family, the option item text and the downloader's firmware version come from
    // state kept outside the controls.
    c.optionFamily = m_optionFamily;
    c.optionItemText = m_optionItemText;
    c.linkFirmwareVersion = m_main.m_linkFirmwareVersion;
    return c;
}

// Builds the current project record from a fresh snapshot of the controls, the page's file rows,
// the chip table and the project settings. It returns the builder's own answer, and the builder's
// questions appear over this page.
bool COVLinkProjectDlg::BuildProjectConfig() {
    ProjectPageBuildUi ui(*this);
    return ::BuildProjectConfig(Choices(), m_rows, m_table, ProjectSettings(), ui);
}

// Assembles what a project file or a transfer carries: a copy of the current record, or a default
// one when there is none, plus the table's algorithm descriptor and blob and each row's file
// bytes. With no descriptor in the table, the descriptor is filled with 0xFF bytes.
LinkProject COVLinkProjectDlg::CurrentLinkProject() const {
    LinkProject project;
    if (const ProjectConfig* record = CurrentProjectConfig()) project.record = *record;
    if (m_table.m_pAlgoDescriptor) {
        // The descriptor's fixed size decides how many bytes are copied, so the table's buffer
        // must hold at least that many.
        std::copy_n(m_table.m_pAlgoDescriptor.get(), project.descriptor.size(), project.descriptor.begin());
    } else {
        project.descriptor.fill(0xFF);
    }
    if (m_table.m_pAlgoBlob)
        project.blob.assign(m_table.m_pAlgoBlob.get(), m_table.m_pAlgoBlob.get() + m_table.m_algoBlobSize);
    for (const ProjectFileRow& row : m_rows) {
        // A row's bytes are cut to its length, but never beyond the data it holds. For example, a
        // length of 0x1000 with 0x800 bytes held gives 0x800 bytes. Rows of a project loaded from
        // the downloader hold no data, so their files come out empty.
        const std::size_t length = std::min<std::size_t>(row.length, row.data.size());
        project.files.emplace_back(row.data.begin(), row.data.begin() + static_cast<std::ptrdiff_t>(length));
    }
    return project;
}

bool COVLinkProjectDlg::WriteProjectFile() {
    // A save dialog with the ovpf default extension, offering the project name field as the file
    // name.
    fw::FileDialog dialog(false, u"ovpf", GetDlgItemText(IDC_OVPROJ_NAME), fw::OFN_HIDEREADONLY | fw::OFN_NOCHANGEDIR,
                          LinkProjectFilesEntry() + u"|", this);
    // A cancelled dialog returns false without a message. Only the write itself reports success or
    // failure.
    if (dialog.DoModal() != fw::IDOK) return false;
    if (!WriteLinkProjectFile(dialog.GetPathName(), CurrentLinkProject())) {
        Say(TranslateText(u"保存文件失败！"));
        return false;
    }
    Say(TranslateText(u"文件保存成功！"));
    return true;
}

void COVLinkProjectDlg::OnBnClickedSaveProjectFile() {
    UpdateControlStates(false);
    // The record is built first and written only if the build succeeded. Only when both succeed
    // does the project stop being editable, so a failed save leaves the project as editable as it
    // was.
    if (BuildProjectConfig() && WriteProjectFile()) ProjectSettings().projectEditable = 0;
    UpdateControlStates(true);
}

void COVLinkProjectDlg::OnBnClickedOpenProjectFile() {
    UpdateControlStates(false);
    fw::FileDialog dialog(true, {}, {}, fw::OFN_HIDEREADONLY, LinkProjectFilesEntry() + u"|", this);
    if (dialog.DoModal() == fw::IDOK) {
        // A file that cannot be opened and a file whose data is rejected get different messages.
        // Only a successful open makes the project read-only.
        const ProjectFileOpen opened = ParseProjectFile(dialog.GetPathName());
        if (opened == ProjectFileOpen::CannotOpen) {
            Say(TranslateText(u"项目文件打开失败！"));
        } else if (opened == ProjectFileOpen::Rejected) {
            Say(TranslateText(u"文件数据解析错误！"));
        } else {
            ProjectSettings().projectEditable = 0;
            Say(TranslateText(u"打开项目文件成功！"));
        }
    }
    UpdateControlStates(true);
}

// The file is read into a local project and checked for a valid page view before anything is
// installed. On CannotOpen or Rejected, the page, the table and the rows are left untouched.
ProjectFileOpen COVLinkProjectDlg::ParseProjectFile(const fw::Text& path) {
    LinkProject project;
    const ProjectFileOpen opened = OpenLinkProjectFile(path, project);
    if (opened != ProjectFileOpen::Opened) return opened;
    const std::optional<ProjectPageView> view = ViewOfProjectConfig(project.record);
    if (!view) return ProjectFileOpen::Rejected;
    // Everything of the file replaces the page's project at once, only after the whole file was read.
    InstallLoadedProject(project.record);
    // A project from a file is not one of the stored projects, so the list selects none while the
    // page shows it.
    m_shownStoredName.clear();
    // The file's descriptor and blob replace the table's, because CurrentLinkProject reads them
    // from there when the project is saved or sent.
    m_table.m_pAlgoDescriptor = std::make_unique<uint8_t[]>(project.descriptor.size());
    std::ranges::copy(project.descriptor, m_table.m_pAlgoDescriptor.get());
    m_table.m_pAlgoBlob = std::make_unique<uint8_t[]>(project.blob.size());
    std::ranges::copy(project.blob, m_table.m_pAlgoBlob.get());
    // The blob is held as a raw array, so its size is kept separately. CurrentLinkProject copies
    // exactly this many bytes.
    m_table.m_algoBlobSize = static_cast<uint32_t>(project.blob.size());
    // The record's file entries are paired with the file's bytes to become the page's rows.
    m_rows = RowsOfProject(project.record, project.files);
    ShowProjectConfig(*view);
    return ProjectFileOpen::Opened;
}

void COVLinkProjectDlg::OnBnClickedSaveProjectToLink() {
    // A refusal returns before the controls are disabled, so there is nothing to re-enable.
    if (RefuseWhileLinkReserved()) return;
    UpdateControlStates(false);
    // Nothing sent (no downloader, a build that stopped) counts as refused.
    LinkOutcome outcome = LinkOutcome::Refused;
    // end records how the transfer itself ended, separately from outcome. A Cancelled end decides
    // below whether a message is still due.
    ProjectTransferEnd end = ProjectTransferEnd::Failed;
    bool listedAgain = false;
    if (!Connected()) {
        Say(TranslateText(u"设备没有连接！"));
    } else if (const bool build = !CurrentProjectConfig() || ProjectSettings().projectEditable != 0;
               !build || BuildProjectConfig()) {
        outcome = SettleLinkCommand(
            [&](LinkCommandWatch& watch) {
                // The transfer pumps the window's messages between its frames: whatever is served there (a page,
                // the firmware check's upgrade) sends nothing on the link until the last frame was answered.
                const OfflineLink::Hold hold(m_main);
                ProjectTransferProgress progress(this);
                // Each request goes through ExchangeLinkRequest while an Acting of this transfer's
                // hold exists.
                const LinkRequestExchangeFn bytes = [this, &hold](std::span<const uint8_t> request, LinkReply& reply) {
                    const OfflineLink::Hold::Acting acting(hold);
                    return ExchangeLinkRequest(m_main, request, reply);
                };
                // Only a complete transfer (Sent) counts as success for the command.
                end = ::SendProjectToLink(CurrentLinkProject(), watch.Watching(bytes), progress);
                return end == ProjectTransferEnd::Sent;
            },
            [&] {
                // The downloader files a project once all of it arrived: the answer lost may have been the last one.
                listedAgain = true;
                return ReadBackStoredProject(*CurrentProjectConfig());
            });
    }
    // After a direct success, the new name is appended and selected. After a read-back, the list
    // already shows it.
    if (outcome == LinkOutcome::Done && !listedAgain) {
        fw::Control stored = GetDlgItem(IDC_OVPROJ_STORED);
        stored.SetCurSel(stored.AddString(ProjectNameOf(*CurrentProjectConfig())));
    }
    // The page shows the project it stored.
    if (outcome == LinkOutcome::Done) m_shownStoredName = ProjectNameOf(*CurrentProjectConfig());
    // A cancelled transfer has said so; it filed nothing, so there is no failure to add.
    if (end != ProjectTransferEnd::Cancelled || outcome == LinkOutcome::Done) {
        // One text for each outcome. The two middle ones are the same failure text, and the last
        // reports that the store could not be confirmed.
        const LinkOutcomeTexts texts{TranslateText(u"保存到下载器成功！"), TranslateText(u"保存到下载器失败！"),
                                     TranslateText(u"保存到下载器失败！"),
                                     TranslateText(u"下载器没有应答，无法确认项目是否已保存到下载器！")};
        Say(texts.Of(outcome));
    }
    UpdateControlStates(true);
}

void COVLinkProjectDlg::InstallLoadedProject(const ProjectConfig& record) {
    InstallProjectConfig(record);
    // Saved to a file, a loaded project is built again, and the builder takes its option bytes from these texts:
    // they must be its own, not what an editor left there for another project, perhaps of another layout.
    g_projectOptionText = g_projectOptionText2 = ProjectOptionTextOf(record.chip.option.optionBytes);
    // For family 10, the option item block the page keeps is replaced by the one in this record.
    m_optionItemText = OptionItemTextOf(record);
}

// Shows a project and locks the fields that define it: the interface, erase and reset lists, the
// limit, the name, and adding or deleting files.
void COVLinkProjectDlg::ShowProjectConfig(const ProjectPageView& view) {
    const auto select = [this](int id, int index) {
        GetDlgItem(id).SetCurSel(index);
        GetDlgItem(id).EnableWindow(false);
    };
    select(IDC_OVPROJ_INTERFACE, view.interfaceIndex);
    select(IDC_OVPROJ_ERASE, view.eraseIndex);
    select(IDC_OVPROJ_RESET, view.resetIndex);
    CheckDlgButton(IDC_OVPROJ_LIMIT_ON, view.limitChecked ? 1 : 0);
    SetDlgItemText(IDC_OVPROJ_LIMIT, view.limitText);
    SetDlgItemText(IDC_OVPROJ_NAME, view.nameText);
    for (int id : {IDC_OVPROJ_LIMIT_ON, IDC_OVPROJ_LIMIT, IDC_OVPROJ_NAME, IDC_OVPROJ_ADD, IDC_OVPROJ_DELETE})
        GetDlgItem(id).EnableWindow(false);
    ClearFileList();
    for (std::size_t i = 0; i < view.rows.size(); ++i) {
        // Only the name, start text and partition id are shown. The length is passed on its own,
        // and no file bytes go to the list.
        ProjectFileRow shown;
        shown.name = view.rows[i].name;
        shown.startText = view.rows[i].startText;
        shown.partitionId = view.rows[i].partitionId;
        InsertFileRow(static_cast<int>(i), shown, view.rows[i].length);
    }
    // The option family follows the shown series.
    m_optionFamily = OptionFamilyOf(view.seriesText);
    fw::Control series = GetDlgItem(IDC_OVPROJ_SERIES);
    // The selection is cleared first, so a series missing from the list leaves nothing selected.
    // The loop does not stop, so the last matching entry wins.
    series.SetCurSel(-1);
    for (int i = 0; i < series.GetCount(); ++i) {
        if (series.GetLBText(i) == view.seriesText) series.SetCurSel(i);
    }
    // The model list depends on the series, so it is filled before a model can be selected.
    FillModels(view.seriesText);
    fw::Control models = GetDlgItem(IDC_OVPROJ_MODEL);
    for (int i = 0; i < models.GetCount(); ++i) {
        if (models.GetLBText(i) == view.modelText) models.SetCurSel(i);
    }
    CheckDlgButton(IDC_OVPROJ_PARTITION, view.partitionsConfigured ? 1 : 0);
    CheckDlgButton(IDC_OVPROJ_OPTION_BYTES, view.optionBytesConfigured ? 1 : 0);
    CheckDlgButton(IDC_OVPROJ_CHIP_KEY, view.chipKeyUpdated ? 1 : 0);
    CheckDlgButton(IDC_OVPROJ_WRITE_SN, view.writesSerialNumber ? 1 : 0);
}

void COVLinkProjectDlg::ReadStoredProjectList() {
    // Fills the stored list from the downloader's list and loads the project it marks active.
    // Entries are appended to whatever the list already holds.
    const StoredProjectList list = ::ReadStoredProjectList(Exchange());
    fw::Control stored = GetDlgItem(IDC_OVPROJ_STORED);
    for (std::size_t i = 0; i < list.names.size(); ++i) {
        if (static_cast<int>(i) == list.activeIndex) LoadStoredProject(list.names[i]);
        stored.AddString(list.names[i]);
        // Once any name is listed, the project is no longer editable, whether or not the active
        // project loaded.
        ProjectSettings().projectEditable = 0;
    }
    // Nothing is selected from an incomplete list. When no project is active (-1), the first entry
    // is selected; for example, names {A, B} with -1 select A.
    if (list.complete && !list.names.empty()) stored.SetCurSel(std::max(list.activeIndex, 0));
}

// Reads the record by name and checks its view before installing anything. On either failure, the
// page keeps its project and shows one message.
bool COVLinkProjectDlg::LoadStoredProject(fw::TextView name) {
    const std::optional<ProjectConfig> record = ReadStoredProjectRecord(Exchange(), name);
    if (!record) {
        // A refusal is in the log already; a reply that never came would otherwise go unnoticed.
        Say(TranslateText(u"项目数据读取失败！"));
        return false;
    }
    const std::optional<ProjectPageView> view = ViewOfProjectConfig(*record);
    if (!view) {
        Say(TranslateText(u"文件数据解析错误！"));
        return false;
    }
    InstallLoadedProject(*record);
    // Only the record comes back from the downloader; the page shows it and can send it nowhere.
    m_table.m_pAlgoBlob.reset();
    // The descriptor is kept, but the blob and its size are cleared.
    m_table.m_algoBlobSize = 0;
    // One empty file for each file the record counts, so the rows match the record while carrying
    // no bytes.
    m_rows = RowsOfProject(*record, std::vector<std::vector<uint8_t>>(record->fileCount));
    ShowProjectConfig(*view);
    // The stored name is set last, only once the project is shown.
    m_shownStoredName = name;
    return true;
}

void COVLinkProjectDlg::OnCbnSelchangeProject() {
    fw::Control stored = GetDlgItem(IDC_OVPROJ_STORED);
    const int selected = stored.GetCurSel();
    // With no entry chosen there is nothing to load.
    if (selected < 0) return;
    // A project being composed stays editable when the one chosen could not be loaded: read-only, it would be sent
    // to the downloader unbuilt. The list then goes back to what the page shows, which Activate and Delete act on.
    if (LoadStoredProject(stored.GetLBText(selected))) {
        ProjectSettings().projectEditable = 0;
    } else {
        SelectShownStoredProject();
    }
    UpdateControlStates(true);
}

// Selects the list entry whose text equals the stored name the page shows. With no such entry, or
// no stored name at all, the list ends with nothing selected.
void COVLinkProjectDlg::SelectShownStoredProject() {
    fw::Control stored = GetDlgItem(IDC_OVPROJ_STORED);
    stored.SetCurSel(-1);
    if (m_shownStoredName.empty()) return;
    for (int i = 0; i < stored.GetCount(); ++i) {
        if (stored.GetLBText(i) == m_shownStoredName) {
            stored.SetCurSel(i);
            return;
        }
    }
}

// The list is emptied and refilled with whatever names came back, even when the read was
// incomplete. Only an entry equal to select gets selected. The caller checks complete and
// activeIndex in the returned list.
StoredProjectList COVLinkProjectDlg::ListStoredProjectsAgain(fw::TextView select) {
    const StoredProjectList list = ::ReadStoredProjectList(Exchange());
    fw::Control stored = GetDlgItem(IDC_OVPROJ_STORED);
    stored.ResetContent();
    for (const fw::Text& name : list.names) {
        const int index = stored.AddString(name);
        if (name == select) stored.SetCurSel(index);
    }
    return list;
}

// Settles an unknown store in three steps. An incomplete list gives Unknown, a missing name gives
// NotDone, and a record that cannot be read back gives Unknown. Otherwise the stored record's
// bytes are compared with the bytes sent.
LinkOutcome COVLinkProjectDlg::ReadBackStoredProject(const ProjectConfig& sent) {
    const fw::Text name = ProjectNameOf(sent);
    const StoredProjectList list = ListStoredProjectsAgain(name);
    if (!list.complete) return LinkOutcome::Unknown;
    if (std::ranges::find(list.names, name) == list.names.end()) return LinkOutcome::NotDone;
    // A project of that name the downloader held before would have refused this one: only the same record is it.
    const std::optional<ProjectConfig> record = ReadStoredProjectRecord(Exchange(), name);
    if (!record) return LinkOutcome::Unknown;
    return std::ranges::equal(record->Bytes(), sent.Bytes()) ? LinkOutcome::Done : LinkOutcome::NotDone;
}

void COVLinkProjectDlg::OnBnClickedActivateProject() {
    // The name is the stored list's current text. An empty text means there is nothing to
    // activate.
    const fw::Text name = GetDlgItemText(IDC_OVPROJ_STORED);
    if (name.empty()) {
        Say(TranslateText(u"没有可激活的项目！"));
        return;
    }
    if (RefuseWhileLinkReserved()) return;
    const LinkOutcome outcome = SettleLinkCommand(
        [&](LinkCommandWatch& watch) { return ActivateStoredProject(watch.Watching(Exchange()), name); },
        [&] {
            // Done only when the list came back complete and its active entry is exactly this
            // name. The page's project is not reloaded.
            const StoredProjectList list = ListStoredProjectsAgain(name);
            if (!list.complete) return LinkOutcome::Unknown;
            const bool active = list.activeIndex >= 0 && list.names[static_cast<std::size_t>(list.activeIndex)] == name;
            return active ? LinkOutcome::Done : LinkOutcome::NotDone;
        });
    const LinkOutcomeTexts texts{TranslateText(u"项目已激活！"), TranslateText(u"项目激活失败！"),
                                 TranslateText(u"项目激活失败！"),
                                 TranslateText(u"下载器没有应答，无法确认项目是否已激活！")};
    Say(texts.Of(outcome));
}

void COVLinkProjectDlg::OnBnClickedDeleteProject() {
    fw::Control stored = GetDlgItem(IDC_OVPROJ_STORED);
    // The index is taken before the command, because a successful direct deletion removes that
    // same entry from the list.
    const int selected = stored.GetCurSel();
    const fw::Text name = GetDlgItemText(IDC_OVPROJ_STORED);
    if (name.empty()) {
        Say(TranslateText(u"没有可删除的项目！"));
        return;
    }
    if (RefuseWhileLinkReserved()) return;
    StoredProjectDeletion deletion;
    bool listedAgain = false;
    const LinkOutcome outcome = SettleLinkCommand(
        [&](LinkCommandWatch& watch) {
            deletion = DeleteStoredProjectWithProgress(this, watch.Watching(Exchange()), name);
            return deletion.outcome == StoredProjectDeletion::Deleted;
        },
        [&] {
            // The list is rebuilt here, so the old selected index no longer applies.
            listedAgain = true;
            const StoredProjectList list = ListStoredProjectsAgain(name);
            if (!list.complete) return LinkOutcome::Unknown;
            if (std::ranges::find(list.names, name) != list.names.end()) return LinkOutcome::NotDone;
            // With no project active, this yields an empty name, which ShowActiveAfterDeletion
            // treats as none.
            deletion.activeName = ActiveProjectName(list);
            return LinkOutcome::Done;
        });
    // A Cancel in time sent nothing and has said so.
    if (deletion.outcome == StoredProjectDeletion::Cancelled) return;
    if (outcome == LinkOutcome::Done) {
        if (!listedAgain && deletion.activeName) stored.DeleteString(selected);
        // The list is read once more with no entry to select. If that read is incomplete, the
        // active name stays unset and a new project follows.
        if (!listedAgain && !deletion.activeName) {
            // The answer did not name the active project whole: the list tells which it is.
            const StoredProjectList list = ListStoredProjectsAgain(u"");
            if (list.complete) deletion.activeName = ActiveProjectName(list);
        }
        ShowActiveAfterDeletion(deletion.activeName);
    }
    const LinkOutcomeTexts texts{TranslateText(u"项目已删除！"), TranslateText(u"项目删除失败！"),
                                 TranslateText(u"项目删除失败！"),
                                 TranslateText(u"下载器没有应答，无法确认项目是否已删除！")};
    Say(texts.Of(outcome));
    // The controls are refreshed only after a deletion that is Done.
    if (outcome == LinkOutcome::Done) UpdateControlStates(true);
}

void COVLinkProjectDlg::ShowActiveAfterDeletion(const std::optional<fw::Text>& activeName) {
    fw::Control stored = GetDlgItem(IDC_OVPROJ_STORED);
    // A list left empty is also reset outright, so nothing of the deleted entry stays for the
    // handlers that read the list's text.
    if (stored.GetCount() == 0) stored.ResetContent();
    for (int i = 0; activeName && !activeName->empty() && i < stored.GetCount(); ++i) {
        // An entry is selected only when its project loads. If the load fails, the search goes on,
        // and the page falls through to a new project.
        if (stored.GetLBText(i) == *activeName && LoadStoredProject(*activeName)) {
            stored.SetCurSel(i);
            return;
        }
    }
    // The page showed the project just deleted: it goes.
    OnBnClickedNewProject();
    // The new project is not a stored one, so nothing in the list is selected.
    stored.SetCurSel(-1);
}
