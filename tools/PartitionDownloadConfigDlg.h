// Gives each USER partition's part of a download job its file and start address and switches it on or off. The
// dialog edits a copy of the window's download choice: files load into the copy when chosen; OK, when every row is
// whole, stores the rows and hands the copy to the window, which starts the download; Cancel leaves the window's
// choice as it was.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "app/job/DownloadChoice.h"
#include "core/MessageBoxEx.h"
#include "framework/Dialog.h"

class CQXDownloadToolDlg;

class CPartitionDownloadConfigDlg : public fw::Dialog {
public:
    explicit CPartitionDownloadConfigDlg(CQXDownloadToolDlg* window);

protected:
    bool OnInitDialog() override;
    void DoDataExchange(fw::DataExchange& dx) override;

private:
    struct Row {
        fw::Control enable, start, file, browse, cipher, auth, encrypt;
    };
    void OnBnClickedOk();
    void OnBnClickedBrowse1() { Browse(0); }
    void OnBnClickedBrowse2() { Browse(1); }
    void OnBnClickedBrowse3() { Browse(2); }
    void Browse(int part);
    // Takes row `part` into the copy; false after the box that refuses it.
    bool TakeRow(int part, bool& chosen);
    void StoreRow(int part) const;
    void WriteRowValue(const char16_t* key, int part, fw::TextView value) const;
    static const fw::MessageMap<CPartitionDownloadConfigDlg> kMessages;

    CQXDownloadToolDlg* m_window;
    CMessageBoxEx m_msgBox;
    std::array<Row, 3> m_rows;
    DownloadChoice m_choice;
    // What each row's load said of its file (ranges, size), told in the window's log only when OK takes the row:
    // a choice the dialog drops leaves no line about it.
    std::array<std::vector<std::pair<fw::Text, uint32_t>>, 3> m_loadLines;
};
