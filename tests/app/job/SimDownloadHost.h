// A DownloadHost over the simulated device library that records what the job reports, for tests and benchmarks.
// Its connection, chip-information and option-byte reads are the small versions the job needs, not the window's.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "app/chip/InterfaceSpeeds.h"
#include "app/chip/OptionProtection.h"
#include "app/job/DownloadJob.h"
#include "app/job/DownloadJobSteps.h"
#include "core/BuiltinKeys.h"
#include "core/HexText.h"
#include "framework/Files.h"
#include "framework/Sync.h"

class SimDownloadHost : public DownloadHost {
public:
    struct Line {
        fw::Text text;
        int kind;
        int channel = -1;  // the slot's index
    };

    explicit SimDownloadHost(uint8_t iface, uint32_t speed = 115200) : m_iface(iface), m_speed(speed) {}

    static fw::Text RecordPath() { return fw::JoinPath(fw::GetRuntimeFolder(), kChipRecordFileName); }

    void ReportStatus(ChannelSlot* slot, const fw::Text& text, int kind) override {
        std::lock_guard lock(m_lock);
        lines.push_back({text, kind, slot ? slot->index : -1});
    }
    void AppendLog(const fw::Text& text, uint32_t colour) override {
        std::lock_guard lock(m_lock);
        log.emplace_back(text, colour);
    }
    bool AskYesNo(const fw::Text& question) override {
        std::lock_guard lock(m_lock);
        questions.push_back(question);
        askedOnThread = std::this_thread::get_id();
        if (answers.empty()) return false;
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    void ProgressRange(ChannelSlot&, uint32_t total) override {
        rangeTotal = total;
        steps = 0;
    }
    void ProgressStep(ChannelSlot&) override { ++steps; }

    ProgressFailure ComputeProgressSteps(ChannelSlot& slot, const DownloadJobSettings&) override {
        slot.progressTotal = progressTotal;
        return progressFailure;
    }
    bool ConnectDevice(ChannelSlot& slot) override {
        ++connectCalls;
        if (connectFailures > 0) {
            --connectFailures;
            return false;
        }
        char16_t names[0x400];
        OV_CMD_ENUM_DEV(m_iface, names, 0x400);
        // As the window does: a channel still connected lets go of its handle first.
        if (slot.connected) DisconnectDevice(slot);
        if (OV_CMD_CONNECT_DEV(&slot.handle, slot.deviceName.c_str(), m_speed) != 0) return false;
        slot.connected = 1;
        slot.rdpLevel = -1;
        return true;
    }
    void DisconnectDevice(ChannelSlot& slot) override {
        OV_CMD_DISCONNECT_DEV(&slot.handle);
        slot.connected = 0;
    }
    bool GetChipInfo(ChipInfoBlock& info, ChannelSlot& slot) override {
        if (OV_CMD_GET_INF(slot.handle, &info) != CMD_STATUS_OK) return false;
        slot.chipSeries = info.seriesCode;
        slot.flashSizeKB = info.flashSizeKB;
        slot.partitionUnitKB = info.partitionUnitKB;
        slot.pageSize = info.pageSize;
        slot.ucidNow = BytesToHex(std::span<const uint8_t>(info.ucid, info.ucidLength));
        return true;
    }
    // The chip's partitions as the window reads them: whether each holds a key id, and which one and its key by the
    // chip's record; a read settles a configuration whose answer was lost.
    bool ReadPartitions(PartitionRecords& records, PartitionRead& read, ChannelSlot* slot) override {
        records = {};
        if (download_steps::HasNoUserPartitions(slot->chipSeries) || IsSwd(m_iface)) return true;
        ++partitionReads;
        const std::optional<ChipWork> done = chipRecords.Find(ChipRecordNameOf(*slot));
        for (int i = 0; i < 3; ++i) {
            if (slot->chipSeries == 5 && i == 1) continue;
            UserPartitionRecord& r = records[static_cast<size_t>(i)];
            r.operation = 0;
            r.index = static_cast<uint8_t>(i);
            if (OV_CMD_USERX_OP(slot->handle, &r) != CMD_STATUS_OK) return false;
            read.held[static_cast<size_t>(i)] = KnownPartitionKeyId(slot->chipSeries, i, r.keyId, done);
            read.texts[static_cast<size_t>(i)] =
                KnownPartitionKey(slot->chipSeries, read.held[static_cast<size_t>(i)], done);
        }
        if (done && done->HasPendingPartition())
            chipRecords.Update(ChipRecordNameOf(*slot), [&](ChipWork& chip) { chip.SettleFromRead(records); });
        return true;
    }
    // The whole image of the series other than 10; series 10 answers its level and write-protection items.
    bool ReadOptionBytes(OptionRwBlock& block, ChannelSlot* slot) override {
        block = OptionRwBlock{};
        if (slot->chipSeries == 10) {
            block.item = 1;
            block.length = 1;
            OptionRwBlock wrp{};
            wrp.item = 2;
            wrp.length = 4;
            if (OV_CMD_OPT_RW(slot->handle, &block) != CMD_STATUS_OK) return false;
            if (OV_CMD_OPT_RW(slot->handle, &wrp) != CMD_STATUS_OK) return false;
            slot->rdpLevel = block.data[0];
            slot->writeProtected = SecurityChipWriteProtected(wrp.data, slot->flashSizeKB);
            return true;
        }
        block.length = OptionImageReadLength(slot->chipSeries);
        if (OV_CMD_OPT_RW(slot->handle, &block) != CMD_STATUS_OK) return false;
        const ProtectionState state = ProtectionOfImage(slot->chipSeries, std::span<const uint8_t, 64>(block.data));
        slot->rdpLevel = state.level;
        slot->writeProtected = state.writeProtected;
        return true;
    }

    void UpdateMenuState(int enable) override { menuState = enable; }
    void EnableControls(int enable) override { controls = enable; }
    void UpdateCounters() override { ++countersUpdated; }
    void ClearChannelMessage(ChannelSlot&) override {}
    fw::NamedMutex* DeviceMutex() override { return mutex.get(); }
    void StoreChipKey(int entry, const fw::Text& keyHex) override {
        std::lock_guard lock(m_lock);
        storedKeys[entry] = keyHex;
    }
    ChipWorkRecord& ChipRecords() override { return chipRecords; }
    void PartitionConfigured(ChannelSlot& slot, int partition, const PartitionSetting& setting,
                             bool gaveKeyId) override {
        std::lock_guard lock(m_lock);
        if (gaveKeyId) profileKeyIds[static_cast<size_t>(partition)] = setting.keyId;
        if (!window) return;
        const auto i = static_cast<size_t>(partition);
        UserPartitionRecord& r = window->partitions[i];
        r.keyId = setting.keyId == 0xFF ? 0xFF : 0;
        r.flags = setting.flags;
        if (!gaveKeyId) return;
        window->partitionRead.held[i] = setting.keyId;
        window->partitionRead.texts[i] =
            KnownPartitionKey(slot.chipSeries, setting.keyId, chipRecords.Find(ChipRecordNameOf(slot)));
    }
    void PartitionAnswered(ChannelSlot&, int partition, const UserPartitionRecord& answer) override {
        std::lock_guard lock(m_lock);
        if (!window) return;
        UserPartitionRecord& r = window->partitions[static_cast<size_t>(partition)];
        r.size = answer.size;
        r.keyId = answer.keyId == 0xFF ? 0xFF : 0;
        r.flags = answer.flags;
    }
    void PartitionKeyReplaced(ChannelSlot& slot, int partition, uint8_t keyId) override {
        std::lock_guard lock(m_lock);
        replacedKeys.push_back({partition, keyId});
        if (!window) return;
        window->partitionRead.texts[static_cast<size_t>(partition)] =
            KnownPartitionKey(slot.chipSeries, keyId, chipRecords.Find(ChipRecordNameOf(slot)));
    }
    void Pause(uint32_t milliseconds) override { pausedMs += milliseconds; }
    void LastWorkerEnded() override { ++lastWorkerEnded; }

    // The connection step of the window, reduced to what the job reads afterwards: the chip information, its
    // partitions, and the protection state its option read leaves in the slot.
    bool Connect(ChannelSlot& slot, DownloadJobSettings& settings) {
        OptionRwBlock options{};
        return ConnectDevice(slot) && GetChipInfo(settings.chipInfo, slot) &&
               ReadPartitions(settings.partitions, settings.partitionRead, &slot) && ReadOptionBytes(options, &slot);
    }

    bool HasLineStartingWith(const fw::Text& start, int kind) const {
        std::lock_guard lock(m_lock);
        for (const Line& line : lines) {
            if (line.text.rfind(start, 0) == 0 && line.kind == kind) return true;
        }
        return false;
    }
    bool HasLine(const fw::Text& text, int kind) const {
        std::lock_guard lock(m_lock);
        for (const Line& line : lines) {
            if (line.text == text && line.kind == kind) return true;
        }
        return false;
    }
    std::vector<Line> Lines() const {
        std::lock_guard lock(m_lock);
        return lines;
    }

    std::vector<Line> lines;
    std::vector<std::pair<fw::Text, uint32_t>> log;
    std::deque<bool> answers;
    std::vector<fw::Text> questions;
    std::thread::id askedOnThread;
    std::atomic<uint32_t> rangeTotal{0}, steps{0};
    uint32_t progressTotal = 1;
    ProgressFailure progressFailure = ProgressFailure::None;  // what counting the steps answers
    std::atomic<int> menuState{-1}, controls{-1}, countersUpdated{0};
    // Production jobs share the host: what they count is atomic.
    std::atomic<int> connectFailures{0}, connectCalls{0};
    std::atomic<uint64_t> pausedMs{0};
    std::atomic<int> lastWorkerEnded{0};
    std::map<int, fw::Text> storedKeys;
    std::vector<std::pair<int, uint8_t>> replacedKeys;  // partition and key id, as the test-mode job told them
    // The chips' record, in the test's runtime folder, so that a new host over it is a restarted program; and the
    // ids the profile keeps as last configured, which decide nothing.
    ChipWorkRecord chipRecords{RecordPath()};
    std::array<uint32_t, 3> profileKeyIds{};
    std::atomic<int> partitionReads{0};
    // Test mode: the window's copy of its chip's partitions and their key ids, which the next job starts from (the
    // settings the tests hand it); a job's configuration and read-back update it as they update the window's.
    DownloadJobSettings* window = nullptr;
    std::unique_ptr<fw::NamedMutex> mutex;

private:
    mutable std::mutex m_lock;
    uint8_t m_iface;
    uint32_t m_speed;
};
