#include <optional>
#include <vector>

#include "app/chip/OptionItems.h"
#include "app/job/DownloadJob.h"
#include "core/Translation.h"

int DownloadJob::PlanOptionWrites() {
    if (!m_settings.writeOptionBytes) return 1;
    const bool fileBytes = m_settings.projectOptionBytes.has_value() || m_settings.fileOptionBytes.length != 0;
    if (m_slot.chipSeries != 10) {
        if (fileBytes) return 1;
        // Only the security chip takes the package's items: asked to write, the job would send nothing and say done.
        ReportFailure(TranslateText(u"没有可写入的选项字节，下载已停止！"));
        return 0;
    }
    // The security chip takes its option items from the information package only: option bytes a project or a HEX
    // file brings have no place on it, and writing the package's items in their stead would tell success for bytes
    // the file never gave.
    if (fileBytes) {
        ReportFailure(TranslateText(u"该芯片系列的选项字节不能由下载文件写入，请使用安全信息包！"));
        return 0;
    }
    // The whole list is judged before the chip is touched: an entry the chip would refuse half-way through the
    // items, or one cut short, would leave it with part of the package's settings; an empty one would write nothing.
    const OptionItemList list = ReadOptionItemList(m_settings.optionTable);
    std::optional<std::vector<OptionItemValue>> ordered;
    if (list.complete && !list.entries.empty()) ordered = OptionItemsInWriteOrder(list.entries);
    if (!ordered) {
        ReportFailure(m_settings.optionTable.empty() ? TranslateText(u"没有可写入的选项字节，下载已停止！")
                                                     : TranslateText(u"安全信息包中的选项字节不正确，下载已停止！"));
        return 0;
    }
    m_plan.optionItems = std::move(*ordered);
    return 1;
}
