/*
 * DownloadJob's partition and key steps: PlanPartitions gathers the slot, settings, partition
 * read-back, the host's record of this chip and its key table, and keeps the resulting plan in
 * m_plan.partitions. WritePartitions, UpdatePartitionKeys and PartitionKeyText read only that
 * stored plan, so PlanPartitions must run first. WritePartitions configures, reads back and checks
 * each partition. UpdatePartitionKeys sends the key updates and sets m_keyReplaced, which
 * PartitionKeyText uses to choose between the plan's two key texts. Each step returns 1 on
 * success, or 0 after reporting the failure.
 */
#include "app/DownloadJob.h"
#include "app/DownloadJobSteps.h"
#include "app/PartitionLayout.h"
#include "app/PartitionPlan.h"
#include "app/PartitionReadBack.h"
#include "core/Translation.h"

using download_steps::Label;

int DownloadJob::PlanPartitions() {
    PartitionPlanInput in;
    in.chipSeries = m_slot.chipSeries;
    in.projectSeries = m_settings.projectSeries;
    in.iface = m_settings.iface;
    in.flashSizeKB = m_slot.flashSizeKB;
    in.partitionUnitKB = m_slot.partitionUnitKB;
    in.chip = m_partitions;
    in.heldKeyIds = m_partitionRead.held;
    in.heldKeyTexts = m_partitionRead.texts;
    in.items = &m_items;
    in.done = m_host.ChipWorkOf(m_slot);
    // The key table is read through the host while PlanPartitionSteps runs, one entry at a time,
    // rather than copied into the input.
    in.key = [this](int entry) { return m_host.ChipKey(entry); };
    PartitionPlanResult planned = PlanPartitionSteps(in);
    if (!planned.plan) {
        ReportFailure(planned.refusal);
        return 0;
    }
    // Only a plan that was accepted replaces m_plan.partitions; after a refusal the earlier plan
    // is left as it was.
    m_plan.partitions = std::move(*planned.plan);
    return 1;
}

int DownloadJob::WritePartitions(PartitionRecords& records) {
    const PartitionPlan& plan = m_plan.partitions;
    // The loop runs from USER3 down to USER1, so records[1] and records[2] already hold the chip's
    // answers when USER1's remaining units are worked out.
    for (int p = 2; p >= 0; --p) {
        const PartitionStepPlan& part = plan.parts[static_cast<size_t>(p)];
        if (!part.configure) continue;
        const fw::Text label = Label(m_items, p);
        Report(label + TranslateText(u"配置分区..."), kStatusPlain);
        UserPartitionRecord& record = records[static_cast<size_t>(p)];
        // The whole setting goes out, with its operation, as the configuration command.
        record = part.setting;
        StatusCode status = OV_CMD_USERX_OP(m_slot.handle, &record);
        if (status != CMD_STATUS_OK) {
            StatusLine(status);
            ReportFailure(label + TranslateText(u"配置分区信息失败！"));
            return 0;
        }
        // The chip took the id: recorded before anything else can fail, so no later job opens it with another.
        m_host.PartitionConfigured(m_slot, p, {part.setting.size, part.keyId, part.setting.flags},
                                   part.setting.keyId != 0xFF);

        // With operation 0 the same call reads the partition back into record, and that answer is
        // what gets checked.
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
        // The units left for USER1 come from the flash units and the sizes USER2 and USER3
        // reported.
        const uint32_t left = User1LeftUnits(FlashUnits(), records[1].size, records[2].size);
        // A USER1 size read from the chip is turned into units first; other partitions compare
        // their size as read. The third field says whether the chip now reports a key id.
        const PartitionAnswer answer{p == 0 ? User1UnitsOfRead(series, record.size, left) : record.size, record.flags,
                                     record.keyId != 0xFF};
        // Any text returned describes the difference between what was sent and what the chip
        // answered, and ends the job.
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
    // A zero unit gives 0 instead of dividing by zero. For example, 64 KB with 4 KB units gives
    // 16, and 63.5 KB truncates to 15.
    return m_slot.partitionUnitKB == 0 ? 0 : static_cast<uint32_t>(m_slot.flashSizeKB / m_slot.partitionUnitKB);
}

const fw::Text& DownloadJob::PartitionKeyText(int i) const {
    const PartitionStepPlan& part = m_plan.partitions.parts[static_cast<size_t>(i)];
    // After this job's update for partition i has succeeded, the key that opens it is keyAfter;
    // before that it is openKey.
    return m_keyReplaced[static_cast<size_t>(i)] ? part.keyAfter : part.openKey;
}

const fw::Text& DownloadJob::SegmentStartText(int i, uint32_t j) const {
    // Only the first segment takes its start from the partition read-back, and only when the read
    // found starts.
    if (j == 0 && m_partitionRead.starts) return (*m_partitionRead.starts)[static_cast<size_t>(i)];
    return m_items[i].addressText[j];
}

int DownloadJob::UpdatePartitionKeys() {
    for (int i = 0; i < kDownloadItemCount; ++i) {
        const PartitionStepPlan& part = m_plan.partitions.parts[static_cast<size_t>(i)];
        if (!part.replaceKey) continue;
        const fw::Text label = Label(m_items, i);
        Report(label + TranslateText(u"更新密钥..."), kStatusPlain);
        const StatusCode status = OV_CMD_KEY_UPDATE(m_slot.handle, part.keyUpdate);
        if (status != CMD_STATUS_OK) {
            StatusLineRed(status);
            ReportFailure(label + TranslateText(u"更新密钥失败！"));
            return 0;
        }
        // Set as soon as the chip accepts the update, so later opens of this partition use
        // keyAfter even if a step after this one fails.
        m_keyReplaced[static_cast<size_t>(i)] = true;
        m_host.PartitionKeyReplaced(m_slot, part.keyId, part.newKey);
        m_host.StoreChipKey(part.keyEntry, part.newKey);
        // The window's copy of the partitions is the chip of test mode's; a production chip's key is its job's.
        if (!m_settings.productionMode) m_items[i].partitionKeyText = part.newKey;
        Report(label + TranslateText(u"更新密钥成功！"), kStatusSuccess);
    }
    return 1;
}
