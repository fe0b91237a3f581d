// Chip commands of the Operations menu that open no dialog of another subsystem: chip information, erase all,
// read protection, reset, flash seal.
#include "app/chip/ChipAuthentication.h"
#include "app/chip/FlashWindow.h"
#include "app/job/DownloadJob.h"
#include "app/window/ChipCommand.h"
#include "app/window/ChipDialogHooks.h"
#include "app/window/MainWindow.h"
#include "core/HexText.h"
#include "core/Translation.h"

using fw::Text;

// Builds a DownloadJob from the current job settings on the given channel, or on channel 0, and
// answers what its LiftProtection answers. The shared_ptr keeps the settings alive while the job
// refers to them.
int CQXDownloadToolDlg::LiftProtection(ChannelSlot* channel) {
    ChannelSlot& slot = channel ? *channel : g_channels[0];
    std::shared_ptr<const DownloadJobSettings> settings = TakeJobSettings();
    DownloadJob job(*m_jobHost, *settings, slot);
    return job.LiftProtection();
}

// Once Begin admits the command, the chip is read exactly as on connect.
void CQXDownloadToolDlg::OnGetChipInformation() {
    ChipCommand cmd(*this, kChipMutexInterfaces);
    if (!cmd.Begin()) return;
    ReadDeviceInfo();
}

// After confirmation, the device lock and lifting protection, the erase is refused in two cases.
// One is configured partitions 2 or 3, checked only off SWD and outside series 4, 6, 7, 10 and 12.
// The other is a flash window with nothing to erase or an end beyond 32 bits. Otherwise the erase
// is sent, authenticated with USER1's key when its flags need one.
void CQXDownloadToolDlg::OnEraseAllFlash() {
    ChipCommand cmd(*this, kEraseAllInterfaces);
    if (!cmd.Connected() || !cmd.Ask(TranslateText(u"确认全擦除FLASH?"))) return;
    cmd.LockDevice();
    if (!cmd.LiftProtection()) return;
    const uint8_t series = m_chipSeries;
    if (!IsSwd(m_interface) && !IsOneOf(series, {4, 6, 7, 10, 12})) {
        if (!ReadPartitions(m_partitions, nullptr)) {
            cmd.Red(TranslateText(u"获取分区信息失败！"));
            return;
        }
        if (m_partitions[1].size != 0 || m_partitions[2].size != 0) {
            cmd.Red(TranslateText(u"已配置分区，不能选择全擦！"));
            return;
        }
    }
    const FlashWindow flash = ChipFlashWindow(series, m_interface, m_flashSizeKB);
    // A size at or below the reserved area would put the end below the start: nothing sensible to erase.
    if (flash.ErasableBytes() == 0 || flash.eraseLast > 0xFFFFFFFF) {
        cmd.Red(TranslateText(u"FLASH容量不正确，不能全擦除！"));
        return;
    }
    // The erase names USER1: the chip asks its key where USER1 is under authentication.
    const std::optional<uint8_t> keyId = m_partitions[0].index <= 2 ? AuthenticatingKeyId(0) : std::nullopt;
    if (keyId) {
        // A refused key ends the command; otherwise its hex text is decoded into the first
        // key-update slot, which the erase sends along.
        const OpeningKey key = SettledKeyOfId(m_partitionKeyIds.empty() ? 0xFF : m_partitionKeyIds[0]);
        if (key.refusal) {
            cmd.Red(*key.refusal);
            return;
        }
        HexToBytes(key.key, m_keyUpdates[0].key, sizeof m_keyUpdates[0].key);
    }
    const Text keyText = keyId ? BytesToHex(std::span<const uint8_t>(m_keyUpdates[0].key)) : Text();
    const Authentication erase = SendAuthenticated(
        m_chipWork, ChipRecordNameOf(g_channels[0]), keyId, {},
        [&] {
            return OV_CMD_FLASH_ERASE(m_hDevice, flash.first, static_cast<uint32_t>(flash.eraseLast), m_partitions,
                                      m_keyUpdates);
        },
        KeepRefusedKey(keyId, keyText));
    // A missing status or an unsettled authentication ends with the refusal text; only after that
    // is the chip's own status judged.
    if (!erase.status || !erase.settled) {
        cmd.Red(*erase.refusal);
        return;
    }
    if (!cmd.Succeeded(*erase.status, TranslateText(u"全擦除失败！"))) return;
    fw::Sleep(100);
    cmd.Green(TranslateText(u"FLASH全擦除成功！"));
}

// Channel 0's level is set to 1 only after the chip accepts; the log says it takes effect after a
// reset.
void CQXDownloadToolDlg::OnEnableReadProtectionL1() {
    ChipCommand cmd(*this, kChipMutexInterfaces, kSwdInterfaces);
    if (!cmd.Begin()) return;
    if (!cmd.Succeeded(OV_CMD_READ_PROTECT(m_hDevice, 1, m_chipSeries))) return;
    cmd.Black(TranslateText(u"使能读保护等级L1成功，复位后生效！"));
    g_channels[0].rdpLevel = 1;
}

// The confirmation comes after the readability check but before connecting and locking the device.
void CQXDownloadToolDlg::OnEnableReadProtectionL2() {
    ChipCommand cmd(*this, kChipMutexInterfaces, kSwdInterfaces);
    if (!cmd.ChipReadable()) return;
    if (!cmd.Ask(TranslateText(u"此操作将不可逆，请谨慎操作！\n是否继续使能读保护等级L2 ?"))) return;
    if (!cmd.Connected()) return;
    cmd.LockDevice();
    if (!cmd.Succeeded(OV_CMD_READ_PROTECT(m_hDevice, 2, m_chipSeries))) return;
    cmd.Black(TranslateText(u"使能读保护等级L2成功，复位后生效！"));
    g_channels[0].rdpLevel = 2;
}

void CQXDownloadToolDlg::OnDisableReadProtectionL1() {
    ChipCommand cmd(*this, kChipMutexInterfaces);
    if (!cmd.Begin()) return;
    const InterfaceIndex iface = m_interface;
    // A protected chip cannot say what it is, and the option layout depends on it: the user names the series.
    if (iface == kIfaceSwdCmsisDap && g_channels[0].rdpLevel == 0xFF && !ChooseChipSeries(*this)) return;
    if (iface == kIfaceSwdJlink) {
        const Text device = GetDlgItem(IDC_COMBO_DEVICE).GetWindowText();
        if (device.empty()) {
            cmd.Red(TranslateText(u"无可用设备，请检查！"));
            return;
        }
        // Over J-Link the series comes from the chosen device name, and an empty name refuses the
        // command.
        SeriesFromChipName(device);
    }
    if (!cmd.Succeeded(OV_CMD_READ_PROTECT(m_hDevice, 0, m_chipSeries))) return;
    cmd.Black(TranslateText(u"解除读保护等级L1成功，复位后生效！"));
    g_channels[0].rdpLevel = 0;
}

// Reconnects after a reset only for SWD, I2C, or USART at 9600 baud; any other interface waits 100
// ms and returns. A reconnect waits 3 s, drops the old connection, connects and reads the chip
// again. It then restarts the monitor for CMSIS-DAP with series 3, 4 or 6 when the monitor is not
// running.
void CQXDownloadToolDlg::OnReset() {
    ChipCommand cmd(*this, kChipMutexInterfaces, kSwdInterfaces);
    if (!cmd.Begin()) return;
    if (OV_CMD_SYS_RESET(m_hDevice) != CMD_STATUS_OK) {
        cmd.Red(TranslateText(u"复位失败！"));
        return;
    }
    cmd.Green(TranslateText(u"复位成功，设备稍后会重新连接！"));
    const InterfaceIndex iface = m_interface;
    // A boot loader on USART at 9600 baud has to be found again; at other rates it goes on from where it was.
    const bool reconnect = iface == kIfaceSwdJlink || iface == kIfaceSwdCmsisDap || iface == kIfaceI2c ||
                           (iface == kIfaceUsart && GetDlgItem(IDC_COMBO_SPEED).GetWindowText() == u"9600");
    if (!reconnect) {
        fw::Sleep(100);
        return;
    }
    fw::Sleep(3000);
    m_interface = SelectedInterface();
    ChannelSlot& slot = g_channels[0];
    if (m_interface == kIfaceOfflineLink) {
        m_connected = 0;
    } else {
        if (slot.connected) {
            OV_CMD_DISCONNECT_DEV(&slot.handle);
            slot.connected = 0;
        }
        // The window's handle and connected flag follow only the channel with index 0.
        if (slot.index == 0) {
            m_connected = 0;
            m_hDevice = slot.handle;
        }
    }
    cmd.Red(TranslateText(u"设备已断开，正在尝试重新连接..."));
    if (!ConnectDevice(nullptr)) {
        cmd.Red(TranslateText(u"重新连接设备失败！"));
        return;
    }
    if (!ReadDeviceInfo()) return;
    if (m_interface == kIfaceSwdCmsisDap && IsOneOf(m_chipSeries, {3, 4, 6}) &&
        !(m_monitorThread && m_monitorThread->IsRunning())) {
        g_stopMonitor = 0;
        StartMonitor();
    }
    fw::Sleep(100);
}

void CQXDownloadToolDlg::OnFlashSeal() {
    ChipCommand cmd(*this, kChipMutexInterfaces);
    if (!cmd.Begin() || !cmd.Ask(TranslateText(u"确认是否FLASH封口?"))) return;
    // The seal is a command of its own: the window's USER1 record stays what the chip's read answered.
    UserPartitionRecord seal{2, 0, 0, 0, 0};
    if (!cmd.Succeeded(OV_CMD_USERX_OP(m_hDevice, &seal), TranslateText(u"Flash封口失败！"))) return;
    cmd.Green(TranslateText(u"Flash封口成功，复位后生效！"));
}
