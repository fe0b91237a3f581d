#include <optional>
#include <vector>

#include "app/DownloadJob.h"
#include "app/OptionItems.h"
#include "core/Translation.h"

int DownloadJob::PlanOptionWrites() {
    if (!m_settings.writeOptionBytes || m_slot.chipSeries != 10) return 1;
    // The whole list is judged before the chip is touched: an entry the chip would refuse half-way through the
    // items, or one cut short, would leave it with part of the package's settings.
    const OptionItemList list = ReadOptionItemList(m_settings.optionTable);
    std::optional<std::vector<OptionItemValue>> ordered;
    if (list.complete) ordered = OptionItemsInWriteOrder(list.entries);
    if (!ordered) {
        ReportFailure(TranslateText(u"安全信息包中的选项字节不正确，下载已停止！"));
        return 0;
    }
    m_plan.optionItems = std::move(*ordered);
    return 1;
}
