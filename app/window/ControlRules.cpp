/*
 * Turns a chip series, a download area and the state of a job into ordered lists of ControlAction
 * entries that the window applies one by one. ChipInfoControlRules picks one of three layouts for
 * the erase, cross-page, protection and CRC controls once a chip's information is known.
 * JobControlActions lists the controls that a job start greys and that a job end gives back. In
 * that list, `follow` hands a control the job's enable flag and `disable` keeps a control off
 * either way. A control can appear twice, so the order of the list decides its final state: a
 * ticked firmware file with a ".dlpf" file follows the download-area combo and then disables it.
 */
#include "app/window/ControlRules.h"

#include "resources/ui/resource.h"

namespace {

// Grouped so that each branch below treats the three protection boxes alike.
const int kProtectionBoxes[] = {IDC_CHECK_UNLOCK_L1_BEFORE, IDC_CHECK_L1_AFTER, IDC_CHECK_L2_AFTER};
const int kCrossPageBoxes[] = {IDC_CHECK_FRONT_PAGE, IDC_CHECK_BEHIND_PAGE};
const int kRowChecks[] = {IDC_ROW1_CHECK, IDC_ROW2_CHECK, IDC_ROW3_CHECK, IDC_ROW4_CHECK,
                          IDC_ROW5_CHECK, IDC_ROW6_CHECK, IDC_ROW7_CHECK, IDC_ROW8_CHECK};

// Compares without regard to case, so an extension "BIN" matches u"bin".
bool IsExt(const fw::Text& ext, fw::TextView what) { return fw::EqualsNoCase(ext, what); }

}  // namespace

// Series 10 at area 0 takes the first branch. Series 10 at area 3 without the V10 boot takes the
// last branch, which enables everything. Series 11 at area 2 and series 12 at area 1 take the
// middle branch. Only the middle branch sets eraseModeSelection.
ChipControlRules ChipInfoControlRules(ChipSeriesCode series, int downloadArea, bool bootSubVersionIsV10) {
    ChipControlRules rules;
    auto& a = rules.actions;
    if (series == 10 && (bootSubVersionIsV10 || downloadArea != 3)) {
        for (int id : kCrossPageBoxes) a.push_back({id, false, true});
        a.push_back({IDC_COMBO_ERASE_MODE, false, false});
        // In this branch area 3 is reached only with the V10 boot sub-version: the boxes then stay
        // usable with their ticks kept. Any other area greys and clears them.
        for (int id : kProtectionBoxes) a.push_back({id, downloadArea == 3, downloadArea != 3});
    } else if ((series == 11 && downloadArea == 2) || (series == 12 && downloadArea == 1)) {
        // Forces the erase combo to entry 2, the third of the entries the window adds.
        rules.eraseModeSelection = 2;
        a.push_back({IDC_COMBO_ERASE_MODE, false, false});
        for (int id : kCrossPageBoxes) a.push_back({id, false, true});
        for (int id : kProtectionBoxes) a.push_back({id, false, true});
        // CRC is greyed here but its tick is kept. The first branch leaves CRC untouched.
        a.push_back({IDC_CHECK_CRC, false, false});
    } else {
        a.push_back({IDC_COMBO_ERASE_MODE, true, false});
        for (int id : kCrossPageBoxes) a.push_back({id, true, false});
        for (int id : kProtectionBoxes) a.push_back({id, true, false});
        a.push_back({IDC_CHECK_CRC, true, false});
    }
    return rules;
}

std::vector<ControlAction> JobControlActions(const JobControlInput& in) {
    std::vector<ControlAction> a;
    const bool on = in.enable;
    const ChipSeriesCode s = in.series;
    const int area = in.downloadArea;
    // Both lambdas append and never remove, so a later entry for the same id wins only because it
    // is applied later.
    auto follow = [&a, on](int id) { a.push_back({id, on, false}); };
    auto disable = [&a](int id) { a.push_back({id, false, false}); };

    follow(IDC_CHECK_DOWNLOAD_FLAG);
    // These pairs have no erase step. They keep the cross-page, protection and CRC boxes greyed,
    // and they also keep the erase combo fixed through eraseFixed.
    const bool areaWithoutErase = (s == 8 && area == 5) || (s == 11 && area == 2) || (s == 12 && area == 1) ||
                                  (s == 10 && area != 3);
    if (!areaWithoutErase) {
        // Cross-page boxes come back only with erase mode 0 and not for a security chip with the
        // V10 boot.
        if (in.eraseMode == 0 && !(s == 10 && in.bootSubVersionIsV10)) {
            for (int id : kCrossPageBoxes) follow(id);
        }
        // Series 11 at areas 1 and 3 keeps the protection boxes and CRC out of the list, so they
        // stay as they were.
        if (!(s == 11 && (area == 1 || area == 3))) {
            for (int id : kProtectionBoxes) follow(id);
            follow(IDC_CHECK_CRC);
        }
    }
    const bool eraseFixed = (s == 10 && in.bootSubVersionIsV10) || areaWithoutErase;
    // The erase combo follows only when the file fills at most one area and nothing fixes the
    // erase mode.
    if (in.fileAreaCount <= 1 && !eraseFixed) follow(IDC_COMBO_ERASE_MODE);
    for (int id : {IDC_COMBO_ENC_OPTION, IDC_COMBO_EXT_TYPE, IDC_COMBO_EXT_ID}) follow(id);
    if (IsExt(in.fileExt, u"bin") || IsExt(in.fileExt, u"enc")) {
        // Series 10 offers the start address only while its firmware-file box is ticked.
        if (s != 10 || in.firmwareFileTicked) follow(IDC_EDIT_START_ADDR);
    }
    if (in.productionMode) {
        follow(IDC_COMBO_INTERFACE);
        follow(IDC_COMBO_SPEED);
        if (!IsExt(in.fileExt, u"dlpf")) follow(IDC_COMBO_DEVICE);
    }
    for (int id : {IDC_BTN_DOWNLOAD, IDC_BTN_PRODUCTION_DOWNLOAD, IDC_BTN_CONNECT}) follow(id);
    // Series 8 and 9 at areas 1 and 2, and series 10 without a ticked firmware file, keep Browse
    // greyed even at a job's end.
    if ((s == 8 || s == 9) && (area == 1 || area == 2)) {
        disable(IDC_BTN_BROWSE);
    } else if (s == 10 && !in.firmwareFileTicked) {
        disable(IDC_BTN_BROWSE);
    } else {
        follow(IDC_BTN_BROWSE);
    }
    if (s == 10) {
        if (in.safeModuleTicked) {
            follow(IDC_EDIT_SAFE_MODULE_ADDR);
            follow(IDC_BTN_BROWSE_SAFE_MODULE);
        }
        follow(IDC_CHECK_FIRMWARE_FILE);
        if (in.firmwareFileTicked) {
            follow(IDC_COMBO_DOWNLOAD_AREA);
            // The info-package browse follows only for area 3 when infoPackMode is not 2.
            if (area == 3 && in.infoPackMode != 2) follow(IDC_BTN_BROWSE_INFO_PACKAGE);
        }
        follow(IDC_CHECK_JTAG_MODE);
        if (in.jtagModeTicked) follow(IDC_BTN_BROWSE_JTAG_KEY);
        if (IsExt(in.fileExt, u"dlpf")) {
            disable(IDC_COMBO_DOWNLOAD_AREA);
            disable(IDC_CHECK_SAFE_MODULE);
        } else if (area == 3) {
            follow(IDC_CHECK_SAFE_MODULE);
        } else {
            // For areas other than 3 the safe-module box is greyed and also unticked.
            a.push_back({IDC_CHECK_SAFE_MODULE, false, true});
        }
    } else if (s == 11) {
        if (IsExt(in.fileExt, u"dlpf") || IsExt(in.fileExt, u"hex")) {
            disable(IDC_COMBO_DOWNLOAD_AREA);
        } else {
            follow(IDC_COMBO_DOWNLOAD_AREA);
        }
    } else {
        follow(IDC_COMBO_DOWNLOAD_AREA);
    }
    if (in.productionMode) {
        for (int id : kRowChecks) follow(id);
    }
    return a;
}
