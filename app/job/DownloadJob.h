// The programming job of one channel: the device commands that bring a connected chip to a programmed one. It runs
// on the channel's download worker against DownloadHost, the part of the main window it needs, so that it can be
// driven by the simulator without the window.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "app/chip/ChipAuthentication.h"
#include "app/chip/ChipSeries.h"
#include "app/chip/ChipWorkRecord.h"
#include "app/chip/ExternalFlashKey.h"
#include "app/job/ChannelSlot.h"
#include "app/job/DownloadItem.h"
#include "app/job/JobPlan.h"
#include "app/job/ProgressSteps.h"
#include "devicelib/OvMcuCmdDll.h"
#include "framework/Text.h"

namespace fw {
class NamedMutex;
}

inline constexpr int kStatusPlain = 0;
inline constexpr int kStatusSuccess = 1;
inline constexpr int kStatusFailure = 2;

using PartitionRecords = std::array<UserPartitionRecord, 3>;

struct DownloadJobSettings;

// "%08X" of the three partition starts of one chip, placed from that chip's own flash by its partition read: they
// hold for that chip alone.
struct PartitionStarts {
    fw::Text placedBy;  // the UCID of the chip whose read placed them; empty when it answered none
    std::array<fw::Text, 3> at;
};

// What a partition read learns of one chip's partitions. It belongs to that chip's job: production channels read
// their chips side by side, each chip with its own ids and its own layout.
struct PartitionRead {
    std::array<uint32_t, 3> held{};  // the key id the chip holds for the partition, 0xFF none
    std::array<fw::Text, 3> texts;   // the key text of that id in the chip key table, empty when none
    // Where the chip's partitions put the items' first segments, when the items' own starts lay outside them;
    // without it the items' starts stand.
    std::optional<PartitionStarts> starts;
    // Asked of a job's read: where that job's items start (their first segments' "%08X"), which the read judges
    // against the chip's partitions. A read without a job judges the window's items.
    std::array<fw::Text, 3> itemStarts;
};

// What the job needs of the main window. Every call may come from a download worker.
class DownloadHost {
public:
    virtual ~DownloadHost() = default;

    // A step line of the channel: a coloured log line in test mode, the row's icon and text in production mode.
    virtual void ReportStatus(ChannelSlot* slot, const fw::Text& text, int kind) = 0;
    virtual void AppendLog(const fw::Text& text, uint32_t colour) = 0;
    // A job's line that tells no step's outcome (the library's status text, why a step could not go) on its
    // channel: the log, unless the host keeps the channel's lines elsewhere (production has no log).
    virtual void ChannelLog(ChannelSlot&, const fw::Text& text, uint32_t colour) { AppendLog(text, colour); }
    // A Yes/No question with the question icon and the main window as owner, raised by the worker; true for Yes.
    virtual bool AskYesNo(const fw::Text& question) = 0;
    // The synchronous progress messages: reset the channel's bar to 0..total, and one step of it.
    virtual void ProgressRange(ChannelSlot& slot, uint32_t total) = 0;
    virtual void ProgressStep(ChannelSlot& slot) = 0;

    // Operations of the main window that the job runs on its channel.
    // Counts the channel's progress steps for what the job sends into the slot; the failure when they cannot be.
    virtual ProgressFailure ComputeProgressSteps(ChannelSlot& slot, const DownloadJobSettings& settings) = 0;
    virtual bool ConnectDevice(ChannelSlot& slot) = 0;
    virtual void DisconnectDevice(ChannelSlot& slot) = 0;
    virtual bool GetChipInfo(ChipInfoBlock& info, ChannelSlot& slot) = 0;
    virtual bool ReadPartitions(PartitionRecords& records, PartitionRead& read, ChannelSlot* slot) = 0;
    virtual bool ReadOptionBytes(OptionRwBlock& block, ChannelSlot* slot) = 0;

    // Window state around a job.
    virtual void UpdateMenuState(int enable) = 0;
    virtual void EnableControls(int enable) = 0;
    virtual void UpdateCounters() = 0;
    virtual void ClearChannelMessage(ChannelSlot& slot) = 0;  // the row's message edit; neutral icon in production
    virtual fw::NamedMutex* DeviceMutex() = 0;                // null until the window created it

    // Stores a partition's new key in the chip key table and, enciphered, in the profile, where stored files and
    // the key tools keep it; the job itself opens a chip's partitions with that chip's keys only.
    virtual void StoreChipKey(int entry, const fw::Text& keyHex) = 0;
    // What this program knows of chips' partitions and keys, by UCID: the one record the key tool, the partition
    // dialog and every channel's job read and write.
    virtual ChipWorkRecord& ChipRecords() = 0;
    // The chip took a partition's configuration. A key id the job gave (gaveKeyId) is also kept as the partition
    // dialog keeps it; in test mode the window takes the configuration into its copy of the chip's partitions.
    virtual void PartitionConfigured(ChannelSlot& slot, int partition, const PartitionSetting& setting,
                                     bool gaveKeyId) = 0;
    // What the chip answered when the partition was read back after its configuration: in test mode the window
    // takes it into its copy of the chip's partitions, so that the next job decides from the chip's own answer.
    virtual void PartitionAnswered(ChannelSlot& slot, int partition, const UserPartitionRecord& answer) = 0;

    // The chip of test mode took partition's new key at keyId: the window, which asks its key texts of the chip's
    // record by the ids the partitions hold, takes that id, so the erases and downloads that follow open the
    // partition with the new key.
    virtual void PartitionKeyReplaced(ChannelSlot& slot, int partition, uint8_t keyId) = 0;

    // The last worker of a job has restored the window and released the device mutex.
    virtual void LastWorkerEnded() {}

    // Pauses of the sequence (resets, reconnections); tests make them instant.
    virtual void Pause(uint32_t milliseconds);
};

// The window's settings as they stood when Download was pressed, with what Download sends: every channel's job
// reads this one copy, so a choice the window takes meanwhile reaches none of them.
struct DownloadJobSettings {
    DownloadItems items;
    bool productionMode = false;
    uint8_t iface = 0;
    uint8_t chipSeries = 0;  // the window's m_chipSeries
    // The series of a download project as it was judged when chosen; a chip of another series is refused.
    std::optional<ChipSeriesCode> projectSeries;
    uint8_t downloadArea = 0;
    uint8_t eraseMode = 0;  // 0 by file size, 1 whole chip, 2 none
    fw::Text fileExt;
    bool writeOptionBytes = false;
    OptionRwBlock fileOptionBytes{};  // what a hex file brought, kept apart from the chip's
    // The series whose option address and layout the hex file's option bytes were read at: no other chip takes them.
    std::optional<ChipSeriesCode> fileOptionBytesSeries;
    std::optional<std::array<uint8_t, 20>> projectOptionBytes;  // a download project's option bytes

    bool unlockL1Before = false;     // box 1240
    bool l1AfterDownload = false;    // box 1241
    bool l2AfterDownload = false;    // box 1242
    bool writeDownloadFlag = false;  // box 1260
    bool behindKeepsPage = false;    // box 1262
    bool frontKeepsPage = false;     // box 1304
    bool writeCrc32 = false;         // box 1084
    bool safeModule = false;         // box 1298
    bool firmwareFile = false;       // box 1299
    bool jtagMode = false;           // box 1263
    int encOptionSelection = -1;     // combo 1125, -1 when nothing is selected
    bool crcAfterDownload = false;

    fw::Text bootSubVersionText;
    double flashSizeKB = 0.0;  // the window's
    uint32_t flashAreaLimit = 0x151DFFFF;
    uint8_t extType = 0, extId = 0, encOption = 0;
    fw::Text extFlashKey;  // the window's, which the profile kept: for a chip whose record holds none

    // Security chip (series 10).
    uint8_t infoPackMode = 2;
    bool packageChosen = false;  // an information package is held: it binds the chip to the firmware checked with it
    uint32_t safeModuleAddr = 0x15000000;
    uint32_t safeModuleSize = 0;
    std::vector<uint8_t> safeModuleData;
    std::vector<uint8_t> optionTable;
    std::array<uint8_t, 16> rek{}, idKey{};
    uint32_t jtagKey = 0;

    // Copies the job takes at its start.
    ChipInfoBlock chipInfo{};
    PartitionRecords partitions{};
    PartitionRead partitionRead;
};

class DownloadJob {
public:
    // The job reads the items of its settings: what Download sends as the window's check accepted it.
    DownloadJob(DownloadHost& host, const DownloadJobSettings& settings, ChannelSlot& slot);

    // 0 when the chip was programmed, 1 when a step failed (the step has said why).
    int ProgramDevice();

    // Works out m_plan from the project and what this chip said, and refuses (having said why) where the chip cannot
    // carry it out. Nothing before it changes the chip.
    int MakePlan();
    // The partition plan, or, where the plan needs to know which key the chip holds, the checks that tell it.
    int PlanPartitions();
    // What the settings and the items alone refuse on a chip of this series (JobSettingsRefusal).
    int RefuseBySettings();
    // Asks the chip what the partition plan needs to know, once the rest of the plan stands, and plans again.
    int CheckPartitionKeys();
    // Refuses, before its first command, a plan whose erases or writes would ask a partition's key of a chip that one
    // more failed authentication would lock, as a key check or update is refused, or would open a partition with a
    // key the program does not know the chip holds (OpeningKeyRefusal).
    int RefuseLastAuthentication();
    int PlanImage();
    // Refuses an enciphered image the chip would refuse (its CRC under the key the chip deciphers it with), where the
    // program holds that key, and says where it does not. Runs once the key checks have settled the keys.
    int CheckEncipheredImages();
    // The security chip's option item list, checked whole and put in the order it is written in.
    int PlanOptionWrites();
    // Refuses an enciphered external flash download to a chip whose external flash key this job does not know: none in
    // its record or the window, or one sent and never answered.
    int RefuseUnknownExternalFlashKey();

    int LiftProtection();
    // Asks the chip whether it holds the key the check names, and records what it answered.
    int RunKeyCheck(const KeyCheck& check);
    int ConfigureDualCoreOptions();
    int WritePartitions(PartitionRecords& records);
    int UpdatePartitionKeys();
    int DownloadSafeModule();
    int DownloadItemImages(PartitionRecords& records);
    int ReadBackFlashCrc();
    // A project's option bytes are laid over the chip's whole option image: without a whole copy of it the job reads
    // the image itself, and refuses before any step that erases when it cannot have one.
    int TakeOptionImage();
    int WriteOptionBytes();

private:
    bool Reconnect();
    // Reads the chip's partitions into what the job knows of them; false, having said why, when the read fails or
    // the partitions do not hold a HEX file's addresses, which are the file's own and never moved.
    bool ReadChipPartitions();
    int PlanPartitionsFromKnown();
    // Applies change to what the job knows of its chip and to the chip's record; false (having said so) when the
    // record, which must hold a change before its command goes, could not be written. answer: the change is a
    // command's answer, which went.
    bool Record(const std::function<void(ChipWork&)>& change, bool answer = false);
    // The record could not take a change: the log names its file and whether a command went before it, and the job
    // ends.
    void ReportRecordFailure(bool answer = false);
    // The name of the job's chip in the record (ChipRecordName).
    fw::Text RecordName() const;
    // Sends a command that authenticates with the key at keyId (nullopt: with none) by SendAuthenticated, over
    // this job's Record: the chip's answer, or nullopt (having said why) when nothing was sent or the answer could
    // not be written.
    std::optional<StatusCode> SendAuthenticated(std::optional<uint8_t> keyId, const ChipChange& before,
                                                const std::function<StatusCode()>& command,
                                                const AnswerChange& after = {});
    // The id of the key an erase or download of this job naming the partition authenticates with; nullopt when the
    // chip opens it without one.
    std::optional<uint8_t> AuthenticatingKeyId(const UserPartitionRecord* partition) const;
    // Why a command opening a partition at keyId with key may not go: the key is not known, or the chip refused it
    // before. nullopt when it goes.
    std::optional<fw::Text> OpeningKeyRefusal(uint8_t keyId, const fw::Text& key) const;
    // The same for an erase or download naming the partition, with the key the steps send.
    std::optional<fw::Text> OpeningKeyRefusal(const UserPartitionRecord* partition) const;
    // What the chip's answer to an erase or download naming the partition adds to its record: a refused key.
    AnswerChange KeepRefusedKey(const UserPartitionRecord* partition) const;
    // Names in records the partition each enabled item's erases and writes go to.
    void NameItemPartitions(PartitionRecords& records) const;
    // What the record did on its own (an old file read in, a chip's record set aside), in this channel's log, where
    // the record keeps its notes for TakeNotes rather than telling them to the window.
    void ReportRecordNotes();
    // Resets the chip and connects again; the chip that answers must be the one the job began with.
    int ResetAndReconnect(uint32_t settleMs);
    // After a reconnect: false, having said why, unless the chip answers the UCID the job began with.
    bool IsTheChipBegunWith();
    bool ProtectAfterDownload(uint8_t level, const fw::Text& step, const fw::Text& done, const fw::Text& failed);
    // One option item of the security chip read (operation 0) or written (1) on the channel.
    StatusCode OptionItem(OptionRwBlock& block, uint8_t operation, uint8_t item, uint8_t length,
                          const uint8_t* data = nullptr);
    void Report(const fw::Text& text, int kind);
    void ReportFailure(const fw::Text& text) { Report(text, kStatusFailure); }
    void StatusLine(StatusCode status);     // the status text as a failure line of the channel
    void StatusLineRed(StatusCode status);  // the status text in red in the log
    void LogRed(const fw::Text& text);      // a red line of the channel's log
    bool HoldsWholeOptionImage() const;
    // The series OV_CMD_READ_PROTECT is given: the plan's; a chip command without a plan acts on the window's chip.
    uint8_t ProtectionSeries() const;
    int EraseInternal(const fw::Text& label, uint32_t start, uint32_t last, const UserPartitionRecord* partition,
                      const KeyUpdateRecord* key);
    uint32_t FlashUnits() const;  // the channel's flash in partition units
    // The key text that opens partition i now, as the plan has it before and after the job's key update.
    const fw::Text& PartitionKeyText(int i) const;
    // The key id and key the chip deciphers item i's enciphered images with when they are written; nullopt where the
    // program does not hold them.
    std::optional<std::pair<uint8_t, std::array<uint8_t, 16>>> DecipheringKey(int i) const;
    // Where segment j of item i goes: its text, but for the first segment of a bin on a production chip whose
    // partitions lay elsewhere than the items' starts (the partition starts this chip's own read placed).
    const fw::Text& SegmentStartText(int i, uint32_t j) const;
    // The external flash key of this channel's own chip, as its record knows it, else the window's (the profile's).
    KnownExternalFlashKey ExternalFlashKey() const;

    DownloadHost& m_host;
    const DownloadJobSettings& m_settings;
    const DownloadItems& m_items;
    ChannelSlot& m_slot;
    PartitionRecords m_partitions{};
    PartitionRead m_partitionRead;
    OptionRwBlock m_optionBytes{};  // the chip's option bytes as this job read them; empty until it does
    ChipInfoBlock m_chipInfo{};
    fw::Text m_startUcid;  // the UCID of the chip the job works on; empty when it answered none
    JobPlan m_plan;
    std::optional<ChipWork> m_known;      // what this program knows of the chip, kept as the record is written
    std::vector<KeyCheck> m_keyChecks;    // what the partition plan still needs the chip to answer
    std::array<bool, 3> m_keysChecked{};  // the partitions whose key this job has asked the chip about
    std::array<bool, kDownloadItemCount> m_keyReplaced{};  // the plan's key update of the partition was accepted
    bool m_level2Written = false;  // this job's writes left read protection level 2 pending on the chip
};

// The progress callback of the download commands: one synchronous step of the channel's bar.
struct ProgressContext {
    DownloadHost* host;
    ChannelSlot* slot;
};
int DownloadProgressCallback(void* context);

// The worker's whole job: greys the window, takes the device mutex in test mode on interfaces 0, 1, 3 and 5, runs
// ProgramDevice, counts a pass or a fail, and the last worker to end restores the window and releases the mutex.
// All eight slots are given so that the last worker can clear their worker handles.
void RunDownloadJob(DownloadHost& host, const DownloadJobSettings& settings, ChannelSlot& slot,
                    std::span<ChannelSlot, 8> slots);
