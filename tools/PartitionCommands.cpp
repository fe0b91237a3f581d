/*
 * Each command takes the chip through a ChipCommand and opens its dialog only when Begin succeeds.
 * The command object lives until the dialog closes.
 */
#include "tools/PartitionCommands.h"

#include "app/window/ChipCommand.h"
#include "app/window/MainWindow.h"
#include "tools/PartitionDownloadConfigDlg.h"
#include "tools/SetParttionDlg.h"
#include "tools/UpdateKeyDlg.h"

void OnConfigurationPartition(CQXDownloadToolDlg& window) {
    ChipCommand cmd(window, kChipMutexInterfaces);
    if (!cmd.Begin()) return;
    CSetParttionDlg dialog(&window);
    dialog.DoModal();
}

void OnUpdateKey(CQXDownloadToolDlg& window) {
    ChipCommand cmd(window, kChipMutexInterfaces);
    if (!cmd.Begin()) return;
    CUpdateKeyDlg dialog(&window);
    dialog.DoModal();
}

void OnPartitionDownloadConfiguration(CQXDownloadToolDlg& window) {
    ChipCommand cmd(window, kChipMutexInterfaces);
    if (!cmd.Begin()) return;
    CPartitionDownloadConfigDlg dialog(&window);
    // The download starts only on OK, which has already handed the edited choice to the window.
    if (dialog.DoModal() == fw::IDOK) window.StartDownload();
}
