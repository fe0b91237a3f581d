// Menus of the model drawn as Qt menus; choosing an item calls back with its command id.
#pragma once

#include <functional>
#include <vector>

#include "framework/Host.h"

class QMenu;
class QMenuBar;
class QObject;

namespace fw::qt {

using CommandCallback = std::function<void(int commandId)>;
// Takes an old popup or action out of the program's hands; it decides when the object may be freed.
using RetireCallback = std::function<void(QObject*)>;

// Brings the bar to the model's items: popups become menus, items actions (checked, greyed), separators
// separators. "&" marks mnemonics as on the platform; text after "\t" is shown as the shortcut column.
// Where the bar already has the items' shape (the same popups, separators and commands in the same places) its
// menus are changed in place; otherwise they are built anew and the old ones go to `retire`: a command of one of
// them may still be running below a modal loop, with Qt's own handling of the click below it.
void SyncMenuBar(QMenuBar& bar, const std::vector<MenuItem>& items, const CommandCallback& onCommand,
                 const RetireCallback& retire);
// Fills an empty menu.
void FillMenu(QMenu& menu, const std::vector<MenuItem>& items, const CommandCallback& onCommand);

}  // namespace fw::qt
