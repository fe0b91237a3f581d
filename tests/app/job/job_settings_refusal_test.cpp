// The refusals a download owes to its settings and items alone, judged once at Download for every chip of the
// series: a partition project over SWD, and a partition project with a whole-chip erase of the flash it writes.
// Everything that depends on the chip itself (its partitions, its keys, its flash size) is left to each job.
#include <gtest/gtest.h>

#include <functional>

#include "app/job/DownloadAreas.h"
#include "app/job/DownloadJob.h"
#include "app/job/JobSettingsRefusal.h"
#include "core/Translation.h"

namespace {

constexpr const char16_t* kOverSwd = u"SWD接口不能配置分区和更新密钥！";
constexpr const char16_t* kWholeErase = u"配置分区的项目不能全片擦除，请选择按文件大小擦除！";

TEST(JobSettingsRefusal, SettingsTable) {
    struct Case {
        const char* what;
        uint8_t series;
        std::function<void(DownloadJobSettings&, DownloadItems&)> change;
        const char16_t* refusal;  // null: the download may start
    };
    const auto configure = [](DownloadItems& items) { items[0].configure = 1; };
    const auto keyUpdate = [](DownloadItems& items) { items[2].keyUpdate = 1; };
    const Case cases[] = {
        {"plain file, erase by file size", 0, [](auto&, auto&) {}, nullptr},
        {"plain file, whole-chip erase", 0, [](auto& s, auto&) { s.eraseMode = 1; }, nullptr},
        {"partition project, erase by file size", 0, [&](auto&, auto& i) { configure(i); }, nullptr},
        {"partition project, no erase", 5, [&](auto& s, auto& i) { s.eraseMode = 2, configure(i); }, nullptr},
        {"partition project, whole-chip erase, series 0", 0, [&](auto& s, auto& i) { s.eraseMode = 1, configure(i); },
         kWholeErase},
        {"partition project, whole-chip erase, series 5", 5, [&](auto& s, auto& i) { s.eraseMode = 1, configure(i); },
         kWholeErase},
        {"partition project, whole-chip erase, series 9 internal flash", 9,
         [&](auto& s, auto& i) { s.eraseMode = 1, configure(i); }, kWholeErase},
        {"partition project, whole-chip erase, series 8 SRAM: nothing erased", 8,
         [&](auto& s, auto& i) { s.eraseMode = 1, s.downloadArea = kAreaSram, configure(i); }, nullptr},
        {"partition project, whole-chip erase, series 11 SRAM: nothing erased", 11,
         [&](auto& s, auto& i) { s.eraseMode = 1, s.downloadArea = 2, configure(i); }, nullptr},
        {"partition project, whole-chip erase, no item with data", 0,
         [&](auto& s, auto& i) { s.eraseMode = 1, configure(i), ClearSegments(i[0], kMaxSegments); }, nullptr},
        {"key update only, whole-chip erase: nothing is configured", 0,
         [&](auto& s, auto& i) { s.eraseMode = 1, keyUpdate(i); }, nullptr},
        {"partition project over CMSIS-DAP", 0, [&](auto& s, auto& i) { s.iface = 3, configure(i); }, kOverSwd},
        {"key update over J-Link", 3, [&](auto& s, auto& i) { s.iface = 2, keyUpdate(i); }, kOverSwd},
        {"partition project over CMSIS-DAP with a whole-chip erase", 0,
         [&](auto& s, auto& i) { s.iface = 3, s.eraseMode = 1, configure(i); }, kOverSwd},
        {"partition project over USB", 1, [&](auto& s, auto& i) { s.iface = 1, configure(i); }, nullptr},
        // Series without USER partitions of this kind carry no partition steps at all.
        {"series 7 over SWD", 7, [&](auto& s, auto& i) { s.iface = 3, s.eraseMode = 1, configure(i); }, nullptr},
        {"series 12 over SWD", 12, [&](auto& s, auto& i) { s.iface = 3, s.eraseMode = 1, configure(i); }, nullptr},
        {"series 10 over SWD", 10, [&](auto& s, auto& i) { s.iface = 3, s.eraseMode = 1, configure(i); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DownloadJobSettings settings;
        settings.chipSeries = c.series;
        DownloadItems items;
        ResetDownloadItems(items);
        SetSegment(items[0], 0, std::vector<uint8_t>(0x100, 0x5A), 0x100);
        c.change(settings, items);

        const std::optional<fw::Text> refusal = JobSettingsRefusal(settings, c.series, items);

        if (c.refusal == nullptr) {
            EXPECT_FALSE(refusal) << fw::TextToUtf8(*refusal);
        } else {
            ASSERT_TRUE(refusal);
            EXPECT_EQ(*refusal, TranslateText(c.refusal));
        }
    }
}

}  // namespace
