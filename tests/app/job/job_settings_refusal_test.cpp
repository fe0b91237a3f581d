// The refusals a download owes to its settings and items alone, judged once at Download for every chip of the
// series: a partition project over SWD, a partition project with a whole-chip erase of the flash it writes, and a
// part of the choice worked out for another series (a HEX's option bytes) or for boxes no longer ticked (the security
// chip's package without its firmware, its module outside the FLASH area).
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
constexpr const char16_t* kOtherSeriesOptions =
    u"HEX文件中的选项字节是按其他芯片系列读取的，请在当前芯片系列下重新选择该文件！";
constexpr const char16_t* kModuleArea = u"安全模块只能下载到FLASH区域，请选择FLASH区域或取消勾选“Safe Module:”！";
constexpr const char16_t* kPackageAlone = u"安全信息包只能与其校验过的固件一同下载，请勾选“Firmware File”！";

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
        // What the choice worked out for one series or one set of boxes, judged against the chip's.
        {"HEX option bytes of this series", 9,
         [](auto& s, auto&) { s.writeOptionBytes = true, s.fileOptionBytesSeries = 9; }, nullptr},
        {"HEX option bytes of series 0 on series 9", 9,
         [](auto& s, auto&) { s.writeOptionBytes = true, s.fileOptionBytesSeries = 0; }, kOtherSeriesOptions},
        {"HEX option bytes of series 0 on series 2, another layout at the same address", 2,
         [](auto& s, auto&) { s.writeOptionBytes = true, s.fileOptionBytesSeries = 0; }, kOtherSeriesOptions},
        {"project option bytes carry no file series", 9, [](auto& s, auto&) { s.writeOptionBytes = true; }, nullptr},
        {"module in the FLASH area", 10, [](auto& s, auto&) { s.safeModule = true, s.downloadArea = 3; }, nullptr},
        {"module in ITCM", 10, [](auto& s, auto&) { s.safeModule = true, s.downloadArea = 0; }, kModuleArea},
        {"module in ITCM on a line", 10,
         [](auto& s, auto&) { s.productionMode = true, s.safeModule = true, s.downloadArea = 0; }, kModuleArea},
        {"package with its firmware", 10,
         [](auto& s, auto&) { s.packageChosen = true, s.firmwareFile = true, s.downloadArea = 3; }, nullptr},
        {"package, the firmware's box unticked", 10,
         [](auto& s, auto&) { s.packageChosen = true, s.safeModule = true, s.downloadArea = 3; }, kPackageAlone},
        {"package, the firmware's box unticked, on a line", 10,
         [](auto& s, auto&) { s.productionMode = true, s.packageChosen = true, s.downloadArea = 3; }, kPackageAlone},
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
            EXPECT_EQ(refusal.value_or(u"(none)"), TranslateText(c.refusal));
        }
    }
}

}  // namespace
