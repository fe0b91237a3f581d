/*
 * Validates a project's choice of USER partitions and their key ids, giving a translated refusal
 * text or nullopt. PartitionLayoutRefusal runs the combination check before the key-id check.
 */
#include "app/chip/PartitionLayoutRule.h"

#include "core/Translation.h"

bool HasPartitionSecurity(ChipSeriesCode series) { return series <= 2 || series == 5 || series == 8 || series == 9; }

std::optional<fw::Text> PartitionCombinationRefusal(const std::array<bool, 3>& on) {
    // Refused: no partition, USER2 alone, and USER1 with USER2 but without USER3; the other five
    // combinations pass.
    if (!on[0] && !on[1] && !on[2]) return TranslateText(u"请选择配置的分区");
    if (!on[0] && on[1] && !on[2]) return TranslateText(u"不能只配分区2,必须同时配分区3");
    if (on[0] && on[1] && !on[2]) return TranslateText(u"不能只配分区1和分区2,必须同时配分区3");
    return std::nullopt;
}

std::optional<fw::Text> SharedKeyIdRefusal(ChipSeriesCode series, const ProjectPartitionLayout& layout) {
    if (!HasPartitionSecurity(series)) return std::nullopt;
    const auto& id = layout.keyId;
    // A partition without an id shares none.
    std::array<bool, 3> on{};
    // A key id of 0xFF counts as none, so two partitions both at 0xFF never clash.
    for (size_t i = 0; i < on.size(); ++i)
        on[i] = layout.configured[i] && id[i] != 0xFF;
    // Pairs are checked as 2–1, 3–1, then 3–2, and only the first clash found is reported.
    if (on[1] && on[0] && id[1] == id[0]) return TranslateText(u"分区2与分区1的密钥ID不能相同！");
    if (on[2] && on[0] && id[2] == id[0]) return TranslateText(u"分区3与分区1的密钥ID不能相同！");
    if (on[2] && on[1] && id[2] == id[1]) return TranslateText(u"分区3与分区2的密钥ID不能相同！");
    return std::nullopt;
}

std::optional<fw::Text> PartitionLayoutRefusal(ChipSeriesCode series, const ProjectPartitionLayout& layout) {
    if (auto refusal = PartitionCombinationRefusal(layout.configured)) return refusal;
    return SharedKeyIdRefusal(series, layout);
}
