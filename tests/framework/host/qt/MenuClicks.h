// Menus of a drawn window used as a person uses them, for the Qt host tests.
#pragma once

#include <QString>

class QMenu;
class QMenuBar;

namespace fw::qt::testing {

// The popup of the bar whose title is `title` ("&" marks included), nullptr when there is none.
QMenu* MenuBarPopup(const QMenuBar& bar, const QString& title);

// Chooses an item as a person does: a click on the popup's title opens it, a click on the item chooses it, through
// Qt's own handling of both clicks. False when the popup or the item is not there, or the popup did not open.
bool ClickMenuItem(QMenuBar& bar, const QString& popupTitle, const QString& itemText);

}  // namespace fw::qt::testing
