#include "app/chip/ChipAuthentication.h"
#include "app/chip/FlashWindow.h"
#include "app/chip/PartitionLayout.h"
#include "app/chip/PartitionReadBack.h"
#include "app/job/DownloadFiles.h"
#include "app/job/DownloadJob.h"
#include "app/job/DownloadJobSteps.h"
#include "app/job/PartitionPlan.h"
#include "core/Translation.h"

using download_steps::Label;

fw::Text DownloadJob::RecordName() const { return ChipRecordNameOf(m_slot); }

bool DownloadJob::Record(const std::function<void(ChipWork&)>& change, bool answer) {
    if (!m_known) m_known.emplace();
    change(*m_known);
    // A chip that answers no UCID is recorded in memory, for as long as it stays on its channel.
    if (m_host.ChipRecords().Update(RecordName(), change)) return true;
    ReportRecordFailure(answer);
    return false;
}

void DownloadJob::ReportRecordFailure(bool answer) {
    ChipWorkRecord& record = m_host.ChipRecords();
    if (answer) {
        ReportFailure(ChipRecordAnswerNotKept(record));
        return;
    }
    LogRed(ChipRecordFileProblem(record));
    ReportFailure(TranslateText(u"芯片记录写入失败！"));
}

std::optional<StatusCode> DownloadJob::SendAuthenticated(std::optional<uint8_t> keyId, const ChipChange& before,
                                                         const std::function<StatusCode()>& command,
                                                         const AnswerChange& after) {
    const Authentication sent = ::SendAuthenticated(
        RecordName(), keyId, [this](const ChipChange& change, bool went) { return Record(change, went); }, before,
        command, after);
    if (sent.refusal) ReportFailure(*sent.refusal);
    if (!sent.status || !sent.settled) return std::nullopt;
    return sent.status;
}

void DownloadJob::ReportRecordNotes() {
    for (const fw::Text& note : m_host.ChipRecords().TakeNotes())
        Report(note, kStatusPlain);
}

int DownloadJob::PlanPartitions() {
    m_known = m_host.ChipRecords().Find(RecordName());
    // The chip's own read beats the record: a partition the record says this program configured, read as never
    // configured, is another chip's answering the same UCID.
    if (m_known && ContradictsRead(*m_known, m_partitions)) {
        if (!m_host.ChipRecords().SetAside(RecordName())) {
            ReportRecordFailure();
            return 0;
        }
        m_known = m_host.ChipRecords().Find(RecordName());
    }
    ReportRecordNotes();
    // A configuration whose answer was lost is settled by the chip's partitions as read now: the copy test mode
    // took at its connection may be older than it.
    if (m_known && m_known->HasPendingPartition()) {
        Report(TranslateText(u"读取分区信息..."), kStatusPlain);
        if (!ReadChipPartitions()) return 0;
        const PartitionRecords read = m_partitions;
        if (!Record([&](ChipWork& chip) { chip.SettleFromRead(read); })) return 0;
    }

    m_keysChecked = {};
    return PlanPartitionsFromKnown();
}

int DownloadJob::PlanPartitionsFromKnown() {
    PartitionPlanInput in;
    in.chipSeries = m_slot.chipSeries;
    in.projectSeries = m_settings.projectSeries;
    in.iface = m_settings.iface;
    in.downloadArea = m_settings.downloadArea;
    in.flashBase = ChipFlashWindow(m_slot.chipSeries, m_settings.iface, m_slot.flashSizeKB).first;
    in.flashSizeKB = m_slot.flashSizeKB;
    in.projectRows = DownloadFileKindOf(m_settings.fileExt) == DownloadFileKind::Project;
    in.partitionUnitKB = m_slot.partitionUnitKB;
    in.chip = m_partitions;
    in.items = &m_items;
    in.known = m_known;
    in.checked = m_keysChecked;
    in.ucid = RecordName();
    PartitionPlanResult planned = PlanPartitionSteps(in);
    m_keyChecks = std::move(planned.checks);
    if (planned.plan) m_plan.partitions = std::move(*planned.plan);
    if (planned.plan || !m_keyChecks.empty()) return 1;
    ReportFailure(planned.refusal);
    return 0;
}

int DownloadJob::CheckPartitionKeys() {
    // The plan refuses a second check of a partition, so this ends.
    while (!m_keyChecks.empty()) {
        const std::vector<KeyCheck> checks = std::move(m_keyChecks);
        m_keyChecks.clear();
        for (const KeyCheck& check : checks) {
            if (!RunKeyCheck(check)) return 0;
            m_keysChecked[static_cast<size_t>(check.partition)] = true;
        }
        if (!PlanPartitionsFromKnown()) return 0;
    }
    return RefuseLastAuthentication();
}

int DownloadJob::RunKeyCheck(const KeyCheck& check) {
    // The chip counts failed key checks and, past its limit (0xB021, then 0xB022), opens the partition with no key
    // at all, the right one included: the plan asks each partition's key at most once per job, and only where
    // nothing else tells it.
    const fw::Text label = download_steps::Label(m_items, check.partition);
    Report(label + TranslateText(u"检查密钥..."), kStatusPlain);
    KeyUpdateRecord record{};
    record.keyId = check.keyId;
    if (!download_steps::KeyBytes(check.key, record.key) || !download_steps::KeyBytes(check.key, record.oldKey)) {
        ReportFailure(label + TranslateText(u"检查密钥失败！"));
        return 0;
    }
    const uint8_t id = check.keyId;
    const fw::Text key = check.key;
    // The refusal is kept with the chip: no later job offers that key at that id again.
    const std::optional<StatusCode> answer = SendAuthenticated(
        id, {}, [&] { return OV_CMD_KEY_UPDATE(m_slot.handle, record); },
        [&](ChipWork& chip, StatusCode status) { chip.KeyCheckAnswered(id, key, check.settlesUpdate, status); });
    if (!answer) return 0;
    const StatusCode status = *answer;
    if (status == CMD_STATUS_OK) return 1;
    if (status == CMD_STATUS_KEY_AUTH_FAILED) {
        if (check.settlesUpdate) return 1;
        ReportFailure(check.refusal);
        return 0;
    }
    StatusLineRed(status);
    ReportFailure(label + TranslateText(u"检查密钥失败！"));
    return 0;
}

int DownloadJob::WritePartitions(PartitionRecords& records) {
    const PartitionPlan& plan = m_plan.partitions;
    for (int p = 2; p >= 0; --p) {
        const PartitionStepPlan& part = plan.parts[static_cast<size_t>(p)];
        if (!part.configure) continue;
        const fw::Text label = Label(m_items, p);
        Report(label + TranslateText(u"配置分区..."), kStatusPlain);
        UserPartitionRecord& record = records[static_cast<size_t>(p)];
        record = part.setting;
        // Recorded before it goes: an answer that never comes leaves it unknown, and the next job's partition read
        // settles it. A partition whose id the program cannot know has nothing to add to the record.
        const PartitionSetting setting{part.setting.size, static_cast<uint8_t>(part.keyId), part.setting.flags};
        const bool recorded = part.keyId == 0xFF || part.keyId <= 31;
        if (recorded && !Record([&](ChipWork& chip) { chip.PartitionSent(p, setting); })) return 0;
        StatusCode status = OV_CMD_USERX_OP(m_slot.handle, &record);
        if (status != CMD_STATUS_OK) {
            StatusLine(status);
            ReportFailure(label + TranslateText(u"配置分区信息失败！"));
            return 0;
        }
        if (recorded && !Record([&](ChipWork& chip) { chip.PartitionAnswered(p, true); }, true)) return 0;
        m_host.PartitionConfigured(m_slot, p, setting, part.setting.keyId != 0xFF);

        record.operation = 0;
        status = OV_CMD_USERX_OP(m_slot.handle, &record);
        if (status != CMD_STATUS_OK) {
            StatusLine(status);
            ReportFailure(label + TranslateText(u"读取分区信息失败！"));
            return 0;
        }
        m_host.PartitionAnswered(m_slot, p, record);
        // USER1 is checked last, when the sizes of USER2 and USER3 in these records are the chip's answers.
        const uint8_t series = m_slot.chipSeries;
        const uint32_t left = User1LeftUnits(FlashUnits(), records[1].size, records[2].size);
        const PartitionAnswer answer{p == 0 ? User1UnitsOfRead(series, record.size, left) : record.size, record.flags,
                                     record.keyId != 0xFF};
        if (const std::optional<fw::Text> mismatch = ConfigurationMismatch(
                UnitsOfConfiguration(series, p, part.setting.size, left), part.setting, part.keyId != 0xFF, answer)) {
            ReportFailure(label + *mismatch);
            return 0;
        }
        Report(label + TranslateText(u"配置分区成功！"), kStatusSuccess);
    }
    return 1;
}

uint32_t DownloadJob::FlashUnits() const {
    return m_slot.partitionUnitKB == 0 ? 0 : static_cast<uint32_t>(m_slot.flashSizeKB / m_slot.partitionUnitKB);
}

const fw::Text& DownloadJob::PartitionKeyText(int i) const {
    const PartitionStepPlan& part = m_plan.partitions.parts[static_cast<size_t>(i)];
    return m_keyReplaced[static_cast<size_t>(i)] ? part.keyAfter : part.openKey;
}

const fw::Text& DownloadJob::SegmentStartText(int i, uint32_t j) const {
    const std::optional<PartitionStarts>& placed = m_partitionRead.starts;
    if (j == 0 && placed && placed->placedBy == m_slot.ucidNow) return placed->at[static_cast<size_t>(i)];
    return m_items[i].addressText[j];
}

int DownloadJob::UpdatePartitionKeys() {
    for (int i = 0; i < kDownloadItemCount; ++i) {
        const PartitionStepPlan& part = m_plan.partitions.parts[static_cast<size_t>(i)];
        if (!part.replaceKey) continue;
        const fw::Text label = Label(m_items, i);
        Report(label + TranslateText(u"更新密钥..."), kStatusPlain);
        const auto id = static_cast<uint8_t>(part.keyId);
        const fw::Text newKey = part.newKey;
        // Refused, the chip holds the key it held, and not the old key. Any other failure may have lost the answer
        // of an update the chip took: the record keeps it unknown, for the next job to ask.
        const std::optional<StatusCode> status = SendAuthenticated(
            id, [&](ChipWork& chip) { chip.KeySent(id, newKey); },
            [&] { return OV_CMD_KEY_UPDATE(m_slot.handle, part.keyUpdate); },
            [&](ChipWork& chip, StatusCode answer) {
                if (answer == CMD_STATUS_OK || KeyRefused(answer)) chip.KeyAnswered(id, answer == CMD_STATUS_OK);
                chip.OpeningKeyAnswered(id, part.openKey, answer);
            });
        if (!status) return 0;
        if (*status != CMD_STATUS_OK) {
            StatusLineRed(*status);
            ReportFailure(label + TranslateText(u"更新密钥失败！"));
            return 0;
        }
        m_keyReplaced[static_cast<size_t>(i)] = true;
        m_host.StoreChipKey(part.keyEntry, part.newKey);
        // The window's copy of the partitions is the chip of test mode's; a production chip's key is its job's.
        if (!m_settings.productionMode) m_host.PartitionKeyReplaced(m_slot, i, id);
        Report(label + TranslateText(u"更新密钥成功！"), kStatusSuccess);
    }
    return 1;
}
