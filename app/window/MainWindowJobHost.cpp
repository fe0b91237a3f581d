#include "app/window/MainWindowJobHost.h"

#include <mutex>

#include "app/chip/ChipKeyStore.h"
#include "app/window/MainWindow.h"
#include "app/window/MainWindowState.h"
#include "framework/Styles.h"
#include "framework/UiThread.h"

void MainWindowJobHost::ReportStatus(ChannelSlot* slot, const fw::Text& text, int kind) {
    m_window.ReportStatus(slot, text, kind);
}

void MainWindowJobHost::AppendLog(const fw::Text& text, uint32_t colour) { m_window.AppendLog(text, colour); }

void MainWindowJobHost::ChannelLog(ChannelSlot& slot, const fw::Text& text, uint32_t colour) {
    if (m_window.m_productionMode && slot.index >= 0 && slot.index < kChannelCount) {
        m_window.KeepRowLine(slot.index, text);
    } else {
        AppendLog(text, colour);
    }
}

bool MainWindowJobHost::AskYesNo(const fw::Text& question) {
    return m_window.m_msgBox.MessageBox(&m_window, question, fw::MB_YESNO | fw::MB_ICONQUESTION) == fw::IDYES;
}

void MainWindowJobHost::ProgressRange(ChannelSlot& slot, uint32_t total) {
    m_window.SendMessage(WM_PROGRESS_RANGE, total, reinterpret_cast<fw::LParam>(&slot));
}

void MainWindowJobHost::ProgressStep(ChannelSlot& slot) {
    m_window.SendMessage(WM_PROGRESS_STEP, slot.progressTotal, reinterpret_cast<fw::LParam>(&slot));
}

ProgressFailure MainWindowJobHost::ComputeProgressSteps(ChannelSlot& slot, const DownloadJobSettings& settings) {
    return m_window.ComputeProgressSteps(&slot, settings);
}

bool MainWindowJobHost::ConnectDevice(ChannelSlot& slot) { return m_window.ConnectDevice(&slot); }

void MainWindowJobHost::DisconnectDevice(ChannelSlot& slot) { m_window.DisconnectDevice(&slot); }

bool MainWindowJobHost::GetChipInfo(ChipInfoBlock& info, ChannelSlot& slot) {
    return m_window.GetChipInfo(info, &slot);
}

bool MainWindowJobHost::ReadPartitions(PartitionRecords& records, PartitionRead& keys, ChannelSlot* slot) {
    return m_window.ReadPartitions(records.data(), slot, &keys) != 0;
}

bool MainWindowJobHost::ReadOptionBytes(OptionRwBlock& block, ChannelSlot* slot) {
    return m_window.ReadOptionBytes(&block, slot) != 0;
}

void MainWindowJobHost::UpdateMenuState(int enable) { m_window.UpdateMenuState(enable); }

void MainWindowJobHost::EnableControls(int enable) {
    // The controls follow the window's choice, which only the window's thread replaces.
    fw::RunOnUi([&] { m_window.EnableControls(enable != 0); });
}

void MainWindowJobHost::UpdateCounters() { m_window.UpdateCounters(); }

void MainWindowJobHost::ClearChannelMessage(ChannelSlot& slot) {
    // In production the window's status line of a row is its icon and message edit: neutral and empty.
    if (m_window.m_productionMode)
        m_window.ReportStatus(&slot, {}, kStatusPlain);
    else if (slot.index >= 0 && slot.index < kChannelCount)
        m_window.ShowRowMessage(slot.index, u"");
}

fw::NamedMutex* MainWindowJobHost::DeviceMutex() { return g_hDeviceMutex; }

void MainWindowJobHost::StoreChipKey(int entry, const fw::Text& keyHex) {
    bool stored = false;
    {
        std::lock_guard<std::mutex> lock(m_window.m_keyTableLock);
        stored = ::StoreChipKey(m_window.m_keyTable, entry, keyHex);
    }
    if (!stored) AppendLog(ProfileKeyWriteFailure(), kLogRed);
}

ChipWorkRecord& MainWindowJobHost::ChipRecords() { return m_window.m_chipWork; }

std::unique_lock<std::mutex> MainWindowJobHost::PartitionTurn() {
    // The production workers share the window's partition state with the partition reads of the other channels.
    std::unique_lock<std::mutex> turn(m_window.m_partitionReadMutex, std::defer_lock);
    if (m_window.m_productionMode) turn.lock();
    return turn;
}

void MainWindowJobHost::PartitionConfigured(ChannelSlot& slot, int partition, const PartitionSetting& setting,
                                            bool gaveKeyId) {
    const auto turn = PartitionTurn();
    if (gaveKeyId) m_window.RememberPartitionKeyId(partition, setting.keyId);
    // The window's copy of the partitions is the chip of test mode's, no production chip's.
    if (!m_window.m_productionMode && slot.index == 0)
        m_window.TakeConfiguredPartition(partition, setting.flags, setting.keyId != 0xFF);
}

void MainWindowJobHost::PartitionAnswered(ChannelSlot& slot, int partition, const UserPartitionRecord& answer) {
    const auto turn = PartitionTurn();
    if (!m_window.m_productionMode && slot.index == 0) m_window.TakeAnsweredPartition(partition, answer);
}

void MainWindowJobHost::PartitionKeyReplaced(ChannelSlot& slot, int partition, uint8_t keyId) {
    if (m_window.m_productionMode || slot.index != 0 || partition < 0 || partition >= kDownloadItemCount) return;
    // The window asks the key texts of the chip's record by the ids its partitions hold: the id the chip now holds
    // the new key at is taken on the window's own thread.
    fw::RunOnUi([&] { m_window.RememberPartitionKeyId(partition, keyId); });
}

void MainWindowJobHost::LastWorkerEnded() { m_window.RunDeferredDeviceRefresh(); }
