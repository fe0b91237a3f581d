// The security chip's set-key dialog in its three uses, through the commands that open it, on a simulated chip.
#include <gtest/gtest.h>

#include "app/program/ProgramCommands.h"
#include "core/BuiltinKeys.h"
#include "core/SecurityFiles.h"
#include "core/StatusText.h"
#include "resources/ui/set_key.h"
#include "tests/app/window/MainWindowFixture.h"
#include "tools/JtagKeyBlocks.h"
#include "tools/SetDlg.h"

namespace {

using fw::Text;

// Serial device path the simulated chip is attached at; `ovsim::State(kDev)` reads back what each
// test left on that chip.
const std::string kDev = "/dev/ttyUSB0";

// Fixture that connects a main window to the simulated chip and opens the set-key dialog in a
// chosen use, with a script standing in for the user.
class SetKeyDialog : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        // The program commands are registered so that `SendCommand` with the three menu IDs in the
        // last test reaches their launchers.
        RegisterProgramCommands();
    }
    void TearDown() override {
        // The observer is cleared before the window is torn down, so one installed by a test
        // cannot fire on later calls or in later tests.
        ovsim::SetCallObserver({});
        MainWindowFixture::TearDown();
    }
    // Attaches a chip over USART, selects interface 00 in the system config, clicks Connect and
    // requires `m_connected` to be 1.
    CQXDownloadToolDlg& Connect() {
        ovsim::Attach(OV_IFACE_USART, kDev, Chip(10));
        SysConfig("interface=00\n");
        CQXDownloadToolDlg& w = Start();
        w.Click(IDC_BTN_CONNECT);
        EXPECT_EQ(w.m_connected, 1);
        // Records are cleared so that later log and box checks see only what the dialog produced,
        // not the connection's own messages.
        host.ClearRecords();
        return w;
    }
    // Opens the dialog in use as its launcher does and runs script in it; answers how the dialog ended.
    int Run(CQXDownloadToolDlg& w, uint8_t use, const std::function<void(fw::Dialog&)>& script) {
        // The script is registered before `DoModal`, so it runs inside the modal loop once
        // `IDD_SET_KEY` opens, and its last click decides the return value.
        host.OnModal(IDD_SET_KEY, script);
        // The use is set on the window before the dialog is built from it; the last test shows the
        // real launcher leaving `m_setKeyMode` at `kSetJtagKey` in the same way.
        w.m_setKeyMode = use;
        CSetDlg dialog(&w);
        return dialog.DoModal();
    }
    // Chooses path with the Browse button.
    void ChooseFile(fw::Dialog& d, const std::string& name) {
        // The host's open-file dialog is primed to answer this full path, which the path box must
        // then show.
        host.ExpectOpenFile(dir.Wide(name));
        EXPECT_TRUE(d.Click(IDC_SET_KEY_BROWSE));
        EXPECT_EQ(d.GetDlgItemText(IDC_SET_KEY_PATH), dir.Wide(name));
    }
    void ClickOkExpecting(fw::Dialog& d, const Text& box) {
        // The expected box and its `IDOK` answer are queued before the click, so the box that OK
        // raises is checked and dismissed without ending the dialog.
        host.ExpectBox(box, fw::IDOK);
        d.Click(IDC_SET_KEY_OK);
    }
    static Key16 Enciphered(Key16 block) {
        // Gives the form a plain key is expected to reach the chip in, for comparison with the
        // simulator's stored keys.
        CipherWithBuiltinCounter(block, kBuiltinAesKey);
        return block;
    }
    static std::vector<uint8_t> Bytes(const Key16& k) { return {k.begin(), k.end()}; }
};

TEST_F(SetKeyDialog, SecureModeIsSetWithTheTokenOfTheLastChallenge) {
    CQXDownloadToolDlg& w = Connect();
    EXPECT_EQ(Run(w, kSetSecureMode,
                  [&](fw::Dialog& d) {
                      EXPECT_EQ(d.GetWindowText(), u"设置安全模式");
                      EXPECT_EQ(d.GetDlgItemText(IDC_SET_KEY_MODE_LABEL), u"安全模式：");
                      fw::Control list = d.GetDlgItem(IDC_SET_KEY_MODE);
                      ASSERT_EQ(list.GetCount(), 2);
                      EXPECT_EQ(list.GetLBText(0), u"ROOT MODE");
                      EXPECT_EQ(list.GetCurSel(), 0);
                      EXPECT_FALSE(d.GetDlgItem(IDC_SET_KEY_PATH).IsWindowVisible());
                      EXPECT_FALSE(d.GetDlgItem(IDC_SET_KEY_DEFAULT).IsWindowVisible());
                      // Index 1 is chosen, and the chip's `secureMode` becomes 1 below, so the
                      // chip receives the list index.
                      d.Select(IDC_SET_KEY_MODE, 1);
                      d.Click(IDC_SET_KEY_OK);
                  }),
              fw::IDOK);
    EXPECT_EQ(ovsim::State(kDev).secureMode, 1);
    EXPECT_EQ(host.LogTexts(), std::vector<Text>{u"设置安全模式成功！"});
    // Success is reported only in the log; no message box is raised.
    EXPECT_TRUE(host.Boxes().empty());
}

TEST_F(SetKeyDialog, ATokenOfAnOlderChallengeIsRefusedWithTheChipsStatus) {
    CQXDownloadToolDlg& w = Connect();
    // Another challenge reaches the chip between the program's challenge and its token.
    const DeviceHandle handle = w.m_hDevice;
    // The observer fires when the program calls `SetSecureMode`, and sends a command of its own
    // through the same handle, so the token that follows no longer belongs to the latest
    // challenge.
    ovsim::SetCallObserver([handle](ovsim::Fn fn, const std::string&) {
        if (fn != ovsim::Fn::SetSecureMode) return;
        const uint8_t command[8] = {0x20};
        uint8_t reply[256] = {};
        uint32_t length = 22;
        OV_CMD_SEND_COMMAND(handle, command, sizeof command, reply, &length);
    });
    EXPECT_EQ(Run(w, kSetSecureMode,
                  [&](fw::Dialog& d) {
                      ClickOkExpecting(d, u"设置安全模式失败！");
                      d.PressEscape();
                  }),
              fw::IDCANCEL);
    // The failed token leaves the chip's secure mode unset (-1).
    EXPECT_EQ(ovsim::State(kDev).secureMode, -1);
    const auto lines = host.LogLines();
    ASSERT_EQ(lines.size(), 2u);
    // The chip's status text is logged before the dialog's own failure line, and both are red.
    EXPECT_EQ(lines[0].text, StatusCodeToText(CMD_STATUS_KEY_AUTH_FAILED));
    EXPECT_EQ(lines[1].text, u"设置安全模式失败！");
    for (const auto& l : lines)
        EXPECT_EQ(l.color, fw::Color{kLogRed});

    // Without a challenge there is no token: nothing goes to the chip.
    ovsim::SetCallObserver({});
    host.ClearRecords();
    ovsim::ClearCallLog();
    // `SendCommand` is made to fail with status 0xB123, so fetching the random number fails before
    // any token exists.
    ovsim::InjectStatus(ovsim::Fn::SendCommand, 1, 0xB123);
    EXPECT_EQ(Run(w, kSetSecureMode,
                  [&](fw::Dialog& d) {
                      ClickOkExpecting(d, u"获取认证码失败！");
                      d.PressEscape();
                  }),
              fw::IDCANCEL);
    // Three lines appear in order: the random-number failure, the injected status text, and the
    // auth-code failure that the box also shows.
    EXPECT_EQ(host.LogTexts(), (std::vector<Text>{u"获取随机数失败！", StatusCodeToText(0xB123), u"获取认证码失败！"}));
    // The call log proves `SetSecureMode` was never reached.
    for (const auto& c : ovsim::CallLog())
        EXPECT_NE(c.fn, ovsim::Fn::SetSecureMode);
}

TEST_F(SetKeyDialog, JtagModeTakesTheKeyFileOrTheDefaultKey) {
    CQXDownloadToolDlg& w = Connect();
    const Key16 plain{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const Key16 stored{0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0};
    dir.Write("plain.bin", std::string(plain.begin(), plain.end()));
    dir.Write("upper.ENC", std::string(stored.begin(), stored.end()));
    // Keys are 16 bytes, so files of 15 and 17 bytes are rejected whichever extension they carry.
    dir.Write("short.bin", std::string(15, '\x01'));
    dir.Write("long.enc", std::string(17, '\x01'));

    EXPECT_EQ(Run(w, kSetJtagMode,
                  [&](fw::Dialog& d) {
                      EXPECT_EQ(d.GetWindowText(), u"设置JTAG模式");
                      EXPECT_EQ(d.GetDlgItemText(IDC_SET_KEY_MODE_LABEL), u"JTAG模式：");
                      EXPECT_EQ(d.GetDlgItem(IDC_SET_KEY_MODE).GetLBText(1), u"使能");
                      EXPECT_TRUE(d.GetDlgItem(IDC_SET_KEY_PATH).IsWindowVisible());
                      // OK with an empty path raises a box and leaves the dialog open for another
                      // try.
                      ClickOkExpecting(d, u"请选择密钥文件！");
                      for (const char* name : {"short.bin", "long.enc"}) {
                          ChooseFile(d, name);
                          ClickOkExpecting(d, u"文件长度不正确！");
                      }
                      // Mode 1 here gives `jtagMode` 1; the next run keeps the default selection 0
                      // and gives `jtagMode` 0.
                      d.Select(IDC_SET_KEY_MODE, 1);
                      ChooseFile(d, "plain.bin");
                      d.Click(IDC_SET_KEY_OK);
                  }),
              fw::IDOK);
    EXPECT_EQ(ovsim::State(kDev).jtagMode, 1);
    EXPECT_EQ(ovsim::State(kDev).jtagModeKey, Bytes(Enciphered(plain))) << "a plain key goes enciphered";

    EXPECT_EQ(Run(w, kSetJtagMode,
                  [&](fw::Dialog& d) {
                      // The upper-case `.ENC` extension is still treated as an already enciphered
                      // key.
                      ChooseFile(d, "upper.ENC");
                      d.Click(IDC_SET_KEY_OK);
                  }),
              fw::IDOK);
    EXPECT_EQ(ovsim::State(kDev).jtagMode, 0);
    EXPECT_EQ(ovsim::State(kDev).jtagModeKey, Bytes(stored)) << "an enciphered key goes as it was read";

    // The default key needs no file; the file row is off while it is chosen.
    EXPECT_EQ(Run(w, kSetJtagMode,
                  [&](fw::Dialog& d) {
                      // Ticking the default key disables both Browse and the path box.
                      d.Tick(IDC_SET_KEY_DEFAULT, true);
                      EXPECT_FALSE(d.GetDlgItem(IDC_SET_KEY_BROWSE).IsWindowEnabled());
                      EXPECT_FALSE(d.GetDlgItem(IDC_SET_KEY_PATH).IsWindowEnabled());
                      d.Click(IDC_SET_KEY_OK);
                  }),
              fw::IDOK);
    EXPECT_EQ(ovsim::State(kDev).jtagModeKey, Bytes(Enciphered(kDefaultJtagKey)));
    // Each of the three successful runs above logs one success line.
    EXPECT_EQ(LogCount(u"设置JTAG模式成功！"), 3);

    // A path that cannot be read.
    dir.Write("gone.bin", std::string(16, '\x02'));
    EXPECT_EQ(Run(w, kSetJtagMode,
                  [&](fw::Dialog& d) {
                      ChooseFile(d, "gone.bin");
                      // The file is removed after it was chosen, so the read that OK performs
                      // fails.
                      std::filesystem::remove(dir.Path() / "gone.bin");
                      ClickOkExpecting(d, u"读取文件失败！");
                      d.PressEscape();
                  }),
              fw::IDCANCEL);
}

TEST_F(SetKeyDialog, JtagKeyIsBuiltAfreshForEveryAttempt) {
    CQXDownloadToolDlg& w = Connect();
    const uint8_t key[4] = {0x12, 0x34, 0x56, 0x78};
    const auto file = MakeJtagKeyFile(std::span<const uint8_t, 4>(key), true, kBuiltinAesKey);
    dir.Write("jtag.enc", std::string(file.begin(), file.end()));
    // Only the first `SetKey` call fails, so the second OK in the script succeeds.
    ovsim::InjectStatus(ovsim::Fn::SetKey, 1, 0xB123);
    EXPECT_EQ(Run(w, kSetJtagKey,
                  [&](fw::Dialog& d) {
                      EXPECT_EQ(d.GetWindowText(), u"设置JTAG密钥");
                      EXPECT_FALSE(d.GetDlgItem(IDC_SET_KEY_MODE).IsWindowVisible());
                      EXPECT_FALSE(d.GetDlgItem(IDC_SET_KEY_DEFAULT).IsWindowVisible());
                      ChooseFile(d, "jtag.enc");
                      ClickOkExpecting(d, u"设置JTAGKey密钥失败！");
                      // A second OK runs after the failed one; had the first attempt's block been
                      // reused or enciphered again, `jtagKey` would not match the expected value
                      // below.
                      d.Click(IDC_SET_KEY_OK);
                  }),
              fw::IDOK);
    // The brace list zero-fills the rest: FF FF FF FF 12 34 56 78 followed by eight zero bytes,
    // then enciphered.
    const Key16 expected = Enciphered({0xFF, 0xFF, 0xFF, 0xFF, 0x12, 0x34, 0x56, 0x78});
    EXPECT_EQ(ovsim::State(kDev).jtagKey, Bytes(expected));
    EXPECT_EQ(host.LogTexts(),
              (std::vector<Text>{StatusCodeToText(0xB123), u"设置JTAGKey密钥失败！", u"设置JTAGKey密钥成功！"}));
}

TEST_F(SetKeyDialog, LaunchersNeedADeviceAndTheMenuOffersThemOnTheSecurityChip) {
    CQXDownloadToolDlg& w = Start();
    for (int id : {ID_SET_SECURE_MODE, ID_SET_JTAG_MODE, ID_SET_JTAG_KEY}) {
        // With no device connected, each of the three launchers only asks for a connection, and no
        // dialog is run.
        host.ExpectBox(u"请先连接设备！", fw::IDOK);
        w.SendCommand(id);
    }
    EXPECT_TRUE(host.ModalsRun().empty());
    // The unconnected window is dropped so that `Connect` starts a fresh one.
    window.reset();
    CQXDownloadToolDlg& connected = Connect();
    host.OnModal(IDD_SET_KEY, [](fw::Dialog& d) { d.PressEscape(); });
    connected.SendCommand(ID_SET_JTAG_KEY);
    EXPECT_EQ(host.ModalsRun(), std::vector<int>{IDD_SET_KEY});
    EXPECT_EQ(connected.m_setKeyMode, kSetJtagKey);
    // After `UpdateMenuState(1)`, both JTAG items are enabled.
    connected.UpdateMenuState(1);
    for (unsigned id : {ID_SET_JTAG_MODE, ID_SET_JTAG_KEY})
        EXPECT_EQ(connected.GetMenu().GetMenuState(id, fw::MF_BYCOMMAND), fw::MF_ENABLED);
}

}  // namespace
