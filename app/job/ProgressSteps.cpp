/*
 * Turns a download's byte count, interface and chip series into a packet size and a number of
 * progress steps, or into a failure that ProgressFailureText words for the user.
 */
#include "app/job/ProgressSteps.h"

#include <algorithm>

#include "core/Translation.h"

ProgressPlan PlanProgressSteps(const ProgressInput& in) {
    ProgressPlan plan;
    plan.channelPageSize = in.channelPageSize;
    if (in.totalBytes == 0) {
        plan.failure = ProgressFailure::ZeroLength;
        return plan;
    }
    uint64_t packet = 0;
    if (IsSwd(in.iface)) {
        if (in.productionMode && in.mainSeries <= 12) plan.channelPageSize = ProductionPageSize(in.mainSeries);
        if (plan.channelPageSize == 0) {
            plan.failure = ProgressFailure::ZeroPageSize;
            return plan;
        }
        // The packet is the smallest of the length, the page size and 2048. For example, 5000
        // bytes with pages of 1024 give packets of 1024 and 4 steps, and the 904 bytes left over
        // add no step.
        packet = std::min<uint64_t>({in.totalBytes, plan.channelPageSize, 2048});
    } else {
        // Off SWD, only series 10 with a boot sub-version other than V1.0 takes 2048-byte packets;
        // every other case takes 128.
        packet = in.mainSeries == 10 && !in.bootSubVersionIsV10 ? 2048 : 128;
    }
    plan.packetSize = static_cast<uint32_t>(packet);
    plan.steps = static_cast<uint32_t>(std::min<uint64_t>(in.totalBytes / packet, UINT32_MAX));
    return plan;
}

fw::Text ProgressFailureText(ProgressFailure failure) {
    return failure == ProgressFailure::ZeroPageSize ? TranslateText(u"页大小为0！")
                                                    : TranslateText(u"下载数据长度不能为0！");
}
