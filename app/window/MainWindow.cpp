// The main window's start-up, settings, message map and shutdown.
#include "app/window/MainWindow.h"

#include "app/window/ControlRules.h"
#include "app/window/LanguageFile.h"
#include "app/window/MainWindowCommands.h"
#include "app/window/MainWindowJobHost.h"
#include "app/window/MenuRules.h"
#include "core/BuiltinKeys.h"
#include "core/Des.h"
#include "core/Translation.h"
#include "framework/Files.h"
#include "framework/Format.h"
#include "framework/Ini.h"
#include "framework/MessageBox.h"
#include "framework/Profile.h"
#include "framework/Resources.h"
#include "framework/System.h"

using fw::Text;

// The channel slots that the workers share with the window; InitChannelRows gives each one its
// owner and index.
ChannelSlot g_channels[kChannelCount];
std::atomic<int> g_stopMonitor{0};
int g_uiLanguage = 0;
// Points at the window's own mutex once OnInitDialog creates it; the destructor clears it only
// while it still points there.
fw::NamedMutex* g_hDeviceMutex = nullptr;
PanelRects g_panelRects;

// Static and replaceable, OnClose calls it when a restart was requested; by default it restarts
// this program.
std::function<bool()> CQXDownloadToolDlg::s_restartProgram = [] { return fw::RestartSelf(); };

namespace {

// kDlParam is the SysConfig.ini section of every SysConfig* call; kSettings is the profile section
// LoadProfileSettings reads.
constexpr fw::TextView kDlParam = u"dlparam";
constexpr fw::TextView kSettings = u"Settings";

}  // namespace

// The menu's ID_RECOUNT and the IDC_BTN_RECOUNT button share one handler. Commands absent from
// this map reach OnDefaultCommand and the command table there.
const fw::MessageMap<CQXDownloadToolDlg> CQXDownloadToolDlg::kMessages{
    fw::OnSysCommand(&CQXDownloadToolDlg::OnSysCommand),
    fw::OnClose(&CQXDownloadToolDlg::OnClose),
    fw::OnDeviceChange(&CQXDownloadToolDlg::OnDeviceChange),
    fw::OnTimer(&CQXDownloadToolDlg::OnTimer),
    fw::OnMessage(WM_PROGRESS_STEP, &CQXDownloadToolDlg::OnProgressStep),
    fw::OnMessage(WM_PROGRESS_RANGE, &CQXDownloadToolDlg::OnProgressRange),
    fw::OnMessage(WM_STATUS_TOTAL, &CQXDownloadToolDlg::OnSetTotalPane),
    fw::OnMessage(WM_STATUS_PASS, &CQXDownloadToolDlg::OnSetPassPane),
    fw::OnMessage(WM_STATUS_FAIL, &CQXDownloadToolDlg::OnSetFailPane),
    fw::OnMessage(WM_START_UPDATER, &CQXDownloadToolDlg::OnStartUpdater),
    fw::OnSelChange(IDC_COMBO_INTERFACE, &CQXDownloadToolDlg::OnCbnSelchangeInterface),
    fw::OnSelChange(IDC_COMBO_DEVICE, &CQXDownloadToolDlg::OnCbnSelchangeDevice),
    fw::OnClick(IDC_BTN_CONNECT, &CQXDownloadToolDlg::OnBnClickedConnect),
    fw::OnClick(IDC_CHECK_CRC, &CQXDownloadToolDlg::OnBnClickedCrcCheck),
    fw::OnClick(IDC_BTN_BROWSE, &CQXDownloadToolDlg::OnBnClickedBrowse),
    fw::OnClick(IDC_BTN_DOWNLOAD, &CQXDownloadToolDlg::OnBnClickedDownload),
    fw::OnSelChange(IDC_COMBO_DOWNLOAD_AREA, &CQXDownloadToolDlg::OnCbnSelchangeDownloadArea),
    fw::OnSelChange(IDC_COMBO_ENC_OPTION, &CQXDownloadToolDlg::OnCbnSelchangeEncOption),
    fw::OnSelChange(IDC_COMBO_EXT_TYPE, &CQXDownloadToolDlg::OnCbnSelchangeExternalType),
    fw::OnClick(IDC_CHECK_L2_AFTER, &CQXDownloadToolDlg::OnBnClickedL2AfterDownload),
    fw::OnSelChange(IDC_COMBO_ERASE_MODE, &CQXDownloadToolDlg::OnCbnSelchangeEraseMode),
    fw::OnClick(IDC_BTN_CLEAR, &CQXDownloadToolDlg::OnBnClickedClear),
    fw::OnClick(IDC_BTN_HIDE, &CQXDownloadToolDlg::OnBnClickedHide),
    fw::OnClick(IDC_BTN_PRODUCTION_DOWNLOAD, &CQXDownloadToolDlg::OnBnClickedProductionDownload),
    fw::OnCommand(ID_TEST_MODE, &CQXDownloadToolDlg::OnTestMode),
    fw::OnCommand(ID_PRODUCTION_MODE, &CQXDownloadToolDlg::OnProductionMode),
    fw::OnClick(IDC_BTN_RECOUNT, &CQXDownloadToolDlg::OnBnClickedRecount),
    fw::OnCommand(ID_RECOUNT, &CQXDownloadToolDlg::OnBnClickedRecount),
    fw::OnCommand(ID_CLEAR_LOG, &CQXDownloadToolDlg::OnClearLog),
    fw::OnCommand(ID_LANGUAGE_CHINESE, &CQXDownloadToolDlg::OnLanguageChinese),
    fw::OnCommand(ID_LANGUAGE_ENGLISH, &CQXDownloadToolDlg::OnLanguageEnglish),
    fw::OnCommand(ID_USER_MANUAL, &CQXDownloadToolDlg::OnUserManual),
    fw::OnMessage(WM_MANUAL_OPENED, &CQXDownloadToolDlg::OnManualOpened),
    fw::OnCommand(ID_ABOUT_VERSION, &CQXDownloadToolDlg::OnAboutVersion),
    fw::OnCommand(ID_FLASH_CRC_AFTER_DOWNLOADING, &CQXDownloadToolDlg::OnFlashCrcAfterDownloading),
    fw::OnCommand(ID_GET_CHIP_INFORMATION, &CQXDownloadToolDlg::OnGetChipInformation),
    fw::OnCommand(ID_ERASE_ALL_FLASH, &CQXDownloadToolDlg::OnEraseAllFlash),
    fw::OnCommand(ID_ENABLE_READ_PROTECTION_L1, &CQXDownloadToolDlg::OnEnableReadProtectionL1),
    fw::OnCommand(ID_ENABLE_READ_PROTECTION_L2, &CQXDownloadToolDlg::OnEnableReadProtectionL2),
    fw::OnCommand(ID_DISABLE_READ_PROTECTION_L1, &CQXDownloadToolDlg::OnDisableReadProtectionL1),
    fw::OnCommand(ID_RESET, &CQXDownloadToolDlg::OnReset),
    fw::OnCommand(ID_FLASH_SEAL, &CQXDownloadToolDlg::OnFlashSeal),
    fw::OnCommand(ID_LOAD_API_FROM_NVR, &CQXDownloadToolDlg::OnLoadApiFromNvr),
    fw::OnCommand(ID_LOAD_API_FROM_OPT, &CQXDownloadToolDlg::OnLoadApiFromOpt),
    fw::OnCommand(ID_LOAD_API_AUTOLOAD, &CQXDownloadToolDlg::OnLoadApiAutoload),
    fw::OnCommand(ID_UPDATE_EXTERNAL_FLASH_KEY, &CQXDownloadToolDlg::OnUpdateExternalFlashKey),
    fw::OnClick(IDC_BTN_BROWSE_SAFE_MODULE, &CQXDownloadToolDlg::OnBnClickedBrowseSafeModule),
    fw::OnClick(IDC_BTN_BROWSE_INFO_PACKAGE, &CQXDownloadToolDlg::OnBnClickedBrowseInfoPackage),
    fw::OnClick(IDC_BTN_BROWSE_JTAG_KEY, &CQXDownloadToolDlg::OnBnClickedBrowseJtagKey),
    fw::OnClick(IDC_CHECK_JTAG_MODE, &CQXDownloadToolDlg::OnBnClickedJtagMode),
    fw::OnClick(IDC_CHECK_SAFE_MODULE, &CQXDownloadToolDlg::OnBnClickedSafeModule),
    fw::OnClick(IDC_CHECK_FIRMWARE_FILE, &CQXDownloadToolDlg::OnBnClickedFirmwareFile),
};

// The window holds a reset download choice before its controls exist. The series table's message
// boxes are shown through m_msgBox with this window as owner.
CQXDownloadToolDlg::CQXDownloadToolDlg(uint32_t languageId, fw::Window* owner)
    : fw::Dialog(IDD_QXDOWNLOADTOOL_DIALOG, owner), m_languageId(languageId) {
    DownloadChoice choice;
    ResetDownloadItems(choice.items);
    TakeDownloadChoice(std::move(choice));
    m_seriesTable.SetMessageBox([this](const Text& text) { m_msgBox.MessageBox(this, text, fw::MB_OK); });
    m_jobHost = std::make_unique<MainWindowJobHost>(*this);
    g_stopMonitor = 0;
}

// The order matters: workers and the monitor are stopped first, then the mutex pointer is dropped,
// and the locale goes last.
CQXDownloadToolDlg::~CQXDownloadToolDlg() {
    // Nothing the monitor, the download workers or the device events use may go before they have stopped.
    m_workers.JoinAll();
    StopMonitor();
    // A global that names another window's mutex is left alone.
    if (g_hDeviceMutex == m_deviceMutex.get()) g_hDeviceMutex = nullptr;
    // The window made the locale; nothing translates on its behalf once the workers and the monitor have ended.
    if (m_pLocale != nullptr) m_pLocale->Destroy();
}

void CQXDownloadToolDlg::DoDataExchange(fw::DataExchange& dx) {
    dx.Control(IDC_COMBO_DEVICE, m_deviceCombo);
    dx.Control(IDC_EDIT_VID, m_vidEdit);
    dx.Control(IDC_EDIT_PID, m_pidEdit);
    dx.Control(IDC_LOG, m_log);
    dx.Control(IDC_PROGRESS, m_progress);
}

Text CQXDownloadToolDlg::SysConfigString(fw::TextView key, fw::TextView def, size_t size) const {
    return fw::GetPrivateProfileString(kDlParam, key, def, size, m_sysConfigPath);
}

// A stored value that fails IsStartAddressText, such as nine digits "123456789", is logged and
// replaced by 08000000. The whole choice is copied, changed and handed back through
// TakeDownloadChoice.
void CQXDownloadToolDlg::TakeStoredStartAddress() {
    Text start = SysConfigString(u"startaddr1", u"08000000");
    if (!IsStartAddressText(start)) {
        AppendLog(fw::Format(TranslateText(u"SysConfig.ini中保存的下载起始地址“%s”无效，已忽略，改用08000000！"), start),
                  kLogRed);
        start = u"08000000";
    }
    DownloadChoice choice = m_choice;
    choice.items[0].addressText[0] = start;
    TakeDownloadChoice(std::move(choice));
}

int CQXDownloadToolDlg::SysConfigInt(fw::TextView key, int def) const {
    return fw::GetPrivateProfileInt(kDlParam, key, def, m_sysConfigPath);
}

// Every write reports through TellSettingsSaved, so a failure is logged once and a later success
// resets the flag.
bool CQXDownloadToolDlg::WriteSysConfig(fw::TextView key, fw::TextView value) const {
    const bool saved = fw::WritePrivateProfileString(kDlParam, key, value, m_sysConfigPath);
    TellSettingsSaved(saved);
    return saved;
}

// exchange(true) returns the flag's old value, so only the first failure of a run logs. A success
// clears the flag and the next failure logs again. This method is const, hence the const_cast
// around AppendLog.
void CQXDownloadToolDlg::TellSettingsSaved(bool saved) const {
    if (saved) {
        m_settingsSaveFailed = false;
    } else if (!m_settingsSaveFailed.exchange(true)) {
        const_cast<CQXDownloadToolDlg*>(this)->AppendLog(
            fw::Format(TranslateText(u"设置无法保存到%s，重新启动后将恢复原来的设置！"), m_sysConfigPath), kLogRed);
    }
}

bool CQXDownloadToolDlg::OnInitDialog() {
    fw::Dialog::OnInitDialog();

    const Text about = fw::LoadResourceString(IDS_ABOUTBOX);
    if (!about.empty()) {
        GetSystemMenu().AppendMenu(fw::MF_SEPARATOR);
        GetSystemMenu().AppendMenu(fw::MF_STRING, IDM_ABOUTBOX, about);
    }
    SetIcon(m_hIcon);

    // The low ten bits of a LANGID are the primary language: 1033 is 0x409 and gives 9, English;
    // 2052 is 0x804 and gives 4, so any id but English takes Chinese.
    const bool english = (m_languageId & 0x3FF) == 9;
    g_bEnglishUi = english ? 1 : 0;
    LoadLanguageCatalog(m_pLocale, english ? 2 : 0);
    g_uiLanguage = english ? 1 : 0;
    SetLanguageFile(english ? 1 : 0);

    // The language popup goes in at menu position 4, and the current language is ticked.
    fw::Menu language = GetMenu().InsertPopup(4, TranslateText(u"语言"));
    language.AppendMenu(fw::MF_STRING, ID_LANGUAGE_CHINESE, u"简体中文");
    language.AppendMenu(fw::MF_STRING, ID_LANGUAGE_ENGLISH, u"English");
    GetMenu().CheckMenuItem(g_uiLanguage == 1 ? ID_LANGUAGE_ENGLISH : ID_LANGUAGE_CHINESE, fw::MF_CHECKED);

    CreateStatusBar();
    // A one-second clock timer.
    SetTimer(TIMER_CLOCK, 1000);
    InitChannelRows();

    fw::Control iface = GetDlgItem(IDC_COMBO_INTERFACE);
    for (const Text& name : InterfaceNames())
        iface.AddString(name);
    // Test defaults only; LoadSettings below replaces the interface with the stored one.
    iface.SetCurSel(0);
    m_interface = 0;
    m_prevInterface = 0;

    m_workDir = fw::GetWorkingDirectory();
    // These paths must exist before the SysConfigInt call below and before LoadSettings, both of
    // which read m_sysConfigPath.
    m_sysConfigPath = fw::JoinPath(m_workDir, u"SysConfig.ini");
    m_seriesTablePath = fw::JoinPath(m_workDir, u"Series CFG Table.ini");

    fw::Control erase = GetDlgItem(IDC_COMBO_ERASE_MODE);
    erase.AddString(TranslateText(u"按文件大小擦除"));
    erase.AddString(TranslateText(u"全片擦除"));
    erase.AddString(TranslateText(u"不擦除"));
    // The combo's entries 0 to 2 are in the order of the erase modes m_eraseMode holds.
    erase.SetCurSel(0);
    m_eraseMode = 0;

    fw::Control area = GetDlgItem(IDC_COMBO_DOWNLOAD_AREA);
    area.AddString(TranslateText(u"内部Flash"));
    m_downloadArea = static_cast<uint8_t>(SysConfigInt(u"DownloadArea", 0));
    area.SetCurSel(m_downloadArea);
    // The external-flash lists: ids 0 to 3 and the two bus types; the area change refills them as it needs.
    for (const char16_t* id : {u"0", u"1", u"2", u"3"})
        GetDlgItem(IDC_COMBO_EXT_ID).AddString(id);
    for (const char16_t* type : {u"FEMC", u"XSPI"})
        GetDlgItem(IDC_COMBO_EXT_TYPE).AddString(type);
    for (int id : {IDC_COMBO_ENC_OPTION, IDC_COMBO_EXT_ID, IDC_COMBO_EXT_TYPE})
        GetDlgItem(id).SetCurSel(0);
    // Kept equal to the three combos' selection of entry 0.
    m_encOption = m_extId = m_extType = 0;

    // The names of the ".bin" files in the driver folder under the working directory.
    m_extFlashDriverNames = fw::ListFilesByExtension(fw::JoinPath(m_workDir, u"External Flash Drive"), u"bin");

    // Measured once per process: only while the collapsed rect is still empty. The collapsed width
    // ends at the right edge of the test panel's frame.
    if (g_panelRects.collapsed == fw::Rect{}) {
        g_panelRects.full = GetWindowRect();
        const fw::Rect frame = ControlScreenRect(IDC_FRAME_TEST_PANEL);
        g_panelRects.collapsed = g_panelRects.full;
        g_panelRects.collapsed.width = frame.Right() - g_panelRects.full.x;
    }

    // Device events are registered before LoadSettings refreshes the device list.
    RegisterDeviceEvents();
    m_connected = 0;
    m_productionMode = 0;
    LoadSettings();
    LoadProfileSettings();
    // What the chip record does on its own is for the user to read, whichever tool, dialog or job opened it; an old
    // record file is read in now, at the start, rather than by the first of them.
    m_chipWork.TellNotesTo([this](const Text& note) { AppendLog(note, kLogBlack); });
    m_chipWork.ReadInOldFile();

    DownloadChoice fresh = m_choice;
    ResetDownloadItems(fresh.items);
    fresh.writeOptionBytes = 0;
    TakeDownloadChoice(std::move(fresh));
    m_flashBase = 0x08000000;

    // A window creates and installs the mutex only when no mutex is installed yet.
    if (!g_hDeviceMutex) {
        m_deviceMutex = std::make_unique<fw::NamedMutex>(u"screen");
        g_hDeviceMutex = m_deviceMutex.get();
    }

    m_updateFilePath = u"Update.ini";
    m_updaterPath = u"Update.exe";
    // Files of an earlier update are deleted at each start.
    for (const char16_t* name : {u"Update.exe", u"Update.ini", u"QXDownloadTool.zip"}) {
        fw::DeleteFile(fw::JoinPath(m_workDir, name));
    }
    m_toolVersion = fw::GetProgramVersion();
    if (const auto host = fw::GetHostName()) {
        // With no IPv4 address the text falls back to a message; with no host name m_hostIpText is
        // left as it was.
        m_hostIpText = fw::GetFirstIpv4Address(*host).value_or(u"IP检测失败");
    }
    if (UpdateService* updates = GetUpdateService()) updates->WindowOpened();

    GetDlgItem(IDC_CHECK_DOWNLOAD_FLAG).ShowWindow(fw::SW_HIDE);
    GetDlgItem(IDC_STATIC_DOWNLOAD_FLAG).ShowWindow(fw::SW_HIDE);

    // Package mode 2 is the value for which JobControlActions offers no info-package browse and
    // the settings check asks for no package.
    DownloadChoice opened = m_choice;
    opened.module = SecurityModuleChoice{};
    opened.package.mode = 2;
    opened.fileAreaCount = 1;
    TakeDownloadChoice(std::move(opened));
    std::copy(kBuiltinAesKey.begin(), kBuiltinAesKey.end(), m_builtinKey.begin());
    m_chipSeries = 0;
    m_seriesIndex = 0;
    m_securityFileKind = 0xFF;
    return true;
}

// Every row starts unconnected, ticked, at 0 on a 0 to 100 bar, and hidden, along with the
// all-rows box; LoadSettings later calls ShowChannelRows.
void CQXDownloadToolDlg::InitChannelRows() {
    CheckDlgButton(IDC_CHECK_ALL_ROWS, 1);
    for (int n = 0; n < kChannelCount; ++n) {
        ChannelSlot& slot = g_channels[n];
        slot.owner = this;
        slot.index = n;
        slot.worker = nullptr;
        RowControl(n, 0).SetWindowText(fw::Format(u"%d--", n + 1) + TranslateText(u"未连接设备"));
        ShowRowMessage(n, u"");
        RowControl(n, 2).SetRange(0, 100);
        RowControl(n, 2).SetPos(0);
        RowControl(n, 3).SetCheck(1);
        slot.present = 0;
        slot.rdpLevel = -1;
        slot.writeProtected = 0;
        for (int part = 0; part < 5; ++part)
            RowControl(n, part).ShowWindow(fw::SW_HIDE);
    }
    GetDlgItem(IDC_CHECK_ALL_ROWS).ShowWindow(fw::SW_HIDE);
}

// part: 0 text, 1 message edit, 2 bar, 3 tick box, 4 icon.
fw::Control CQXDownloadToolDlg::RowControl(int row, int part) const {
    // Indexed [part][row]: part 0 to 4 as listed above, row 0 to kChannelCount - 1; neither index
    // is range-checked.
    static constexpr int kIds[5][kChannelCount] = {
        {IDC_ROW1_TEXT, IDC_ROW2_TEXT, IDC_ROW3_TEXT, IDC_ROW4_TEXT, IDC_ROW5_TEXT, IDC_ROW6_TEXT, IDC_ROW7_TEXT,
         IDC_ROW8_TEXT},
        {IDC_ROW1_EDIT, IDC_ROW2_EDIT, IDC_ROW3_EDIT, IDC_ROW4_EDIT, IDC_ROW5_EDIT, IDC_ROW6_EDIT, IDC_ROW7_EDIT,
         IDC_ROW8_EDIT},
        {IDC_ROW1_PROGRESS, IDC_ROW2_PROGRESS, IDC_ROW3_PROGRESS, IDC_ROW4_PROGRESS, IDC_ROW5_PROGRESS,
         IDC_ROW6_PROGRESS, IDC_ROW7_PROGRESS, IDC_ROW8_PROGRESS},
        {IDC_ROW1_CHECK, IDC_ROW2_CHECK, IDC_ROW3_CHECK, IDC_ROW4_CHECK, IDC_ROW5_CHECK, IDC_ROW6_CHECK, IDC_ROW7_CHECK,
         IDC_ROW8_CHECK},
        {IDC_ROW1_ICON, IDC_ROW2_ICON, IDC_ROW3_ICON, IDC_ROW4_ICON, IDC_ROW5_ICON, IDC_ROW6_ICON, IDC_ROW7_ICON,
         IDC_ROW8_ICON},
    };
    return GetDlgItem(kIds[part][row]);
}

void CQXDownloadToolDlg::LoadSettings() {
    // A stored value in no list would leave the lists blank and Connect finding no device: it is ignored, and said.
    const Text storedInterface = SysConfigString(u"interface", u"", 20);
    const std::optional<InterfaceIndex> saved = StoredInterface(storedInterface);
    if (!saved) {
        AppendLog(fw::Format(TranslateText(u"SysConfig.ini中保存的接口“%s”不在列表中，已忽略，改用第一个接口！"),
                             storedInterface),
                  kLogRed);
    }
    // An interface missing from the list falls back to kIfaceUsart after the log line above.
    m_interface = saved.value_or(kIfaceUsart);
    GetDlgItem(IDC_COMBO_INTERFACE).SetCurSel(m_interface);  // 5 has no entry: the combo shows nothing
    const Text storedBaud = SysConfigString(u"Baud", u"", 20);
    // The stored baud is checked only when the interface is USART.
    if (m_interface == kIfaceUsart && !StoredBaudRate(storedBaud)) {
        AppendLog(
            fw::Format(TranslateText(u"SysConfig.ini中保存的波特率“%s”不在列表中，已忽略，改用115200！"), storedBaud),
            kLogRed);
    }
    // The interface controls, the rows and the menu are set before the device list is refreshed
    // for that interface.
    ApplyInterfaceControls(m_interface);
    ShowChannelRows();
    UpdateMenuState(1);
    RefreshDeviceList();

    // The items' enable and cipher flags SysConfig.ini keeps are the partition download dialog's: the start-up's
    // reset of the items sets them as every start has them, so only the start address is read here.
    TakeStoredStartAddress();
    SetDlgItemText(IDC_EDIT_START_ADDR, m_items[0].addressText[0]);
    CheckDlgButton(IDC_CHECK_CRC, SysConfigInt(u"crc_chk", 0));

    // g_passCount and g_failCount are shared with the workers, so they are set under g_csCounters,
    // and m_syncedCounts records what the file held.
    const DownloadCounts counts = ReadDownloadCounts(m_sysConfigPath);
    {
        fw::ScopedLock lock(g_csCounters);
        g_passCount = counts.pass;
        g_failCount = counts.fail;
        m_syncedCounts = counts;
    }
    ShowCounters(counts);
}

// m_partitionKeyIds ends with three ids, from user1_id to user3_id, at indices 0 to 2.
void CQXDownloadToolDlg::LoadProfileSettings() {
    m_partitionKeyIds.clear();
    for (int i = 1; i <= 3; ++i) {
        m_partitionKeyIds.push_back(
            static_cast<uint32_t>(fw::GetProfileInt(kSettings, fw::Format(u"user%d_id", i), 0)));
    }
    LoadKeyTable();
    m_profileUcid = fw::GetProfileString(kSettings, u"UCID");
    m_chipMark = fw::GetProfileString(kSettings, u"ChipMark");
    const Text extKey = fw::GetProfileString(kSettings, u"ExtFlashKey");
    // The profile keeps the key DES-enciphered as hex; an empty value stays empty and is not
    // decrypted.
    m_extFlashKey = extKey.empty() ? Text() : DesDecryptHexWhole(extKey, g_strProfileKeyCipherKey);
}

// Stops at the first kind that fails, so USB is not registered when serial ports fail, and one
// message box is shown.
bool CQXDownloadToolDlg::RegisterDeviceEvents() {
    for (fw::DeviceKind kind : {fw::DeviceKind::SerialPort, fw::DeviceKind::Usb}) {
        if (!RegisterDeviceChange(kind)) {
            m_msgBox.MessageBox(this, u"Can't register USB device", fw::MB_OK);
            return false;
        }
    }
    return true;
}

// Stores the box's state in decimal under crc_chk, which LoadSettings reads back.
void CQXDownloadToolDlg::OnBnClickedCrcCheck() {
    WriteSysConfig(u"crc_chk", fw::Format(u"%d", IsDlgButtonChecked(IDC_CHECK_CRC)));
}

// g_activeWorkers is raised and lowered by the workers, hence the lock.
bool CQXDownloadToolDlg::JobRunning() {
    fw::ScopedLock lock(g_csCounters);
    return g_activeWorkers > 0;
}

// Returns whether the action must stop; an empty `why` shows the default busy text.
bool CQXDownloadToolDlg::RefuseWhileBusy(bool busy, const Text& why) {
    if (!busy) return false;
    m_msgBox.MessageBox(this, why.empty() ? TranslateText(u"正在下载，请等待下载结束！") : why,
                        fw::MB_OK | fw::MB_ICONWARNING);
    return true;
}

bool CQXDownloadToolDlg::RefuseWhileJobRuns() { return RefuseWhileBusy(JobRunning()); }

// Without an offline link nothing is reserved, so nothing is refused.
bool CQXDownloadToolDlg::RefuseWhileLinkReserved() {
    if (!m_offlineLink) return false;
    return RefuseWhileBusy(m_offlineLink->Reserved(), m_offlineLink->BusyText());
}

// A chip tool counts as a download does: its dialogs keep the window answering while it holds the chip.
bool CQXDownloadToolDlg::WorkUnderWay() { return ChipWorkUnderWay() || (m_offlineLink && m_offlineLink->Reserved()); }

// Short-circuits: a running job refuses before the link is asked, so at most one box shows.
bool CQXDownloadToolDlg::RefuseWhileWorkUnderWay() { return RefuseWhileJobRuns() || RefuseWhileLinkReserved(); }

void CQXDownloadToolDlg::OnSysCommand(unsigned command, fw::LParam lParam) {
    // The low four bits of a system command belong to the system, so they are masked off before
    // the compare.
    if ((command & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about;
        about.DoModal();
        DefaultSysCommand(command, lParam);
        return;
    }
    if (command == fw::SC_CLOSE) {
        if (RefuseWhileJobRuns()) return;
        if (m_msgBox.MessageBox(this, TranslateText(u"确定退出?"), fw::MB_YESNO | fw::MB_ICONQUESTION) != fw::IDYES) {
            return;
        }
        // A job may have started while the question was open.
        if (RefuseWhileJobRuns()) return;
        // The monitor and the updates stop before the choice is emptied and the dialog ends.
        StopMonitor();
        StopUpdates();
        // The files' bytes go at once: the window is closing and nothing downloads them any more.
        TakeDownloadChoice(DownloadChoice{});
        EndDialog(fw::IDCANCEL);
        return;
    }
    DefaultSysCommand(command, lParam);
}

// The cancel path refuses during a job but, unlike SC_CLOSE, asks no question.
void CQXDownloadToolDlg::OnCancel() {
    if (RefuseWhileJobRuns()) return;
    StopMonitor();
    StopUpdates();
    fw::Dialog::OnCancel();
}

// Commands the message map lacks are looked up in the main-window command table before the
// dialog's default.
void CQXDownloadToolDlg::OnDefaultCommand(int id) {
    if (const MainWindowHandler* handler = FindMainWindowCommand(id)) {
        (*handler)(*this);
        return;
    }
    fw::Dialog::OnDefaultCommand(id);
}

// Builds a WM_COMMAND event only to ask the map whether it has an entry for it; nothing is sent.
bool CQXDownloadToolDlg::HandlesCommand(int id) const {
    if (id == fw::IDOK || id == fw::IDCANCEL) return true;  // the dialog's own defaults
    fw::Event command;
    command.type = fw::Event::Type::Command;
    command.message = fw::WM_COMMAND;
    command.id = id;
    const fw::MessageMapBase* map = GetMessageMap();
    return (map && map->Find(command)) || FindMainWindowCommand(id) != nullptr;
}

void CQXDownloadToolDlg::StopUpdates() {
    if (m_updateService) m_updateService->WindowClosing();
}

void CQXDownloadToolDlg::OnClose() {
    // A requested restart skips the running-job refusal and launches the restart before the
    // default close.
    if (!m_restartRequested && RefuseWhileJobRuns()) return;
    StopMonitor();
    StopUpdates();
    if (m_restartRequested) s_restartProgram();
    DefaultClose();
}
