// The main window's chip identity and series: information, partitions, protection, sizes of a download.
#include <algorithm>

#include "app/chip/ChipIdentity.h"
#include "app/chip/OptionProtection.h"
#include "app/chip/PartitionLayout.h"
#include "app/chip/PartitionReadBack.h"
#include "app/chip/ReadAnswer.h"
#include "app/job/DownloadFiles.h"
#include "app/job/JobSettingsRefusal.h"
#include "app/job/ProgressSteps.h"
#include "app/window/ControlRules.h"
#include "app/window/MainWindow.h"
#include "core/StatusText.h"
#include "core/Translation.h"
#include "framework/Format.h"
#include "framework/Profile.h"
#include "framework/UiThread.h"

using fw::Text;

// Sends the information command on the given channel, or on channel 0 when none is given, and
// decodes the answer with DecodeChipInfo. The channel always takes the series, UCID, flash size,
// partition unit and page size. Only the window's chip also refills the window's fields and marks
// them fresh for ApplyChipInfo. `info` is taken by value, so the answer lands in this copy and not
// in the caller's block. The method returns false only when the command fails.
bool CQXDownloadToolDlg::GetChipInfo(ChipInfoBlock info, ChannelSlot* channel) {
    ChannelSlot& slot = channel ? *channel : g_channels[0];
    // A production worker reads its own chip into its channel only: the window's chip is the series the operator
    // chose, and up to eight workers read at once.
    const bool windowsChip = !m_productionMode || channel == nullptr;
    // The window's fields are cleared before the command, so a failed read leaves no model,
    // version, UCID or size of an earlier chip on the window.
    if (windowsChip) {
        m_chipModel.clear();
        m_bootVersionText.clear();
        m_bootSubVersionText.clear();
        m_ucid.clear();
        m_uidText.clear();
        m_capacityText.clear();
        m_flashSizeKB = 0.0;
        m_partitionUnitKB = 0;
        m_pageSize = 0;
    }
    if (OV_CMD_GET_INF(slot.handle, &info) != CMD_STATUS_OK) return false;

    const ChipIdentity id = DecodeChipInfo(info);
    slot.chipSeries = id.series;
    // A chip that answers no UCID is no chip seen before; one that answers a UCID is not the chip without one that
    // the channel may have held.
    slot.ucidNow = id.ucid;
    if (!id.ucid.empty()) m_chipWork.ForgetUnidentified(slot.index);
    slot.flashSizeKB = id.flashSizeKB;
    slot.partitionUnitKB = id.partitionUnitKB;
    slot.pageSize = id.pageSize;
    // A worker's call ends here, so the window's series, model and sizes stay the ones the
    // operator chose.
    if (!windowsChip) return true;

    m_chipSeries = id.series;
    m_chipModel = id.model;
    m_bootVersionText = id.bootVersionText;
    m_bootSubVersionText = id.bootSubVersionText;
    if (!id.ucid.empty()) m_ucid = id.ucid;
    m_uidText = id.uid;
    m_flashSizeKB = id.flashSizeKB;
    m_partitionUnitKB = id.partitionUnitKB;
    m_pageSize = id.pageSize;
    // The flag lets ApplyChipInfo tell a chip that has just answered from a call made after a file
    // load or a series choice; ApplyChipInfo clears it again.
    m_chipInfoFresh = true;
    return true;
}

// Turns the stored series and flash size into capacity text, resets the stored keys when a fresh
// chip's UCID differs from the profile's, fills the download-area combo for the series, and
// applies the control rules. It runs after GetChipInfo and also after a series is taken from a
// device name.
void CQXDownloadToolDlg::ApplyChipInfo() {
    const ChipSeriesCode series = m_chipSeries;
    m_capacityText = CapacityText(series, m_flashSizeKB);

    // Only a chip that just answered can be a new chip; a loaded file or a chosen series says nothing about it.
    if (m_chipInfoFresh && m_ucid != m_profileUcid) {
        // Key0 to Key31 are written empty before LoadKeyTable, so the reloaded table holds no key
        // of the previous chip.
        for (int i = 0; i < 32; ++i)
            fw::WriteProfileString(u"Settings", fw::Format(u"Key%d", i), u"");
        LoadKeyTable();
        m_profileUcid = m_ucid;
        m_chipMark = m_chipModel;
        fw::WriteProfileString(u"Settings", u"UCID", m_ucid);
        fw::WriteProfileString(u"Settings", u"ChipMark", m_chipModel);
    }
    m_chipInfoFresh = false;

    fw::Control area = GetDlgItem(IDC_COMBO_DOWNLOAD_AREA);
    // The combo is rebuilt only when its entry count differs, so a list of the same size keeps its
    // strings. The selection falls back to 0 when m_downloadArea is past the end: area 3 with two
    // entries selects entry 0.
    auto fill = [&area, this](const std::vector<Text>& entries) {
        if (area.GetCount() != static_cast<int>(entries.size())) {
            area.ResetContent();
            for (const Text& e : entries)
                area.AddString(e);
        }
        area.SetCurSel(m_downloadArea < area.GetCount() ? m_downloadArea : 0);
    };
    // For a series without user partitions, every partition record is zeroed, partition steps are
    // dropped from the choice, and enablepartition1 to 3 and encfile1 to 3 are written as "00".
    // Among these series, only series 12 also gets a download-area list; the others leave the
    // combo as it was.
    if (SeriesHasNoUserPartitions(series)) {
        for (UserPartitionRecord& partition : m_partitions)
            partition.size = partition.flags = 0;
        DropPartitionStepsOfChoice();
        for (int i = 1; i <= 3; ++i) {
            WriteSysConfig(fw::Format(u"enablepartition%d", i), u"00");
            WriteSysConfig(fw::Format(u"encfile%d", i), u"00");
        }
        if (series == 12) fill({u"Flash", u"SRAM"});
    } else if (series == 8 || series == 9) {
        fill({TranslateText(u"内部Flash"), u"SRAM"});
    } else if (series == 10) {
        fill({u"ITCM", u"AXISRAM", u"AHBSRAM", u"FLASH"});
        // The limit depends only on whether the flash size is exactly 4096 KB.
        m_flashAreaLimit = m_flashSizeKB == 4096.0 ? 0x153DFFFF : 0x151DFFFF;
    } else if (series == 11) {
        fill({u"Main Flash", u"Data Flash", u"SRAM Flash"});
    }

    // The rules depend on the series, the download area, and whether the boot sub-version is
    // exactly "V1.0". An erase-mode selection is applied only when the rules give one. Each action
    // enables or disables one control and may untick it.
    const ChipControlRules rules = ChipInfoControlRules(series, m_downloadArea, m_bootSubVersionText == u"V1.0");
    if (rules.eraseModeSelection) GetDlgItem(IDC_COMBO_ERASE_MODE).SetCurSel(*rules.eraseModeSelection);
    for (const ControlAction& a : rules.actions) {
        fw::Control c = GetDlgItem(a.id);
        c.EnableWindow(a.enabled);
        if (a.untick) c.SetCheck(0);
    }
}

// Returns at once, with no log line, when no item holds partition steps. Otherwise it strips the
// steps from a copy of the current choice, hands the whole copy to TakeDownloadChoice, and then
// logs a notice.
void CQXDownloadToolDlg::DropPartitionStepsOfChoice() {
    if (std::none_of(m_items.begin(), m_items.end(), HoldsPartitionSteps)) return;
    DownloadChoice choice = m_choice;
    for (DownloadItem& item : choice.items)
        DropPartitionSteps(item);
    TakeDownloadChoice(std::move(choice));
    AppendLog(TranslateText(u"此系列芯片没有用户分区，已取消所选的分区配置和密钥更新！"), kLogBlack);
}

// Logs what GetChipInfo and ApplyChipInfo stored, skipping empty fields. The model "Unknown" gets
// its own line. For series 5, a model longer than 7 characters is logged without the series
// suffix. Boot versions are logged only off SWD.
void CQXDownloadToolDlg::ShowChipInfo() {
    if (!m_chipModel.empty()) {
        if (m_chipModel == u"Unknown") {
            AppendLog(TranslateText(u"芯片型号:未知"), kLogBlack);
        } else if (m_chipSeries == 5 && m_chipModel.size() > 7) {
            AppendLog(TranslateText(u"芯片型号:") + m_chipModel, kLogBlack);
        } else {
            AppendLog(TranslateText(u"芯片型号:") + m_chipModel + TranslateText(u"系列"), kLogBlack);
        }
    }
    if (!IsSwd(m_interface)) {
        AppendLog(TranslateText(u"BOOT命令集版本:") + m_bootVersionText, kLogBlack);
        AppendLog(TranslateText(u"BOOT子版本:") + m_bootSubVersionText, kLogBlack);
    }
    if (!m_capacityText.empty()) AppendLog(TranslateText(u"Flash容量:") + m_capacityText + u"KB", kLogBlack);
    if (!m_ucid.empty()) AppendLog(u"UCID:0x" + m_ucid, kLogBlack);
    if (!m_uidText.empty()) AppendLog(u"UID:0x" + m_uidText, kLogBlack);
}

// m_chipSeries stays unchanged when the name maps to no series.
void CQXDownloadToolDlg::SeriesFromChipName(Text name) {
    if (const auto series = ChipSeriesOfModelName(name)) m_chipSeries = *series;
}

// Sums the used-segment lengths of each enabled item, but only when WritesFirmware says the job
// writes firmware. Series 10 adds the safe module size. PlanProgressSteps then turns the total,
// the interface and the mode into a packet size and a step count. Example: one enabled item with
// segments of 4096 and 1024 bytes gives totalBytes 5120.
ProgressFailure CQXDownloadToolDlg::ComputeProgressSteps(ChannelSlot* channel, const DownloadJobSettings& settings) {
    ChannelSlot& slot = channel ? *channel : g_channels[0];
    uint64_t total = 0;
    if (WritesFirmware(settings, settings.chipSeries)) {
        for (const DownloadItem& item : settings.items) {
            if (!item.enabled) continue;
            for (uint32_t j = 0; j < UsedSegments(item); ++j)
                total += item.length[j];
        }
    }
    if (settings.chipSeries == 10 && settings.safeModule) total += settings.safeModuleSize;

    ProgressInput in;
    in.totalBytes = total;
    in.iface = settings.iface;
    in.productionMode = settings.productionMode;
    in.mainSeries = settings.chipSeries;
    in.bootSubVersionIsV10 = settings.bootSubVersionText == u"V1.0";
    in.channelPageSize = slot.pageSize;
    const ProgressPlan plan = PlanProgressSteps(in);
    // The planned page size is stored before the failure check, so the channel takes it even when
    // planning fails; the packet size and step count are stored only on success.
    slot.pageSize = plan.channelPageSize;
    // The job tells the failure as its own, on the channel's line.
    if (plan.failure != ProgressFailure::None) return plan.failure;
    m_packetSize = plan.packetSize;
    slot.packetSize = plan.packetSize;
    slot.progressTotal = plan.steps;
    return ProgressFailure::None;
}

// Resets three records and the channel's USER1 units. It answers 1 without asking the chip for a
// series without user partitions, for series 10, or over SWD. Otherwise it reads each partition,
// resolves key ids from the chip's record, plans the layout and writes the sizes back. It answers
// 0 after logging a failed command or a layout failure. The window takes the results only for its
// own chip; a job gets its ids and starts through jobRead.
int CQXDownloadToolDlg::ReadPartitions(UserPartitionRecord* records, ChannelSlot* channel, PartitionRead* jobRead) {
    ChannelSlot& slot = channel ? *channel : g_channels[0];
    for (int i = 0; i < 3; ++i)
        records[i] = UserPartitionRecord{};
    slot.user1Units = 0;
    const ChipSeriesCode series = slot.chipSeries;
    if (SeriesHasNoUserPartitions(series) || series == 10 || IsSwd(m_interface)) return 1;

    // Production workers read their chips' partitions at once: they take turns for the profile's key ids.
    std::unique_lock<std::mutex> turn(m_partitionReadMutex, std::defer_lock);
    // Only a production worker calling with its own channel takes the turn; the window's own call
    // runs without the lock.
    if (m_productionMode && channel) turn.lock();
    const bool windowsChip = !m_productionMode || channel == nullptr;
    // A partition the series does not have keeps what was known of it.
    PartitionRead windowRead = jobRead ? PartitionRead{} : WindowPartitionRead();
    PartitionRead& read = jobRead ? *jobRead : windowRead;
    read.starts.reset();
    const std::optional<ChipWork> done = m_chipWork.Find(ChipRecordNameOf(slot));
    for (int i = 0; i < 3; ++i) {
        // Series 5 skips index 1, so that record stays default and its read entry keeps what it
        // had.
        if (series == 5 && i == 1) continue;
        UserPartitionRecord& r = records[i];
        r.operation = 0;
        r.index = static_cast<uint8_t>(i);
        const StatusCode status = OV_CMD_USERX_OP(slot.handle, &r);
        if (status != CMD_STATUS_OK) {
            AppendLog(StatusCodeToText(static_cast<int32_t>(status)), kLogRed);
            // Returning here leaves the window's ids and partitions untouched; the unique_lock
            // releases the turn.
            return 0;
        }
        // The chip answers only whether an id is set: which one, and its key, only this chip's record knows.
        read.held[i] = KnownPartitionKeyId(series, i, r.keyId, done);
        if (r.keyId != 0xFF) fw::Sleep(5);
        read.texts[i] = KnownPartitionKey(series, read.held[i], done);
    }
    // A configuration whose answer was lost is settled by what the chip shows now.
    if (done && done->HasPendingPartition()) {
        const std::array<UserPartitionRecord, 3> shown{records[0], records[1], records[2]};
        m_chipWork.Update(ChipRecordNameOf(slot), [&](ChipWork& chip) { chip.SettleFromRead(shown); });
    }

    PartitionLayoutInput in;
    in.series = series;
    // This chip's own flash: on a line the window's size is another chip's, or none.
    in.flashSizeKB = slot.flashSizeKB;
    in.partitionUnitKB = slot.partitionUnitKB;
    for (int i = 0; i < 3; ++i) {
        in.sizes[i] = records[i].size;
        // A job's starts come from its read. The window's come from the first address text of its
        // items, so m_items must hold at least three items.
        in.itemStarts[i] = jobRead ? jobRead->itemStarts[i] : m_items[i].addressText[0];
    }
    in.flashBase = m_flashBase;
    in.downloadArea = m_downloadArea;
    // A zero flash size or a bad size is reported as a failure, logged, and answered with 0 below;
    // sizes and starts are written back only when planning succeeds.
    const PartitionLayout layout = PlanPartitionLayout(in);
    if (layout.failure == PartitionFailure::ZeroFlashSize) {
        AppendLog(TranslateText(u"Flash大小为0 ！"), kLogRed);
        return 0;
    }
    if (layout.failure == PartitionFailure::BadSize) {
        AppendLog(TranslateText(u"分区大小不正确！"), kLogRed);
        return 0;
    }
    // The planned sizes replace the sizes the chip answered.
    for (int i = 0; i < 3; ++i)
        records[i].size = layout.sizes[i];
    slot.user1Units = layout.user1Units;
    // Each chip may lay its partitions out otherwise: a job's chip's starts are that job's, which downloads a bin
    // there and refuses a HEX.
    if (layout.resetStarts && jobRead) read.starts = PartitionStarts{slot.ucidNow, layout.starts};
    if (layout.resetStarts && windowsChip) {
        // The window's chip: the typed start follows the partition on the screen too, in a new choice taken on the
        // window's thread. A HEX and a project's rows keep their addresses, which are the file's.
        fw::RunOnUi([this, &layout] {
            if (FileKeepsItsAddresses(DownloadFileKindOf(m_fileExt))) return;
            // The choice is copied, each item's first address replaced from the planned starts,
            // and the whole copy handed over; the start edit and browse button are then enabled.
            DownloadChoice moved = m_choice;
            for (size_t i = 0; i < moved.items.size(); ++i)
                moved.items[i].addressText[0] = layout.starts[i];
            TakeDownloadChoice(std::move(moved));
            SetDlgItemText(IDC_EDIT_START_ADDR, layout.starts[0]);
            GetDlgItem(IDC_EDIT_START_ADDR).EnableWindow(true);
            GetDlgItem(IDC_BTN_BROWSE).EnableWindow(true);
        });
    }
    if (windowsChip) {
        TakePartitionRead(read);
        // A test-mode job reads into its own records: what its chip answered is the window's chip as well.
        if (records != m_partitions) std::copy_n(records, 3, m_partitions);
    }
    // Sizes are logged only when partition 2 or 3 is configured. Sizes are counted in partition
    // units, so a size of 4 with a 2 KB unit logs 8KB.
    if (records[1].size != 0 || records[2].size != 0) {
        AppendLog(TranslateText(u"当前已配置分区"), kLogBlack);
        const Text labels[3] = {TranslateText(u"分区1大小："), TranslateText(u"分区2大小："),
                                TranslateText(u"分区3大小：")};
        for (int i = 0; i < 3; ++i) {
            if (records[i].size == 0) continue;
            const int kb = static_cast<int>(records[i].size * slot.partitionUnitKB);
            AppendLog(labels[i] + fw::Format(u"%dKB", kb), kLogBlack);
        }
    }
    return 1;
}

// Answers empty text for an index outside the stored ids, which is every index before a read has
// stored any.
Text CQXDownloadToolDlg::PartitionKeyText(int partition) const {
    if (partition < 0 || partition >= static_cast<int>(m_partitionKeyIds.size())) return {};
    return PartitionKeyTextOfId(m_chipSeries, m_partitionKeyIds[static_cast<size_t>(partition)]);
}

// The lookup uses channel 0's chip record, so the text is the window's chip's.
Text CQXDownloadToolDlg::PartitionKeyTextOfId(ChipSeriesCode series, uint32_t keyId) const {
    return KnownPartitionKey(series, keyId, m_chipWork.Find(ChipRecordNameOf(g_channels[0])));
}

// SettleOpeningKey gets a callback that sends a key-update check on the window's device handle,
// together with the window's chip record and series.
OpeningKey CQXDownloadToolDlg::SettledKeyOfId(uint32_t keyId) {
    return SettleOpeningKey(m_chipWork, ChipRecordNameOf(g_channels[0]), m_chipSeries, keyId,
                            [this](const KeyUpdateRecord& check) { return OV_CMD_KEY_UPDATE(m_hDevice, check); });
}

// Answers an id only for partitions 0 to 2 whose flags have a bit set in the high nibble. A
// missing stored id becomes 0xFF, and larger ids are clamped to 0xFF. Example: flags 0x10 with
// stored id 3 gives 3; flags 0x0F gives none.
std::optional<uint8_t> CQXDownloadToolDlg::AuthenticatingKeyId(int partition) const {
    if (partition < 0 || partition > 2) return std::nullopt;
    const auto p = static_cast<size_t>(partition);
    if ((m_partitions[p].flags >> 4) == 0) return std::nullopt;
    const uint32_t keyId = p < m_partitionKeyIds.size() ? m_partitionKeyIds[p] : 0xFF;
    return static_cast<uint8_t>(std::min<uint32_t>(keyId, 0xFF));
}

// Builds a read from the window's stored ids, using 0 where none is stored, with texts answered by
// the chip record.
PartitionRead CQXDownloadToolDlg::WindowPartitionRead() const {
    PartitionRead keys;
    for (size_t i = 0; i < 3; ++i) {
        keys.held[i] = i < m_partitionKeyIds.size() ? m_partitionKeyIds[i] : 0;
        keys.texts[i] = PartitionKeyText(static_cast<int>(i));
    }
    return keys;
}

void CQXDownloadToolDlg::TakePartitionRead(const PartitionRead& keys) {
    // The key texts are not kept: the chip's record answers them from the ids whenever they are asked for.
    m_partitionKeyIds.assign(keys.held.begin(), keys.held.end());
}

// Grows the id list to three entries when it is shorter, so any of partitions 0 to 2 can be set.
// The id is then written to the profile: partition 1 with id 7 writes user2_id as "7".
void CQXDownloadToolDlg::RememberPartitionKeyId(int partition, uint8_t keyId) {
    if (partition < 0 || partition > 2) return;
    if (m_partitionKeyIds.size() < 3) m_partitionKeyIds.resize(3);
    m_partitionKeyIds[static_cast<size_t>(partition)] = keyId;
    fw::WriteProfileString(u"Settings", fw::Format(u"user%d_id", partition + 1), fw::Format(u"%d", keyId));
}

// Only whether an id is set is kept (0 when set, 0xFF when not), matching what a partition read
// answers; the size stays as it was.
void CQXDownloadToolDlg::TakeConfiguredPartition(int partition, uint8_t flags, bool keyIdSet) {
    if (partition < 0 || partition > 2) return;
    const auto i = static_cast<size_t>(partition);
    m_partitions[i].keyId = keyIdSet ? 0 : 0xFF;
    m_partitions[i].flags = flags;
}

// USER1's size is never taken from the answer. After partition 2 or 3 is stored, USER1 is
// recomputed as the flash in units minus what those two use, capped at 0xFF. Example: 256 KB of
// flash with 4 KB units gives 64 units. A zero unit size counts as 0 flash units.
void CQXDownloadToolDlg::TakeAnsweredPartition(int partition, const UserPartitionRecord& answer) {
    if (partition < 0 || partition > 2) return;
    const auto i = static_cast<size_t>(partition);
    UserPartitionRecord& r = m_partitions[i];
    if (partition != 0) r.size = answer.size;
    r.keyId = answer.keyId == 0xFF ? 0xFF : 0;
    r.flags = answer.flags;
    ChannelSlot& slot = g_channels[0];
    const uint32_t flashUnits =
        slot.partitionUnitKB == 0 ? 0 : static_cast<uint32_t>(slot.flashSizeKB / slot.partitionUnitKB);
    slot.user1Units = User1LeftUnits(flashUnits, m_partitions[1].size, m_partitions[2].size);
    m_partitions[0].size = static_cast<uint8_t>(std::min<uint32_t>(slot.user1Units, 0xFF));
}

// Series 10 reads two items: item 1 gives one level byte, and item 2 gives four bytes that are
// checked against the flash size for write protection. Every other series reads one image and
// decodes both from it. Level and write flag go to the channel and are logged; a failed command is
// logged and answered with 0. For series 10, block holds only the item-1 answer.
int CQXDownloadToolDlg::ReadOptionBytes(OptionRwBlock* block, ChannelSlot* channel) {
    ChannelSlot& slot = channel ? *channel : g_channels[0];
    *block = OptionRwBlock{};
    const ChipSeriesCode series = slot.chipSeries;
    int level = 0;
    bool writeProtected = false;
    if (series == 10) {
        block->item = 1;
        block->length = 1;
        StatusCode status = OV_CMD_OPT_RW(slot.handle, block);
        if (status == CMD_STATUS_OK) {
            level = block->data[0];
            OptionRwBlock wrp{};
            wrp.item = 2;
            wrp.length = 4;
            status = OV_CMD_OPT_RW(slot.handle, &wrp);
            if (status == CMD_STATUS_OK) writeProtected = SecurityChipWriteProtected(wrp.data, slot.flashSizeKB);
        }
        if (status != CMD_STATUS_OK) {
            AppendLog(StatusCodeToText(static_cast<int32_t>(status)), kLogRed);
            return 0;
        }
    } else {
        block->operation = 0;
        block->item = 0;
        block->length = OptionImageReadLength(series);
        const StatusCode status = OV_CMD_OPT_RW(slot.handle, block);
        if (status != CMD_STATUS_OK) {
            AppendLog(StatusCodeToText(static_cast<int32_t>(status)), kLogRed);
            return 0;
        }
        const ProtectionState state = ProtectionOfImage(series, block->data);
        level = state.level;
        writeProtected = state.writeProtected;
    }
    slot.rdpLevel = level;
    slot.writeProtected = writeProtected ? 1 : 0;
    // Only levels 0, 1 and 2 are logged; any other level is stored without a line.
    if (level == 2) AppendLog(TranslateText(u"当前芯片处于读保护等级L2"), kLogBlack);
    if (level == 1) AppendLog(TranslateText(u"当前芯片处于读保护等级L1"), kLogBlack);
    if (level == 0) AppendLog(TranslateText(u"当前芯片处于读保护等级L0"), kLogBlack);
    if (writeProtected) AppendLog(TranslateText(u"当前芯片处于写保护状态"), kLogBlack);
    return 1;
}

// Operation 0 reads the option image into `image`, zero-filling past what the chip answered and
// reporting the count through `answered` when given. Any other operation writes the first bytes of
// `image` for the series. After either, the channel's protection is decoded from `image`; an image
// the decoder rejects sets rdpLevel to 0xFF and answers Failed.
CQXDownloadToolDlg::OptionTransfer CQXDownloadToolDlg::ReadWriteOptionBytes(DeviceHandle device,
                                                                            std::array<uint8_t, 64>& image,
                                                                            int operation, uint8_t /*unused*/,
                                                                            size_t* answered) {
    const ChipSeriesCode series = m_chipSeries;
    const InterfaceIndex iface = m_interface;
    ChannelSlot& slot = g_channels[0];
    // Its own block: neither the chip image the connection read nor a hex file's option bytes change here.
    OptionRwBlock block{};
    if (operation == 0) {
        // The offline downloader answers no option reads, and a chip whose information could not be read over
        // SWD answers none that can be trusted: that is "not read", never an image of zeros.
        const bool swd = iface == kIfaceSwdJlink || iface == kIfaceSwdCmsisDap;
        if (iface == kIfaceOfflineLink || (swd && slot.rdpLevel == 0xFF)) return OptionTransfer::NotRead;
        block.operation = 0;
        block.length = OptionImageReadLength(series);
        const StatusCode status = OV_CMD_OPT_RW(device, &block);
        if (status != CMD_STATUS_OK) {
            AppendLog(StatusCodeToText(static_cast<int32_t>(status)), kLogRed);
            return OptionTransfer::Failed;
        }
        image.fill(0);
        // The copy is capped at 64 bytes: an answered length of 80 copies 64 and reports 64.
        const size_t brought = std::min<size_t>(block.length, image.size());
        std::copy_n(block.data, brought, image.begin());
        if (answered) *answered = brought;
        // A short answer returns before decoding, so the channel's protection stays what it was.
        if (!OptionAnswerIsWhole(block, series)) return OptionTransfer::Short;
    } else {
        block.operation = static_cast<uint8_t>(operation);
        block.length = OptionImageWriteLength(series);
        // The series' write length is copied from `image`, so it has to fit in its 64 bytes.
        std::copy_n(image.begin(), block.length, block.data);
        const StatusCode status = OV_CMD_OPT_RW(device, &block);
        if (status != CMD_STATUS_OK) {
            AppendLog(StatusCodeToText(static_cast<int32_t>(status)), kLogRed);
            return OptionTransfer::Failed;
        }
    }
    const std::optional<ProtectionState> state = EditorProtectionOfImage(series, image);
    if (!state) {
        slot.rdpLevel = 0xFF;
        return OptionTransfer::Failed;
    }
    slot.rdpLevel = state->level;
    slot.writeProtected = state->writeProtected ? 1 : 0;
    return OptionTransfer::Done;
}
