/*
 * Hooks the offline module into the main window. Each registration only stores a handler or
 * factory for later use: the link session and update-check factories, the download project loader,
 * the menu commands, and the dialogs the download project page opens for a file's start address,
 * the partitions and the chip keys. Commands that reach the downloader are wrapped so they are
 * refused while the window reserves its link.
 */
#include "offline/OfflineCommands.h"

#include "app/window/DownloadProjectLoader.h"
#include "app/window/MainWindow.h"
#include "app/window/MainWindowCommands.h"
#include "offline/AddStarAddressDlg.h"
#include "offline/DownloadProjectDlg.h"
#include "offline/DownloadProjectLoad.h"
#include "offline/LinkSession.h"
#include "offline/OVLinkConfigTabDlg.h"
#include "offline/OfflineProjectSettings.h"
#include "offline/PartitionCFGLinkDlg.h"
#include "offline/UpdateBootDlg.h"
#include "offline/UpdateChecks.h"
#include "offline/UpdateChipKeyDlg.h"
#include "resources/ui/resource.h"

namespace {

// Where a file of a download project goes, asked as the project page asks it.
std::optional<CDownloadProjectDlg::StartAddressAnswer> AskDownloadProjectStart(fw::Window& owner, uint32_t start) {
    // A cancelled dialog gives no answer at all rather than a default placement.
    CAddStarAddressDlg dialog(start, &owner);
    if (dialog.DoModal() != fw::IDOK) return std::nullopt;
    FilePlacementPartition placement;
    // Partition mode comes from the shared project settings, not from this dialog; any nonzero
    // mode counts as on.
    placement.partitionMode = ProjectSettings().partitionMode != 0;
    placement.partition = static_cast<uint8_t>(dialog.m_partition);
    // A USER2 or USER3 base is passed only when the dialog offered that partition; otherwise it is
    // 0.
    placement.user2Base = dialog.m_bases.offered[1] ? dialog.m_bases.base[1] : 0;
    placement.user3Base = dialog.m_bases.offered[2] ? dialog.m_bases.base[2] : 0;
    return CDownloadProjectDlg::StartAddressAnswer{dialog.m_addressText, placement};
}

// A command that reaches the downloader waits for long work that relies on its link.
MainWindowHandler ReachingTheDownloader(void (*handler)(CQXDownloadToolDlg&)) {
    // The handler runs only when RefuseWhileLinkReserved returns false; on true the command is
    // dropped.
    return [handler](CQXDownloadToolDlg& window) {
        if (!window.RefuseWhileLinkReserved()) handler(window);
    };
}

}  // namespace

void RegisterOfflineCommands() {
    SetOfflineLinkFactory([](CQXDownloadToolDlg& window) { return std::make_unique<LinkSession>(window); });
    SetDownloadProjectLoader(LoadDownloadProjectIntoWindow);
    // Only these two commands go through the link check; the update checks and the project files
    // command run without it.
    AddMainWindowCommand(ID_OFFLINE_DOWNLOADER, ReachingTheDownloader(OnOfflineDownloader));
    AddMainWindowCommand(ID_OFFLINE_LINK_FIRMWARE_UPDATE, ReachingTheDownloader(OnOfflineLinkFirmwareUpdate));
    SetUpdateServiceFactory([](CQXDownloadToolDlg& window) { return std::make_unique<UpdateChecks>(window); });
    AddMainWindowCommand(ID_CHECK_TOOL_UPDATE, [](CQXDownloadToolDlg& window) {
        // UpdateChecksOf can give null, and the command then does nothing.
        if (UpdateChecks* checks = UpdateChecksOf(window)) checks->OnCheckToolUpdate();
    });
    AddMainWindowCommand(ID_CHECK_LINK_FIRMWARE_UPDATE, [](CQXDownloadToolDlg& window) {
        if (UpdateChecks* checks = UpdateChecksOf(window)) checks->OnCheckLinkFirmwareUpdate();
    });
    CDownloadProjectDlg::SetStartAddressAsker(AskDownloadProjectStart);
    // These dialogs report only whether OK closed them; the partition dialog's choices go into
    // ProjectSettings, not into this return value.
    CDownloadProjectDlg::SetPartitionDialog([](fw::Window& owner) {
        CPartitionCFGLinkDlg dialog(&owner);
        return dialog.DoModal() == fw::IDOK;
    });
    CDownloadProjectDlg::SetChipKeyDialog([](fw::Window& owner) {
        CUpdateChipKeyDlg dialog(&owner, ChipKeyCaller::DownloadProjectDialog);
        return dialog.DoModal() == fw::IDOK;
    });
    AddMainWindowCommand(ID_MAKE_DOWNLOAD_PROJECT_FILES,
                         [](CQXDownloadToolDlg& window) { OnMakeDownloadProjectFiles(window); });
}
