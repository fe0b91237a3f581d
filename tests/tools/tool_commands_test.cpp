// The File menu's file-making tools open from the main window; the encrypted-file maker only with a chip connected.
#include "app/job/DownloadItem.h"
#include "core/SecurityFiles.h"
#include "resources/ui/bin2hex_file.h"
#include "resources/ui/create_key.h"
#include "resources/ui/make_en_file.h"
#include "resources/ui/make_security_firmware.h"
#include "tests/app/window/MainWindowFixture.h"
#include "tools/ToolCommands.h"

namespace {

using ToolCommands = MainWindowFixture;

// The security firmware and security module commands open the same dialog, so each case checks the
// caption as well as the dialog id.
TEST_F(ToolCommands, EveryFileMenuToolOpensItsDialog) {
    RegisterToolCommands();
    CQXDownloadToolDlg& w = Start();
    struct Case {
        int command;
        int dialog;
        const char16_t* caption;
    };
    const Case cases[] = {
        {ID_MAKE_KEY_FILES, IDD_CREATE_KEY, u"生成密钥"},
        {ID_MAKE_SECURITY_FIRMWARE_FILES, IDD_MAKE_SECURITY_FIRMWARE, u"生成安全固件"},
        {ID_MAKE_SECURITY_MODULE_FILES, IDD_MAKE_SECURITY_FIRMWARE, u"生成安全模块"},
        {ID_MAKE_BIN_HEX_FILE, IDD_BIN2HEX_FILE, u"制作bin/hex文件"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        fw::Text caption;
        // The handler runs when the command opens its modal. It records the caption and ends the
        // dialog so SendCommand returns and the loop can go on.
        host.OnModal(c.dialog, [&](fw::Dialog& d) {
            caption = d.GetWindowText();
            d.EndDialog(fw::IDCANCEL);  // the bin/hex tool has no Cancel button: its window is closed
        });
        w.SendCommand(c.command);
        // ModalsRun().back() is the last modal opened, so this shows that this command, not an
        // earlier one, opened the expected dialog.
        EXPECT_EQ(host.ModalsRun().back(), c.dialog);
        EXPECT_EQ(caption, c.caption);
    }
    // The module command was the last one sent to the shared security dialog, and the window's
    // file kind is expected to be 1 after it.
    EXPECT_EQ(w.m_securityFileKind, 1);

    // Taking the modal count first lets the check below show that the command, with no chip
    // connected, opened no dialog and only the warning box.
    const size_t modals = host.ModalsRun().size();
    host.ExpectBox(u"请先连接设备！", fw::IDOK);
    w.SendCommand(ID_MAKE_ENCRYPTED_FILES);
    EXPECT_EQ(host.ModalsRun().size(), modals);

    // The connection and series are set on the window directly rather than through a chip. With
    // series 5 the key-id list is expected to hold two entries.
    w.m_connected = 1;
    w.m_chipSeries = 5;
    int keyIds = 0;
    host.OnModal(IDD_MAKE_EN_FILE, [&](fw::Dialog& d) {
        keyIds = d.GetDlgItem(IDC_MAKEENC_KEY_ID).GetCount();
        d.Click(fw::IDCANCEL);
    });
    w.SendCommand(ID_MAKE_ENCRYPTED_FILES);
    EXPECT_EQ(keyIds, 2);
    w.m_connected = 0;
}

// The files the File menu's tools make are the files the main window loads: enciphered key files from the
// random-number library, a bound firmware image and its package from them, a JTAG key, all read back through the
// window's own Browse buttons and the check a download start makes.
TEST_F(ToolCommands, FilesMadeByTheToolsLoadIntoTheMainWindow) {
    RegisterToolCommands();
    CQXDownloadToolDlg& w = Start();
    // Enciphering is ticked. The expected success box names the Key folder twice, once for the
    // REK/IDKey files and once for the JTAG key file.
    host.OnModal(IDD_CREATE_KEY, [&](fw::Dialog& d) {
        d.Tick(IDC_CREATEKEY_ENCIPHER, true);
        host.ExpectBox(u"生成密钥成功！\nREK/IDKey密钥文件保存在：" + dir.Wide("Key") + u"\nJTAG密钥文件保存在：" +
                           dir.Wide("Key"),
                       fw::IDOK);
        d.Click(IDC_CREATEKEY_CREATE);
        d.EndDialog(fw::IDCANCEL);
    });
    w.SendCommand(ID_MAKE_KEY_FILES);
    // Only the first REK/IDKey file is checked here. The steps below read REK_IDKey_1.enc,
    // Nonce_1.enc and JTAG_Key_1.enc from the same folder.
    ASSERT_TRUE(std::filesystem::exists(dir.Path() / "Key" / "REK_IDKey_1.enc"));

    // The program is 0x160 bytes, byte i being i*13 cut to a char, with a "FSVO" tag over the
    // first four bytes and an entry word at offset 0x50.
    std::string program(0x100 + 0x60, '\0');
    for (size_t i = 0; i < program.size(); ++i)
        program[i] = static_cast<char>(i * 13);
    program.replace(0, 4, "FSVO");
    // The entry is 0x15000100 + 0x100 = 0x15000200, stored little-endian at 0x50..0x53 as 00 02 00
    // 15.
    const uint32_t entry = 0x15000100 + 0x100;
    for (int i = 0; i < 4; ++i)
        program[0x50 + i] = static_cast<char>(entry >> (8 * i));
    dir.Write("app.bin", program);
    host.OnModal(IDD_MAKE_SECURITY_FIRMWARE, [&](fw::Dialog& d) {
        host.ExpectOpenFile(dir.Wide("app.bin"));
        d.Click(IDC_SECFW_PROGRAM_BROWSE);
        host.ExpectOpenFile(dir.Wide("Key/REK_IDKey_1.enc"));
        d.Click(IDC_SECFW_KEY_BROWSE);
        host.ExpectOpenFile(dir.Wide("Key/Nonce_1.enc"));
        d.Click(IDC_SECFW_NONCE_BROWSE);
        d.SetDlgItemText(IDC_SECFW_START_ADDRESS, u"15000100");
        d.Select(IDC_SECFW_BINDING, 1);
        host.ExpectBox(u"生成安全固件成功！", fw::IDOK);
        d.Click(IDC_SECFW_BUILD);
        d.EndDialog(fw::IDCANCEL);
    });
    w.SendCommand(ID_MAKE_SECURITY_FIRMWARE_FILES);

    // The two Browse buttons are shown and enabled by hand so the clicks reach them.
    for (int button : {IDC_BTN_BROWSE_INFO_PACKAGE, IDC_BTN_BROWSE_JTAG_KEY}) {
        w.GetDlgItem(button).ShowWindow(fw::SW_SHOW);
        w.GetDlgItem(button).EnableWindow(true);
    }
    host.ExpectOpenFile(dir.Wide("Firmware/app_InfoPack(0x15000100).bin"));
    w.Click(IDC_BTN_BROWSE_INFO_PACKAGE);
    EXPECT_EQ(w.m_infoPackMode, 1);
    const std::string image = dir.Read("Firmware/app_Firmware(0x15000100).bin");
    // The tool's firmware image goes in as segment 0 of item 0, at 0x15000100, the start address
    // the package was built for.
    EditChoice(w, [&](DownloadChoice& c) {
        SetSegment(c.items[0], 0, std::vector<uint8_t>(image.begin(), image.end()),
                   static_cast<uint32_t>(image.size()));
        c.items[0].address[0] = 0x15000100;
    });
    // The package check passes (1) with the image at the package's address and fails (0) once the
    // item moves to 0x15000000.
    EXPECT_EQ(w.VerifyInfoPackage(), 1);
    EditChoice(w, [](DownloadChoice& c) { c.items[0].address[0] = 0x15000000; });
    EXPECT_EQ(w.VerifyInfoPackage(), 0);

    host.ExpectOpenFile(dir.Wide("Key/JTAG_Key_1.enc"));
    w.Click(IDC_BTN_BROWSE_JTAG_KEY);
    const std::string jtag = dir.Read("Key/JTAG_Key_1.enc");
    std::vector<uint8_t> plain(jtag.begin(), jtag.end());
    // The JTAG key file is deciphered with the window's built-in key. Its first four plain bytes,
    // read little-endian, must equal the key the window loaded, and bytes 4..7 repeat bytes 0..3.
    CipherWithBuiltinCounter(plain, w.m_builtinKey);
    EXPECT_EQ(w.m_jtagKey, plain[0] | plain[1] << 8 | plain[2] << 16 | static_cast<uint32_t>(plain[3]) << 24);
    EXPECT_EQ(std::vector<uint8_t>(plain.begin() + 4, plain.begin() + 8),
              std::vector<uint8_t>(plain.begin(), plain.begin() + 4));
}

}  // namespace
