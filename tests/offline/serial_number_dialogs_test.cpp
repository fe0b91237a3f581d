// The project setup and serial-number dialogs over the program-wide offline settings: what each stores on OK, what
// each refuses (the dialog stays open and the settings stay as they were), and a read-only project's view.
#include <gtest/gtest.h>

#include <functional>

#include "core/HexText.h"
#include "framework/Resources.h"
#include "framework/host/headless/HeadlessHost.h"
#include "offline/OfflineProjectSettings.h"
#include "offline/ProjectFileCFGDlg.h"
#include "offline/WriteSNDlg.h"

namespace {

using fw::Text;

// Each test starts and ends with default program-wide offline settings, so a dialog never sees
// what an earlier test stored. The settings member refers to that same object, so a test presets
// fields through it before a dialog opens and reads afterwards what OK stored.
class SerialNumberDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        // The box texts and messages the tests compare are the Chinese resource strings, so the
        // language must be set before any dialog loads them.
        fw::SetResourceLanguage(fw::kLangChinese);
        ProjectSettings() = OfflineProjectSettings{};
    }
    void TearDown() override { ProjectSettings() = OfflineProjectSettings{}; }

    // The script is registered for the template before the dialog is built, because DoModal blocks
    // and runs the script from inside its modal loop. The return is whatever ended the dialog:
    // IDOK from OK, or IDCANCEL from CancelIfOpen.
    template <class D>
    int Run(int templateId, const std::function<void(fw::Dialog&)>& script) {
        host.OnModal(templateId, script);
        D dialog;
        return dialog.DoModal();
    }
    // The script's last step, for a dialog that is still open after a refusal.
    static void CancelIfOpen(fw::Dialog& d) { d.EndDialog(fw::IDCANCEL); }

    OfflineProjectSettings& settings = ProjectSettings();
    fw::HeadlessHost host;
};

TEST_F(SerialNumberDialogs, ProjectSetupStoresTheBindingAndTheOnceOnlyChoice) {
    struct Row {
        const char* name;
        bool bind, once;
        Text serial;
        Text storedSerial;  // what downloaderSn holds afterwards
    };
    // Each row follows a build bound to another downloader: nothing of its number may reach the new project,
    // whether the new one is shorter or the new project is bound to no downloader at all.
    const Row rows[] = {
        {"whole number, lower case", true, false, u"00112233445566778899aabbccddeeff",
         u"00112233445566778899AABBCCDDEEFF"},
        {"short number, the rest erased", true, true, u"A1b2", u"A1B2FFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
        {"fifteen bytes, the last erased", true, false, u"000102030405060708090A0B0C0D0E",
         u"000102030405060708090A0B0C0D0EFF"},
        {"neither box", false, false, u"", u"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
        {"once only", false, true, u"", u"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
    };
    // Every row resets the settings, then plants a bound, once-only build with a full 16-byte
    // number. The checks below then show that the dialog opens with both boxes clear and that OK
    // rewrites all 16 bytes.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        settings = OfflineProjectSettings{};
        settings.bindToDownloader = 1;  // left by the previous build
        settings.onceOnly = 1;
        // The size argument bounds the write to the field's 16 bytes, which the 32 hex characters
        // fill exactly.
        HexToBytes(u"5AC3E1D2B4A5968778695A4B3C2D1E0F", settings.downloaderSn.data(), settings.downloaderSn.size());
        const int result = Run<CProjectFileCFGDlg>(IDD_PROJECT_FILE_CFG, [&](fw::Dialog& d) {
            EXPECT_EQ(d.IsDlgButtonChecked(IDC_PROJCFG_BIND), 0);
            EXPECT_EQ(d.IsDlgButtonChecked(IDC_PROJCFG_ONCE), 0);
            // The serial edit stays disabled until the bind box is ticked, and from then on
            // follows that box.
            EXPECT_FALSE(d.GetDlgItem(IDC_PROJCFG_SERIAL).IsWindowEnabled());
            d.Tick(IDC_PROJCFG_BIND, row.bind);
            EXPECT_EQ(d.GetDlgItem(IDC_PROJCFG_SERIAL).IsWindowEnabled(), row.bind);
            if (row.bind) {
                EXPECT_TRUE(d.EnterText(IDC_PROJCFG_SERIAL, row.serial));
            }
            d.Tick(IDC_PROJCFG_ONCE, row.once);
            d.Click(IDC_PROJCFG_OK);
        });
        EXPECT_EQ(result, fw::IDOK);
        EXPECT_EQ(settings.bindToDownloader, row.bind ? 1u : 0u);
        EXPECT_EQ(settings.onceOnly, row.once ? 1u : 0u);
        // BytesToHex yields upper case, so lower-case input comes back upper. For example, "A1b2"
        // stores A1 B2 and 14 bytes of FF, read back as "A1B2" followed by 28 F's.
        EXPECT_EQ(BytesToHex(settings.downloaderSn), row.storedSerial);
    }
}

TEST_F(SerialNumberDialogs, ProjectSetupRefusesASerialNumberThatIsNotSixteenBytesOfHex) {
    struct Row {
        Text serial, message;
    };
    const Row rows[] = {
        {u"", u"序列号不能为空！"},
        {u"0011G2", u"旧密钥必须是十六进制数！"},
        {u"00 11", u"旧密钥必须是十六进制数！"},
        // Longer than the field, or half a byte at the end: neither can be the downloader's number.
        {u"00112233445566778899AABBCCDDEEFF00", u"序列号不能超过16字节！"},
        {u"00112", u"序列号必须是成对的十六进制字符！"},
    };
    // Settings are not reset between rows, so each row also proves that the refusals before it
    // left the defaults in place.
    for (const Row& row : rows) {
        SCOPED_TRACE(fw::TextToUtf8(row.message) + " " + fw::TextToUtf8(row.serial));
        const int result = Run<CProjectFileCFGDlg>(IDD_PROJECT_FILE_CFG, [&](fw::Dialog& d) {
            d.Tick(IDC_PROJCFG_BIND, true);
            d.Tick(IDC_PROJCFG_ONCE, true);
            d.EnterText(IDC_PROJCFG_SERIAL, row.serial);
            // The box is expected before OK is clicked so the host can answer it. The dialog then
            // stays open and only CancelIfOpen ends it, which is why the result is IDCANCEL and
            // not IDOK.
            host.ExpectBox(row.message, fw::IDOK);
            d.Click(IDC_PROJCFG_OK);
            CancelIfOpen(d);
        });
        EXPECT_EQ(result, fw::IDCANCEL);
        EXPECT_EQ(settings.bindToDownloader, 0u);
        EXPECT_EQ(settings.onceOnly, 0u);
        EXPECT_EQ(settings.downloaderSn, OfflineProjectSettings{}.downloaderSn);
    }
}

TEST_F(SerialNumberDialogs, WriteSnStoresTheThreeNumbersAndTheDeviceChoice) {
    // snEditable is set so the fields take input; the read-only test shows they are disabled
    // without it.
    settings.snEditable = 1;
    settings.snAddress = 0x0800F000;
    settings.snInitial = 0xA;
    settings.snStep = 0x10;
    // The confirmation box is expected before the dialog runs, because OK raises it from inside
    // the modal loop.
    host.ExpectBox(u"序列号(SN)已确认！", fw::IDOK);
    const int result = Run<CWriteSNDlg>(IDD_WRITE_SN, [](fw::Dialog& d) {
        // Each number is shown as eight zero-padded upper-case hex digits, so 0xA appears as
        // "0000000A".
        EXPECT_EQ(d.GetDlgItemText(IDC_WRITESN_ADDRESS), u"0800F000");
        EXPECT_EQ(d.GetDlgItemText(IDC_WRITESN_INITIAL), u"0000000A");
        EXPECT_EQ(d.GetDlgItemText(IDC_WRITESN_STEP), u"00000010");
        EXPECT_EQ(d.IsDlgButtonChecked(IDC_WRITESN_USE_DEVICE), 0);
        // Mixed case is accepted: "1FFFf800" is stored as 0x1FFFF800.
        d.EnterText(IDC_WRITESN_ADDRESS, u"1FFFf800");
        d.EnterText(IDC_WRITESN_INITIAL, u"1");
        d.EnterText(IDC_WRITESN_STEP, u"1");
        d.Tick(IDC_WRITESN_USE_DEVICE, true);
        d.Click(IDC_WRITESN_OK);
    });
    EXPECT_EQ(result, fw::IDOK);
    EXPECT_EQ(settings.snAddress, 0x1FFFF800u);
    EXPECT_EQ(settings.snInitial, 1u);
    EXPECT_EQ(settings.snStep, 1u);
    // A ticked device box is stored as 2, not 1, and an unticked one as 0; the next test opens
    // with 2 and sees the box ticked.
    EXPECT_EQ(settings.snUseDevice, 2);
}

TEST_F(SerialNumberDialogs, WriteSnStoresTheNumberItShows) {
    // Nine digits do not fit 32 bits; the edit takes eight, and what it shows is what is stored.
    settings.snEditable = 1;
    settings.snUseDevice = 2;
    host.ExpectBox(u"序列号(SN)已确认！", fw::IDOK);
    Run<CWriteSNDlg>(IDD_WRITE_SN, [](fw::Dialog& d) {
        EXPECT_EQ(d.IsDlgButtonChecked(IDC_WRITESN_USE_DEVICE), 1);
        d.EnterText(IDC_WRITESN_INITIAL, u"123456789");
        EXPECT_EQ(d.GetDlgItemText(IDC_WRITESN_INITIAL), u"12345678");
        d.Tick(IDC_WRITESN_USE_DEVICE, false);
        d.Click(IDC_WRITESN_OK);
    });
    // The ninth typed digit never reached the edit, so "123456789" ends up as 0x12345678 rather
    // than overflowing.
    EXPECT_EQ(settings.snInitial, 0x12345678u);
    EXPECT_EQ(settings.snUseDevice, 0);
}

TEST_F(SerialNumberDialogs, WriteSnRefusesAnEmptyOrNonHexEntryAndStoresNothing) {
    struct Row {
        int id;
        Text typed, message;
    };
    const Row rows[] = {
        {IDC_WRITESN_ADDRESS, u"", u"序列号(SN)烧写地址不能为空！"},
        {IDC_WRITESN_ADDRESS, u"0x100", u"序列号(SN)烧写地址必须为十六进制字符！"},
        {IDC_WRITESN_INITIAL, u"", u"序列号(SN)初始值不能为空！"},
        {IDC_WRITESN_INITIAL, u"12 4", u"序列号(SN)初始值必须为十六进制字符！"},
        {IDC_WRITESN_STEP, u"", u"序列号(SN)步进值不能为空！"},
        {IDC_WRITESN_STEP, u"G", u"序列号(SN)步进值必须为十六进制字符！"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(fw::TextToUtf8(row.message));
        // Each row starts from defaults and fills all three fields with valid entries and the
        // device tick before overwriting one field. A refusal is therefore tested with everything
        // else acceptable.
        settings = OfflineProjectSettings{};
        settings.snEditable = 1;
        const int result = Run<CWriteSNDlg>(IDD_WRITE_SN, [&](fw::Dialog& d) {
            d.EnterText(IDC_WRITESN_ADDRESS, u"20000000");
            d.EnterText(IDC_WRITESN_INITIAL, u"5");
            d.EnterText(IDC_WRITESN_STEP, u"2");
            d.Tick(IDC_WRITESN_USE_DEVICE, true);
            d.EnterText(row.id, row.typed);
            host.ExpectBox(row.message, fw::IDOK);
            d.Click(IDC_WRITESN_OK);
            CancelIfOpen(d);
        });
        EXPECT_EQ(result, fw::IDCANCEL);
        // An entry accepted before the refused one is not stored either.
        EXPECT_EQ(settings.snAddress, 0u);
        EXPECT_EQ(settings.snInitial, 0u);
        // The device box was ticked, yet snUseDevice stays 0, so the tick is not stored either.
        EXPECT_EQ(settings.snUseDevice, 0);
    }
}

TEST_F(SerialNumberDialogs, WriteSnOfAReadOnlyProjectOnlyShowsIt) {
    // With snEditable 0 the dialog only shows the values: all four controls are disabled and the
    // stored values survive OK unchanged.
    settings.snEditable = 0;
    settings.snAddress = 0x08001000;
    settings.snInitial = 0xFFFFFFFF;
    settings.snStep = 3;
    settings.snUseDevice = 2;
    const int result = Run<CWriteSNDlg>(IDD_WRITE_SN, [](fw::Dialog& d) {
        EXPECT_EQ(d.GetDlgItemText(IDC_WRITESN_ADDRESS), u"08001000");
        // The full 32-bit value 0xFFFFFFFF fills all eight digits with no padding.
        EXPECT_EQ(d.GetDlgItemText(IDC_WRITESN_INITIAL), u"FFFFFFFF");
        EXPECT_EQ(d.GetDlgItemText(IDC_WRITESN_STEP), u"00000003");
        EXPECT_EQ(d.IsDlgButtonChecked(IDC_WRITESN_USE_DEVICE), 1);
        for (int id : {IDC_WRITESN_ADDRESS, IDC_WRITESN_INITIAL, IDC_WRITESN_STEP, IDC_WRITESN_USE_DEVICE})
            EXPECT_FALSE(d.GetDlgItem(id).IsWindowEnabled()) << id;
        d.Click(IDC_WRITESN_OK);  // closes without a box
    });
    EXPECT_EQ(result, fw::IDOK);
    EXPECT_EQ(settings.snAddress, 0x08001000u);
    EXPECT_EQ(settings.snUseDevice, 2);
}

}  // namespace
