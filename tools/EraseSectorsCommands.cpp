/*
 * Opens the flash erase dialog while a ChipCommand on the chip-mutex interfaces holds the device
 * lock. Both handlers stop without a connection. The second first reads the window's controls and
 * stops if protection cannot be lifted.
 */
#include "tools/EraseSectorsCommands.h"

#include "app/window/ChipCommand.h"
#include "app/window/MainWindow.h"
#include "tools/FlashEraseDlg.h"

void OnEraseSectors(CQXDownloadToolDlg& window) {
    ChipCommand cmd(window, kChipMutexInterfaces);
    if (!cmd.Connected()) return;
    cmd.LockDevice();
    CFlashEraseDlg dialog(&window);
    dialog.DoModal();
}

void OnEraseSectorsAfterUnlock(CQXDownloadToolDlg& window) {
    window.UpdateData(true);
    ChipCommand cmd(window, kChipMutexInterfaces);
    if (!cmd.Connected()) return;
    cmd.LockDevice();
    if (!cmd.LiftProtection()) return;
    CFlashEraseDlg dialog(&window);
    dialog.DoModal();
}
