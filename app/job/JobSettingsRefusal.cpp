#include "app/job/JobSettingsRefusal.h"

#include <algorithm>

#include "app/chip/InterfaceSpeeds.h"
#include "app/job/DownloadAreas.h"
#include "app/job/DownloadJob.h"
#include "app/job/DownloadJobSteps.h"
#include "core/Translation.h"

using download_steps::HasNoUserPartitions;
using download_steps::IsOneOf;

namespace {

bool AsksPartitionSteps(const DownloadItems& items) {
    return std::any_of(items.begin(), items.end(), [](const DownloadItem& i) { return i.configure || i.keyUpdate; });
}

bool ConfiguresPartitions(const DownloadItems& items) {
    return std::any_of(items.begin(), items.end(), [](const DownloadItem& i) { return i.configure != 0; });
}

// Whether the job writes some item into the internal flash, which a whole-chip erase then erases whole.
bool WritesInternalFlash(const DownloadJobSettings& s, ChipSeriesCode series, const DownloadItems& items) {
    if (MemoryOfItems(series, s.downloadArea, s.bootSubVersionText) != RunMemory::Flash) return false;
    if (!WritesFirmware(s, series)) return false;
    for (int i = s.downloadArea == kAreaExternalFlash ? 2 : 0; i < kDownloadItemCount; ++i) {
        const DownloadItem& item = items[static_cast<size_t>(i)];
        for (uint32_t j = 0; item.enabled && j < UsedSegments(item); ++j) {
            if (std::min<size_t>(item.length[j], item.data[j].size()) > 0) return true;
        }
    }
    return false;
}

// What the choice brought for one chip or one set of boxes and that this chip or these boxes no longer hold.
std::optional<fw::Text> ChoiceRefusal(const DownloadJobSettings& s, ChipSeriesCode series) {
    // Another series keeps other option bytes at the file's option address, or none: its layout gives the same
    // bytes another meaning (a read protection level among them).
    if (s.writeOptionBytes && s.fileOptionBytesSeries && *s.fileOptionBytesSeries != series)
        return TranslateText(u"HEX文件中的选项字节是按其他芯片系列读取的，请在当前芯片系列下重新选择该文件！");
    if (series != 10) return std::nullopt;
    // The module belongs to the security flash: another area's start is not where its address was typed.
    if (s.safeModule && s.downloadArea != kAreaSecurityFlash)
        return TranslateText(u"安全模块只能下载到FLASH区域，请选择FLASH区域或取消勾选“Safe Module:”！");
    // A package binds the chip to the firmware it was checked against: without that firmware the chip would start
    // nothing it is bound to.
    if (s.packageChosen && !WritesFirmware(s, series))
        return TranslateText(u"安全信息包只能与其校验过的固件一同下载，请勾选“Firmware File”！");
    return std::nullopt;
}

}  // namespace

bool WritesFirmware(const DownloadJobSettings& s, ChipSeriesCode series) { return series != 10 || s.firmwareFile; }

bool InternalEraseChosen(uint8_t series, uint8_t area, const fw::Text& bootSubVersion) {
    return (series == 10 && area == kAreaSecurityFlash && bootSubVersion != u"V1.0") ||
           ((series == 8 || series == 9) && area == kAreaInternal) || !IsOneOf(series, {8, 9, 10});
}

RunMemory MemoryOfItems(uint8_t series, uint8_t area, const fw::Text& bootSubVersion) {
    if (!InternalEraseChosen(series, area, bootSubVersion))
        return area == kAreaExternalFlash ? RunMemory::ExternalFlash : RunMemory::Unerased;
    // The SRAM windows of these series take the internal road without an erase.
    if ((series == 11 && area == 2) || (series == 12 && area == 1)) return RunMemory::Unerased;
    return RunMemory::Flash;
}

std::optional<fw::Text> JobSettingsRefusal(const DownloadJobSettings& s, ChipSeriesCode series,
                                           const DownloadItems& items) {
    if (std::optional<fw::Text> refusal = ChoiceRefusal(s, series)) return refusal;
    if (HasNoUserPartitions(series)) return std::nullopt;
    // The partitions are the serial boot loader's: over SWD the steps cannot run, and the images they would open
    // must not be written without them.
    if (IsSwd(s.iface) && AsksPartitionSteps(items)) return TranslateText(u"SWD接口不能配置分区和更新密钥！");
    // A partitioned chip refuses an erase that crosses its partitions, and the whole chip crosses all of them.
    if (s.eraseMode == 1 && ConfiguresPartitions(items) && WritesInternalFlash(s, series, items))
        return TranslateText(u"配置分区的项目不能全片擦除，请选择按文件大小擦除！");
    return std::nullopt;
}
