// The settings the device key guards, against the simulated downloader, which checks the enciphered challenge:
// the key change and what it means for the next guarded request, the burn limit and its counter, the factory
// restore, the version gate, what the key dialog and the key edits refuse, and a challenge that does not come; and
// every command of the parameter page answered, refused, with its reply lost or cut, its request lost before the
// downloader acted, or its refusal lost or cut.
#include "core/HexText.h"
#include "linksim/ParameterState.h"
#include "linksim/SecurityState.h"
#include "offline/UpdateDevKeyDlg.h"
#include "tests/framework/ParamTestName.h"
#include "tests/offline/LinkFixture.h"

namespace {

const fw::Text kSerial = u"4F564C494E4B50524F00000000000001";  // also the factory key
const fw::Text kNewKey = u"000102030405060708090A0B0C0D0E0F";

enum class ReplyFault;  // with the commands' table below

class GuardedSettings : public LinkFixture {
protected:
    linksim::DownloaderSpec Spec() override {
        linksim::DownloaderSpec spec;
        spec.serial.resize(16);
        HexToBytes(kSerial, spec.serial.data(), spec.serial.size());
        spec.firmwareVersion = FirmwareVersion();
        return spec;
    }
    virtual std::string FirmwareVersion() { return "3.1.6"; }

    void SetUp() override {
        LinkFixture::SetUp();
        StartConnected();
    }
    linksim::SecurityState& Security() { return downloader->State<linksim::SecurityState>(); }
    LinkKey KeyBytes(fw::TextView hex) {
        LinkKey key{};
        HexToBytes(hex, key.data(), key.size());
        return key;
    }
    // Requests of `command` received; with `p1`, only those whose p1 it is.
    int CountOf(uint8_t command, std::optional<uint8_t> p1 = std::nullopt) {
        int n = 0;
        for (auto& f : downloader->ReceivedFrames())
            n += f.size() > 2 && f[1] == command && (!p1 || f[2] == *p1);
        return n;
    }
    // The key dialog answered with these texts (OK) or cancelled (empty old text).
    void AnswerKeyDialog(fw::Text oldKey, fw::Text newKey) {
        host.OnModal(IDD_UPDATE_DEV_KEY, [oldKey, newKey](fw::Dialog& d) {
            if (oldKey.empty()) {
                d.EndDialog(fw::IDCANCEL);
                return;
            }
            d.EnterText(IDC_DEVKEY_OLD, oldKey);
            d.EnterText(IDC_DEVKEY_NEW, newKey);
            d.Click(IDC_DEVKEY_OK);
        });
    }
    static void SetLimit(COVLinkCfgDlg& page, bool on, fw::TextView maximum, fw::TextView key) {
        page.Tick(IDC_OVPARAM_LIMIT_ON, on);
        if (on) page.EnterText(IDC_OVPARAM_LIMIT_MAX, maximum);
        page.EnterText(IDC_OVPARAM_DEVICE_KEY, key);
        page.Click(IDC_OVPARAM_MODIFY_LIMIT);
    }

    // Every command of the parameter page that changes the downloader, with what tells whether the downloader holds
    // what it asked for and what the user is told.
    struct CommandRow {
        const char* name;
        uint8_t command, p1, p2;  // the request whose reply the fault hits
        std::function<void()> prepare;
        std::function<void(COVLinkCfgDlg&)> act;
        std::function<bool()> done;  // whether the downloader holds what the command asked for
        // What the page shows once done (or, not done, what it shows then), checked on the open page; `endLost`:
        // the command's end did not come whole.
        std::function<void(COVLinkCfgDlg&, bool done, bool endLost)> shows;
        fw::Text doneBox, refusedBox;  // empty: no box
        fw::Text lostBox;              // the box after a lost or cut end of a command that was done
        fw::Text notDoneBox;           // ... and of one that was not
        int readBackSends = 0;         // the command's own frames the read after a lost reply adds
        int sendsBefore = 0;           // the command's own frames before the one the fault hits
    };
    std::vector<CommandRow> CommandRows();
    // Each command under each fault, on a downloader and a window of its own.
    void CheckEveryCommandUnder(std::initializer_list<ReplyFault> faults);
};

}  // namespace

TEST_F(GuardedSettings, TheNewKeyGuardsTheNextRequestAndTheOldOneNoLonger) {
    AnswerKeyDialog(kSerial, kNewKey);
    host.ExpectBox(u"修改设备密钥成功！", fw::IDOK);
    host.ExpectBox(u"修改烧录次数失败！", fw::IDOK);
    host.ExpectBox(u"修改烧录次数成功！", fw::IDOK);
    OnParameterPage([](COVLinkCfgDlg& page) {
        // The page starts with the serial number as the key; a key change leaves the edit alone.
        EXPECT_EQ(page.GetDlgItemText(IDC_OVPARAM_DEVICE_KEY), kSerial);
        page.Click(IDC_OVPARAM_MODIFY_KEY);
        EXPECT_EQ(page.GetDlgItemText(IDC_OVPARAM_DEVICE_KEY), kSerial);
        SetLimit(page, true, u"100", kSerial);
        SetLimit(page, true, u"100", kNewKey);
        EXPECT_EQ(page.GetDlgItemText(IDC_OVPARAM_REMAINING), u"100");
    });
    EXPECT_EQ(Security().key, KeyBytes(kNewKey));
    EXPECT_TRUE(LogHas(u"旧密钥认证错误！"));
    EXPECT_EQ(Security().limitFlags, 1u);
    EXPECT_EQ(Security().maximum, 100u);
}

TEST_F(GuardedSettings, AKeyChangeUnderAWrongOldKeyFails) {
    AnswerKeyDialog(kNewKey, kNewKey);
    host.ExpectBox(u"修改设备密钥失败！", fw::IDOK);
    OnParameterPage([](COVLinkCfgDlg& page) { page.Click(IDC_OVPARAM_MODIFY_KEY); });
    EXPECT_FALSE(Security().key.has_value());
    EXPECT_TRUE(LogHas(u"旧密钥认证错误！"));
}

TEST_F(GuardedSettings, CancelledKeyDialogSendsNothing) {
    AnswerKeyDialog(u"", u"");
    OnParameterPage([this](COVLinkCfgDlg& page) {
        downloader->ClearReceivedFrames();
        page.Click(IDC_OVPARAM_MODIFY_KEY);
    });
    EXPECT_TRUE(downloader->ReceivedFrames().empty());
}

TEST_F(GuardedSettings, LimitOnAndOffAndTheCounter) {
    struct Row {
        bool on;
        fw::Text typed;
        uint32_t flags, maximum;
        fw::Text shownMaximum;
    };
    const Row rows[] = {
        {true, u"100", 1, 100, u"100"},
        {true, u"4294967295", 1, 0xFFFFFFFF, u"4294967295"},
        {true, u"0", 1, 0, u"0"},
        {false, u"", 0, 0xFFFFFFFF, u"4294967295"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(fw::TextToUtf8(row.typed));
        host.ExpectBox(u"修改烧录次数成功！", fw::IDOK);
        OnParameterPage([&](COVLinkCfgDlg& page) {
            SetLimit(page, row.on, row.typed, kSerial);
            EXPECT_EQ(page.IsDlgButtonChecked(IDC_OVPARAM_LIMIT_ON), row.on ? 1 : 0);
            EXPECT_EQ(page.GetDlgItem(IDC_OVPARAM_LIMIT_MAX).IsWindowEnabled(), row.on);
            EXPECT_EQ(page.GetDlgItemText(IDC_OVPARAM_LIMIT_MAX), row.shownMaximum);
            EXPECT_EQ(page.GetDlgItemText(IDC_OVPARAM_REMAINING), row.shownMaximum);
        });
        EXPECT_EQ(Security().limitFlags, row.flags);
        EXPECT_EQ(Security().maximum, row.maximum);
    }
    // What the downloader counts shows on the next query, and when the page opens.
    Security().remaining = 37;
    OnParameterPage([](COVLinkCfgDlg& page) {
        EXPECT_EQ(page.GetDlgItemText(IDC_OVPARAM_REMAINING), u"37");
        page.SetDlgItemText(IDC_OVPARAM_REMAINING, u"");
        page.Click(IDC_OVPARAM_QUERY_LIMIT);
        EXPECT_EQ(page.GetDlgItemText(IDC_OVPARAM_REMAINING), u"37");
    });
}

TEST_F(GuardedSettings, RefusedInputsAfterTheChallenge) {
    struct Row {
        const char* name;
        fw::Text maximum, key, message;
    };
    const Row rows[] = {
        {"too many burns", u"4294967296", kSerial, u"烧录次数超出范围！"},
        {"no count", u"", kSerial, u"烧录次数不能为空！"},
        {"no key", u"5", u"", u"设备密钥不能为空！"},
        {"key not hex", u"5", u"4F56XX", u"设备密钥必须是成对的十六进制字符！"},
        {"odd key", u"5", u"4F564", u"设备密钥必须是成对的十六进制字符！"},
        {"key too long", u"5", kSerial + u"00", u"设备密钥不能超过16字节！"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        downloader->ClearReceivedFrames();
        host.ExpectBox(row.message, fw::IDOK);
        OnParameterPage([&](COVLinkCfgDlg& page) {
            downloader->ClearReceivedFrames();
            SetLimit(page, true, row.maximum, row.key);
        });
        EXPECT_EQ(CountOf(0x02), 1);
        EXPECT_EQ(CountOf(0x18, 1), 0) << "the limit written";
    }
}

TEST_F(GuardedSettings, AShortKeyIsPaddedWithZeros) {
    const fw::Text thirty = kNewKey.substr(0, 30);  // the last byte left 0
    Security().key = KeyBytes(u"000102030405060708090A0B0C0D0E00");
    host.ExpectBox(u"修改烧录次数成功！", fw::IDOK);
    OnParameterPage([&](COVLinkCfgDlg& page) { SetLimit(page, true, u"9", thirty); });
    EXPECT_EQ(Security().maximum, 9u);
}

// Every command the key guards asks for a challenge first: one that does not come, comes late, cut, refused or too
// short to hold it is told as such, and the guarded request is not sent.
TEST_F(GuardedSettings, AFailedChallengeIsReported) {
    struct Command {
        const char* name;
        uint8_t guarded, p1;
        std::function<void(COVLinkCfgDlg&)> act;
    };
    const Command commands[] = {
        {"key change", 0x0E, 0,
         [this](COVLinkCfgDlg& page) {
             AnswerKeyDialog(kSerial, kNewKey);
             page.Click(IDC_OVPARAM_MODIFY_KEY);
         }},
        {"burn limit", 0x18, 1, [](COVLinkCfgDlg& page) { SetLimit(page, true, u"100", kSerial); }},
        {"factory restore", 0x19, 1, [](COVLinkCfgDlg& page) { page.Click(IDC_OVPARAM_RESTORE); }},
    };
    struct Fault {
        const char* name;
        std::function<void()> inject;
    };
    const Fault faults[] = {
        {"status", [&] { downloader->ForceStatus(0x02, 1); }},
        {"short reply", [&] { downloader->AnswerShortTo(0x02, 0, 0, 8); }},
        {"reply cut", [&] { downloader->CutReplyTo(0x02, 0, 0, 12); }},
        {"no reply", [&] { downloader->DropReplyTo(0x02, 0, 0); }},
        // Within the wait of the link's next request, which passes over it.
        {"late reply", [&] { downloader->DelayReplyTo(0x02, 0, 0, std::chrono::milliseconds(400)); }},
    };
    for (const Command& command : commands) {
        for (const Fault& fault : faults) {
            SCOPED_TRACE(std::string(command.name) + ", " + fault.name);
            host.ClearRecords();
            host.ExpectBox(u"获取随机数失败！", fw::IDOK);
            OnParameterPage([&](COVLinkCfgDlg& page) {
                downloader->ClearReceivedFrames();
                fault.inject();
                command.act(page);
            });
            EXPECT_EQ(host.Boxes().size(), 1u);
            int guarded = 0;
            for (const auto& f : downloader->ReceivedFrames())
                guarded += f.size() > 2 && f[1] == command.guarded && f[2] == command.p1;
            EXPECT_EQ(guarded, 0);
            EXPECT_EQ(window->m_connected, 1);
        }
    }
    EXPECT_FALSE(Security().key.has_value());
    EXPECT_EQ(Security().limitFlags, 0u);
}

TEST_F(GuardedSettings, RestorePutsBackKeyLimitAndParameters) {
    Security().key = KeyBytes(kNewKey);
    Security().limitFlags = 1;
    Security().maximum = Security().remaining = 5;
    downloader->State<linksim::ParameterState>().saved.buzzer = 0;
    host.ExpectBox(u"设备恢复出厂设置失败！", fw::IDOK);
    host.ExpectBox(u"设备已恢复出厂设置！", fw::IDOK);
    OnParameterPage([](COVLinkCfgDlg& page) {
        page.EnterText(IDC_OVPARAM_DEVICE_KEY, kSerial);  // not the key in force
        page.Click(IDC_OVPARAM_RESTORE);
        page.EnterText(IDC_OVPARAM_DEVICE_KEY, kNewKey);
        page.Click(IDC_OVPARAM_RESTORE);
    });
    EXPECT_TRUE(LogHas(u"旧密钥认证错误！"));
    EXPECT_FALSE(Security().key.has_value());  // the factory key, the serial number
    EXPECT_EQ(Security().limitFlags, 0u);
    EXPECT_EQ(Security().maximum, 0xFFFFFFFFu);
    EXPECT_EQ(downloader->State<linksim::ParameterState>().saved, linksim::LinkParameters{});
}

namespace {

class OldFirmware : public GuardedSettings {
protected:
    std::string FirmwareVersion() override { return "3.1.5"; }
};

}  // namespace

TEST_F(OldFirmware, TheNewerCommandsAreRefusedAndNothingIsSent) {
    OnParameterPage([this](COVLinkCfgDlg& page) {
        EXPECT_EQ(CountOf(0x18), 0);  // the counter is not read when the page opens
        for (int button : {IDC_OVPARAM_MODIFY_LIMIT, IDC_OVPARAM_QUERY_LIMIT, IDC_OVPARAM_RESTORE}) {
            SCOPED_TRACE(button);
            host.ExpectBox(u"离线下载器版本过低,请升级至3.1.6或以上版本！", fw::IDOK);
            page.Click(button);
        }
    });
    EXPECT_EQ(CountOf(0x02), 0);
    EXPECT_EQ(CountOf(0x18), 0);
    EXPECT_EQ(CountOf(0x19), 0);
}

TEST_F(GuardedSettings, TheVersionGateByFirmwareVersion) {
    struct Row {
        fw::Text version;
        bool passes;
    };
    // An unknown version (a firmware text too short to hold one) does not stop the request.
    const Row rows[] = {{u"3.1.6", true}, {u"3.2.0", true}, {u"3.1.5", false}, {u"2.9", false}, {u"", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(fw::TextToUtf8(row.version));
        window->m_linkFirmwareVersion = row.version;
        OnParameterPage([&](COVLinkCfgDlg& page) {
            downloader->ClearReceivedFrames();
            if (!row.passes) host.ExpectBox(u"离线下载器版本过低,请升级至3.1.6或以上版本！", fw::IDOK);
            page.Click(IDC_OVPARAM_QUERY_LIMIT);
        });
        EXPECT_EQ(CountOf(0x18), row.passes ? 1 : 0);
    }
}

TEST_F(GuardedSettings, KeyDialogChecksTheNewKeyFirst) {
    struct Row {
        fw::Text oldKey, newKey, message;
    };
    const Row rows[] = {
        {u"", u"", u"设备新密钥不能为空！"},
        {u"", u"0011ZZ", u"设备新密钥必须是十六进制字符！"},
        {u"", kNewKey.substr(0, 30), u"设备新密钥应为16字节长度！"},
        {u"", u"00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F", u"设备旧密钥不能为空！"},
        {u"G", kNewKey, u"设备旧密钥必须是十六进制字符！"},
        {kNewKey + u"00", kNewKey, u"设备旧密钥应为16字节长度！"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(fw::TextToUtf8(row.message));
        CUpdateDevKeyDlg dialog;
        host.OnModal(IDD_UPDATE_DEV_KEY, [&](fw::Dialog& d) {
            d.EnterText(IDC_DEVKEY_OLD, row.oldKey);
            d.EnterText(IDC_DEVKEY_NEW, row.newKey);
            host.ExpectBox(row.message, fw::IDOK);
            d.Click(IDC_DEVKEY_OK);
            d.EndDialog(fw::IDCANCEL);  // still open after the message
        });
        EXPECT_EQ(dialog.DoModal(), fw::IDCANCEL);
    }
}

TEST_F(GuardedSettings, AFailedCounterReadLeavesTheCounterAsShown) {
    OnParameterPage([this](COVLinkCfgDlg& page) {
        EXPECT_EQ(page.GetDlgItemText(IDC_OVPARAM_REMAINING), u"4294967295");
        Security().remaining = 3;
        downloader->ForceStatus(0x18, 1);
        page.Click(IDC_OVPARAM_QUERY_LIMIT);
        EXPECT_EQ(page.GetDlgItemText(IDC_OVPARAM_REMAINING), u"4294967295");
        downloader->ShortenNextReply(14);  // flags and half the maximum
        page.Click(IDC_OVPARAM_QUERY_LIMIT);
        EXPECT_EQ(page.GetDlgItemText(IDC_OVPARAM_REMAINING), u"4294967295");
        page.Click(IDC_OVPARAM_QUERY_LIMIT);
        EXPECT_EQ(page.GetDlgItemText(IDC_OVPARAM_REMAINING), u"3");
    });
    EXPECT_TRUE(LogHas(u"指令错误！"));
}

namespace {

// How a command fails, if it does: its reply lost or cut after its status byte once the downloader acted on it, a
// whole refusal, the request lost before the downloader acted, or the refusal itself lost or cut.
enum class ReplyFault { Lost, Cut, Refused, None, RequestLost, RefusalLost, RefusalCut };

const char* FaultName(ReplyFault fault) {
    switch (fault) {
        case ReplyFault::Lost:
            return "reply lost";
        case ReplyFault::Cut:
            return "reply cut";
        case ReplyFault::Refused:
            return "refused";
        case ReplyFault::RequestLost:
            return "request lost";
        case ReplyFault::RefusalLost:
            return "refused, the refusal lost";
        case ReplyFault::RefusalCut:
            return "refused, the refusal cut";
        case ReplyFault::None:
            break;
    }
    return "success";
}

void PrintTo(ReplyFault fault, std::ostream* os) { *os << FaultName(fault); }

// Whether the command's end is lost while the downloader did not carry it out.
bool NotDoneAndLost(ReplyFault fault) {
    return fault == ReplyFault::RequestLost || fault == ReplyFault::RefusalLost || fault == ReplyFault::RefusalCut;
}

// The fault hits the request after `passOver` others of the same command, p1 and p2.
void InjectReplyFault(linksim::Downloader& d, ReplyFault fault, uint8_t command, uint8_t p1, uint8_t p2,
                      int passOver = 0) {
    if (fault == ReplyFault::Refused || fault == ReplyFault::RefusalLost || fault == ReplyFault::RefusalCut)
        d.RefuseTo(command, p1, p2, linksim::kStatusSaveError, passOver);
    switch (fault) {
        case ReplyFault::Lost:
        case ReplyFault::RefusalLost:
            d.DropReplyTo(command, p1, p2, passOver);
            break;
        case ReplyFault::Cut:
        case ReplyFault::RefusalCut:
            d.CutReplyTo(command, p1, p2, 5, passOver);
            break;
        case ReplyFault::RequestLost:
            d.LoseRequestTo(command, p1, p2, passOver);
            break;
        case ReplyFault::Refused:
        case ReplyFault::None:
            break;
    }
}

std::vector<GuardedSettings::CommandRow> GuardedSettings::CommandRows() {
    const auto paramsDefault = [] { return linksim::LinkParameters{}; };
    const auto setLimit = [this](uint32_t maximum, uint32_t remaining) {
        Security().limitFlags = 1;
        Security().maximum = maximum;
        Security().remaining = remaining;
    };
    const auto limitOf100 = [this] {
        return Security().limitFlags == 1 && Security().maximum == 100 && Security().remaining == 100;
    };
    const auto showsRemaining = [](fw::Text done, fw::Text notDone) {
        return [done, notDone](COVLinkCfgDlg& page, bool isDone, bool) {
            if (isDone) {
                EXPECT_EQ(page.IsDlgButtonChecked(IDC_OVPARAM_LIMIT_ON), 1);
            }
            EXPECT_EQ(page.GetDlgItemText(IDC_OVPARAM_REMAINING), isDone ? done : notDone);
        };
    };
    const fw::Text restoreUnknown = u"下载器没有应答，无法确认设备是否已恢复出厂设置！";
    const fw::Text saveUnknown = u"下载器没有应答，无法确认设备参数是否已保存！";
    const fw::Text resetUnknown = u"下载器没有应答，无法确认设备参数是否已复位！";
    return {
        {"device key", 0x0E, 0, 0, [] {},
         [this](COVLinkCfgDlg& page) {
             AnswerKeyDialog(kSerial, kNewKey);
             page.Click(IDC_OVPARAM_MODIFY_KEY);
         },
         [this] { return Security().key == KeyBytes(kNewKey); }, [](COVLinkCfgDlg&, bool, bool) {},
         u"修改设备密钥成功！", u"修改设备密钥失败！", u"修改设备密钥成功！", u"修改设备密钥失败！", 1,
         // The old key is checked first, with a change from it to itself.
         1},
        {"burn limit", 0x18, 1, 0, [] {}, [](COVLinkCfgDlg& page) { SetLimit(page, true, u"100", kSerial); },
         limitOf100, showsRemaining(u"100", u"4294967295"), u"修改烧录次数成功！", u"修改烧录次数失败！",
         u"修改烧录次数成功！", u"修改烧录次数失败！"},
        // A limit of 50 on, 100 asked.
        {"burn limit raised", 0x18, 1, 0, [setLimit] { setLimit(50, 50); },
         [](COVLinkCfgDlg& page) { SetLimit(page, true, u"100", kSerial); }, limitOf100, showsRemaining(u"100", u"50"),
         u"修改烧录次数成功！", u"修改烧录次数失败！", u"修改烧录次数成功！", u"修改烧录次数失败！"},
        // The limit asked is the one in force, with runs counted since: only a write that took fills them up.
        {"the same burn limit again", 0x18, 1, 0, [setLimit] { setLimit(100, 60); },
         [](COVLinkCfgDlg& page) { SetLimit(page, true, u"100", kSerial); }, limitOf100, showsRemaining(u"100", u"60"),
         u"修改烧录次数成功！", u"修改烧录次数失败！", u"修改烧录次数成功！", u"修改烧录次数失败！"},
        {"factory restore", 0x19, 1, 0,
         [this, setLimit] {
             Security().key = KeyBytes(kNewKey);
             setLimit(5, 5);
         },
         [](COVLinkCfgDlg& page) {
             page.EnterText(IDC_OVPARAM_DEVICE_KEY, kNewKey);
             page.Click(IDC_OVPARAM_RESTORE);
         },
         [this] {
             const bool factoryKey = !Security().key || *Security().key == KeyBytes(kSerial);
             return factoryKey && Security().limitFlags == 0;
         },
         [](COVLinkCfgDlg& page, bool done, bool) {
             EXPECT_EQ(page.GetDlgItemText(IDC_OVPARAM_DEVICE_KEY), done ? kSerial : kNewKey);
             if (done) {
                 EXPECT_EQ(page.IsDlgButtonChecked(IDC_OVPARAM_LIMIT_ON), 0);
             }
         },
         u"设备已恢复出厂设置！", u"设备恢复出厂设置失败！", u"设备已恢复出厂设置！", u"设备恢复出厂设置失败！"},
        // On its factory key without a limit already, the downloader shows a restore only in its parameters; those
        // unchanged leave the outcome unknown.
        {"factory restore on the factory key", 0x19, 1, 0,
         [this] {
             auto& p = downloader->State<linksim::ParameterState>();
             p.working.buzzer = p.saved.buzzer = 0;
             p.working.swdSpeed = p.saved.swdSpeed = 5;
         },
         [](COVLinkCfgDlg& page) { page.Click(IDC_OVPARAM_RESTORE); },
         [this, paramsDefault] { return downloader->State<linksim::ParameterState>().working == paramsDefault(); },
         [](COVLinkCfgDlg& page, bool done, bool) {
             EXPECT_EQ(page.GetDlgItem(IDC_OVPARAM_BUZZER).GetCurSel(), done ? 1 : 0);
             EXPECT_EQ(page.GetDlgItem(IDC_OVPARAM_SWD_SPEED).GetCurSel(), done ? 3 : 5);
         },
         u"设备已恢复出厂设置！", u"设备恢复出厂设置失败！", u"设备已恢复出厂设置！", restoreUnknown},
        // The save of the parameters for the next start cannot be read back: a lost answer to it stays unknown, and
        // the page reads what the downloader holds.
        {"save parameters", 0x0D, 0, 0, [] {},
         [](COVLinkCfgDlg& page) {
             page.Select(IDC_OVPARAM_VOLTAGE, 2);
             page.Click(IDC_OVPARAM_SAVE);
         },
         [this] { return downloader->State<linksim::ParameterState>().saved.supply.level == 2; },
         [this](COVLinkCfgDlg& page, bool, bool endLost) {
             EXPECT_EQ(page.GetDlgItem(IDC_OVPARAM_VOLTAGE).GetCurSel(), 2);
             const auto frames = downloader->ReceivedFrames();
             const auto command = [](uint8_t c) { return [c](const auto& f) { return f.size() > 1 && f[1] == c; }; };
             const auto save = std::find_if(frames.rbegin(), frames.rend(), command(0x0D));
             const bool readAgain = std::any_of(frames.rbegin(), save, command(0x0C));
             EXPECT_EQ(readAgain, endLost) << "the parameters read after the save";
         },
         u"保存配置成功！", u"", saveUnknown, saveUnknown},
        // A pin write settled by reading it: the level the downloader holds already, another time asked.
        {"supply write", 0x05, 1, 0,
         [this] {
             auto& p = downloader->State<linksim::ParameterState>();
             p.working.supply = p.saved.supply = {2, 100};
         },
         [](COVLinkCfgDlg& page) {
             page.Select(IDC_OVPARAM_VOLTAGE, 2);
             page.MoveSlider(IDC_OVPARAM_POWER_OFF_SLIDER, 300);
             page.Click(IDC_OVPARAM_SAVE);
         },
         [this] {
             return downloader->State<linksim::ParameterState>().working.supply == linksim::PinSetting{2, 300};
         },
         [](COVLinkCfgDlg& page, bool, bool) { EXPECT_EQ(page.GetDlgItemText(IDC_OVPARAM_POWER_OFF_TEXT), u"300"); },
         u"保存配置成功！", u"", u"保存配置成功！", u"保存配置失败！"},
        // Reset: the page shows the values the downloader went back to, so a Save that follows keeps them.
        {"reset parameters", 0x0F, 0, 0,
         [this] {
             auto& p = downloader->State<linksim::ParameterState>();
             p.working.buzzer = p.saved.buzzer = 0;
             p.working.start = p.saved.start = {1, 900};
         },
         [](COVLinkCfgDlg& page) { page.Click(IDC_OVPARAM_RESET); },
         [this, paramsDefault] { return downloader->State<linksim::ParameterState>().saved == paramsDefault(); },
         [](COVLinkCfgDlg& page, bool done, bool) {
             EXPECT_EQ(page.GetDlgItem(IDC_OVPARAM_BUZZER).GetCurSel(), done ? 1 : 0);
             EXPECT_EQ(page.GetDlgItem(IDC_OVPARAM_START_LEVEL).GetCurSel(), done ? 0 : 1);
             EXPECT_EQ(page.GetDlgItemText(IDC_OVPARAM_START_MS), done ? u"100" : u"900");
         },
         u"复位设备参数成功！", u"", resetUnknown, resetUnknown},
        // A list is written as it is chosen: it shows what the downloader took, never a choice it refused, and a
        // choice the downloader did not take (its request lost) goes back to the held value with a word.
        {"SWD speed", 0x04, 1, 0, [] {}, [](COVLinkCfgDlg& page) { page.Select(IDC_OVPARAM_SWD_SPEED, 0); },
         [this] { return downloader->State<linksim::ParameterState>().working.swdSpeed == 0; },
         [](COVLinkCfgDlg& page, bool done, bool) {
             EXPECT_EQ(page.GetDlgItem(IDC_OVPARAM_SWD_SPEED).GetCurSel(), done ? 0 : 3);
         },
         u"", u"", u"", u"下载器没有接受该设置，已恢复显示下载器中的设置！"},
    };
}

void GuardedSettings::CheckEveryCommandUnder(std::initializer_list<ReplyFault> faults) {
    for (const CommandRow& row : CommandRows()) {
        for (ReplyFault fault : faults) {
            SCOPED_TRACE(std::string(row.name) + ", " + FaultName(fault));
            window.reset();
            linksim::Reset();
            downloader = linksim::Plug(Spec());
            row.prepare();
            StartOnLink();
            const bool endLost = fault != ReplyFault::None && fault != ReplyFault::Refused;
            const fw::Text expected = fault == ReplyFault::None      ? row.doneBox
                                      : fault == ReplyFault::Refused ? row.refusedBox
                                      : NotDoneAndLost(fault)        ? row.notDoneBox
                                                                     : row.lostBox;
            // On the page the connect opens, as a user finds it.
            onConfig = [&](COVLinkConfigTabDlg& tabs) {
                COVLinkCfgDlg& page = tabs.m_paramPage;
                host.ClearRecords();
                downloader->ClearReceivedFrames();
                InjectReplyFault(*downloader, fault, row.command, row.p1, row.p2, row.sendsBefore);
                if (!expected.empty()) host.ExpectBox(expected, fw::IDOK);
                row.act(page);
                row.shows(page, row.done(), endLost);
            };
            EXPECT_TRUE(ConnectLink());
            onConfig = nullptr;
            const bool done = row.done();
            EXPECT_EQ(done, fault != ReplyFault::Refused && !NotDoneAndLost(fault))
                << "the simulated downloader serves what it answers";
            std::vector<fw::Text> boxes;
            for (const auto& box : host.Boxes())
                boxes.push_back(box.text);
            EXPECT_EQ(boxes, expected.empty() ? std::vector<fw::Text>{} : std::vector<fw::Text>{expected});
            int sent = 0;
            for (const auto& f : downloader->ReceivedFrames())
                sent += f.size() > 2 && f[1] == row.command && f[2] == row.p1;
            EXPECT_EQ(sent, 1 + row.sendsBefore + (endLost ? row.readBackSends : 0)) << "sent again";
        }
    }
}

}  // namespace

// Every command of the parameter page that changes the downloader, with its reply lost or cut after the downloader
// carried it out. A reply that never came or came cut may follow a command the downloader carried out: the page
// reads what the downloader holds before it tells anything, so the box never calls failed what was done (which the
// user would repeat, under a key the downloader no longer holds), and the page shows what the downloader holds
// afterwards. (The table's faults run as three tests, each within the time a test is given under the sanitizers.)
TEST_F(GuardedSettings, EveryCommandTellsAndShowsWhatTheDownloaderHoldsAfterItsReply) {
    CheckEveryCommandUnder({ReplyFault::Lost, ReplyFault::Cut});
}

// The same commands answered, or refused with a whole reply: the box says what the answer says.
TEST_F(GuardedSettings, EveryCommandAnsweredIsToldAsItsAnswerSays) {
    CheckEveryCommandUnder({ReplyFault::Refused, ReplyFault::None});
}

// The same commands with their end lost or cut while the downloader did not carry them out: the request lost before
// it acted, or its refusal lost or cut. The read afterwards never calls done what was not, and says unknown where it
// cannot tell. One test per fault, as the three in one came near the time limit under ThreadSanitizer on a busy
// machine.
class GuardedSettingsUnderFault : public GuardedSettings, public testing::WithParamInterface<ReplyFault> {};

TEST_P(GuardedSettingsUnderFault, EveryCommandNotCarriedOutIsNeverToldAsDone) { CheckEveryCommandUnder({GetParam()}); }

INSTANTIATE_TEST_SUITE_P(GuardedSettings, GuardedSettingsUnderFault,
                         testing::Values(ReplyFault::RequestLost, ReplyFault::RefusalLost, ReplyFault::RefusalCut),
                         [](const auto& fault) { return fw::testing::ParamTestName(FaultName(fault.param)); });

// A guarded write asking for what the downloader holds already: no limit at all (the common case), the limit in
// force with none of it used, or a new key that is the one held. A read afterwards shows what was asked whether the
// write was taken or refused, so after a cut or lost end only the key tells: under a key the downloader refuses, the
// write was refused, and the box says it failed (never "done", which the user would take for a key that works);
// under the key it holds, taken or not looks the same, and the box says the outcome is not known.
TEST_F(GuardedSettings, AWriteOfWhatTheDownloaderHoldsIsToldByTheKey) {
    const fw::Text limitUnknown = u"下载器没有应答，无法确认烧录次数是否已修改！";
    const fw::Text keyUnknown = u"下载器没有应答，无法确认设备密钥是否已修改！";
    const auto noLimit = [](fw::Text key) { return [key](COVLinkCfgDlg& page) { SetLimit(page, false, u"", key); }; };
    const auto limit100 = [](fw::Text key) {
        return [key](COVLinkCfgDlg& page) { SetLimit(page, true, u"100", key); };
    };
    const auto keyChange = [this](fw::Text oldKey) {
        return [this, oldKey](COVLinkCfgDlg& page) {
            AnswerKeyDialog(oldKey, kNewKey);
            page.Click(IDC_OVPARAM_MODIFY_KEY);
        };
    };
    const auto holds100 = [this] {
        Security().limitFlags = 1;
        Security().maximum = Security().remaining = 100;
    };
    const auto holdsNewKey = [this] { Security().key = KeyBytes(kNewKey); };
    struct Row {
        const char* name;
        std::function<void()> prepare;
        std::function<void(COVLinkCfgDlg&)> act;
        uint8_t command, p1;
        int passOver;  // the key change checks the old key first, with a change of its own
        bool lost;     // the end lost, else cut
        fw::Text box;
    };
    const Row rows[] = {
        {"no limit, wrong key, the refusal cut", [] {}, noLimit(kNewKey), 0x18, 1, 0, false, u"修改烧录次数失败！"},
        {"no limit, wrong key, the refusal lost", [] {}, noLimit(kNewKey), 0x18, 1, 0, true, u"修改烧录次数失败！"},
        {"100 of 100, wrong key, the refusal cut", holds100, limit100(kNewKey), 0x18, 1, 0, false,
         u"修改烧录次数失败！"},
        {"the new key held, wrong old key, the refusal cut", holdsNewKey, keyChange(kSerial), 0x0E, 0, 1, false,
         u"修改设备密钥失败！"},
        {"the new key held, wrong old key, the refusal lost", holdsNewKey, keyChange(kSerial), 0x0E, 0, 1, true,
         u"修改设备密钥失败！"},
        {"no limit, its key, the answer cut", [] {}, noLimit(kSerial), 0x18, 1, 0, false, limitUnknown},
        {"100 of 100, its key, the answer lost", holds100, limit100(kSerial), 0x18, 1, 0, true, limitUnknown},
        {"the new key held and typed as the old one, the answer cut", holdsNewKey, keyChange(kNewKey), 0x0E, 0, 1,
         false, keyUnknown},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        window.reset();
        linksim::Reset();
        downloader = linksim::Plug(Spec());
        row.prepare();
        const linksim::SecurityState before = Security();
        StartOnLink();
        onConfig = [&](COVLinkConfigTabDlg& tabs) {
            host.ClearRecords();
            if (row.lost) {
                downloader->DropReplyTo(row.command, row.p1, 0, row.passOver);
            } else {
                downloader->CutReplyTo(row.command, row.p1, 0, 5, row.passOver);
            }
            host.ExpectBox(row.box, fw::IDOK);
            row.act(tabs.m_paramPage);
        };
        EXPECT_TRUE(ConnectLink());
        onConfig = nullptr;
        std::vector<fw::Text> boxes;
        for (const auto& box : host.Boxes())
            boxes.push_back(box.text);
        EXPECT_EQ(boxes, std::vector<fw::Text>{row.box});
        // The factory key, held as none or set to itself by a key check, is the same key.
        const auto keyHeld = [&](const linksim::SecurityState& state) { return state.key.value_or(KeyBytes(kSerial)); };
        EXPECT_EQ(keyHeld(Security()), keyHeld(before));
        EXPECT_EQ(Security().limitFlags, before.limitFlags);
        EXPECT_EQ(Security().maximum, before.maximum);
        EXPECT_EQ(Security().remaining, before.remaining);
    }
}
