#include "app/DownloadJob.h"
#include "app/DownloadJobSteps.h"
#include "app/PartitionLayout.h"
#include "app/PartitionPlan.h"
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
    in.key = [this](int entry) { return m_host.ChipKey(entry); };
    PartitionPlanResult planned = PlanPartitionSteps(in);
    if (!planned.plan) {
        ReportFailure(planned.refusal);
        return 0;
    }
    m_plan.partitions = std::move(*planned.plan);
    return 1;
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
        StatusCode status = OV_CMD_USERX_OP(m_slot.handle, &record);
        if (status != CMD_STATUS_OK) {
            StatusLine(status);
            ReportFailure(label + TranslateText(u"配置分区信息失败！"));
            return 0;
        }
        // The chip took the id: recorded before anything else can fail, so no later job opens it with another.
        m_host.PartitionConfigured(m_slot, p, {part.setting.size, part.keyId, part.setting.flags},
                                   part.setting.keyId != 0xFF);

        record.operation = 0;
        status = OV_CMD_USERX_OP(m_slot.handle, &record);
        if (status != CMD_STATUS_OK) {
            StatusLine(status);
            ReportFailure(label + TranslateText(u"读取分区信息失败！"));
            return 0;
        }
        const uint8_t series = m_slot.chipSeries;
        const uint8_t w = part.setting.size;
        const bool sizeMatches =
            p == 0 ? User1UnitsHeld(series, record.size) == User1UnitsOfWanted(series, w) : record.size == w;
        if (!sizeMatches) {
            ReportFailure(label + TranslateText(u"配置分区大小不正确！"));
            return 0;
        }
        if ((record.flags >> 4) != (part.setting.flags >> 4)) {
            ReportFailure(label + TranslateText(u"配置分区认证使能不正确！"));
            return 0;
        }
        if ((record.flags & 0x0F) != (part.setting.flags & 0x0F)) {
            ReportFailure(label + TranslateText(u"配置分区加密使能不正确！"));
            return 0;
        }
        if ((record.keyId != 0xFF) != (part.keyId != 0xFF)) {
            ReportFailure(label + TranslateText(u"配置分区密钥ID不正确！"));
            return 0;
        }
        Report(label + TranslateText(u"配置分区成功！"), kStatusSuccess);
    }
    return 1;
}

const fw::Text& DownloadJob::PartitionKeyText(int i) const {
    const PartitionStepPlan& part = m_plan.partitions.parts[static_cast<size_t>(i)];
    return m_keyReplaced[static_cast<size_t>(i)] ? part.keyAfter : part.openKey;
}

const fw::Text& DownloadJob::SegmentStartText(int i, uint32_t j) const {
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
        m_keyReplaced[static_cast<size_t>(i)] = true;
        m_host.PartitionKeyReplaced(m_slot, part.keyId, part.newKey);
        m_host.StoreChipKey(part.keyEntry, part.newKey);
        // The window's copy of the partitions is the chip of test mode's; a production chip's key is its job's.
        if (!m_settings.productionMode) m_items[i].partitionKeyText = part.newKey;
        Report(label + TranslateText(u"更新密钥成功！"), kStatusSuccess);
    }
    return 1;
}
