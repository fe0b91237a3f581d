// The main window as the download job sees it.
#pragma once

#include <mutex>

#include "app/job/DownloadJob.h"

class CQXDownloadToolDlg;

// Passes each DownloadHost call on to the window. In production mode, channel lines go to the
// channel row's tip and the partition calls take the window's partition lock. In test mode, only
// channel 0 updates the window's partition copy.
class MainWindowJobHost : public DownloadHost {
public:
    // Only a reference is kept, so the window must outlive the host.
    explicit MainWindowJobHost(CQXDownloadToolDlg& window) : m_window(window) {}

    void ReportStatus(ChannelSlot* slot, const fw::Text& text, int kind) override;
    void AppendLog(const fw::Text& text, uint32_t colour) override;
    // In production mode, with a slot index below kChannelCount, the line is kept in that row's
    // tip; otherwise it goes to the log.
    void ChannelLog(ChannelSlot& slot, const fw::Text& text, uint32_t colour) override;
    bool AskYesNo(const fw::Text& question) override;
    // The window keeps only the low 16 bits of total, so 70000 gives a range of 4464.
    void ProgressRange(ChannelSlot& slot, uint32_t total) override;
    // Sends progressTotal so that a full bar is not stepped again.
    void ProgressStep(ChannelSlot& slot) override;
    ProgressFailure ComputeProgressSteps(ChannelSlot& slot, const DownloadJobSettings& settings) override;
    bool ConnectDevice(ChannelSlot& slot) override;
    void DisconnectDevice(ChannelSlot& slot) override;
    bool GetChipInfo(ChipInfoBlock& info, ChannelSlot& slot) override;
    bool ReadPartitions(PartitionRecords& records, PartitionRead& keys, ChannelSlot* slot) override;
    bool ReadOptionBytes(OptionRwBlock& block, ChannelSlot* slot) override;
    void UpdateMenuState(int enable) override;
    void EnableControls(int enable) override;
    void UpdateCounters() override;
    void ClearChannelMessage(ChannelSlot& slot) override;
    fw::NamedMutex* DeviceMutex() override;
    // Stores under the window's key table lock and logs a failure in red.
    void StoreChipKey(int entry, const fw::Text& keyHex) override;
    ChipWorkRecord& ChipRecords() override;
    void PartitionConfigured(ChannelSlot& slot, int partition, const PartitionSetting& setting,
                             bool gaveKeyId) override;
    void PartitionAnswered(ChannelSlot& slot, int partition, const UserPartitionRecord& answer) override;
    // Ignored in production, for channels other than 0, and for partitions outside 0 to
    // kDownloadItemCount-1.
    void PartitionKeyReplaced(ChannelSlot& slot, int partition, uint8_t keyId) override;
    void LastWorkerEnded() override;

private:
    // The window's partition lock, taken in production where channels record and read side by side.
    std::unique_lock<std::mutex> PartitionTurn();

    CQXDownloadToolDlg& m_window;
};
