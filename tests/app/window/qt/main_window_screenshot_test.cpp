// The main window drawn by the Qt host, offscreen, connected to a simulated chip: one picture per language under
// the build folder, and the checks a person would make looking at them.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <string>

#include "app/window/App.h"
#include "app/window/MainWindowCommands.h"
#include "core/Translation.h"
#include "framework/System.h"
#include "framework/host/qt/QtHost.h"
#include "tests/app/window/MainWindowFixture.h"
#include "tests/app/window/qt/PictureChecks.h"
#include "tests/app/window/qt/QtMainWindow.h"
#include "tests/app/window/qt/ShownPanes.h"
#include "tests/framework/host/qt/QtTestApp.h"

namespace {

// What one drawing leaves for the checks: the saved picture read back from disk, the controls'
// states and the status panes as drawn, all taken while the window still exists so they can be
// checked after it is gone.
struct Picture {
    QImage image;
    std::vector<fw::ControlState> controls;
    std::vector<ShownPane> panes;
};

// Draws the window connected to a simulated chip, in the given language, with the given lines
// under [dlparam] in SysConfig.ini. The default counts run to several digits (13023, 12345, 678),
// so the panes are checked at realistic widths.
Picture DrawConnectedWindow(uint32_t languageId, const QString& file,
                            const std::string& settings = "total=13023\npass=12345\nfail=678\n") {
    fw::testing::TempFolder dir;
    const fw::Text previous = EnterMainWindowWorkdir(dir);
    ovsim::ChipSpec chip;
    chip.series = 0;
    chip.model = "VK517C8T6";
    ovsim::Attach(OV_IFACE_USART, "/dev/ttyUSB0", chip);
    // The settings file is in place before the window below is created.
    dir.Write("SysConfig.ini", "[dlparam]\n" + settings);

    Picture picture;
    {
        QtMainWindow drawn(languageId);
        fw::qt::QtHost& host = drawn.host;
        CQXDownloadToolDlg& window = drawn.window;
        EXPECT_TRUE(window.Create());
        window.Click(IDC_BTN_CONNECT);
        // Sending the clock timer by hand fills the clock pane without waiting for a real tick.
        window.SendMessage(fw::WM_TIMER, TIMER_CLOCK);
        // Applying pending changes and processing events makes the widgets match the model before
        // the window is saved.
        host.ApplyPendingChanges();
        QApplication::processEvents();
        const QString path = fw::qt::testing::PictureFolder() + "/" + file;
        EXPECT_TRUE(host.SaveWindowPng(window.Handle(), path));
        // Reading the file back means a failed save yields a null image, which CheckPicture stops
        // on.
        picture.image = QImage(path);
        picture.controls = window.Controls();
        picture.panes = ShownPanes(host, window);
        // The second click disconnects before the window is destroyed.
        window.Click(IDC_BTN_CONNECT);
    }
    // Resets the shared language and working folder, so each test starts from the same state.
    fw::SetResourceLanguage(fw::kLangChinese);
    fw::SetWorkingDirectory(previous);
    return picture;
}

// A null image ends the check at once; the other checks still run if the size is wrong.
void CheckPicture(const Picture& p) {
    ASSERT_FALSE(p.image.isNull());
    EXPECT_GT(p.image.width(), 600);
    EXPECT_GT(p.image.height(), 400);
    ExpectNoVisibleControlsOverlap(p.controls);
    ExpectCountsAndClockWhole(p.panes);
}

TEST(MainWindowPicture, ChineseConnected) {
    const Picture p = DrawConnectedWindow(2052, "main_window_zh.png");
    CheckPicture(p);
}

TEST(MainWindowPicture, EnglishConnected) {
    const Picture p = DrawConnectedWindow(1033, "main_window_en.png");
    CheckPicture(p);
}

// Stored settings in no list: the log lines that say they were ignored are read whole in the log.
TEST(MainWindowPicture, ChineseStoredSettingsIgnored) {
    // These values lie outside the accepted lists; the run must still draw cleanly and keep the
    // panes whole.
    const Picture p = DrawConnectedWindow(2052, "main_window_settings_ignored_zh.png", "interface=09\nBaud=12345\n");
    CheckPicture(p);
}

TEST(MainWindowPicture, EnglishStoredSettingsIgnored) {
    const Picture p = DrawConnectedWindow(1033, "main_window_settings_ignored_en.png", "interface=09\nBaud=12345\n");
    CheckPicture(p);
}

// A first start on an English system: no "Language.ini", so the texts come through the INI language file, which
// cannot hold the irreversible level-2 warning (two lines). The warning is read in English all the same.
TEST(MainWindowPicture, FirstStartOnAnEnglishSystemWarnsOfLevelTwoInEnglish) {
    fw::testing::TempFolder dir;
    const fw::Text previous = EnterMainWindowWorkdir(dir);
    ovsim::ChipSpec chip;
    chip.series = 0;
    ovsim::Attach(OV_IFACE_USART, "/dev/ttyUSB0", chip);
    fw::SetUiLanguageOverride(fw::kLanguageEnglish);
    // Cleared beforehand, so the check after ChooseStartupLanguage shows that INI mode is what it
    // left.
    g_bCatalogTranslation = 0;
    const uint32_t languageId = ChooseStartupLanguage(dir.Wide());
    EXPECT_EQ(languageId, 1033u);
    EXPECT_EQ(g_bCatalogTranslation, 0) << "INI mode";
    QString warning;
    QString caption;
    {
        QtMainWindow drawn(languageId);
        CQXDownloadToolDlg& window = drawn.window;
        EXPECT_TRUE(window.Create());
        window.Click(IDC_BTN_CONNECT);
        // Registered before the command, because the box's modal loop keeps SendCommand from
        // returning until the box is answered.
        fw::qt::testing::WhenModalShows([&](QWidget& modal) {
            auto& box = static_cast<QMessageBox&>(modal);
            warning = box.text();
            caption = box.windowTitle();
            EXPECT_TRUE(box.grab().save(fw::qt::testing::PictureFolder() + "/first_start_l2_warning_en.png"));
            fw::qt::testing::ButtonWithText(box, QStringLiteral("&No"))->click();
        });
        window.SendCommand(ID_ENABLE_READ_PROTECTION_L2);
        // Answering No leaves the simulated chip with no pending protection level.
        EXPECT_EQ(ovsim::State("/dev/ttyUSB0").pendingLevel, 0) << "answered No";
        window.Click(IDC_BTN_CONNECT);
    }
    // The language override is cleared along with the language and folder, so it does not leak
    // into later tests.
    fw::SetUiLanguageOverride(0);
    fw::SetResourceLanguage(fw::kLangChinese);
    fw::SetWorkingDirectory(previous);
    // Compared after the window is gone, using the copies the handler took while the box was open.
    EXPECT_EQ(caption, QStringLiteral("Tip"));
    EXPECT_EQ(warning, QStringLiteral("This operation cannot be undone, proceed with care!\n"
                                      "Continue to enable read protection level L2?"));
}

}  // namespace
