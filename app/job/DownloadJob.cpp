#include "app/job/DownloadJob.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "app/chip/InterfaceSpeeds.h"
#include "app/job/DownloadAreas.h"
#include "app/job/DownloadCounters.h"
#include "app/job/DownloadFiles.h"
#include "app/job/DownloadJobSteps.h"
#include "app/job/JobSettingsRefusal.h"
#include "core/StatusText.h"
#include "core/Translation.h"
#include "framework/Format.h"
#include "framework/Sync.h"

using download_steps::IsOneOf;
using download_steps::kRed;

namespace {

constexpr int kReconnectAttempts = 11;

}  // namespace

void DownloadHost::Pause(uint32_t milliseconds) { fw::Sleep(milliseconds); }

int DownloadProgressCallback(void* context) {
    auto* progress = static_cast<ProgressContext*>(context);
    progress->host->ProgressStep(*progress->slot);
    return 1;
}

DownloadJob::DownloadJob(DownloadHost& host, const DownloadJobSettings& settings, ChannelSlot& slot)
    : m_host(host),
      m_settings(settings),
      m_items(settings.items),
      m_slot(slot),
      m_partitions(settings.partitions),
      m_partitionRead(settings.partitionRead),
      m_chipInfo(settings.chipInfo),
      m_startUcid(slot.ucidNow) {}

void DownloadJob::Report(const fw::Text& text, int kind) { m_host.ReportStatus(&m_slot, text, kind); }

void DownloadJob::StatusLine(StatusCode status) {
    Report(StatusCodeToText(static_cast<int32_t>(status)), kStatusFailure);
}

void DownloadJob::StatusLineRed(StatusCode status) { LogRed(StatusCodeToText(static_cast<int32_t>(status))); }

void DownloadJob::LogRed(const fw::Text& text) { m_host.ChannelLog(m_slot, text, kRed); }

bool DownloadJob::Reconnect() {
    for (int attempt = 0; attempt < kReconnectAttempts; ++attempt) {
        m_host.DisconnectDevice(m_slot);
        if (m_host.ConnectDevice(m_slot)) return true;
        m_host.Pause(500);
    }
    return false;
}

int DownloadJob::ResetAndReconnect(uint32_t settleMs) {
    m_host.Pause(500);
    Report(TranslateText(u"正在复位..."), kStatusPlain);
    const StatusCode status = OV_CMD_SYS_RESET(m_slot.handle);
    if (status != CMD_STATUS_OK) {
        StatusLineRed(status);
        ReportFailure(TranslateText(u"复位失败！"));
        return 0;
    }
    Report(TranslateText(u"复位成功，重新连接设备..."), kStatusPlain);
    m_host.Pause(settleMs);
    if (!Reconnect()) {
        ReportFailure(TranslateText(u"重新连接设备失败！"));
        return 0;
    }
    Report(TranslateText(u"重新连接设备成功！"), kStatusSuccess);
    if (!m_host.GetChipInfo(m_chipInfo, m_slot)) {
        ReportFailure(TranslateText(u"获取芯片信息失败！"));
        return 0;
    }
    return IsTheChipBegunWith() ? 1 : 0;
}

bool DownloadJob::ReadChipPartitions() {
    for (size_t i = 0; i < m_items.size(); ++i)
        m_partitionRead.itemStarts[i] = m_items[i].addressText[0];
    if (!m_host.ReadPartitions(m_partitions, m_partitionRead, &m_slot)) {
        ReportFailure(TranslateText(u"读取分区信息失败！"));
        return false;
    }
    if (!m_partitionRead.starts) return true;
    const DownloadFileKind kind = DownloadFileKindOf(m_settings.fileExt);
    // A bin follows its partition as the typed start does. A project's rows keep their addresses: the plan judges
    // each against the partitions the chip holds when the first erase comes.
    if (kind == DownloadFileKind::Project) m_partitionRead.starts.reset();
    if (kind != DownloadFileKind::Hex) return true;
    // A HEX programmed elsewhere than it says is not the HEX, so the job ends before any change.
    const std::array<fw::Text, 3>& starts = m_partitionRead.starts->at;
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (!m_items[i].enabled || m_items[i].addressText[0] == starts[i]) continue;
        ReportFailure(
            fw::Format(TranslateText(u"HEX文件的地址0x%s不在芯片的USER%d分区内（分区起始地址0x%s），不能下载！"),
                       m_items[i].addressText[0], static_cast<int>(i) + 1, starts[i]));
        return false;
    }
    return true;
}

bool DownloadJob::IsTheChipBegunWith() {
    // A socket can take another chip while this one restarts; what the job planned and did belongs to the first.
    // Without a UCID on either side nothing shows it is the same chip.
    if (m_startUcid.empty() || m_slot.ucidNow.empty()) {
        ReportFailure(TranslateText(u"重新连接的芯片没有UCID，无法确认是本次下载开始时的芯片！"));
        return false;
    }
    if (m_slot.ucidNow != m_startUcid) {
        ReportFailure(fw::Format(TranslateText(u"重新连接的芯片(UCID:0x%s)不是本次下载开始时的芯片(UCID:0x%s)！"),
                                 m_slot.ucidNow, m_startUcid));
        return false;
    }
    return true;
}

bool DownloadJob::ProtectAfterDownload(uint8_t level, const fw::Text& step, const fw::Text& done,
                                       const fw::Text& failed) {
    // Level 2 that the option bytes already set holds what this step asks for, and the chip would refuse it.
    if (m_level2Written) return true;
    Report(step, kStatusPlain);
    const StatusCode status = OV_CMD_READ_PROTECT(m_slot.handle, level, ProtectionSeries());
    if (status != CMD_STATUS_OK) {
        // A line that asked for protection must not count an unprotected chip as good.
        StatusLineRed(status);
        ReportFailure(failed);
        return false;
    }
    m_slot.rdpLevel = level;
    if (level == 2) m_level2Written = true;
    Report(done, kStatusSuccess);
    return true;
}

int DownloadJob::ProgramDevice() {
    if (const ProgressFailure failure = m_host.ComputeProgressSteps(m_slot, m_settings);
        failure != ProgressFailure::None) {
        ReportFailure(ProgressFailureText(failure));
        return 1;
    }
    m_host.ProgressRange(m_slot, m_slot.progressTotal);

    if (m_settings.productionMode || !m_slot.connected) {
        Report(TranslateText(u"连接设备..."), kStatusPlain);
        if (!m_host.ConnectDevice(m_slot)) {
            ReportFailure(TranslateText(u"连接设备失败！"));
            return 1;
        }
        Report(TranslateText(u"读取芯片信息..."), kStatusPlain);
        if (!m_host.GetChipInfo(m_chipInfo, m_slot)) {
            ReportFailure(TranslateText(u"获取芯片信息失败！"));
            return 1;
        }
        Report(TranslateText(u"读取分区信息..."), kStatusPlain);
        if (!ReadChipPartitions()) return 1;
        // The file's option bytes live apart from the chip's, so this read cannot replace them.
        Report(TranslateText(u"读取选项字节..."), kStatusPlain);
        if (!m_host.ReadOptionBytes(m_optionBytes, &m_slot)) {
            ReportFailure(TranslateText(u"读取选项字节失败！"));
            return 1;
        }
    } else if (DownloadFileKindOf(m_settings.fileExt) == DownloadFileKind::Hex &&
               (m_partitions[1].size != 0 || m_partitions[2].size != 0)) {
        // The window's copy of a partitioned chip was judged against the choice of its read; a HEX must lie in this
        // chip's partitions as they are now. USER1 alone spans the flash: any HEX the flash holds lies in it.
        Report(TranslateText(u"读取分区信息..."), kStatusPlain);
        if (!ReadChipPartitions()) return 1;
    }

    m_startUcid = m_slot.ucidNow;  // the chip this job connected to, when it connected itself
    if (!MakePlan()) return 1;
    if (!TakeOptionImage() || !LiftProtection()) return 1;
    // The encryption level and the M7 start are the firmware's: a job that writes none leaves them as they are.
    const bool writesFirmware = WritesFirmware(m_settings, m_slot.chipSeries);
    if (m_slot.chipSeries == 10 && writesFirmware && !ConfigureDualCoreOptions()) return 1;

    if (!WritePartitions(m_partitions) || !UpdatePartitionKeys()) return 1;
    if (m_plan.partitions.resetAfter) {
        Report(TranslateText(u"复位..."), kStatusPlain);
        const StatusCode status = OV_CMD_SYS_RESET(m_slot.handle);
        if (status != CMD_STATUS_OK) {
            StatusLineRed(status);
            ReportFailure(TranslateText(u"复位失败！"));
            return 1;
        }
        if (!Record([](ChipWork& chip) { chip.ResetDone(); }, true)) return 1;
        m_host.Pause(2000);
        Report(TranslateText(u"重新连接设备..."), kStatusPlain);
        if (!Reconnect()) {
            ReportFailure(TranslateText(u"重新连接设备失败！"));
            return 1;
        }
        Report(TranslateText(u"连接设备成功！"), kStatusSuccess);
        Report(TranslateText(u"读取芯片信息..."), kStatusPlain);
        if (!m_host.GetChipInfo(m_chipInfo, m_slot)) {
            ReportFailure(TranslateText(u"获取芯片信息失败！"));
            return 1;
        }
        if (!IsTheChipBegunWith()) return 1;
    }

    if (m_slot.chipSeries == 10 && m_settings.safeModule) {
        Report(TranslateText(u"正在下载安全模块") + u"...", kStatusPlain);
        if (!DownloadSafeModule()) {
            ReportFailure(TranslateText(u"下载安全模块失败！"));
            return 1;
        }
        Report(TranslateText(u"下载安全模块成功！"), kStatusSuccess);
    }

    if (writesFirmware && !DownloadItemImages(m_partitions)) return 1;

    if (m_settings.crcAfterDownload && IsSwd(m_settings.iface)) {
        Report(TranslateText(u"正在读取整个FLASH..."), kStatusPlain);
        if (!ReadBackFlashCrc()) {
            ReportFailure(TranslateText(u"读取整个FLASH失败！"));
            return 1;
        }
        Report(TranslateText(u"读取整个FLASH成功！"), kStatusSuccess);
    }

    if (m_slot.chipSeries == 7 && m_settings.writeDownloadFlag) {
        Report(TranslateText(u"正在写下载标志..."), kStatusPlain);
        const uint8_t command[8] = {0x31, 0xF0, 0, 0, 0, 0, 0, 0};
        uint8_t reply[256] = {};
        uint32_t replyLength = 0;
        const StatusCode status = OV_CMD_SEND_COMMAND(m_slot.handle, command, sizeof command, reply, &replyLength);
        if (status != CMD_STATUS_OK) {
            StatusLineRed(status);
            ReportFailure(TranslateText(u"写下载标志失败！"));
            return 1;
        }
        Report(TranslateText(u"写下载标志成功！"), kStatusSuccess);
    }

    if (m_slot.chipSeries == 10) {
        // The channel's own handle: in production each job talks to its own chip.
        if (m_settings.infoPackMode == 1) {
            Report(TranslateText(u"设置REK和IDKey..."), kStatusPlain);
            StatusCode status = OV_CMD_SET_KEY(m_slot.handle, 0, m_settings.rek.data(), 16);
            if (status != CMD_STATUS_OK) {
                StatusLine(status);
                ReportFailure(TranslateText(u"设置REK失败！"));
                return 1;
            }
            status = OV_CMD_SET_KEY(m_slot.handle, 1, m_settings.idKey.data(), 16);
            if (status != CMD_STATUS_OK) {
                StatusLine(status);
                ReportFailure(TranslateText(u"设置IDKey失败！"));
                return 1;
            }
            Report(TranslateText(u"设置REK和IDKey成功！"), kStatusSuccess);
        }
        if (m_settings.jtagMode) {
            uint8_t jtagKey[4];
            for (int i = 0; i < 4; ++i)
                jtagKey[i] = static_cast<uint8_t>(m_settings.jtagKey >> (8 * i));
            uint8_t data[16];
            std::memcpy(data, jtagKey, 4);
            std::memcpy(data + 4, m_settings.rek.data(), 12);
            const uint8_t mode =
                m_settings.encOptionSelection < 0 ? 0xFF : static_cast<uint8_t>(m_settings.encOptionSelection);
            Report(TranslateText(u"修改JTAG模式..."), kStatusPlain);
            StatusCode status = OV_CMD_SET_JTAG_MODE(m_slot.handle, mode, data, sizeof data);
            if (status != CMD_STATUS_OK) {
                StatusLine(status);
                ReportFailure(TranslateText(u"设置JTAG模式失败！"));
                return 1;
            }
            Report(TranslateText(u"设置JTAG模式成功！"), kStatusSuccess);
            Report(TranslateText(u"修改JTAG密钥..."), kStatusPlain);
            status = OV_CMD_SET_KEY(m_slot.handle, 2, jtagKey, sizeof jtagKey);
            if (status != CMD_STATUS_OK) {
                StatusLine(status);
                ReportFailure(TranslateText(u"修改JTAG密钥失败！"));
                return 1;
            }
            Report(TranslateText(u"修改JTAG密钥成功！"), kStatusSuccess);
        }
    }

    // The writes that can set read protection come last, after every step a chip at level 2 would refuse: a
    // failure before them leaves a chip that a later job can still finish.
    if (m_settings.writeOptionBytes && !WriteOptionBytes()) return 1;
    if (m_settings.l1AfterDownload && !ProtectAfterDownload(1, TranslateText(u"使能读保护等级L1..."),
                                                            TranslateText(u"使能读保护等级L1成功，复位后生效！"),
                                                            TranslateText(u"使能读保护等级L1失败！")))
        return 1;
    if (m_settings.l2AfterDownload && !ProtectAfterDownload(2, TranslateText(u"使能读保护等级L2..."),
                                                            TranslateText(u"使能读保护等级L2成功，复位后生效！"),
                                                            TranslateText(u"使能读保护等级L2失败！")))
        return 1;
    return 0;
}

// Every refusal comes before the key checks, which ask the chip but change nothing on it, but for the enciphered
// images' CRC: the key it is checked under may be one only a key check settles, and a check that passes costs the chip
// nothing.
int DownloadJob::MakePlan() {
    m_plan.protectionSeries = m_slot.chipSeries;
    return PlanPartitions() && RefuseBySettings() && RefuseUnknownExternalFlashKey() && PlanImage() &&
           PlanOptionWrites() && CheckPartitionKeys() && CheckEncipheredImages();
}

uint8_t DownloadJob::ProtectionSeries() const { return m_plan.protectionSeries.value_or(m_settings.chipSeries); }

int DownloadJob::RefuseBySettings() {
    const std::optional<fw::Text> refusal = JobSettingsRefusal(m_settings, m_slot.chipSeries, m_items);
    if (refusal) ReportFailure(*refusal);
    return refusal ? 0 : 1;
}

void RunDownloadJob(DownloadHost& host, const DownloadJobSettings& settings, ChannelSlot& slot,
                    std::span<ChannelSlot, 8> slots) {
    host.UpdateMenuState(0);
    host.EnableControls(0);
    const bool usesMutex = !settings.productionMode && IsOneOf(settings.iface, {0, 1, 3, 5});
    fw::NamedMutex* mutex = usesMutex ? host.DeviceMutex() : nullptr;
    if (mutex) mutex->Wait(5000);  // the job goes on whether or not it got the device
    host.ClearChannelMessage(slot);
    const auto started = std::chrono::steady_clock::now();

    DownloadJob job(host, settings, slot);
    const int result = job.ProgramDevice();
    if (result == 0) {
        {
            fw::ScopedLock lock(g_csCounters);
            g_passCount = SaturatingAdd(g_passCount, 1);
        }
        if (!settings.productionMode) {
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
            host.ReportStatus(&slot, fw::Format(TranslateText(u"下载用时：%.2fms"), ms), kStatusPlain);
        }
        host.ReportStatus(&slot, TranslateText(u"程序下载完成！"), kStatusSuccess);
    } else {
        fw::ScopedLock lock(g_csCounters);
        g_failCount = SaturatingAdd(g_failCount, 1);
    }

    // The counts are written while this worker still counts as running: the window takes commands again (a Recount
    // among them) only once every count of the run is in the file and the panes.
    host.UpdateCounters();
    bool last;
    {
        fw::ScopedLock lock(g_csCounters);
        last = g_activeWorkers == 1;
        if (!last) --g_activeWorkers;
    }
    if (!last) return;
    host.UpdateMenuState(1);
    host.EnableControls(1);
    if (mutex) mutex->Release();
    {
        // The run ends whole: whoever sees no worker counted finds the window given back and every slot free.
        fw::ScopedLock lock(g_csCounters);
        --g_activeWorkers;
        for (ChannelSlot& s : slots)
            s.worker = nullptr;
    }
    host.LastWorkerEnded();
}
