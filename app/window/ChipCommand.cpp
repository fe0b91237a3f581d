/*
 * Runs the checks and logging shared by the chip commands against the main window. Begin chains
 * the connection check, the unreadable-chip check and the mutex, and stops at the first one that
 * fails. The colour helpers and Succeeded write lines to the window's log. Members are built in
 * declaration order, so m_work holds back device-list rebuilds for the object's whole life.
 */
#include "app/window/ChipCommand.h"

#include "app/chip/ChipSeries.h"
#include "app/window/MainWindow.h"
#include "core/StatusText.h"
#include "core/Translation.h"

ChipCommand::ChipCommand(CQXDownloadToolDlg& window, InterfaceSet mutexInterfaces, InterfaceSet unreadableInterfaces)
    : m_window(window),
      m_work(window),
      m_mutexInterfaces(mutexInterfaces),
      m_unreadableInterfaces(unreadableInterfaces) {}

bool ChipCommand::Begin() {
    if (!Connected() || !ChipReadable()) return false;
    LockDevice();
    return true;
}

bool ChipCommand::Connected() {
    if (m_window.m_connected) return true;
    m_window.m_msgBox.MessageBox(&m_window, TranslateText(u"请先连接设备！"), fw::MB_OK);
    return false;
}

bool ChipCommand::ChipReadable() {
    // Channel 0's rdpLevel of 0xFF stops the command only on the interfaces in the unreadable set;
    // every other level passes.
    if (g_channels[0].rdpLevel != 0xFF || !InInterfaceSet(m_unreadableInterfaces, m_window.m_interface)) return true;
    Red(TranslateText(u"获取芯片信息失败！\n芯片有可能处于读保护状态！\n请尝试解除读保护，再重新连接！"));
    return false;
}

void ChipCommand::LockDevice() {
    // Only the first call takes the mutex, so calling again keeps the scope already held.
    // Membership in the set is handed to DeviceMutexScope, which decides whether to wait.
    if (!m_mutex) m_mutex.emplace(InInterfaceSet(m_mutexInterfaces, m_window.m_interface));
}

bool ChipCommand::Ask(fw::Text question) {
    return m_window.m_msgBox.MessageBox(&m_window, std::move(question), fw::MB_YESNO | fw::MB_ICONQUESTION) ==
           fw::IDYES;
}

bool ChipCommandLiftsProtection(uint8_t series, InterfaceIndex iface) {
    // Series 5, 8, 9, 10 and 11 allow the lift only over CMSIS-DAP; every other series allows it
    // on any interface.
    return !IsOneOf(series, {5, 8, 9, 10, 11}) || iface == kIfaceSwdCmsisDap;
}

bool ChipCommand::LiftProtection() {
    if (!ChipCommandLiftsProtection(m_window.m_chipSeries, m_window.m_interface)) return true;
    // The window's lift is called without a job; any nonzero result counts as success.
    return m_window.LiftProtection(nullptr) != 0;
}

bool ReportStatus(CQXDownloadToolDlg& window, StatusCode status, fw::Text failureLine) {
    if (status == CMD_STATUS_OK) return true;
    window.AppendLog(StatusCodeToText(static_cast<int32_t>(status)), kLogRed);
    // An empty failureLine adds nothing after the status line.
    if (!failureLine.empty()) window.AppendLog(std::move(failureLine), kLogRed);
    return false;
}

bool ChipCommand::Succeeded(StatusCode status, fw::Text failureLine) {
    return ReportStatus(m_window, status, std::move(failureLine));
}

void ChipCommand::Red(fw::Text line) { m_window.AppendLog(std::move(line), kLogRed); }
void ChipCommand::Black(fw::Text line) { m_window.AppendLog(std::move(line), kLogBlack); }
void ChipCommand::Green(fw::Text line) { m_window.AppendLog(std::move(line), kLogGreen); }
