// A box opened from the main window's menu while a download runs, left open until the download has ended and
// closed after it, on the Qt host: the end of the download changes the menu under the box, and Qt's handling of the
// click that opened the box is still below the box's loop. The popup must still be there when the box closes, and
// the menu must work afterwards.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <functional>

#include "app/job/DownloadCounters.h"
#include "framework/host/qt/QtHost.h"
#include "framework/host/qt/WindowFrame.h"
#include "tests/app/window/MainWindowFixture.h"
#include "tests/app/window/qt/QtMainWindow.h"
#include "tests/framework/host/qt/MenuClicks.h"
#include "tests/framework/host/qt/QtTestApp.h"

namespace {

using fw::qt::testing::ButtonWithText;
using fw::qt::testing::ClickMenuItem;
using fw::qt::testing::MenuBarPopup;
using fw::qt::testing::WhenModal;

constexpr int kLimitMs = 120000;  // only ends a broken run

bool Idle() {
    fw::ScopedLock lock(g_csCounters);
    return g_activeWorkers == 0;
}

bool ItemEnabled(const QMenuBar& bar, const QString& popupTitle, const QString& itemText) {
    const QMenu* popup = MenuBarPopup(bar, popupTitle);
    if (popup == nullptr) return false;
    for (const QAction* action : popup->actions())
        if (action->text() == itemText) return action->isEnabled();
    return false;
}

TEST(MenuBoxAcrossADownload, ClosedAfterTheDownloadEndedTheMenuStillWorks) {
    struct Row {
        const char* name;
        QString popup, item;
        std::function<bool(QWidget&)> isBox;
        QString boxText;  // a message box's text; empty for a dialog
    };
    const Row rows[] = {
        {"language refused", QStringLiteral("语言"), QStringLiteral("English"),
         [](QWidget& w) { return qobject_cast<QMessageBox*>(&w) != nullptr; },
         QStringLiteral("正在下载，请等待下载结束！")},
        {"about", QStringLiteral("帮助"), QStringLiteral("关于版本"),
         [](QWidget& w) {
             return qobject_cast<QMessageBox*>(&w) == nullptr && ButtonWithText(w, QStringLiteral("确定")) != nullptr;
         },
         QString()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fw::testing::TempFolder dir;
        const fw::Text previous = EnterMainWindowWorkdir(dir);
        ovsim::ChipSpec chip;
        chip.series = 0;
        ovsim::Attach(OV_IFACE_USART, "/dev/ttyUSB0", chip);
        dir.Write("app.bin", std::string(0x400, '\x5A'));
        {
            QtMainWindow drawn(2052);
            fw::qt::QtHost& host = drawn.host;
            CQXDownloadToolDlg& window = drawn.window;
            ASSERT_TRUE(window.Create());
            window.Click(IDC_BTN_CONNECT);
            ASSERT_EQ(window.m_connected, 1);
            WhenModal([](QWidget& w) { return qobject_cast<QFileDialog*>(&w) != nullptr; },
                      [&](QWidget& modal) {
                          auto* name = modal.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                          name->setText(QString::fromStdString(dir.Path() / "app.bin"));
                          QTest::keyClick(name, Qt::Key_Return);
                      });
            window.Click(IDC_BTN_BROWSE);
            // The download stops part-way until the box is up, however the machine is loaded.
            ovsim::HoldDownloads(0x100);
            ASSERT_TRUE(window.Click(IDC_BTN_DOWNLOAD));
            ASSERT_TRUE(QTest::qWaitFor([] { return ovsim::DownloadsHeld() == 1; }, kLimitMs));
            host.ApplyPendingChanges();
            auto* frame = static_cast<fw::qt::WindowFrame*>(host.WindowWidget(window.Handle()));
            ASSERT_TRUE(frame != nullptr && frame->MenuBar() != nullptr);
            const QPointer<QMenu> popup = MenuBarPopup(*frame->MenuBar(), row.popup);
            ASSERT_FALSE(popup.isNull());

            QString shownText;
            bool popupAliveAtClose = false;
            WhenModal(row.isBox, [&](QWidget& box) {
                if (auto* message = qobject_cast<QMessageBox*>(&box)) shownText = message->text();
                ovsim::ReleaseDownloads();
                // The end of the download reaches the menu inside the box's loop.
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] {
                        return Idle() && frame->MenuBar() != nullptr &&
                               ItemEnabled(*frame->MenuBar(), QStringLiteral("常用操作"),
                                           QStringLiteral("获取芯片信息"));
                    },
                    kLimitMs));
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                popupAliveAtClose = !popup.isNull();
                ButtonWithText(box, QStringLiteral("确定"))->click();
            });
            ASSERT_TRUE(ClickMenuItem(*frame->MenuBar(), row.popup, row.item));
            EXPECT_TRUE(popupAliveAtClose) << "the popup the command came from was freed under its box";
            EXPECT_EQ(shownText, row.boxText);
            EXPECT_TRUE(Idle());

            // The menu afterwards: the language the window already speaks is answered by a box of its own.
            QString answer;
            WhenModal([](QWidget& w) { return qobject_cast<QMessageBox*>(&w) != nullptr; },
                      [&](QWidget& box) {
                          answer = static_cast<QMessageBox&>(box).text();
                          ButtonWithText(box, QStringLiteral("确定"))->click();
                      });
            ASSERT_TRUE(ClickMenuItem(*frame->MenuBar(), QStringLiteral("语言"), QStringLiteral("简体中文")));
            EXPECT_EQ(answer, QStringLiteral("当前语言已是中文！"));
            window.Click(IDC_BTN_CONNECT);
        }
        fw::SetResourceLanguage(fw::kLangChinese);
        fw::SetWorkingDirectory(previous);
    }
}

}  // namespace
