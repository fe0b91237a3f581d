// The run-address dialog, the external flash key dialog and the chip-series chooser drawn by the Qt host,
// offscreen, in Chinese and English: one picture each under the build folder, and the checks a person would make
// looking at them (every text fits its control, nothing overlaps).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QScrollBar>
#include <QTableView>
#include <QWidget>
#include <functional>

#include "devicelib/OvMcuSim.h"
#include "framework/UiThread.h"
#include "framework/host/qt/QtHost.h"
#include "resources/ui/read_flash.h"
#include "tests/app/window/MainWindowFixture.h"
#include "tests/framework/host/qt/QtTestApp.h"
#include "tests/tools/qt/ToolDialogPicture.h"
#include "tools/AppGoDlg.h"
#include "tools/ExtOptDlg.h"
#include "tools/FlashDlg.h"
#include "tools/PartitionDownloadConfigDlg.h"
#include "tools/ReadFlashDlg.h"
#include "tools/SelectChipSeriesDlg.h"
#include "tools/SetExtFlashKeyDlg.h"
#include "tools/SetOtpDlg.h"
#include "tools/SetParttionDlg.h"
#include "tools/UpdateKeyDlg.h"

namespace {

// The viewer reads while it is drawn: it is drawn once its bytes and CRC are there.
QString Draw(uint32_t languageId, const QString& file, const MakeToolDialog& make) {
    // Draw hands DrawToolDialog a settle step that only acts on a CFlashDlg. It serves queued work
    // in 10 ms slices until the CRC text is filled, for at most 500 rounds, so the viewer's
    // picture is taken after its read. Every other dialog is drawn as soon as it is shown.
    return DrawToolDialog(languageId, file, make, [](fw::Dialog& dialog) {
        const bool viewer = dynamic_cast<CFlashDlg*>(&dialog) != nullptr;
        for (int i = 0; viewer && i < 500 && dialog.GetDlgItemText(IDC_FLASH_VIEW_CRC).empty(); ++i) {
            fw::ServeQueuedWorkFor(std::chrono::milliseconds(10));
        }
    });
}

// A simulated chip of the series on USART, connected as the window's device.
void ConnectSimulated(CQXDownloadToolDlg& w, uint8_t series) {
    // The simulator is reset before the chip is attached, so each call starts from one fresh chip
    // on /dev/ttyUSB0 whatever an earlier row attached.
    ovsim::Reset();
    ovsim::ChipSpec spec;
    spec.series = series;
    ovsim::Attach(OV_IFACE_USART, "/dev/ttyUSB0", spec);
    char16_t names[256] = {};
    OV_CMD_ENUM_DEV(OV_IFACE_USART, names, 256);
    DeviceHandle handle = 0;
    // The connect must answer 0. Its handle, the USART interface and the series are then written
    // straight into the window's fields, so the dialog made next talks to this simulated chip
    // without the window's Connect button.
    EXPECT_EQ(OV_CMD_CONNECT_DEV(&handle, u"/dev/ttyUSB0", 115200), 0);
    w.m_hDevice = handle;
    w.m_interface = kIfaceUsart;
    w.m_chipSeries = series;
}

// One picture: the file saved under the picture folder, the language id it is drawn in, the
// caption the dialog must show there, and the maker that builds the dialog over the window.
struct Row {
    const char* file;
    uint32_t language;
    QString caption;
    std::function<std::unique_ptr<fw::Dialog>(CQXDownloadToolDlg&)> make;
};

TEST(ChipToolDialogPictures, BothLanguages) {
    const auto appGo = [](CQXDownloadToolDlg& w) { return std::make_unique<AppGoDlg>(&w); };
    const auto key = [](CQXDownloadToolDlg& w) { return std::make_unique<CSetExtFlashKeyDlg>(&w); };
    const auto series = [](CQXDownloadToolDlg& w) { return std::make_unique<CSelectChipSeriesDlg>(&w); };
    // The window's read range is set before the dialog is made, since the dialog is built from the
    // window it is given.
    const auto range = [](CQXDownloadToolDlg& w) {
        w.m_readStart = 0x08000000;
        w.m_readEnd = 0x0803FFFF;
        return std::make_unique<CReadFlashDlg>(&w);
    };
    const auto viewer = [](CQXDownloadToolDlg& w) {
        // The viewer's range is 0x400 bytes, 64 table rows, so its read ends quickly inside Draw's
        // wait. A nonzero page size is needed because PlanRead gives no plan for a page of 0.
        ConnectSimulated(w, 0);
        w.m_pageSize = 2048;
        w.m_readStart = 0x08000000;
        w.m_readEnd = 0x080003FF;
        return std::make_unique<CFlashDlg>(&w);
    };
    const auto extOptions = [](CQXDownloadToolDlg& w) {
        ConnectSimulated(w, 8);
        // Twelve external option bytes are put in the simulator for the series 8 chip before the
        // dialog is made. The dialog then reads them from the chip rather than from an empty
        // store.
        ovsim::SetExternalOptions("/dev/ttyUSB0",
                                  {0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x10, 0x00, 0x08});
        return std::make_unique<CExtOPTDlg>(&w);
    };
    const auto otp = [](CQXDownloadToolDlg& w) {
        ConnectSimulated(w, 10);
        return std::make_unique<CSetOTPDlg>(&w);
    };
    // The watchdog bits over an OTP dialog that was never shown: it only hands over the word.
    struct WatchdogBits : OTPSYSCFGIWDGDlg {
        // The base is initialised before the members, so owner.get() is taken before m_owner moves
        // from the parameter. m_owner then keeps the OTP dialog alive as long as the watchdog
        // dialog that points at it.
        explicit WatchdogBits(std::unique_ptr<CSetOTPDlg> owner)
            : OTPSYSCFGIWDGDlg(owner.get()), m_owner(std::move(owner)) {}
        std::unique_ptr<CSetOTPDlg> m_owner;
    };
    const auto watchdog = [](CQXDownloadToolDlg& w) {
        auto owner = std::make_unique<CSetOTPDlg>(&w);
        // The word the watchdog dialog is handed through its owner; the owner itself is never
        // created or shown.
        owner->m_iwdgText = u"C005";
        return std::make_unique<WatchdogBits>(std::move(owner));
    };
    // Each maker is drawn once in Chinese (2052) and once in English (1033). The caption read back
    // from the Qt widget must match the row.
    const Row rows[] = {
        {"app_go_zh.png", 2052, QStringLiteral("跳转"), appGo},
        {"app_go_en.png", 1033, QStringLiteral("APP GO"), appGo},
        {"set_ext_flash_key_zh.png", 2052, QStringLiteral("设置外设Flash密钥"), key},
        {"set_ext_flash_key_en.png", 1033, QStringLiteral("Set External Flash Key"), key},
        {"select_chip_series_zh.png", 2052, QStringLiteral("选择芯片系列"), series},
        {"select_chip_series_en.png", 1033, QStringLiteral("Select Chip Series"), series},
        {"read_flash_range_zh.png", 2052, QStringLiteral("按范围读取FLASH"), range},
        {"read_flash_range_en.png", 1033, QStringLiteral("Read flash by range"), range},
        {"flash_view_zh.png", 2052, QStringLiteral("FLASH"), viewer},
        {"flash_view_en.png", 1033, QStringLiteral("FLASH"), viewer},
        {"ext_options_zh.png", 2052, QStringLiteral("外设选项字节"), extOptions},
        {"ext_options_en.png", 1033, QStringLiteral("Set EXT OPT"), extOptions},
        {"set_otp_zh.png", 2052, QStringLiteral("配置OTP"), otp},
        {"set_otp_en.png", 1033, QStringLiteral("Set OTP"), otp},
        {"otp_iwdg_zh.png", 2052, QStringLiteral("OTP_SYS_CFG_IWDG"), watchdog},
        {"otp_iwdg_en.png", 1033, QStringLiteral("OTP_SYS_CFG_IWDG"), watchdog},
    };
    // DrawToolDialog gives each row its own temporary folder and main window, so a maker that
    // connects a chip starts from a new window every time.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        EXPECT_EQ(Draw(r.language, r.file, r.make), r.caption);
    }
}

// The viewer's table follows the read: whenever it is drawn while bytes arrive, its last row is in view, and at the
// end the scroll bar stands at the bottom of the whole read.
TEST(FlashViewOnQt, TheTableFollowsTheReadAsTheBytesArrive) {
    // The test enters a temporary working directory here and restores it, with the Chinese
    // resource language, after the window's scope closes, as DrawToolDialog does.
    fw::testing::TempFolder dir;
    const fw::Text previous = EnterMainWindowWorkdir(dir);
    {
        QtMainWindow drawn(2052);
        CQXDownloadToolDlg& window = drawn.window;
        ASSERT_TRUE(window.Create());
        ConnectSimulated(window, 0);
        window.m_pageSize = 2048;
        window.m_readStart = 0x08000000;
        window.m_readEnd = 0x0800FFFF;  // 4096 rows
        CFlashDlg viewer(&window);
        ASSERT_TRUE(viewer.Create(&window));
        viewer.ShowWindow(fw::SW_SHOW);
        drawn.host.ApplyPendingChanges();
        // The Qt table is looked up by the dialog's handle and the list control's index. A null
        // result means the host drew the list as something other than a QTableView.
        auto* table = dynamic_cast<QTableView*>(
            drawn.host.ControlWidget(viewer.Handle(), viewer.GetDlgItem(IDC_FLASH_VIEW_LIST).Index()));
        ASSERT_NE(table, nullptr);
        const QScrollBar& bar = *table->verticalScrollBar();
        int drawnBehind = 0;
        // Each round serves the worker's queued work for 10 ms, applies the host's pending changes
        // and lets Qt lay out. The scroll bar is then sampled, and every round that finds it short
        // of its maximum counts as a draw that hid the last row.
        for (int i = 0; i < 3000 && viewer.GetDlgItemText(IDC_FLASH_VIEW_CRC).empty(); ++i) {
            fw::ServeQueuedWorkFor(std::chrono::milliseconds(10));
            drawn.host.ApplyPendingChanges();
            QApplication::processEvents();
            if (bar.value() != bar.maximum()) ++drawnBehind;
        }
        EXPECT_EQ(drawnBehind, 0) << "draws that left the last row out of view";
        // The loop stops at 3000 rounds even if the CRC never came, so this separates a read that
        // did not finish from a table that did not follow.
        ASSERT_FALSE(viewer.GetDlgItemText(IDC_FLASH_VIEW_CRC).empty());
        drawn.host.ApplyPendingChanges();
        QApplication::processEvents();
        // 0x10000 bytes at 16 a row make the 4096 rows.
        EXPECT_EQ(table->model()->rowCount(), 4096);
        // A maximum above 0 means the table really scrolls. Otherwise value == maximum would hold
        // with every row in view and prove nothing.
        EXPECT_GT(bar.maximum(), 0);
        EXPECT_EQ(bar.value(), bar.maximum());
    }
    // Restored after the window is destroyed, since the QtMainWindow was made in Chinese and the
    // working directory was switched for it.
    fw::SetResourceLanguage(fw::kLangChinese);
    fw::SetWorkingDirectory(previous);
}

TEST(PartitionDialogPictures, BothLanguages) {
    // USER1 of a 256 KB chip as read: 160 KB, its key id configured and authentication on.
    const auto partition = [](CQXDownloadToolDlg& w) {
        // Per the comment above, USER1 is 10 units of 16 KB, 160 KB of a 256 KB chip.
        w.m_chipSeries = 0;
        w.m_flashSizeKB = 256;
        w.m_partitionUnitKB = 16;
        w.m_partitions[0] = UserPartitionRecord{0, 0, 10, 0, 0x10};
        return std::make_unique<CSetParttionDlg>(&w);
    };
    const auto updateKey = [](CQXDownloadToolDlg& w) {
        w.m_chipSeries = 8;
        return std::make_unique<CUpdateKeyDlg>(&w);
    };
    // USER1 and USER3 chosen, USER3 read with authentication; no USER2 on this chip. A row names the file its part
    // holds.
    const auto download = [](CQXDownloadToolDlg& w) {
        w.m_chipSeries = 0;
        // Items 0 and 2 are USER1 and USER3, each given 16 bytes of 0x5A as its loaded segment.
        // Item 1 is left without a file.
        EditChoice(w, [](DownloadChoice& c) {
            c.fileExt = u"bin";
            for (int part : {0, 2})
                SetSegment(c.items[part], 0, std::vector<uint8_t>(16, 0x5A), 16);
            c.items[0].path = u"/home/user/firmware/app.bin";
            c.items[0].addressText[0] = u"08000000";
            c.items[0].enabled = 1;
            c.items[2].path = u"/home/user/firmware/user3.enc";
            c.items[2].addressText[0] = u"08030000";
            c.items[2].enciphered = 1;
            c.items[2].enabled = 1;
        });
        // USER3's part record is set as read from the chip. Its size and flags are what the
        // dialog's USER3 row is built from.
        w.m_partitions[2].size = 4;
        w.m_partitions[2].flags = 0x10;
        return std::make_unique<CPartitionDownloadConfigDlg>(&w);
    };
    const Row rows[] = {
        {"set_partition_zh.png", 2052, QStringLiteral("配置分区"), partition},
        {"set_partition_en.png", 1033, QStringLiteral("Configure partitions"), partition},
        {"update_key_zh.png", 2052, QStringLiteral("更新密钥"), updateKey},
        {"update_key_en.png", 1033, QStringLiteral("Update Key"), updateKey},
        {"partition_download_zh.png", 2052, QStringLiteral("分区下载"), download},
        {"partition_download_en.png", 1033, QStringLiteral("Partition download"), download},
    };
    // The partition dialogs go through the same Draw and caption check as the dialogs above.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        EXPECT_EQ(Draw(r.language, r.file, r.make), r.caption);
    }
}

}  // namespace
