// Chip work under way: a chip tool holds the connected chip from its start to its end, across the dialogs, boxes and
// waits in which the window goes on answering. A device arrival or removal meanwhile would rebuild the device list,
// which disconnects every chip, the one under the tool too; the window holds that rebuild back while a scope lives,
// as it does while a download job runs, and runs it once when the last scope and the last worker have ended.
//
//   ChipWorkScope work(window);   // the whole tool, dialogs included
#pragma once

class CQXDownloadToolDlg;

class ChipWorkScope {
public:
    explicit ChipWorkScope(CQXDownloadToolDlg& window);
    ~ChipWorkScope();
    ChipWorkScope(const ChipWorkScope&) = delete;
    ChipWorkScope& operator=(const ChipWorkScope&) = delete;

private:
    CQXDownloadToolDlg& m_window;
};
