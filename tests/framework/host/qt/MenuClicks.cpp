/*
 * Finds a menu-bar popup by its exact title and chooses an item in it with real mouse clicks: one
 * on the popup's title in the bar, then one on the item once Qt shows the popup.
 */
#include "tests/framework/host/qt/MenuClicks.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

namespace fw::qt::testing {

QMenu* MenuBarPopup(const QMenuBar& bar, const QString& title) {
    for (QAction* action : bar.actions()) {
        if (QMenu* popup = action->menu(); popup != nullptr && popup->title() == title) return popup;
    }
    return nullptr;
}

bool ClickMenuItem(QMenuBar& bar, const QString& popupTitle, const QString& itemText) {
    QMenu* popup = MenuBarPopup(bar, popupTitle);
    if (popup == nullptr) return false;
    QTest::mouseClick(&bar, Qt::LeftButton, {}, bar.actionGeometry(popup->menuAction()).center());
    // The popup may become visible only on a later turn of the event loop, so this waits for it
    // and fails if it never shows.
    if (!QTest::qWaitFor([&] { return popup->isVisible(); })) return false;
    for (QAction* action : popup->actions()) {
        if (action->text() != itemText) continue;
        QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(action).center());
        return true;
    }
    // Closes the popup opened above, so a missing item leaves no menu open.
    popup->hide();
    return false;
}

}  // namespace fw::qt::testing
