// The flash viewer: a worker reads the range the main window holds into the viewer's buffer, the bytes appear
// sixteen to a row as they arrive (the table asks the buffer for the rows it draws), the CRC-32 shows when the whole
// range was read, and Save writes the bytes shown to a ".bin" file. The worker never waits for the window: it only says
// that bytes arrived, and the window draws whatever has arrived by the time it gets to it, so a fast link is not slowed
// down to the pace of the screen. Closing (title bar, Esc) stops the worker and waits for it while serving its
// requests, so the dialog never goes before its worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/MessageBoxEx.h"
#include "devicelib/OvMcuCmdDll.h"
#include "framework/Control.h"
#include "framework/Dialog.h"
#include "framework/Sync.h"
#include "tools/ReadFlashRange.h"

class CQXDownloadToolDlg;

class CFlashDlg : public fw::Dialog {
public:
    explicit CFlashDlg(CQXDownloadToolDlg* owner);
    ~CFlashDlg() override;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(fw::DataExchange& dx) override;
    void OnCancel() override;

private:
    uint32_t ReadFlashThread();
    uint32_t ReadFlash();
    // Fills `count` bytes at buffer offset `offset`; one retry after a pause, a short count counts as a failure.
    bool ReadPiece(uint32_t offset, uint32_t count);
    StatusCode ReadOnce(uint32_t address, uint8_t* dest, uint32_t count, uint32_t& received);
    void ReportReadFailure();
    // Worker: the bytes up to `read` are in the buffer; asks the window to draw unless a draw is already asked for.
    void Arrived(uint32_t read);
    // UI thread: draws what arrived since the last draw; once the worker has ended, the CRC and Save.
    fw::LResult OnBytesArrived(fw::WParam, fw::LParam);
    // UI thread: the table shows the buffer's bytes up to `upTo`.
    void ShowBytes(uint32_t upTo);
    // UI thread: the table's rows for the bytes shown, and one cell of them.
    int RowsShown() const;
    fw::Text CellText(int row, int column) const;
    void StopWorker();

    void OnBnClickedSave();
    void OnSysCommand(unsigned command, fw::LParam lParam);
    static const fw::MessageMap<CFlashDlg> kMessages;

    CQXDownloadToolDlg* m_owner;
    CMessageBoxEx m_msgBox;
    fw::Control m_list, m_startEdit, m_crcEdit, m_progress, m_saveButton;

    // Taken from the window when the dialog opens; the worker reads only these.
    uint32_t m_start = 0, m_end = 0, m_pageSize = 0;
    uint8_t m_series = 0;
    InterfaceIndex m_interface = 0;
    uint64_t m_readLimit = 0;  // the boot loader answers no raw read at or above the window's end
    DeviceHandle m_device = 0;

    std::unique_ptr<fw::WorkerThread> m_worker;
    std::atomic<bool> m_cancel{false};
    std::optional<ReadPlan> m_plan;  // set before the worker starts
    std::vector<uint8_t> m_buffer;   // sized before the worker starts; the worker writes past m_read only
    // Bytes at the start of the buffer that were read; the worker raises it after each read.
    std::atomic<uint32_t> m_read{0};
    std::atomic<bool> m_drawAsked{false};
    // Set by the worker last, after m_read and the CRC.
    std::atomic<bool> m_workerEnded{false};
    std::optional<uint32_t> m_crc;  // the worker's, of the whole range read; nullopt when it was not read whole
    // UI thread: bytes drawn in the table, what Save writes once the read has ended.
    uint32_t m_shown = 0;
    bool m_readEnded = false;
};
