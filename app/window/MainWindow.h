// The main window: device configuration and connection, the operation log with its status bar and counters, the
// chip's identity and series, the menu, and the download settings that the download road reads.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/chip/ChipAuthentication.h"
#include "app/chip/ChipSeries.h"
#include "app/chip/ChipWorkRecord.h"
#include "app/chip/ExternalFlashKey.h"
#include "app/chip/InterfaceSpeeds.h"
#include "app/job/ChannelSlot.h"
#include "app/job/DownloadChoice.h"
#include "app/job/DownloadItem.h"
#include "app/job/DownloadJob.h"
#include "app/window/DownloadStart.h"
#include "app/window/MainWindowState.h"
#include "app/window/OfflineLink.h"
#include "app/window/UpdateService.h"
#include "core/ChipSeriesTable.h"
#include "core/MessageBoxEx.h"
#include "devicelib/OvMcuCmdDll.h"
#include "framework/DeviceNotification.h"
#include "framework/Dialog.h"
#include "framework/Sync.h"
#include "lexmira/Lexmira.h"
#include "resources/ui/resource.h"

class CQXDownloadToolDlg : public fw::Dialog {
    // Declared first: the names that read it below are bound to it. Only TakeDownloadChoice writes it.
    DownloadChoice m_downloadChoice;

public:
    // The application object hands over the language chosen at start-up (a LANGID).
    explicit CQXDownloadToolDlg(uint32_t languageId, fw::Window* owner = nullptr);
    ~CQXDownloadToolDlg() override;

    // Reporting; any thread.
    void AppendLog(fw::Text text, uint32_t colour);
    void ReportStatus(ChannelSlot* channel, fw::Text text, int kind);
    void UpdateCounters(int unused = 0);
    void ShowCounters(const DownloadCounts& counts);

    // Device list and connection.
    void RefreshDeviceList();
    void ApplyInterfaceControls(InterfaceIndex iface);
    bool ConnectDevice(ChannelSlot* channel);
    bool DisconnectDevice(ChannelSlot* channel);
    bool ReadDeviceInfo();

    // Chip information.
    bool GetChipInfo(ChipInfoBlock info, ChannelSlot* channel);
    void ApplyChipInfo();
    void ShowChipInfo();
    // A series without USER partitions: the choice goes on without its partition and key-update steps, said once.
    void DropPartitionStepsOfChoice();
    // A series change: what the choice worked out for another series goes in the same step, said once: a HEX file's
    // option bytes read at the option address of the series before, and the security chip's module box.
    void DropChoiceOfOtherSeries();
    void SeriesFromChipName(fw::Text name);
    // The progress steps of a job with these settings into the channel; the job's own copy of what it sends, not
    // the window's. The failure, for the job to tell, when there is nothing to count.
    ProgressFailure ComputeProgressSteps(ChannelSlot* channel, const DownloadJobSettings& settings);
    // `read`, when given, receives what the read learnt of the chip's partition keys and layout. A production
    // worker's chip is its job's alone: its read leaves the window's copy of the partitions (the chip of test mode's)
    // and the items' start addresses as they were.
    int ReadPartitions(UserPartitionRecord* records, ChannelSlot* channel, PartitionRead* read = nullptr);
    int ReadOptionBytes(OptionRwBlock* block, ChannelSlot* channel);
    // The protection lift of a download for one channel (null: channel 0); 0 when the chip stays protected.
    int LiftProtection(ChannelSlot* channel);
    // The device option-byte editors' transport of the whole image (operation 0 read, 1 write, 2 write then
    // reset), on a block of its own; sets channel 0's protection state from the image read or written. Short: the
    // read answered fewer bytes than a write sends, zeros past them; shown, never written back, judged not at all.
    // answered, when given, receives how many bytes a read brought.
    enum class OptionTransfer { Failed, Done, NotRead, Short };
    OptionTransfer ReadWriteOptionBytes(DeviceHandle device, std::array<uint8_t, 64>& image, int operation,
                                        uint8_t unused = 0xFF, size_t* answered = nullptr);

    // Menu and controls.
    void UpdateMenuState(int enable);
    // True when a click or menu choice of `id` reaches a handler: the window's message map or one a subsystem
    // added (MainWindowCommands.h).
    bool HandlesCommand(int id) const;
    void LoadKeyTable();
    void AdaptLayoutToSeries();
    // Keeps a download area this chip's list holds, selected; any other becomes the list's first entry, shown with
    // its start address. True when it was replaced.
    bool TakeListedDownloadArea();
    // The start-address edit shows typed for a file without addresses, whose first segment then takes it; a file
    // that brings its addresses keeps them and the edit shows its first.
    void ShowStartAddress(const fw::Text& typed);
    // The information package no longer goes with the choice: its name, mode, keys and option items go, said in the
    // log when there was one.
    void DropInfoPackage();
    void EnableControls(bool enable);
    void ShowChannelRows();
    // The distinct chip series names of the series table, in table order; empty when the table cannot be read.
    void FillChipSeriesList(std::vector<fw::Text>& names);

    // A job's last worker or the last chip tool ended: the device-list refresh that a device change asked for
    // meanwhile runs now, unless other work still holds a chip (it then waits for that work's end).
    void RunDeferredDeviceRefresh();
    // True while a download job has workers running.
    static bool JobRunning();
    // True while a download job runs or a chip tool holds the connected chip (ChipWorkScope).
    bool ChipWorkUnderWay() const;
    // How a language change starts the program again; tests put a recorder here.
    static std::function<bool()> s_restartProgram;

    fw::Text PartitionKeyText(int partition) const;
    // The id of the key a command naming the partition of the window's chip authenticates with: the one its last
    // read gave the partition (0xFF where unknown); nullopt when the partition is not under authentication.
    std::optional<uint8_t> AuthenticatingKeyId(int partition) const;
    // The key text of a partition's key id on the connected chip of the series: its record's, else a new chip's.
    fw::Text PartitionKeyTextOfId(ChipSeriesCode series, uint32_t keyId) const;
    // The key a command of the window's chip authenticating at keyId (a partition's id as read) sends, once a key
    // whose update is unknown has been settled by asking the chip (SettleOpeningKey); or why none goes.
    OpeningKey SettledKeyOfId(uint32_t keyId);
    // What the partition read learnt of the keys of the window's chip: the ids it holds and, from the chip's record,
    // their texts. Its replacement keeps the ids.
    PartitionRead WindowPartitionRead() const;
    void TakePartitionRead(const PartitionRead& keys);
    // A partition was given a key id: kept in the window and in the profile, where the next read of the partitions,
    // which answers only whether an id is set, finds it.
    void RememberPartitionKeyId(int partition, uint8_t keyId);
    // A download configured a partition of the chip of test mode: whether it holds a key id and its enables
    // replace what the connection read.
    void TakeConfiguredPartition(int partition, uint8_t flags, bool keyIdSet);
    // A download read that partition back: the chip's answer replaces the window's copy, and USER1, which holds
    // what USER2 and USER3 leave, follows it.
    void TakeAnsweredPartition(int partition, const UserPartitionRecord& answer);

    // Security chip: the firmware against its information package (1 when they match), the secure-mode token
    // (out: 32 bytes; the status of the random challenge on failure), the external API loads (1 on success) and
    // the external flash key asked for and handed to the chip.
    int VerifyInfoPackage() const;
    // The same of a firmware and package the window has not taken yet, as the download check edits them.
    int VerifyInfoPackage(const DownloadItem& firmware, const SecurityPackageChoice& package) const;
    StatusCode MakeSecureModeToken(uint8_t out[32]);
    int LoadApiFromNvr();
    int LoadApiFromOpt();
    int LoadApiAutoload();
    void SetExternalFlashKey();
    // The external flash key of test mode's connected chip (channel 0's) by its record, else, and with no chip
    // connected, the window's, which the profile kept. A production line's chips are each judged by their own job.
    KnownExternalFlashKey ExternalFlashKeyOfChip() const;

    // The download start. What the Download button hands every job: the settings as the window stands now, with
    // the choice given (the window's own unless told).
    std::shared_ptr<const DownloadJobSettings> TakeJobSettings() const;
    std::shared_ptr<const DownloadJobSettings> TakeJobSettings(const DownloadChoice& choice) const;
    // A download project: false on any rejection, with nothing changed and no message of its own.
    bool LoadProjectFile(const fw::Text& path, DownloadChoice& choice);
    // False, after the box and the log line that say so, when a chip is connected whose model is not the project's.
    bool ProjectFitsConnectedChip(const fw::Text& projectSeriesName);
    // The chip check of a taken project against the connected chip, then the window laid out for its series.
    bool ApplyProjectChip();
    // The driver the item names, loaded into it; false, said in the log, when it does not load.
    bool LoadExternalFlashDriver(DownloadItem& driver);
    bool CheckDownloadRange(uint32_t start, uint64_t last, ChannelSlot* slot);
    // The Download check on a copy of the choice (item 0 alone unless a project chose its items, when
    // mainItemOnly): what it accepted, or nullopt, having said why, with the window's choice as it was.
    std::optional<AcceptedDownload> CheckDownloadSettings(bool mainItemOnly = false);
    // Checks and starts the jobs; the window takes the accepted choice whole once they may start.
    void StartDownload(bool mainItemOnly = false);
    // Production: the rows with a chip that this run leaves out say so instead of showing their last result.
    void ShowRowsLeftOut(const std::function<bool(int)>& ticked);

    // State shared with the rest of the program (Part names kept).
    // What Download will send. Roads that change it build a new value and hand it to TakeDownloadChoice; the names
    // below only read it.
    const DownloadChoice& m_choice = m_downloadChoice;
    const DownloadItems& m_items = m_choice.items;
    const fw::Text& m_fileExt = m_choice.fileExt;
    const uint8_t& m_writeOptionBytes = m_choice.writeOptionBytes;
    const OptionRwBlock& m_fileOptionBytes = m_choice.fileOptionBytes;  // what a hex file brought; never a chip read
    const fw::Text& m_projectSeriesName = m_choice.projectSeriesName;
    const std::optional<ChipSeriesCode>& m_projectSeries = m_choice.projectSeries;
    const std::optional<std::array<uint8_t, 20>>& m_projectOptionBytes = m_choice.projectOptionBytes;
    const uint8_t& m_fileAreaCount = m_choice.fileAreaCount;
    const uint8_t& m_infoPackMode = m_choice.package.mode;
    const std::array<uint8_t, 12>& m_infoPackNonce = m_choice.package.nonce;
    const std::array<uint8_t, 16>& m_rek = m_choice.package.rek;
    const std::array<uint8_t, 16>& m_idKey = m_choice.package.idKey;
    const std::vector<uint8_t>& m_optionTable = m_choice.package.optionItems;
    const uint32_t& m_safeModuleAddr = m_choice.module.address;
    const std::vector<uint8_t>& m_safeModuleData = m_choice.module.data;
    const uint32_t& m_safeModuleSize = m_choice.module.size;
    // False (told in the log once, until a write succeeds again) when SysConfig.ini could not be written.
    bool WriteSysConfig(fw::TextView key, fw::TextView value) const;
    // Replaces the choice whole; the caller shows what changed.
    void TakeDownloadChoice(DownloadChoice choice) { m_downloadChoice = std::move(choice); }

    std::atomic<uint8_t> m_chipSeries{0};
    std::atomic<uint8_t> m_interface{0};
    uint8_t m_prevInterface = 0;
    fw::Text m_deviceName;
    uint32_t m_baudRate = 0;
    uint8_t m_productionMode = 0;
    uint8_t m_eraseMode = 0;
    uint8_t m_downloadArea = 0;
    uint8_t m_encOption = 0, m_extId = 0, m_extType = 0;
    fw::Text m_extFlashKey;
    std::vector<fw::Text> m_extFlashDriverNames;
    double m_flashSizeKB = 0.0;
    uint32_t m_partitionUnitKB = 0, m_pageSize = 0;
    uint32_t m_flashBase = 0x08000000;
    std::vector<uint32_t> m_partitionKeyIds;
    // What this program knows of each chip's partitions and keys, beside the profile; it takes its own lock.
    ChipWorkRecord m_chipWork;
    std::vector<fw::Text> m_keyTable;
    mutable std::mutex m_keyTableLock;  // download workers read and store chip keys
    CMessageBoxEx m_msgBox;
    int m_restartRequested = 0;
    lexmira::wxLocale* m_pLocale = nullptr;
    fw::Text m_chipModel, m_bootVersionText, m_bootSubVersionText, m_uidText, m_capacityText;
    fw::Text m_ucid;
    fw::Text m_profileUcid, m_chipMark;
    uint32_t m_readStart = 0, m_readEnd = 0;
    ChipInfoBlock m_chipInfo{};
    // The connected chip's partitions as last read or answered (sizes, and the enables: authentication in the high
    // nibble of flags, encryption in the low); their keys' texts come from the chip's record (PartitionKeyText).
    UserPartitionRecord m_partitions[3]{};
    KeyUpdateRecord m_keyUpdates[3]{};
    uint8_t m_securityFileKind = 0xFF, m_setKeyMode = 0;
    uint32_t m_flashAreaLimit = 0x151DFFFF;  // the 2048 KB chips' limit until a chip tells otherwise
    uint32_t m_jtagKey = 0;
    std::array<uint8_t, 16> m_extFlashKeyBytes{};
    uint8_t m_crcAfterDownload = 0;
    std::atomic<uint32_t> m_packetSize{0};  // production workers plan their progress at once
    int m_seriesIndex = 0;
    CChipSeriesTable m_seriesTable;
    fw::Text m_hostIpText, m_toolVersion;
    fw::Text m_updateFilePath, m_updaterPath;
    std::atomic<DeviceHandle> m_hDevice{0};  // production workers each set it when they connect
    std::atomic<int> m_connected{0};
    std::array<uint8_t, 16> m_builtinKey{};
    fw::Text m_sysConfigPath, m_seriesTablePath, m_workDir;
    int m_hIcon = IDR_MAINFRAME;

    // The offline downloader's identity from the last successful read; a disconnect keeps them.
    fw::Text m_linkFirmwareVersion, m_linkSerialText;
    // The firmware upgrade: online (a file the firmware check fetched, named in m_linkFirmwareFile, with the
    // version the server named and the fetched size shown) or manual (a file the user picks). UI thread only.
    int m_firmwareUpdateOnline = 0;
    fw::Text m_linkFirmwareFile, m_latestVersion, m_fetchedSizeText;
    // The link to the offline downloader, made on first use by the installed factory; null without one.
    OfflineLink* GetOfflineLink();
    // After a hold on the offline link: a link that is no longer open on a present downloader is disconnected,
    // with "设备已断开！", as an unplug is.
    void NoticeOfflineLinkLoss();
    // True, after a box that says what is under way, while long work relies on the offline link
    // (OfflineLink::Reserved); the commands that would change the link or reach the downloader ask first.
    bool RefuseWhileLinkReserved();
    // True while work runs that nothing may cut (the tool's updater ends the program): a download or production
    // job, a chip tool, or long work that relies on the offline link (the firmware upgrade with its fetch, a
    // project transfer).
    bool WorkUnderWay();
    // The same, after the box that says what is under way.
    bool RefuseWhileWorkUnderWay();
    // The update checks, made on first use by the installed factory once the window has opened; null without one.
    UpdateService* GetUpdateService();

    fw::Control m_deviceCombo, m_vidEdit, m_pidEdit;
    fw::Control m_log, m_progress, m_statusBar;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(fw::DataExchange& dx) override;
    void OnCancel() override;
    // Commands the message map does not name go to the handlers the subsystems added (MainWindowCommands.h).
    void OnDefaultCommand(int id) override;

private:
    friend uint32_t ConnectionMonitorThread(CQXDownloadToolDlg* window);
    friend class MainWindowJobHost;
    friend class ChipWorkScope;

    void ChipWorkBegan();
    void ChipWorkEnded();

    void LoadSettings();
    bool RegisterDeviceEvents();
    void CreateStatusBar();
    void InitChannelRows();
    void LoadProfileSettings();
    fw::Text SysConfigString(fw::TextView key, fw::TextView def, size_t size = 260) const;
    int SysConfigInt(fw::TextView key, int def) const;
    // The start address SysConfig.ini kept, taken into the choice; one that is no start address is said in the log
    // and 08000000 stands.
    void TakeStoredStartAddress();
    void TellSettingsSaved(bool saved) const;
    bool RefuseWhileJobRuns();
    // `why`: the box's text (translated); empty for the one a running download gives.
    bool RefuseWhileBusy(bool busy, const fw::Text& why = {});
    void StopMonitor();
    // Closing: the update checks and their downloads stop fetching.
    void StopUpdates();
    void StartMonitor();
    // Connection controls, button and log as after Disconnect.
    void ShowDisconnected();
    bool MonitorWillReconnect() const;
    void DisconnectChannel0Locked();
    void NoticeOfflineLinkRemoval();
    void SetPaneText(int pane, const fw::Text& text);
    fw::Control RowControl(int row, int part) const;
    // A production row's message and its tip, the lines of the row's run that the narrow row cannot show: each
    // road that sets the message says what the tip holds, so no tip outlives the message it explains.
    void ShowRowMessage(int row, const fw::Text& message, const fw::Text& tip = {});
    // A line of the row's run that is no status of its own: kept in the tip, the message stays.
    void KeepRowLine(int row, const fw::Text& line);
    // Greys every menu item and disables every push button whose command reaches no handler, so nothing is
    // offered that would do nothing; the rules decide only among the handled ones.
    void WithholdUnhandledCommands();
    bool WithholdUnhandledItems(fw::Menu popup);
    InterfaceIndex SelectedInterface() const;
    // The window at the collapsed size of production mode (folded) or at its full size, where it stands.
    void ResizeToPanel(bool folded);

    // Message map.
    void OnSysCommand(unsigned command, fw::LParam lParam);
    void OnClose();
    bool OnDeviceChange(unsigned event, const fw::DeviceChange& change);
    void OnTimer(uintptr_t id);
    fw::LResult OnProgressStep(fw::WParam wParam, fw::LParam lParam);
    fw::LResult OnProgressRange(fw::WParam wParam, fw::LParam lParam);
    fw::LResult OnSetTotalPane(fw::WParam wParam, fw::LParam lParam);
    fw::LResult OnSetPassPane(fw::WParam wParam, fw::LParam lParam);
    fw::LResult OnSetFailPane(fw::WParam wParam, fw::LParam lParam);
    fw::LResult OnStartUpdater(fw::WParam wParam, fw::LParam lParam);
    void OnCbnSelchangeInterface();
    void OnCbnSelchangeDevice();
    void OnBnClickedConnect();
    void OnBnClickedCrcCheck();
    void OnCbnSelchangeEraseMode();
    void OnBnClickedClear();
    void OnTestMode();
    void OnProductionMode();
    void OnBnClickedHide();
    void OnBnClickedProductionDownload();
    void OnBnClickedRecount();
    void OnClearLog();
    void OnLanguageChinese();
    void OnLanguageEnglish();
    void SwitchLanguage(int language);
    void OnUserManual();
    fw::LResult OnManualOpened(fw::WParam opened, fw::LParam);
    void TellManualNotOpened();
    void OnAboutVersion();
    void OnFlashCrcAfterDownloading();
    void OnGetChipInformation();
    void OnEraseAllFlash();
    void OnEnableReadProtectionL1();
    void OnEnableReadProtectionL2();
    void OnDisableReadProtectionL1();
    void OnReset();
    void OnFlashSeal();
    void OnBnClickedBrowseSafeModule();
    void OnBnClickedBrowseInfoPackage();
    void OnBnClickedBrowseJtagKey();
    void OnBnClickedJtagMode();
    void OnBnClickedSafeModule();
    void OnBnClickedFirmwareFile();
    void OnLoadApiFromNvr();
    void OnLoadApiFromOpt();
    void OnLoadApiAutoload();
    void OnUpdateExternalFlashKey();
    fw::Text BrowseForOpen(fw::TextView filter);
    StatusCode RequestRandomChallenge(std::array<uint8_t, 16>& challenge);
    int LoadExternalApi(uint8_t source, fw::Text failureLine, fw::Text successLine);
    void OnBnClickedBrowse();
    // The two roads of a Browse: a project, and a HEX, bin or enc file; both end in FinishFileChoice.
    void ChooseProjectFile(const fw::Text& path, const fw::Text& extension, int target);
    void ChoosePlainFile(const fw::Text& path, const fw::Text& extension, const fw::Text& fileName, int target);
    void FinishFileChoice(const fw::Text& path, int target, uint8_t seriesBefore);
    // Families 8 and 9: the driver areas and the external flash empty the file box, and the choice goes with it; a
    // driver the list names (empty: none) becomes the file of item 0, which those areas download.
    void ChooseExternalFlashDriver(const fw::Text& name);
    // The file box emptied: the file goes from the choice with it (every item emptied, no kind). Nothing when no
    // file is chosen.
    void DropFileChoice();
    void OnBnClickedDownload();
    void OnCbnSelchangeDownloadArea();
    void OnCbnSelchangeEncOption();
    void OnCbnSelchangeExternalType();
    void OnBnClickedL2AfterDownload();
    void ApplySeries11FileAreas(bool plainFile);
    static const fw::MessageMap<CQXDownloadToolDlg> kMessages;

    uint32_t m_languageId;
    bool m_chipInfoFresh = false;  // the chip answered since the last ApplyChipInfo
    std::unique_ptr<fw::WorkerThread> m_monitorThread;
    std::atomic<bool> m_monitorRunning{false};
    std::atomic<bool> m_deviceRefreshDeferred{false};
    std::atomic<int> m_chipWorkScopes{0};  // ChipWorkScope objects alive
    std::unique_ptr<fw::NamedMutex> m_deviceMutex;
    std::unique_ptr<DownloadHost> m_jobHost;
    std::unique_ptr<OfflineLink> m_offlineLink;
    std::unique_ptr<UpdateService> m_updateService;
    std::mutex m_counterReportMutex;
    DownloadCounts m_syncedCounts;  // under g_csCounters: the counts when they last equalled the stored record
    std::atomic<bool> m_counterSaveFailed{false};  // told once, until a save succeeds again
    mutable std::atomic<bool> m_settingsSaveFailed{false};
    std::mutex m_partitionReadMutex;  // production workers read partitions in turn  // never taken by the UI thread, so
                                      // a worker may send while holding it
    DownloadWorkers m_workers;        // last, so the workers end before the window's state goes
};

uint32_t ConnectionMonitorThread(CQXDownloadToolDlg* window);

// The about box (template 100): the version history of the interface language.
class CAboutDlg : public fw::Dialog {
public:
    CAboutDlg() : fw::Dialog(IDD_ABOUTBOX) {}

protected:
    bool OnInitDialog() override;
};

// The version histories the About box shows.
extern const fw::Text g_strVersionHistoryZh;
extern const fw::Text g_strVersionHistoryEn;
