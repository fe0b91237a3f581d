// A device plugged in or unplugged while a chip tool holds the connected chip: the tool's dialogs, boxes and waits
// keep the window answering, so the event arrives in the middle of the work. The device list is rebuilt only once
// the tool has ended (a rebuild disconnects every chip), so the work ends whole and the window still says what it
// is; the rebuild then runs once.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/program/ProgramCommands.h"
#include "framework/UiThread.h"
#include "resources/ui/app_go.h"
#include "resources/ui/ext_options.h"
#include "resources/ui/flash_erase.h"
#include "resources/ui/option_bytes.h"
#include "resources/ui/otp_items.h"
#include "resources/ui/read_flash.h"
#include "resources/ui/set_ext_flash_key.h"
#include "resources/ui/set_key.h"
#include "resources/ui/set_partition.h"
#include "resources/ui/update_key.h"
#include "resources/ui/write_protect.h"
#include "tests/app/window/MainWindowFixture.h"
#include "tests/framework/ParamTestName.h"

namespace {

using fw::Text;

constexpr const char* kChipPort = "/dev/ttyUSB0";
// A second serial adapter, the device that comes or goes during the work.
constexpr const char* kOtherPort = "/dev/ttyUSB1";

class ChipToolDeviceChange : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        RegisterProgramCommands();
    }

    CQXDownloadToolDlg& Connect(const ovsim::ChipSpec& chip, bool otherPresent) {
        ovsim::Attach(OV_IFACE_USART, kChipPort, chip);
        if (otherPresent) ovsim::Attach(OV_IFACE_USART, kOtherPort, Chip(0));
        SysConfig("interface=00\n");
        CQXDownloadToolDlg& w = Start();
        w.Click(IDC_BTN_CONNECT);
        EXPECT_EQ(w.m_connected, 1);
        EXPECT_EQ(w.m_deviceName, fw::Utf8ToText(kChipPort));
        host.ClearRecords();
        ovsim::ClearCallLog();
        return w;
    }

    // The other adapter arrives or goes; its event waits in the window's queue.
    static void QueueDeviceEvent(bool arrival) {
        if (arrival) {
            ovsim::Attach(OV_IFACE_USART, kOtherPort, Chip(0));
        } else {
            ovsim::Unplug(kOtherPort);
        }
        fw::InjectDeviceChange(fw::DeviceKind::SerialPort, arrival, fw::Utf8ToText(kOtherPort));
    }
    // ... and the window's loop of the moment serves it.
    void DeviceEvent(bool arrival) {
        QueueDeviceEvent(arrival);
        host.PumpUntilIdle();
        ++m_events;
    }

    static bool ReadEnded(fw::Dialog& d) { return d.GetDlgItem(IDC_FLASH_VIEW_SAVE).IsWindowEnabled(); }

    int m_events = 0;

public:
    struct DialogStep {
        int templateId;
        // A dialog it leaves open is closed with Esc.
        std::function<void(ChipToolDeviceChange&, fw::Dialog&)> script;
    };
    struct ToolRow {
        const char* name;
        ovsim::ChipSpec chip;
        int command;
        std::vector<DialogStep> dialogs;
        Text wholeLine;  // the log line the whole work ends with; empty when a box already says so

        friend void PrintTo(const ToolRow& row, std::ostream* os) { *os << row.name; }
    };
    static std::vector<ToolRow> ToolRows();

protected:
    static constexpr const char16_t* kKey = u"00112233445566778899AABBCCDDEEFF";
    static ovsim::ChipSpec ChipOf(uint8_t series, double flashKB = 0) {
        ovsim::ChipSpec spec = Chip(series);
        spec.flashKB = flashKB;
        return spec;
    }
    // The device comes or goes while the tool's first dialog is up, before its work on the chip (the flash read:
    // while its worker reads).
    void Event() { DeviceEvent(m_arrival); }
    void ReadWhole(fw::Dialog& d) {
        ASSERT_TRUE(host.PumpUntil([&] { return ReadEnded(d); }, std::chrono::seconds(30)));
        EXPECT_FALSE(d.GetDlgItemText(IDC_FLASH_VIEW_CRC).empty()) << "the CRC shows once the whole range was read";
    }

    bool m_arrival = true;
};

std::vector<ChipToolDeviceChange::ToolRow> ChipToolDeviceChange::ToolRows() {
    return {
        {"read flash, entire chip",
         ChipOf(0, 16),
         ID_READ_FLASH_ENTIRE_CHIP,
         {{IDD_FLASH_VIEW,
           [](ChipToolDeviceChange& t, fw::Dialog& d) {
               t.Event();
               t.ReadWhole(d);
           }}},
         {}},
        {"read flash, a range",
         ChipOf(0, 16),
         ID_READ_FLASH_RANGE,
         {{IDD_READ_FLASH_RANGE,
           [](ChipToolDeviceChange& t, fw::Dialog& d) {
               t.Event();
               d.Click(IDC_READ_FLASH_READ);
           }},
          {IDD_FLASH_VIEW, [](ChipToolDeviceChange& t, fw::Dialog& d) { t.ReadWhole(d); }}},
         {}},
        {"erase sectors",
         ChipOf(0),
         ID_ERASE_SECTORS,
         {{IDD_FLASH_ERASE,
           [](ChipToolDeviceChange& t, fw::Dialog& d) {
               t.Event();
               d.EnterText(IDC_ERASE_FIRST_PAGE, u"0000");
               d.EnterText(IDC_ERASE_PAGE_COUNT, u"0001");
               t.host.ExpectBox(u"确认擦除FLASH?", fw::IDYES);
               t.host.ExpectBox(u"FLASH页擦除成功！", fw::IDOK);
               d.Click(IDC_ERASE_OK);
           }}},
         {}},
        {"erase sectors after the protection lift",
         ChipOf(0),
         ID_ERASE_SECTORS_AFTER_UNLOCK,
         {{IDD_FLASH_ERASE,
           [](ChipToolDeviceChange& t, fw::Dialog& d) {
               t.Event();
               d.EnterText(IDC_ERASE_FIRST_PAGE, u"0001");
               d.EnterText(IDC_ERASE_PAGE_COUNT, u"0002");
               t.host.ExpectBox(u"确认擦除FLASH?", fw::IDYES);
               t.host.ExpectBox(u"FLASH页擦除成功！", fw::IDOK);
               d.Click(IDC_ERASE_OK);
           }}},
         {}},
        {"option byte editor",
         ChipOf(0),
         ID_OPTIONS_BYTES,
         {{IDD_WRITE_BYTE,
           [](ChipToolDeviceChange& t, fw::Dialog& d) {
               t.Event();
               t.host.ExpectBox(u"配置选项字节成功，复位后生效！", fw::IDOK);
               d.Click(IDC_OB_CONFIRM);
           }}},
         {}},
        {"write protection editor",
         ChipOf(0),
         ID_WRITE_PROTECTION,
         {{IDD_WRITE_PROTECT,
           [](ChipToolDeviceChange& t, fw::Dialog& d) {
               t.Event();
               t.host.ExpectBox(u"配置写保护成功，复位后生效！", fw::IDOK);
               d.Click(IDC_WP_OK);
           }}},
         {}},
        {"OTP items",
         ChipOf(10),
         ID_SET_OTP,
         {{IDD_SET_OTP,
           [](ChipToolDeviceChange& t, fw::Dialog& d) {
               t.Event();
               d.Tick(IDC_OTP_BTM_BOX, true);
               d.Select(IDC_OTP_BTM, 1);
               d.Click(IDC_OTP_OK);
           }}},
         u"配置OTP成功，复位后生效！"},
        {"external option record",
         ChipOf(8),
         ID_SET_EXTERNAL_OPTIONS_BYTES,
         {{IDD_EXT_OPT,
           [](ChipToolDeviceChange& t, fw::Dialog& d) {
               t.Event();
               d.Tick(IDC_EXT_OPT_FLAG_BOX, true);
               d.Select(IDC_EXT_OPT_FLAG, 0);
               t.host.ExpectBox(u"外设选项字节写入成功！", fw::IDOK);
               d.Click(IDC_EXT_OPT_OK);
           }}},
         {}},
        {"partition configuration",
         ChipOf(0),
         ID_CONFIGURATION_PARTITION,
         {{IDD_SET_PARTITION,
           [](ChipToolDeviceChange& t, fw::Dialog& d) {
               t.Event();
               d.Select(IDC_PARTITION_COMBO, 2);
               d.EnterText(IDC_PARTITION_SIZE, u"4");
               t.host.ExpectBox(u"确认配置分区?", fw::IDYES);
               t.host.ExpectBox(u"配置分区成功，复位后生效！", fw::IDOK);
               d.Click(IDC_PARTITION_OK);
           }}},
         {}},
        {"partition key update",
         ChipOf(8),
         ID_UPDATE_KEY,
         {{IDD_UPDATE_KEY,
           [](ChipToolDeviceChange& t, fw::Dialog& d) {
               t.Event();
               t.ReplaceFactoryKey(d, 2, kKey);
           }}},
         {}},
        {"secure mode",
         ChipOf(10),
         ID_SET_SECURE_MODE,
         {{IDD_SET_KEY,
           [](ChipToolDeviceChange& t, fw::Dialog& d) {
               t.Event();
               d.Select(IDC_SET_KEY_MODE, 1);
               d.Click(IDC_SET_KEY_OK);
           }}},
         u"设置安全模式成功！"},
        {"run from flash at an address",
         ChipOf(10),
         ID_APP_GO,
         {{IDD_APP_GO,
           [](ChipToolDeviceChange& t, fw::Dialog& d) {
               t.Event();
               d.EnterText(IDC_APP_GO_ADDRESS, u"15000400");
               d.Click(IDC_APP_GO_OK);
           }}},
         u"跳转成功！"},
        {"run from SRAM",
         ChipOf(8),
         ID_SRAM_APP_GO,
         {{IDD_APP_GO,
           [](ChipToolDeviceChange& t, fw::Dialog& d) {
               t.Event();
               d.EnterText(IDC_APP_GO_ADDRESS, u"2000A010");
               d.Click(IDC_APP_GO_OK);
           }}},
         u"跳转成功！"},
        {"external flash key",
         ChipOf(8),
         ID_UPDATE_EXTERNAL_FLASH_KEY,
         {{IDD_SET_EXT_FLASH_KEY,
           [](ChipToolDeviceChange& t, fw::Dialog& d) {
               t.Event();
               d.EnterText(IDC_EXT_FLASH_KEY_EDIT, kKey);
               d.Click(IDC_EXT_FLASH_KEY_OK);
           }}},
         u"设置外设FLash加密密钥成功！"},
    };
}

// One test per tool, as all of them in one came near the time limit under ThreadSanitizer on a busy machine.
class ChipToolDeviceChangeInTool : public ChipToolDeviceChange,
                                   public testing::WithParamInterface<ChipToolDeviceChange::ToolRow> {};

TEST_P(ChipToolDeviceChangeInTool, TheWorkEndsWholeAndTheListIsRebuiltAfterIt) {
    const ToolRow& row = GetParam();
    for (bool arrival : {true, false}) {
        m_arrival = arrival;
        SCOPED_TRACE(std::string(row.name) + (arrival ? ", a device arrives" : ", a device goes"));
        window.reset();
        ovsim::Reset();
        host.ClearRecords();
        m_events = 0;
        CQXDownloadToolDlg& w = Connect(row.chip, !arrival);
        for (const DialogStep& step : row.dialogs) {
            host.OnModal(step.templateId, [this, &step](fw::Dialog& d) {
                step.script(*this, d);
                if (d.GetResult() == 0) d.PressEscape();
            });
        }
        w.SendCommand(row.command);
        ASSERT_EQ(m_events, 1) << "the tool's dialog came up";

        // The tool has ended: nothing disconnected its chip meanwhile, and the window says so.
        EXPECT_EQ(ovsim::CallCount(ovsim::Fn::EnumDev), 0);
        EXPECT_EQ(g_channels[0].connected, 1);
        EXPECT_EQ(w.m_connected, 1);
        EXPECT_EQ(ButtonText(), u"断开设备");
        if (!row.wholeLine.empty()) {
            EXPECT_TRUE(LogHas(row.wholeLine));
        }
        EXPECT_FALSE(LogHas(u"读取FLASH失败！"));

        // Then the list is rebuilt once, with the device that came or went.
        host.PumpUntilIdle();
        EXPECT_EQ(ovsim::CallCount(ovsim::Fn::EnumDev), 1);
        EXPECT_EQ(w.GetDlgItem(IDC_COMBO_DEVICE).GetCount(), arrival ? 2 : 1);
    }
}

INSTANTIATE_TEST_SUITE_P(ChipToolDeviceChange, ChipToolDeviceChangeInTool,
                         testing::ValuesIn(ChipToolDeviceChange::ToolRows()),
                         [](const auto& row) { return fw::testing::ParamTestName(row.param.name); });

// The commands without a dialog of their own hold the chip across a wait for the device mutex (the monitor, another
// command), in which the window serves what arrives as it does in a dialog. Another thread holds the mutex until
// the window has served the event queued before the command.
TEST_F(ChipToolDeviceChange, ACommandWaitingForTheDeviceMutexKeepsItsChip) {
    struct Row {
        const char* name;
        uint8_t series;
        int command;
        Text question;  // answered Yes; empty when the command asks nothing
        Text wholeLine;
    };
    const Row rows[] = {
        {"erase all", 0, ID_ERASE_ALL_FLASH, u"确认全擦除FLASH?", u"FLASH全擦除成功！"},
        {"read protection L1", 0, ID_ENABLE_READ_PROTECTION_L1, {}, u"使能读保护等级L1成功，复位后生效！"},
        {"flash seal", 0, ID_FLASH_SEAL, u"确认是否FLASH封口?", u"Flash封口成功，复位后生效！"},
        {"chip information", 0, ID_GET_CHIP_INFORMATION, {}, u"读取芯片信息成功！"},
        {"external API load", 8, ID_LOAD_API_FROM_NVR, {}, u"从NVR装载到CCM SRAM成功！"},
    };
    for (bool arrival : {true, false}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (arrival ? ", a device arrives" : ", a device goes"));
            window.reset();
            ovsim::Reset();
            host.ClearRecords();
            CQXDownloadToolDlg& w = Connect(Chip(row.series), !arrival);
            g_stopMonitor = 1;  // the holder below stands for it, and lets go at a known moment

            std::promise<void> taken, served;
            std::thread holder([&taken, released = served.get_future()]() mutable {
                g_hDeviceMutex->Wait();
                taken.set_value();
                released.wait();
                g_hDeviceMutex->Release();
            });
            taken.get_future().wait();
            QueueDeviceEvent(arrival);
            fw::PostToUi([&served] { served.set_value(); });

            if (!row.question.empty()) host.ExpectBox(row.question, fw::IDYES);
            ovsim::ClearCallLog();
            w.SendCommand(row.command);
            holder.join();

            EXPECT_TRUE(LogHas(row.wholeLine));
            EXPECT_EQ(ovsim::CallCount(ovsim::Fn::EnumDev), 0);
            EXPECT_EQ(w.m_connected, 1);
            EXPECT_EQ(ButtonText(), u"断开设备");
            host.PumpUntilIdle();
            EXPECT_EQ(ovsim::CallCount(ovsim::Fn::EnumDev), 1);
            EXPECT_EQ(w.GetDlgItem(IDC_COMBO_DEVICE).GetCount(), arrival ? 2 : 1);
        }
    }
}

}  // namespace
