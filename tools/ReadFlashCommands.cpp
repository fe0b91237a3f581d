#include "tools/ReadFlashCommands.h"

#include "app/window/ChipCommand.h"
#include "app/window/MainWindow.h"
#include "core/Translation.h"
#include "tools/FlashDlg.h"
#include "tools/ReadFlashDlg.h"
#include "tools/ReadFlashRange.h"

namespace {

// The chip must be reachable and readable; the mutex stays with `cmd` while the dialogs are open.
bool PrepareRead(ChipCommand& cmd) { return cmd.Begin() && cmd.Window().LiftProtection(nullptr) != 0; }

FlashWindow FlashWindowOf(const CQXDownloadToolDlg& window) {
    return ChipFlashWindow(window.m_chipSeries, window.m_interface, window.m_flashSizeKB);
}

void ShowFlash(CQXDownloadToolDlg& window) {
    CFlashDlg dialog(&window);
    dialog.DoModal();
}

}  // namespace

void OnReadFlashEntireChip(CQXDownloadToolDlg& window) {
    ChipCommand cmd(window, kReadFlashInterfaces, kUsartJlinkInterfaces);
    if (!PrepareRead(cmd)) return;
    const ReadRange range = EntireChipRange(FlashWindowOf(window));
    window.m_readStart = range.start;
    window.m_readEnd = range.end;
    if (range.start == 0 || range.end == 0) {
        window.m_msgBox.MessageBox(&window, TranslateText(u"读取地址或大小不正确！"), fw::MB_OK);
        return;
    }
    ShowFlash(window);
}

void OnReadFlashRange(CQXDownloadToolDlg& window) {
    ChipCommand cmd(window, kReadFlashInterfaces, kUsartJlinkInterfaces);
    if (!PrepareRead(cmd)) return;
    const FlashWindow flash = FlashWindowOf(window);
    if (window.m_readStart == 0) window.m_readStart = flash.first;
    if (window.m_readEnd == 0) {
        // As much as the window holds from the start: the whole window when the start is its first byte.
        const uint64_t end = window.m_readStart + flash.Size() - 1;
        window.m_readEnd = flash.Size() != 0 && end <= 0xFFFFFFFF ? static_cast<uint32_t>(end) : 0;
    }
    CReadFlashDlg range(&window);
    if (range.DoModal() != fw::IDOK) return;
    ShowFlash(window);
}
