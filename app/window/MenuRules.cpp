/*
 * Builds the enable state of each main menu command from the chip series, the interface, the mode
 * and the boot sub version. Rules append (id, enabled) pairs in a fixed order, and the caller
 * applies them to the menu. Whole groups are skipped in production mode, and those items keep the
 * state the menu already holds.
 */
#include "app/window/MenuRules.h"

#include "resources/ui/resource.h"

namespace {

// Series whose chips take no encrypted files, key updates or partition configuration over the generic road.
bool InRestrictedSeries(ChipSeriesCode s) {
    // Series 3, 4, 6, 7, 10, 11 and 12 count as restricted. Any other code, 0 included, is not.
    return s == 3 || s == 4 || s == 6 || s == 7 || s == 10 || s == 11 || s == 12;
}

bool UsartOrUsb(InterfaceIndex i) { return i == kIfaceUsart || i == kIfaceUsbDfu; }

}  // namespace

MenuStates ComputeMenuStates(const MenuContext& ctx) {
    const ChipSeriesCode s = ctx.series;
    const InterfaceIndex i = ctx.iface;
    MenuStates out;
    auto set = [&out](int id, bool enabled) { out.items.emplace_back(id, enabled); };

    set(ID_TEST_MODE, false);
    set(ID_PRODUCTION_MODE, false);

    // Worked case: series 3 over USART is restricted, so generic is false, yet both partition
    // items stay enabled through the USART exceptions. Series 11 over USART keeps only the
    // configuration partition item.
    const bool generic = !InRestrictedSeries(s) && !IsSwd(i);
    set(ID_MAKE_ENCRYPTED_FILES, generic);
    set(ID_UPDATE_KEY, generic);
    set(ID_CONFIGURATION_PARTITION, generic || (i == kIfaceUsart && (s == 3 || s == 11)));
    set(ID_PARTITION_DOWNLOAD_CONFIGURATION, generic || (i == kIfaceUsart && s == 3));

    // The maker needs no chip: offered whenever its handler is there.
    set(ID_MAKE_DOWNLOAD_PROJECT_FILES, true);
    set(ID_MAKE_BIN_HEX_FILE, true);

    const bool securityChip = s == 10 && UsartOrUsb(i);
    set(ID_MAKE_SECURITY_FIRMWARE_FILES, securityChip);
    set(ID_MAKE_SECURITY_MODULE_FILES, securityChip);
    set(ID_MAKE_KEY_FILES, securityChip);

    // In production mode none of these items are set, and readFlashRuleApplies stays false, so the
    // menu keeps their current states.
    if (!ctx.productionMode) {
        set(ID_GET_CHIP_INFORMATION, true);
        // Erase is refused on J-Link SWD on any series, and on series 10 whenever the boot sub
        // version is V10.
        const bool erase = i != kIfaceSwdJlink && !(s == 10 && ctx.bootSubVersionIsV10);
        set(ID_ERASE_ALL_FLASH, erase);
        set(ID_ERASE_SECTORS, erase);
        for (int id :
             {ID_ENABLE_READ_PROTECTION_L1, ID_ENABLE_READ_PROTECTION_L2, ID_DISABLE_READ_PROTECTION_L1, ID_RESET}) {
            set(id, true);
        }
        set(ID_OPTIONS_BYTES, true);
        set(ID_WRITE_PROTECTION, s != 7);
        set(ID_APP_GO, s != 5 && !IsSwd(i));
        out.readFlashRuleApplies = true;
        // Read Flash is enabled only for series 7 or for an SWD interface, whatever the series.
        out.readFlashEnabled = s == 7 || IsSwd(i);
        set(ID_FLASH_CRC_AFTER_DOWNLOADING, i == kIfaceSwdCmsisDap);
        set(ID_SET_JTAG_MODE, securityChip);
        set(ID_SET_JTAG_KEY, securityChip);
        set(ID_SET_OTP, securityChip);
        // These are the boot loader links: USART, USB DFU or I2C.
        const bool bootLoaderLink = UsartOrUsb(i) || i == kIfaceI2c;
        set(ID_FLASH_SEAL, s == 11 && bootLoaderLink);
        set(ID_SRAM_APP_GO, (s == 8 || s == 9 || s == 11 || s == 12) && bootLoaderLink);
    }

    const bool link = i == kIfaceOfflineLink;
    set(ID_OFFLINE_DOWNLOADER, link);
    set(ID_CHECK_LINK_FIRMWARE_UPDATE, link);
    set(ID_OFFLINE_LINK_FIRMWARE_UPDATE, link);
    return out;
}
