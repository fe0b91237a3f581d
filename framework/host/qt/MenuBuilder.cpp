/*
 * Builds Qt menus from the model's menu items and keeps a menu bar in step with them. Fill walks
 * the items recursively, adding separators, submenus and actions whose triggered signal calls back
 * with the item's id, which is also kept as the action's data. SyncMenuBar compares the bar with
 * the items through SameShape. On a match, UpdateInPlace rewrites only text, check and enabled
 * state, so the existing menus and actions stay. Otherwise Retire strips the bar and hands the old
 * objects to the retire callback, and Fill builds everything again.
 */
#include "framework/host/qt/MenuBuilder.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "framework/host/qt/QtText.h"

namespace fw::qt {
namespace {

// An item is enabled only when it is enabled and not grayed.
bool Enabled(const MenuItem& item) { return item.enabled && !item.grayed; }

void ApplyItem(QAction& action, const MenuItem& item) {
    action.setText(ToQString(item.text));
    // Checkability follows the checked flag, so an item is checkable only while it is checked.
    action.setCheckable(item.checked);
    action.setChecked(item.checked);
    action.setEnabled(Enabled(item));
}

template <typename Container>
void Fill(Container& container, const std::vector<MenuItem>& items, const CommandCallback& onCommand) {
    for (const MenuItem& item : items) {
        if (item.separator) {
            container.addSeparator();
        } else if (item.popup) {
            QMenu* popup = container.addMenu(ToQString(item.text));
            popup->setEnabled(Enabled(item));
            Fill(*popup, item.items, onCommand);
        } else {
            QAction* action = container.addAction(QString());
            ApplyItem(*action, item);
            // The id is copied out and stored in the action, so the lambda does not refer to
            // `item`, and SameShape can compare commands later.
            const int id = item.id;
            action->setData(id);
            // The action is the connection's context, so the connection ends with the action.
            QObject::connect(action, &QAction::triggered, action, [onCommand, id] { onCommand(id); });
        }
    }
}

// The same separators, popups and commands (by id) in the same places, popups alike all the way down.
bool SameShape(const QWidget& container, const std::vector<MenuItem>& items) {
    const QList<QAction*> actions = container.actions();
    if (actions.size() != static_cast<qsizetype>(items.size())) return false;
    for (qsizetype i = 0; i < actions.size(); ++i) {
        const MenuItem& item = items[static_cast<size_t>(i)];
        const QAction& action = *actions[i];
        const QMenu* popup = action.menu();
        if (item.separator != action.isSeparator() || item.popup != (popup != nullptr)) return false;
        if (item.separator) continue;
        // Only ids and nesting are compared, so a change of text, check or enabled state alone
        // keeps the shape.
        if (popup != nullptr ? !SameShape(*popup, item.items) : action.data().toInt() != item.id) return false;
    }
    return true;
}

// Needs SameShape to have held for these items: indices match one to one and each popup action has
// a popup item.
void UpdateInPlace(QWidget& container, const std::vector<MenuItem>& items) {
    const QList<QAction*> actions = container.actions();
    for (qsizetype i = 0; i < actions.size(); ++i) {
        const MenuItem& item = items[static_cast<size_t>(i)];
        QAction& action = *actions[i];
        if (item.separator) continue;
        if (QMenu* popup = action.menu()) {
            popup->setTitle(ToQString(item.text));
            popup->setEnabled(Enabled(item));
            UpdateInPlace(*popup, item.items);
        } else {
            ApplyItem(action, item);
        }
    }
}

// Popups are retired whole; a plain action is retired only when this container is its parent, as
// Fill's addAction makes it. Any other action is only removed.
void Retire(QWidget& container, const RetireCallback& retire) {
    for (QAction* action : container.actions()) {
        container.removeAction(action);
        if (QMenu* popup = action->menu()) {
            retire(popup);
        } else if (action->parent() == &container) {
            retire(action);
        }
    }
}

}  // namespace

void FillMenu(QMenu& menu, const std::vector<MenuItem>& items, const CommandCallback& onCommand) {
    Fill(menu, items, onCommand);
}

void SyncMenuBar(QMenuBar& bar, const std::vector<MenuItem>& items, const CommandCallback& onCommand,
                 const RetireCallback& retire) {
    if (SameShape(bar, items)) {
        UpdateInPlace(bar, items);
        return;
    }
    // The old objects leave through the callback instead of being deleted here.
    Retire(bar, retire);
    Fill(bar, items, onCommand);
}

}  // namespace fw::qt
