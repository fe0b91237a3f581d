// The download road of the main window: Browse, the download-area, encryption, external-type and L2 handlers,
// the Download button with its settings check, and the start of the workers.
#include <algorithm>
#include <memory>

#include "app/job/DownloadAreas.h"
#include "app/job/DownloadFiles.h"
#include "app/job/DownloadJob.h"
#include "app/job/JobSettingsRefusal.h"
#include "app/window/DownloadProjectLoader.h"
#include "app/window/DownloadStart.h"
#include "app/window/MainWindow.h"
#include "app/window/MainWindowJobHost.h"
#include "app/window/MainWindowState.h"
#include "core/FileFilters.h"
#include "core/HexText.h"
#include "core/Translation.h"
#include "framework/FileDialog.h"
#include "framework/Files.h"
#include "framework/Format.h"
#include "framework/Styles.h"

// The driver the choice names is read aside and goes into the item only once it has loaded; the item is the
// Download check's copy, which the window takes only when the check accepts.
bool CQXDownloadToolDlg::LoadExternalFlashDriver(DownloadItem& driver) {
    DownloadItem loaded;
    // Only the address text is carried into the temporary; everything else it holds comes from the
    // loader, and the driver item itself is not touched until the load has succeeded.
    loaded.addressText = driver.addressText;
    const LogSink log = [this](const fw::Text& text, uint32_t colour) { AppendLog(text, colour); };
    // An empty path makes no load attempt and logs the same red failure line as a load that fails.
    // Either way the driver item keeps its old segments.
    if (driver.path.empty() || !::LoadBinFile(driver.path, loaded, log)) {
        AppendLog(TranslateText(u"加载外设Flash驱动文件失败！"), kLogRed);
        return false;
    }
    // The old segments are cleared only after a successful load, so a driver that fails to load
    // leaves the item exactly as the check received it.
    ClearSegments(driver, kMaxSegments);
    TakeLoadedSegments(driver, std::move(loaded));
    AppendLog(TranslateText(u"加载外设Flash驱动文件成功！"), kLogBlack);
    return true;
}

bool CQXDownloadToolDlg::CheckDownloadRange(uint32_t start, uint64_t last, ChannelSlot* slot) {
    // A null slot means channel 0. The refusal is reported on the status of the channel whose chip
    // series and flash size were checked.
    ChannelSlot& channel = slot ? *slot : g_channels[0];
    RangeCheckInput in;
    in.iface = m_interface;
    in.series = channel.chipSeries;
    in.downloadArea = m_downloadArea;
    in.flashSizeKB = channel.flashSizeKB;
    in.flashAreaLimit = m_flashAreaLimit;
    // The free function answers with an optional refusal text; an empty optional accepts the range
    // and nothing is reported.
    if (const auto refusal = ::CheckDownloadRange(in, start, last)) {
        ReportStatus(&channel, *refusal, kStatusFailure);
        return false;
    }
    return true;
}

void CQXDownloadToolDlg::OnBnClickedBrowse() {
    // Index 2 is the item used for the external flash area and index 0 is used for every other
    // area. ApplyProjectChip picks its item by the same rule.
    const int target = m_downloadArea == kAreaExternalFlash ? 2 : 0;
    fw::FileDialog dialog(true, {}, {}, fw::OFN_HIDEREADONLY | fw::OFN_OVERWRITEPROMPT | fw::OFN_NOCHANGEDIR,
                          BuildProjectFileFilter(SysConfigString(u"FileExt", u"", 260)), this);
    // A cancelled dialog or an empty path returns before anything is read, so the current choice
    // and file box stay as they are.
    if (dialog.DoModal() != fw::IDOK) return;
    const fw::Text path = dialog.GetPathName();
    if (path.empty()) return;
    const fw::Text extension = dialog.GetFileExt();
    // The extension alone picks the road: Other is refused, Project goes to ChooseProjectFile, and
    // every remaining kind, Hex and Enciphered included, goes to ChoosePlainFile.
    switch (DownloadFileKindOf(extension)) {
        case DownloadFileKind::Other:
            // No loader reads it: the window would go on programming the file before under the new one's name.
            m_msgBox.MessageBox(this, TranslateText(u"请选择bin、hex、enc或dlpf格式的文件！"), fw::MB_OK);
            return;
        case DownloadFileKind::Project:
            ChooseProjectFile(path, extension, target);
            return;
        default:
            ChoosePlainFile(path, extension, dialog.GetFileName(), target);
            return;
    }
}

// A new file choice: the window's choice with every item emptied and nothing of the file before, its kind set. The
// security chip's package and module are chosen on their own roads and stay.
static DownloadChoice NewFileChoice(const DownloadChoice& before, const fw::Text& extension) {
    // The copy keeps the package and module fields. The area count restarts at 1 until
    // CountFileAreas recounts it for the new file.
    DownloadChoice choice = before;
    ClearItemsForNewFile(choice.items);
    choice.fileExt = extension;
    choice.fileAreaCount = 1;
    DropFileOptionBytes(choice);
    choice.projectSeriesName.clear();
    choice.projectSeries.reset();
    choice.projectOptionBytes.reset();
    return choice;
}

// The project is read into a new choice, which the window takes only once it has loaded and fits the chip: a
// project that does not leaves the window's choice as it was.
void CQXDownloadToolDlg::ChooseProjectFile(const fw::Text& path, const fw::Text& extension, int target) {
    // The series is read once before anything runs, so the series-10 and series-11 steps and
    // FinishFileChoice all go by the same value even after ApplyProjectChip has worked on the
    // window.
    const uint8_t series = m_chipSeries;
    DownloadChoice choice = NewFileChoice(m_choice, extension);
    if (!LoadProjectFile(path, choice)) {
        AppendLog(TranslateText(u"文件加载失败！"), kLogRed);
        return;
    }
    // ProjectFitsConnectedChip has already shown and logged the mismatch; the loaded choice is
    // simply discarded here.
    if (!ProjectFitsConnectedChip(choice.projectSeriesName)) return;
    CountFileAreas(choice, series);
    choice.items[target].path = path;
    if (series == 10) JudgeFirmwarePackMode(choice, target);
    // The window takes the choice before ApplyProjectChip runs, because that method reads the
    // window's fields (m_projectSeriesName, m_items), not this local choice.
    TakeDownloadChoice(std::move(choice));
    ApplyProjectChip();
    if (series == 11) ApplySeries11FileAreas(false);
    FinishFileChoice(path, target, series);
}

// The file is read into temporaries and the window takes it only once it has loaded: a file that does not load
// leaves the file box, the file kind, the items and the start address as they were, so the next Download programs
// what the window shows.
void CQXDownloadToolDlg::ChoosePlainFile(const fw::Text& path, const fw::Text& extension, const fw::Text& fileName,
                                         int target) {
    const DownloadFileKind kind = DownloadFileKindOf(extension);
    const bool hex = kind == DownloadFileKind::Hex;
    DownloadItem loaded;
    // The temporary starts with the address text the target item holds now, so the loader sees the
    // start address the window currently has.
    loaded.addressText = m_items[target].addressText;
    uint8_t writeOptionBytes = 0;
    OptionRwBlock fileOptionBytes{};
    fw::Text why;
    const LogSink log = [this](const fw::Text& text, uint32_t colour) { AppendLog(text, colour); };
    const uint8_t series = m_chipSeries;
    // Only the HEX road gets the chip series and can fill writeOptionBytes and the option-byte
    // block; the bin road leaves them at 0 and empty. On failure, why carries the reason that
    // FileLoadFailedLine puts into the log.
    const bool read = hex ? ::LoadHexFile(path, series, loaded, writeOptionBytes, fileOptionBytes, log, &why)
                          : ::LoadBinFile(path, loaded, log, &why);
    // Returning here, before any choice is built, is what keeps the file box, kind, items and
    // start address of the previous file.
    if (!read) {
        AppendLog(FileLoadFailedLine(why), kLogRed);
        return;
    }

    // A project chosen before takes its partition and key steps with it.
    DownloadChoice choice = NewFileChoice(m_choice, extension);
    PutFileIntoItem(choice, target, std::move(loaded), series, writeOptionBytes, fileOptionBytes);
    DownloadItem& item = choice.items[target];
    item.fileName = fileName;
    // An Enciphered kind marks the item as enciphered; every plain file chosen here is enabled,
    // whatever the item held before.
    item.enciphered = kind == DownloadFileKind::Enciphered ? 1 : 0;
    item.enabled = 1;
    item.path = path;
    CountFileAreas(choice, series);
    if (series == 10) JudgeFirmwarePackMode(choice, target);
    TakeDownloadChoice(std::move(choice));

    // Series 10: the safe-module box and the info-package button are usable only in the security
    // flash area. In any other area the module is unticked and the package dropped, so neither
    // reaches the next job.
    if (series == 10) {
        GetDlgItem(IDC_COMBO_DOWNLOAD_AREA).EnableWindow(true);
        GetDlgItem(IDC_CHECK_FIRMWARE_FILE).EnableWindow(true);
        const bool flash = m_downloadArea == kAreaSecurityFlash;
        if (!flash) {
            CheckDlgButton(IDC_CHECK_SAFE_MODULE, 0);
            DropInfoPackage();
        }
        GetDlgItem(IDC_CHECK_SAFE_MODULE).EnableWindow(flash);
        GetDlgItem(IDC_BTN_BROWSE_INFO_PACKAGE).EnableWindow(flash);
    }
    if (series == 11) GetDlgItem(IDC_COMBO_DOWNLOAD_AREA).EnableWindow(true);
    GetDlgItem(IDC_COMBO_ERASE_MODE).EnableWindow(true);
    // A HEX file sets its own start address: the box shows the address the window's item now holds
    // and is greyed. A bin file leaves the box editable.
    if (hex) SetDlgItemText(IDC_EDIT_START_ADDR, m_items[target].addressText[0]);
    GetDlgItem(IDC_EDIT_START_ADDR).EnableWindow(!hex);
    if (m_productionMode) m_deviceCombo.EnableWindow(true);
    // The download-area combo stays selectable only for a non-HEX file.
    if (series == 11) ApplySeries11FileAreas(!hex);
    FinishFileChoice(path, target, series);
}

void CQXDownloadToolDlg::FinishFileChoice(const fw::Text& path, int target, uint8_t seriesBefore) {
    const DownloadItem& item = m_items[target];
    if (seriesBefore == 10) {
        // The package button is enabled only in the security flash area and when the pack mode
        // judged for the file is not 2; otherwise any chosen package is dropped.
        const bool package = m_downloadArea == kAreaSecurityFlash && m_choice.firmwarePackMode != 2;
        if (!package) DropInfoPackage();
        GetDlgItem(IDC_BTN_BROWSE_INFO_PACKAGE).EnableWindow(package);
    } else {
        // Other series log the file checksum as eight hex digits instead.
        AppendLog(fw::Format(TranslateText(u"文件校验码：0x%08X"), FileChecksum(item)), kLogBlack);
    }
    AppendLog(TranslateText(u"文件加载成功！"), kLogBlack);
    // The path and m_fileExt are written after the window took the choice, so the profile stores
    // the file the window now shows.
    WriteSysConfig(u"downloadfile1", path);
    SetDlgItemText(IDC_EDIT_FILE, path);
    WriteSysConfig(u"FileExt", m_fileExt);
}

bool CQXDownloadToolDlg::LoadProjectFile(const fw::Text& path, DownloadChoice& choice) {
    return LoadDownloadProject(*this, path, choice);
}

bool CQXDownloadToolDlg::ProjectFitsConnectedChip(const fw::Text& projectSeriesName) {
    // The check passes when no chip is connected, no model is known, or the names match ignoring
    // case; for example, "abc" against "ABC" passes.
    if (!m_connected || m_chipModel.empty() || fw::EqualsNoCase(projectSeriesName, m_chipModel)) return true;
    const fw::Text text = TranslateText(u"项目文件的芯片系列与当前芯片系列不一致！");
    m_msgBox.MessageBox(this, text, fw::MB_OK);
    AppendLog(text, kLogRed);
    return false;
}

bool CQXDownloadToolDlg::ApplyProjectChip() {
    if (!ProjectFitsConnectedChip(m_projectSeriesName)) return false;
    // With no chip connected, the project's series name is what sets the chip series before the
    // chip info and layout are applied.
    if (!m_connected) SeriesFromChipName(m_projectSeriesName);
    ApplyChipInfo();
    AdaptLayoutToSeries();
    if (m_productionMode) {
        // The device entry is matched with exact text comparison. If no entry matches, the
        // selection is left as it was, but the combo is greyed anyway.
        for (int i = 0; i < m_deviceCombo.GetCount(); ++i) {
            if (m_deviceCombo.GetLBText(i) != m_projectSeriesName) continue;
            m_deviceCombo.SetCurSel(i);
            m_deviceName = m_projectSeriesName;
            break;
        }
        m_deviceCombo.EnableWindow(false);
    }
    const DownloadItem& item = m_items[m_downloadArea == kAreaExternalFlash ? 2 : 0];
    // The start address is shown only when the item's first address is non-zero; the box is greyed
    // in both cases, since a project fixes its own addresses.
    if (item.address[0] != 0) SetDlgItemText(IDC_EDIT_START_ADDR, item.addressText[0]);
    GetDlgItem(IDC_EDIT_START_ADDR).EnableWindow(false);
    if (m_chipSeries == 10) {
        // Series 10 forces the security flash area, writes it to the profile and selects it in the
        // combo, so area, profile and combo agree.
        m_downloadArea = kAreaSecurityFlash;
        WriteSysConfig(u"DownloadArea", u"3");
        GetDlgItem(IDC_COMBO_DOWNLOAD_AREA).SetCurSel(kAreaSecurityFlash);
        // The project is the firmware and all the chip takes: the greyed boxes say so.
        CheckDlgButton(IDC_CHECK_FIRMWARE_FILE, 1);
        CheckDlgButton(IDC_CHECK_SAFE_MODULE, 0);
        for (int id : {IDC_COMBO_DOWNLOAD_AREA, IDC_CHECK_SAFE_MODULE, IDC_CHECK_FIRMWARE_FILE})
            GetDlgItem(id).EnableWindow(false);
    }
    return true;
}

// Series 11: the boxes and the erase mode follow the areas the file touches, counted with the choice.
void CQXDownloadToolDlg::ApplySeries11FileAreas(bool plainFile) {
    const DownloadItem& item = m_items[0];
    // The item-0 addresses, lengths and used segment count give the number of areas the file
    // touches and the first of them.
    const FileAreas areas = ClassifySeries11File(item.address, item.length, UsedSegments(item));
    static constexpr int kBoxes[] = {IDC_CHECK_FRONT_PAGE, IDC_CHECK_BEHIND_PAGE, IDC_CHECK_UNLOCK_L1_BEFORE,
                                     IDC_CHECK_L1_AFTER, IDC_CHECK_L2_AFTER};
    // Enabling a box leaves its tick as it was; disabling a box also unticks it, so a greyed
    // option never reaches TakeJobSettings.
    const auto boxes = [&](int count, bool enable) {
        for (int k = 0; k < count; ++k) {
            GetDlgItem(kBoxes[k]).EnableWindow(enable);
            if (!enable) CheckDlgButton(kBoxes[k], 0);
        }
    };
    fw::Control erase = GetDlgItem(IDC_COMBO_ERASE_MODE);
    // A file spanning several areas opens all five boxes, forces erase mode 0 and sets area 0. For
    // example, a file touching areas 0 and 2 gets count 2 and follows this branch.
    if (areas.count > 1) {
        boxes(5, true);
        erase.SetCurSel(0);
        erase.EnableWindow(false);
        m_eraseMode = 0;
        m_downloadArea = 0;
    } else {
        // With a count of 0 the area is left unchanged, and the boxes follow whatever value first
        // holds.
        if (areas.count == 1) m_downloadArea = static_cast<uint8_t>(areas.first);
        erase.EnableWindow(true);
        if (areas.first == 0) boxes(5, true);
        // Areas 1 and 3 keep only the two page boxes; the three read-protection boxes are greyed
        // and unticked.
        if (areas.first == 1 || areas.first == 3) {
            boxes(2, true);
            for (int k = 2; k < 5; ++k) {
                GetDlgItem(kBoxes[k]).EnableWindow(false);
                CheckDlgButton(kBoxes[k], 0);
            }
        }
        // Area 2 greys all five boxes and fixes erase mode 2. For any other single area, erase
        // mode is reset to 0 but the combo stays enabled.
        if (areas.first == 2) {
            boxes(5, false);
            erase.SetCurSel(2);
            m_eraseMode = 2;
            erase.EnableWindow(false);
        } else if (areas.count == 1) {
            m_eraseMode = 0;
            erase.SetCurSel(0);
        }
    }
    WriteSysConfig(u"DownloadArea", u"0");
    fw::Control area = GetDlgItem(IDC_COMBO_DOWNLOAD_AREA);
    area.SetCurSel(m_downloadArea);
    // The area combo can be changed only for a plain (non-HEX) file; project and HEX files keep
    // the area set here.
    area.EnableWindow(plainFile);
}

void CQXDownloadToolDlg::OnBnClickedL2AfterDownload() {
    const fw::Text question = TranslateText(u"此操作将不可逆，请谨慎操作！\n是否继续使能读保护等级L2 ?");
    // Any answer but Yes clears the tick, so L2 stays selected only after an explicit Yes.
    if (m_msgBox.MessageBox(this, question, fw::MB_YESNO | fw::MB_ICONQUESTION) != fw::IDYES)
        CheckDlgButton(IDC_CHECK_L2_AFTER, 0);
}

void CQXDownloadToolDlg::OnCbnSelchangeExternalType() {
    m_extType = static_cast<uint8_t>(GetDlgItem(IDC_COMBO_EXT_TYPE).GetCurSel());
    fw::Control ids = GetDlgItem(IDC_COMBO_EXT_ID);
    // Type 0 shows four IDs and every other type shows two. The code relies on the list holding
    // exactly 2 or 4 entries.
    if (m_extType == 0) {
        if (ids.GetCount() != 4) {
            ids.AddString(u"2");
            ids.AddString(u"3");
        }
    } else if (ids.GetCount() != 2) {
        // Index 3 is deleted first, so index 2 still points at the third entry when it is deleted.
        ids.DeleteString(3);
        ids.DeleteString(2);
    }
    // The selection always goes back to the first ID, so an index beyond the shorter list never
    // stays selected.
    ids.SetCurSel(0);
}

void CQXDownloadToolDlg::OnCbnSelchangeEncOption() {
    fw::Control combo = GetDlgItem(IDC_COMBO_ENC_OPTION);
    // In the external flash area this combo holds the encryption choice. In the driver area it
    // lists driver names, and the text chosen names the driver file.
    if (m_downloadArea == kAreaExternalFlash) {
        m_encOption = static_cast<uint8_t>(combo.GetCurSel());
        // A production line has no one chip to give a key to: each channel's job refuses a chip whose key it does
        // not know.
        if (m_encOption == 1 && !m_productionMode && ExternalFlashKeyOfChip().key.empty()) {
            if (!m_connected) {
                // Without a connection there is no chip to read a key from, so the user is asked
                // to connect first and no key is set.
                m_msgBox.MessageBox(this, TranslateText(u"请先连接设备！"));
            } else {
                SetExternalFlashKey();
            }
        }
        return;
    }
    ChooseExternalFlashDriver(combo.GetWindowText());
}

// A choice of no file: every item emptied of its file and its name, item 0 the one Download takes.
static DownloadChoice ChoiceWithoutFile(const DownloadChoice& before, const fw::Text& extension) {
    // Starting from NewFileChoice also drops any file option bytes and project data. The names and
    // paths are cleared on top of the items being emptied.
    DownloadChoice choice = NewFileChoice(before, extension);
    for (DownloadItem& item : choice.items) {
        item.fileName.clear();
        item.path.clear();
    }
    choice.items[0].enabled = 1;
    return choice;
}

void CQXDownloadToolDlg::DropFileChoice() {
    // A new choice is built only when a file kind, a loaded item or a path exists. The file box is
    // cleared in every case.
    const bool chosen = !m_fileExt.empty() || std::any_of(m_items.begin(), m_items.end(), [](const DownloadItem& i) {
        return ItemHoldsFile(i) || !i.path.empty();
    });
    if (chosen) TakeDownloadChoice(ChoiceWithoutFile(m_choice, {}));
    SetDlgItemText(IDC_EDIT_FILE, u"");
}

void CQXDownloadToolDlg::DropChoiceOfOtherSeries() {
    // HEX option bytes are tied to the series they were read under; a negative item index means
    // none are held, so only a real series change drops them.
    if (m_choice.writeOptionBytes != 0 && m_choice.optionBytesItem >= 0 && m_choice.optionBytesSeries != m_chipSeries) {
        DownloadChoice choice = m_choice;
        DropFileOptionBytes(choice);
        TakeDownloadChoice(std::move(choice));
        AppendLog(
            TranslateText(u"芯片系列已改变，已取消HEX文件中按原芯片系列读取的选项字节，如需写入请重新选择该文件！"),
            kLogBlack);
    }
    // The module goes to the security chip's flash at the address typed for it; another series has neither.
    if (m_chipSeries != 10 && IsDlgButtonChecked(IDC_CHECK_SAFE_MODULE) != 0) {
        CheckDlgButton(IDC_CHECK_SAFE_MODULE, 0);
        // The box's own handler runs after the untick, so whatever it ties to the safe module
        // follows, as if the user had cleared it.
        OnBnClickedSafeModule();
        AppendLog(TranslateText(u"芯片系列已改变，已取消勾选“Safe Module:”！"), kLogBlack);
    }
}

void CQXDownloadToolDlg::ChooseExternalFlashDriver(const fw::Text& name) {
    // An empty name yields a choice with no file, an empty kind and an empty path. A name gives a
    // bin kind and a path under the work directory.
    DownloadChoice choice = ChoiceWithoutFile(m_choice, name.empty() ? fw::Text() : fw::Text(u"bin"));
    DownloadItem& driver = choice.items[0];
    if (!name.empty()) {
        // For a name "X" the item gets fileName "X.bin" and the path workDir/External Flash
        // Drive/X.bin. Nothing is read here; LoadExternalFlashDriver reads it during the Download
        // check.
        driver.fileName = name + u".bin";
        driver.path = fw::JoinPath(fw::JoinPath(m_workDir, u"External Flash Drive"), driver.fileName);
    }
    // The path is copied before the choice is moved into the window, so the file box shows the
    // path that was set.
    const fw::Text path = driver.path;
    TakeDownloadChoice(std::move(choice));
    SetDlgItemText(IDC_EDIT_FILE, path);
}

void CQXDownloadToolDlg::OnBnClickedDownload() { StartDownload(true); }

std::optional<AcceptedDownload> CQXDownloadToolDlg::CheckDownloadSettings(bool mainItemOnly) {
    // The check works on a copy of the window's choice. The window keeps its own choice until
    // StartDownload takes the accepted copy.
    AcceptedDownload accepted{m_choice, std::nullopt};
    DownloadChoice& choice = accepted.choice;
    if (mainItemOnly) SelectMainDownloadItem(choice.items, choice.fileExt);
    DownloadSettingsInput in;
    in.productionMode = m_productionMode != 0;
    in.connected = m_connected != 0;
    // The device name is refreshed from the combo even when the check then refuses.
    m_deviceName = m_deviceCombo.GetWindowText();
    in.deviceName = m_deviceName;
    in.series = m_chipSeries;
    in.iface = m_interface;
    in.downloadArea = m_downloadArea;
    in.fileExt = choice.fileExt;
    in.downloadFile = GetDlgItemText(IDC_EDIT_FILE);
    in.startAddress = GetDlgItemText(IDC_EDIT_START_ADDR);
    // For series 8 and 9 in the external flash area, the type, ID and encryption members are
    // refreshed from their combos before the check, whether or not the check accepts.
    if ((m_chipSeries == 8 || m_chipSeries == 9) && m_downloadArea == kAreaExternalFlash) {
        m_extType = static_cast<uint8_t>(GetDlgItem(IDC_COMBO_EXT_TYPE).GetCurSel());
        m_extId = static_cast<uint8_t>(GetDlgItem(IDC_COMBO_EXT_ID).GetCurSel());
        m_encOption = static_cast<uint8_t>(GetDlgItem(IDC_COMBO_ENC_OPTION).GetCurSel());
    }
    in.encOption = m_encOption;
    in.extFlashKey = ExternalFlashKeyOfChip().key;
    in.crcAfterDownload = m_crcAfterDownload != 0;
    in.safeModule = IsDlgButtonChecked(IDC_CHECK_SAFE_MODULE) != 0;
    in.firmwareFile = IsDlgButtonChecked(IDC_CHECK_FIRMWARE_FILE) != 0;
    in.jtagMode = IsDlgButtonChecked(IDC_CHECK_JTAG_MODE) != 0;
    in.safeModuleFile = GetDlgItemText(IDC_EDIT_SAFE_MODULE);
    in.safeModuleAddress = GetDlgItemText(IDC_EDIT_SAFE_MODULE_ADDR);
    in.safeModuleSize = choice.module.size;
    in.pageSize = m_pageSize;
    in.infoPackageFile = GetDlgItemText(IDC_EDIT_INFO_PACKAGE);
    in.jtagKeyFile = GetDlgItemText(IDC_EDIT_JTAG_KEY);
    in.flashAreaLimit = m_flashAreaLimit;
    in.infoPackMode = choice.package.mode;
    // Both callbacks work on the copy: the external flash driver is loaded into the copy's items,
    // and the package is verified against the copy's package, accepted only when VerifyInfoPackage
    // returns 1.
    in.loadExternalFlashDriver = [this](DownloadItem& driver) { return LoadExternalFlashDriver(driver); };
    in.verifyInfoPackage = [this, &choice](const DownloadItem& firmware) {
        return VerifyInfoPackage(firmware, choice.package) == 1;
    };
    const DownloadSettingsResult result = ::CheckDownloadSettings(in, choice.items);
    if (!result.accepted) {
        // A refusal with empty text returns silently; the callbacks have already logged their own
        // failures.
        if (!result.refusal.empty()) m_msgBox.MessageBox(this, result.refusal);
        return std::nullopt;
    }
    if (result.safeModuleAddr) choice.module.address = *result.safeModuleAddr;
    // The typed start address is stored only when the check asks for it. StartDownload writes it
    // to the profile only after the job settings are accepted.
    if (result.saveStartAddress) accepted.typedStart = in.startAddress;
    // The workers read the segment addresses as the job downloads them: they are set here, once, not by a job.
    TakeSegmentAddresses(choice.items);
    return accepted;
}

std::shared_ptr<const DownloadJobSettings> CQXDownloadToolDlg::TakeJobSettings() const {
    return TakeJobSettings(m_choice);
}

std::shared_ptr<const DownloadJobSettings> CQXDownloadToolDlg::TakeJobSettings(const DownloadChoice& choice) const {
    // The settings are built once and handed out as shared const data, so every channel's worker
    // reads the same copy while the window goes on changing.
    auto s = std::make_shared<DownloadJobSettings>();
    s->items = choice.items;
    s->productionMode = m_productionMode != 0;
    s->iface = m_interface;
    s->chipSeries = m_chipSeries;
    s->downloadArea = m_downloadArea;
    s->eraseMode = m_eraseMode;
    s->fileExt = choice.fileExt;
    // The option bytes of the choice: a project's, those of a HEX file that downloads, and the security chip's items
    // of the information package, which stay with the package whatever file is chosen and reach no other series.
    const bool project = IsProjectChoice(choice);
    // A project writes option bytes only when its own flag is set. A plain file writes them only
    // when the choice says its HEX option bytes download.
    const bool projectBytes = project && choice.writeOptionBytes != 0;
    const bool fileBytes = !project && choice.FileOptionBytesDownload();
    // For example, series 12 with package items leaves packageItems false, so the package's option
    // table is not copied and does not enable writing.
    const bool packageItems = m_chipSeries == 10 && !choice.package.optionItems.empty();
    s->writeOptionBytes = projectBytes || fileBytes || packageItems;
    if (project) {
        s->projectOptionBytes = choice.projectOptionBytes;
        s->projectSeries = choice.projectSeries;
    }
    if (fileBytes) {
        s->fileOptionBytes = choice.fileOptionBytes;
        s->fileOptionBytesSeries = choice.optionBytesSeries;
    }
    s->unlockL1Before = IsDlgButtonChecked(IDC_CHECK_UNLOCK_L1_BEFORE) != 0;
    s->l1AfterDownload = IsDlgButtonChecked(IDC_CHECK_L1_AFTER) != 0;
    s->l2AfterDownload = IsDlgButtonChecked(IDC_CHECK_L2_AFTER) != 0;
    s->writeDownloadFlag = IsDlgButtonChecked(IDC_CHECK_DOWNLOAD_FLAG) != 0;
    s->behindKeepsPage = IsDlgButtonChecked(IDC_CHECK_BEHIND_PAGE) != 0;
    s->frontKeepsPage = IsDlgButtonChecked(IDC_CHECK_FRONT_PAGE) != 0;
    s->writeCrc32 = IsDlgButtonChecked(IDC_CHECK_CRC) != 0;
    s->safeModule = IsDlgButtonChecked(IDC_CHECK_SAFE_MODULE) != 0;
    s->firmwareFile = IsDlgButtonChecked(IDC_CHECK_FIRMWARE_FILE) != 0;
    s->jtagMode = IsDlgButtonChecked(IDC_CHECK_JTAG_MODE) != 0;
    // The raw combo selection is stored alongside m_encOption. In the driver area the combo lists
    // drivers, so the two can differ.
    s->encOptionSelection = GetDlgItem(IDC_COMBO_ENC_OPTION).GetCurSel();
    s->crcAfterDownload = m_crcAfterDownload != 0;
    s->bootSubVersionText = m_bootSubVersionText;
    s->flashSizeKB = m_flashSizeKB;
    s->flashAreaLimit = m_flashAreaLimit;
    s->extType = m_extType;
    s->extId = m_extId;
    s->encOption = m_encOption;
    s->extFlashKey = m_extFlashKey;
    s->infoPackMode = choice.package.mode;
    s->packageChosen = !choice.package.path.empty();
    s->safeModuleAddr = choice.module.address;
    s->safeModuleData = choice.module.data;
    s->safeModuleSize = choice.module.size;
    if (packageItems) s->optionTable = choice.package.optionItems;
    s->rek = choice.package.rek;
    s->idKey = choice.package.idKey;
    s->jtagKey = m_jtagKey;
    s->chipInfo = m_chipInfo;
    // The window's partitions are copied element by element into the settings' own array.
    std::copy(std::begin(m_partitions), std::end(m_partitions), s->partitions.begin());
    s->partitionRead = WindowPartitionRead();
    return s;
}

void CQXDownloadToolDlg::StartDownload(bool mainItemOnly) {
    std::optional<AcceptedDownload> accepted = CheckDownloadSettings(mainItemOnly);
    if (!accepted) return;
    // With a channel-0 worker still running, a single-chip click does nothing further. The check
    // above has already refreshed the device name and combo members.
    if (!m_productionMode && g_channels[0].worker.load() != nullptr) return;  // the job of channel 0 still runs
    std::shared_ptr<const DownloadJobSettings> settings = TakeJobSettings(accepted->choice);
    // No chip could change this answer: it is said once, before any channel starts, and no chip counts it.
    if (const std::optional<fw::Text> refusal = JobSettingsRefusal(*settings, m_chipSeries, settings->items)) {
        m_msgBox.MessageBox(this, *refusal);
        return;
    }
    // The window shows what the jobs send from here on; the jobs hold their own copy of it.
    TakeDownloadChoice(std::move(accepted->choice));
    // Downloading the main item of a plain file writes all three partition enables to the profile
    // as "00".
    if (mainItemOnly && !IsProjectChoice(m_choice)) {
        for (const char16_t* key : {u"enablepartition1", u"enablepartition2", u"enablepartition3"})
            WriteSysConfig(key, u"00");
    }
    if (accepted->typedStart) WriteSysConfig(u"startaddr1", *accepted->typedStart);
    // Greyed before any worker runs, so a second click cannot start a second job.
    EnableControls(false);
    // A channel is ticked when the check box in column 3 of its row is set.
    const auto ticked = [this](int n) { return RowControl(n, 3).GetCheck() != 0; };
    const DownloadWorkers::StartResult result = m_workers.Start(
        g_channels, m_productionMode != 0, ticked,
        [this, settings](ChannelSlot& slot) { RunDownloadJob(*m_jobHost, *settings, slot, g_channels); });
    // When no worker started, the controls are enabled again. A busy result stays silent;
    // otherwise the user is told no device is connected. The choice has already been taken and the
    // profile written either way.
    if (result.started == 0) {
        EnableControls(true);
        if (!result.busy) m_msgBox.MessageBox(this, TranslateText(u"未连接设备！"));
        return;
    }
    // Only production mode marks the rows that were left out.
    if (m_productionMode) ShowRowsLeftOut(ticked);
}

void CQXDownloadToolDlg::ShowRowsLeftOut(const std::function<bool(int)>& ticked) {
    // A row left out of this run must not keep the last run's result over the chip now in its socket.
    for (int n = 0; n < kChannelCount; ++n) {
        // Rows without a present channel are skipped; ticked rows keep their state for the run
        // that is starting.
        if (!g_channels[n].present || ticked(n)) continue;
        RowControl(n, 4).SetIcon(IDI_STATUS_IDLE);
        RowControl(n, 4).ShowWindow(fw::SW_SHOW);
        ShowRowMessage(n, TranslateText(u"未勾选，本次不下载"));
    }
}

void CQXDownloadToolDlg::OnCbnSelchangeDownloadArea() {
    fw::Control areaCombo = GetDlgItem(IDC_COMBO_DOWNLOAD_AREA);
    const int selection = areaCombo.GetCurSel();
    // A negative selection (nothing selected) counts as area 0, and the area is written to the
    // profile as a decimal number.
    m_downloadArea = static_cast<uint8_t>(selection < 0 ? 0 : selection);
    WriteSysConfig(u"DownloadArea", fw::Format(u"%d", m_downloadArea));
    const uint8_t series = m_chipSeries;
    fw::Control erase = GetDlgItem(IDC_COMBO_ERASE_MODE);
    const auto setBox = [&](int id, bool enable) {
        GetDlgItem(id).EnableWindow(enable);
        if (!enable) CheckDlgButton(id, 0);
    };
    static constexpr int kFive[] = {IDC_CHECK_FRONT_PAGE, IDC_CHECK_BEHIND_PAGE, IDC_CHECK_UNLOCK_L1_BEFORE,
                                    IDC_CHECK_L1_AFTER, IDC_CHECK_L2_AFTER};
    const auto five = [&](bool enable) {
        for (int id : kFive)
            setBox(id, enable);
    };
    fw::Text start;
    // Series 10 handles areas up to 3; a higher area sets no start address, so an empty start text
    // is written at the end.
    if (series == 10 && m_downloadArea <= 3) {
        start = AreaDefaultStartText(series, m_downloadArea);
        ShowStartAddress(start);
        if (m_downloadArea == kAreaSecurityFlash) {
            GetDlgItem(IDC_CHECK_SAFE_MODULE).EnableWindow(true);
            GetDlgItem(IDC_BTN_BROWSE_INFO_PACKAGE).EnableWindow(m_infoPackMode != 2);
            // With boot sub-version "V1.0" the erase combo and the two page boxes are greyed. The
            // page boxes open only when erase selection 0 is shown.
            const bool v10 = m_bootSubVersionText == u"V1.0";
            erase.EnableWindow(!v10);
            const bool pages = !v10 && erase.GetCurSel() == 0;
            GetDlgItem(IDC_CHECK_FRONT_PAGE).EnableWindow(pages);
            GetDlgItem(IDC_CHECK_BEHIND_PAGE).EnableWindow(pages);
            for (int id : {IDC_CHECK_UNLOCK_L1_BEFORE, IDC_CHECK_L1_AFTER, IDC_CHECK_L2_AFTER})
                GetDlgItem(id).EnableWindow(true);
        } else {
            // Any area other than security flash unticks and greys the safe module, its address
            // and its browse button, drops the info package, and greys erase and all five boxes.
            setBox(IDC_CHECK_SAFE_MODULE, false);
            GetDlgItem(IDC_EDIT_SAFE_MODULE_ADDR).EnableWindow(false);
            GetDlgItem(IDC_BTN_BROWSE_SAFE_MODULE).EnableWindow(false);
            DropInfoPackage();
            GetDlgItem(IDC_BTN_BROWSE_INFO_PACKAGE).EnableWindow(false);
            erase.EnableWindow(false);
            five(false);
        }
    } else if (series == 11) {
        start = AreaDefaultStartText(series, m_downloadArea);
        // Area 2 matches the single-area-2 case of ApplySeries11FileAreas: all five boxes are
        // unticked and greyed, and erase mode 2 is fixed.
        if (m_downloadArea == 2) {
            five(false);
            erase.SetCurSel(2);
            m_eraseMode = 2;
            erase.EnableWindow(false);
        } else {
            if (m_downloadArea == 0) five(true);
            if (m_downloadArea == 1) {
                setBox(IDC_CHECK_FRONT_PAGE, true);
                setBox(IDC_CHECK_BEHIND_PAGE, true);
                for (int id : {IDC_CHECK_UNLOCK_L1_BEFORE, IDC_CHECK_L1_AFTER, IDC_CHECK_L2_AFTER})
                    setBox(id, false);
            }
            erase.SetCurSel(0);
            m_eraseMode = 0;
            erase.EnableWindow(true);
        }
        SetDlgItemText(IDC_EDIT_START_ADDR, start);
    } else if (series == 12) {
        start = AreaDefaultStartText(series, m_downloadArea);
        // Only area 0 keeps the five boxes, the CRC box and a selectable erase mode 0; every other
        // area fixes erase mode 2 with those boxes unticked.
        const bool flash = m_downloadArea == 0;
        five(flash);
        setBox(IDC_CHECK_CRC, flash);
        erase.SetCurSel(flash ? 0 : 2);
        m_eraseMode = flash ? 0 : 2;
        erase.EnableWindow(flash);
        SetDlgItemText(IDC_EDIT_START_ADDR, start);
    } else if (series == 8 || series == 9) {
        if (m_downloadArea == kAreaDriverNvr) m_downloadArea = kAreaSram;  // the combo's "SRAM"; the profile keeps 1
        const bool externalFlash = m_downloadArea == kAreaExternalFlash;
        const bool driver = m_downloadArea == kAreaDriverOpt;
        static constexpr int kExternal[] = {IDC_STATIC_EXT_ID, IDC_COMBO_EXT_ID, IDC_STATIC_EXT_TYPE,
                                            IDC_COMBO_EXT_TYPE};
        fw::Control label = GetDlgItem(IDC_STATIC_ENC_OPTION);
        fw::Control options = GetDlgItem(IDC_COMBO_ENC_OPTION);
        // SRAM greys the five boxes; the erase combo is greyed only under SWD.
        if (m_downloadArea == kAreaSram) {
            start = u"2000A000";
            SetDlgItemText(IDC_EDIT_START_ADDR, start);
            five(false);
            if (IsSwd(m_interface)) erase.EnableWindow(false);
        } else if (externalFlash || driver) {
            label.ShowWindow(fw::SW_SHOW);
            options.ShowWindow(fw::SW_SHOW);
            for (int id : kExternal)
                GetDlgItem(id).ShowWindow(externalFlash ? fw::SW_SHOW : fw::SW_HIDE);
            if (externalFlash) {
                // Entering the external flash area drops any file or driver choice, so the file
                // box is empty until Browse picks a file.
                ChooseExternalFlashDriver({});
                start = u"00000000";
                SetDlgItemText(IDC_EDIT_START_ADDR, start);
                GetDlgItem(IDC_BTN_BROWSE).EnableWindow(true);
                const fw::Text encLabel = TranslateText(u"加密选择：");
                // The encryption entries are refilled only when the label changes, so returning to
                // the external flash area from a non-driver area keeps the encryption selected
                // before.
                if (label.GetWindowText() != encLabel) {
                    label.SetWindowText(encLabel);
                    options.ResetContent();
                    options.AddString(TranslateText(u"不加密"));
                    options.AddString(TranslateText(u"加密"));
                    options.SetCurSel(0);
                }
            } else {
                start = u"1FFFE0C0";
                SetDlgItemText(IDC_EDIT_START_ADDR, start);
                GetDlgItem(IDC_BTN_BROWSE).EnableWindow(false);
                const fw::Text driverLabel = TranslateText(u"驱动选择：");
                if (label.GetWindowText() != driverLabel) {
                    label.SetWindowText(driverLabel);
                    options.ResetContent();
                    for (const fw::Text& driverName : m_extFlashDriverNames)
                        options.AddString(driverName);
                    options.SetCurSel(0);
                }
                // The driver the list shows now, never the text the combo held for the external flash.
                ChooseExternalFlashDriver(options.GetWindowText());
            }
        } else {
            // Only the internal area gets a default start address here. Other areas fall through
            // with an empty start, which is still written to the profile below.
            if (m_downloadArea == kAreaInternal) {
                start = u"08000000";
                SetDlgItemText(IDC_EDIT_START_ADDR, start);
                five(true);
            }
            label.ShowWindow(fw::SW_HIDE);
            options.ShowWindow(fw::SW_HIDE);
            for (int id : kExternal)
                GetDlgItem(id).ShowWindow(fw::SW_HIDE);
            GetDlgItem(IDC_BTN_BROWSE).EnableWindow(true);
            erase.EnableWindow(true);
        }
    }
    // Whatever start was set, possibly empty, replaces the stored start address in the profile.
    WriteSysConfig(u"startaddr1", start);
}
