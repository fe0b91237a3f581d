/*
 * Mirrors one model window in Qt widgets. The constructor builds the frame and one widget per
 * control, wires their input back to the model and applies the first state. After that, Note only
 * records what changed: dirty flags, dirty controls, and for lists and logs the first row or
 * paragraph touched. Redraw later reads the model's current state and touches just that. All input
 * passes through Forwarder, which looks the model up by handle on every call, and widgets are
 * never deleted here directly but handed to the host's DeleteOutsideInput.
 */
#include "framework/host/qt/WindowView.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QPlainTextEdit>
#include <QSlider>
#include <algorithm>

#include "framework/Styles.h"
#include "framework/host/qt/ColorLog.h"
#include "framework/host/qt/ControlWidgets.h"
#include "framework/host/qt/DialogFont.h"
#include "framework/host/qt/IconCache.h"
#include "framework/host/qt/MenuBuilder.h"
#include "framework/host/qt/OwnedWindow.h"
#include "framework/host/qt/QtHost.h"
#include "framework/host/qt/QtText.h"
#include "framework/host/qt/ReportView.h"
#include "framework/host/qt/StatusPanes.h"
#include "framework/host/qt/TabControl.h"

namespace fw::qt {
namespace {

// Focus and clicks on statics reach the model through this filter; everything else through widget signals.
class InputFilter : public QObject {
public:
    InputFilter(QObject* parent, std::function<void(int)> onFocus, std::function<void(int)> onClick)
        : QObject(parent), onFocus_(std::move(onFocus)), onClick_(std::move(onClick)) {}

    // Every watched widget reports focus; only those watched with `clicks` also report
    // mouse-button releases.
    void Watch(QWidget& widget, int index, bool clicks) {
        indexes_[&widget] = index;
        if (clicks) clickable_.insert(&widget);
        widget.installEventFilter(this);
    }

protected:
    // Returns false in every case, so the widget still handles the event itself. On Destroy the
    // widget's entries are dropped, so a later object at the same address is not taken for it.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto it = indexes_.find(watched);
        if (it == indexes_.end()) return false;
        if (event->type() == QEvent::FocusIn) {
            onFocus_(it->second);
        } else if (event->type() == QEvent::MouseButtonRelease && clickable_.count(watched) != 0) {
            onClick_(it->second);
        } else if (event->type() == QEvent::Destroy) {
            clickable_.erase(watched);
            indexes_.erase(it);
        }
        return false;
    }

private:
    std::function<void(int)> onFocus_;
    std::function<void(int)> onClick_;
    std::map<QObject*, int> indexes_;
    std::set<QObject*> clickable_;
};

Text EditTextOf(const QPlainTextEdit& edit) {
    // Multi-line edits hold CR LF line ends, as the platform's do.
    QString text = edit.toPlainText();
    // Example: "a\nb" becomes "a\r\nb".
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return FromQString(text);
}

std::vector<int> SelectedRows(const QListWidget& list) {
    std::vector<int> rows;
    for (const QListWidgetItem* item : list.selectedItems())
        rows.push_back(list.row(item));
    // Sorted so the model gets rows ascending, whatever order selectedItems lists them in.
    std::sort(rows.begin(), rows.end());
    return rows;
}

QFont FontOf(const FontSpec& spec) {
    QFont font = DialogFont(ToQString(spec.face), spec.pointSize);
    // Example: weight 400 stays normal, 600 or 700 becomes bold.
    font.setWeight(spec.weight >= 600 ? QFont::Bold : QFont::Normal);
    font.setItalic(spec.italic);
    return font;
}

bool SameFont(const FontSpec& a, const FontSpec& b) {
    // Compares the same four fields FontOf uses, so an unchanged font is not set again.
    return a.pointSize == b.pointSize && a.face == b.face && a.weight == b.weight && a.italic == b.italic;
}

QRect ToQRect(const Rect& r) { return QRect(r.x, r.y, r.width, r.height); }

// Input reaches the model through the window's handle, never through the view: a widget that is being deleted
// may still deliver a signal after its window has gone. While the model handles it, nothing the host retires is
// freed: the handler may run a modal loop, with the widget's own handling of the input below it.
struct Forwarder {
    QtHost* host;
    WindowHandle handle;

    template <typename F>
    void operator()(F&& call) const {
        // Input that arrives while the host is drawing is dropped, not queued.
        if (host->Drawing()) return;
        // The lookup is repeated for each input, so input for a window that is gone does nothing.
        if (HostedWindow* model = FindHostedWindow(handle)) {
            // The scope stays open until the model's handler returns, even if that handler runs a
            // modal loop.
            const QtHost::InputScope input(*host, handle);
            call(*model);
        }
    }
};

}  // namespace

WindowView::WindowView(QtHost& host, HostedWindow& window, QWidget* parentWidget, QWidget* owner)
    : host_(host), handle_(window.Handle()) {
    const WindowState state = window.State();
    child_ = state.child;
    // frame_ is a QPointer, so it reads null once the frame has been deleted.
    auto* frame = new WindowFrame(child_ ? parentWidget : nullptr, child_);
    frame_ = frame;
    // Only a top-level window gets an owner; a child lives inside its parent widget.
    if (!child_) SetOwnerWindow(*frame, owner);
    if (state.modal && !child_) frame->setWindowModality(Qt::ApplicationModal);
    if (!child_) {
        if (state.exStyle & WS_EX_TOPMOST) frame->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        // Without a sizing frame the layout is fixed: the user cannot drag the window to another size.
        frame->SetFixedSize((state.style & WS_THICKFRAME) == 0);
    }

    // Every callback captures this copy rather than `this`, so it stays valid after the view is
    // gone.
    const Forwarder forward{&host_, handle_};
    frame->onKey = [forward](Key key) { forward([key](HostedWindow& w) { w.UserKey(key); }); };
    frame->onClose = [forward] { forward([](HostedWindow& w) { w.UserSysCommand(SC_CLOSE); }); };
    frame->onMoved = [forward](const QRect& r) {
        forward([r](HostedWindow& w) { w.UserMoved(Rect{r.x(), r.y(), r.width(), r.height()}); });
    };
    frame->onSystemCommand = [forward](int id) {
        forward([id](HostedWindow& w) { w.UserSysCommand(static_cast<unsigned>(id)); });
    };
    inputFilter_ = new InputFilter(
        frame, [forward](int index) { forward([index](HostedWindow& w) { w.UserFocus(index); }); },
        [forward](int index) { forward([index](HostedWindow& w) { w.UserClick(index); }); });

    // applying_ is counted up while the model's state is written into widgets and counted down
    // after.
    ++host_.applying_;
    ApplyWindow(window, true);
    for (const ControlState& control : window.Controls())
        AddControl(window, control.index);
    RedrawMenu(window);
    frame->systemMenuItems = window.SystemMenuItems();
    --host_.applying_;
    // Visibility and focus come last, once everything they show is in place.
    dirtyWindow_ = true;
    dirtyFocus_ = true;
}

WindowView::~WindowView() { Retire(); }

// The callbacks are cleared before hiding, so nothing the frame emits on its way out reaches the
// model. Setting frame_ to null makes a second call, such as the destructor's after an explicit
// Retire, do nothing.
void WindowView::Retire() {
    WindowFrame* frame = frame_.data();
    if (frame == nullptr) return;
    frame->onKey = nullptr;
    frame->onClose = nullptr;
    frame->onMoved = nullptr;
    frame->onSystemCommand = nullptr;
    frame->hide();
    host_.DeleteOutsideInput(frame);
    frame_ = nullptr;
}

HostedWindow* WindowView::Model() const { return FindHostedWindow(handle_); }

QWidget* WindowView::Control(int index) const {
    const auto it = controls_.find(index);
    // QPointer::data gives null once the widget has been deleted.
    return it != controls_.end() ? it->second.widget.data() : nullptr;
}

// Several changes between two redraws merge into one entry per control.
void WindowView::Note(const Change& change) {
    switch (change.kind) {
        case ChangeKind::WindowFocus:
            dirtyFocus_ = true;
            break;
        case ChangeKind::WindowForeground:
            wantForeground_ = true;
            break;
        case ChangeKind::MenuBar:
            dirtyMenu_ = true;
            break;
        case ChangeKind::SystemMenu:
            dirtySystemMenu_ = true;
            break;
        case ChangeKind::WindowCaption:
        case ChangeKind::WindowRect:
        case ChangeKind::WindowVisible:
        case ChangeKind::WindowEnabled:
        case ChangeKind::WindowIcon:
        case ChangeKind::WindowLook:
            dirtyWindow_ = true;
            break;
        case ChangeKind::ControlAdded:
        case ChangeKind::ControlRemoved:
            // An added or removed control is rebuilt or dropped whole at the next redraw.
            dirtyControls_.insert(change.control);
            break;
        case ChangeKind::LogAppended: {
            const auto it = logFrom_.find(change.control);
            const int from = std::max(0, change.index);
            // The earliest paragraph wins: appends at 7, then 3, redraw from 3.
            logFrom_[change.control] = it == logFrom_.end() ? from : std::min(it->second, from);
            break;
        }
        case ChangeKind::ListRows: {
            // Only the rows from the first one touched are drawn again: a list that grows row by row while
            // it is shown costs each row once, not the whole list again at every redraw.
            const auto it = rowsFrom_.find(change.control);
            const int from = std::max(0, change.index);
            // Example: rows changed at 12, then at 5, redraw from 5; a negative index counts as 0.
            rowsFrom_[change.control] = it == rowsFrom_.end() ? from : std::min(it->second, from);
            break;
        }
        case ChangeKind::LogCleared:
            // Zero wins against any append that follows, since the minimum is kept.
            logFrom_[change.control] = 0;
            break;
        case ChangeKind::LogScrolled:
            logScroll_[change.control] = change.value;
            break;
        case ChangeKind::ListScrolled:
            listScroll_[change.control] = change.value;
            break;
        default:
            // Any other change reapplies the control's whole state.
            dirtyControls_.insert(change.control);
            break;
    }
}

bool WindowView::HasWork() const {
    return dirtyWindow_ || dirtyMenu_ || dirtySystemMenu_ || dirtyFocus_ || wantForeground_ ||
           !dirtyControls_.empty() || !rowsFrom_.empty() || !logFrom_.empty() || !logScroll_.empty() ||
           !listScroll_.empty();
}

// The order matters: the window's rectangle first, since a status bar's default place comes from
// the client size; then controls; then rows and logs; scroll targets only once their rows or
// paragraphs exist; then menus, visibility and focus.
void WindowView::Redraw() {
    HostedWindow* model = Model();
    WindowFrame* frame = frame_.data();
    if (model == nullptr || frame == nullptr) return;
    ++host_.applying_;
    if (dirtyWindow_) ApplyWindow(*model, false);
    for (int index : dirtyControls_) {
        const std::optional<ControlState> state = model->ControlAt(index);
        if (!state) {
            // A control the model no longer has is removed; one the view lacks is created; any
            // other is reapplied.
            RemoveControl(index);
        } else if (controls_.count(index) == 0) {
            AddControl(*model, index);
        } else {
            ApplyControl(*state);
        }
    }
    for (const auto& [index, from] : rowsFrom_)
        if (dirtyControls_.count(index) == 0) RedrawListRows(*model, index, from);
    rowsFrom_.clear();
    dirtyControls_.clear();
    for (const auto& [index, row] : listScroll_) {
        // Only list views take a scroll target; for any other control the entry is dropped.
        if (auto* view = dynamic_cast<ReportView*>(Control(index))) view->ShowRow(row);
    }
    listScroll_.clear();
    for (const auto& [index, from] : logFrom_)
        RedrawLog(*model, index, from);
    logFrom_.clear();
    for (const auto& [index, paragraph] : logScroll_) {
        if (auto* log = dynamic_cast<ColorLog*>(Control(index))) log->ShowParagraph(paragraph);
    }
    logScroll_.clear();
    if (dirtyMenu_) RedrawMenu(*model);
    dirtyMenu_ = false;
    if (dirtySystemMenu_) frame->systemMenuItems = model->SystemMenuItems();
    dirtySystemMenu_ = false;
    if (dirtyWindow_) {
        const WindowState state = model->State();
        // Visibility changes only when it differs, since setVisible on a shown frame is not
        // needed.
        if (frame->isVisible() != state.visible) frame->setVisible(state.visible);
        if (child_ && state.visible) frame->raise();  // pages lie over the tab control they belong to
    }
    dirtyWindow_ = false;
    if (dirtyFocus_) {
        const WindowState state = model->State();
        // Focus is set only on a visible frame, and only when the model's focus control has a
        // widget.
        if (QWidget* focus = Control(state.focusControl); focus && frame->isVisible()) focus->setFocus();
    }
    dirtyFocus_ = false;
    // Only top-level windows come to the foreground; a request for a child page is dropped.
    if (wantForeground_ && !child_) {
        frame->raise();
        frame->activateWindow();
    }
    wantForeground_ = false;
    --host_.applying_;
}

void WindowView::ApplyWindow(const HostedWindow& model, bool first) {
    WindowFrame* frame = frame_.data();
    if (frame == nullptr) return;
    const WindowState state = model.State();
    // With no previous state every property is set; otherwise only those that differ from the last
    // applied state.
    const WindowState* before = first || !applied_ ? nullptr : &*applied_;
    if (!before || !SameFont(before->font, state.font)) frame->setFont(FontOf(state.font));
    if (!before || before->caption != state.caption) frame->setWindowTitle(WithoutMnemonics(ToQString(state.caption)));
    if (!before || before->rect != state.rect) frame->SetClientRect(ToQRect(state.rect));
    if (!before || before->enabled != state.enabled) frame->setEnabled(state.enabled);
    if (!before || before->iconId != state.iconId) {
        // Icon id 0 means no icon.
        frame->setWindowIcon(state.iconId != 0 ? IconForResource(state.iconId) : QIcon());
    }
    // The palette is set only while the window has its own background, and only when that colour
    // or flag changed.
    if (state.ownBackground && (!before || before->background != state.background || !before->ownBackground)) {
        QPalette palette = frame->Client().palette();
        palette.setColor(QPalette::Window, QColor(state.background.r, state.background.g, state.background.b));
        frame->ClientWidget()->setPalette(palette);
        frame->ClientWidget()->setAutoFillBackground(true);
    }
    if (!before || before->cursor != state.cursor) {
        // Only AppStarting maps to a cursor; any other value restores the one the frame inherits.
        if (state.cursor == Cursor::AppStarting) {
            frame->setCursor(Qt::BusyCursor);
        } else {
            frame->unsetCursor();
        }
    }
    applied_ = state;
}

void WindowView::AddControl(const HostedWindow& model, int index) {
    WindowFrame* frame = frame_.data();
    const std::optional<ControlState> state = model.ControlAt(index);
    if (!state || frame == nullptr) return;
    // Removing first makes adding an index that already has a widget replace it, not leave two.
    RemoveControl(index);
    QWidget* widget = CreateControlWidget(*state, frame->ClientWidget());
    // Lowered to the bottom of the stack so controls placed over a group box or frame stay visible
    // and clickable.
    if (state->kind == ControlKind::GroupBox || state->kind == ControlKind::Frame) widget->lower();
    // The binding must exist before ApplyControl, which looks the control up in controls_.
    Binding& binding = controls_[index];
    binding.widget = widget;
    if (auto* view = dynamic_cast<ReportView*>(widget)) {
        // Cells the program keeps are asked for through the handle: the view may draw after its window is gone.
        view->Table().cellText = [handle = handle_, index](int row, int column) {
            const HostedWindow* window = FindHostedWindow(handle);
            return window != nullptr ? window->ListCellText(index, row, column) : Text();
        };
    }
    ApplyControl(*state);
    // A rich edit starts by drawing every paragraph the model holds.
    if (state->kind == ControlKind::RichEdit) RedrawLog(model, index, 0);
    // Connecting after the first state is applied keeps the widget's signals for its initial
    // values away from the model.
    Connect(*widget, *state);
}

void WindowView::RemoveControl(int index) {
    const auto it = controls_.find(index);
    if (it == controls_.end()) return;
    if (QWidget* widget = it->second.widget) {
        widget->hide();
        // Hidden at once, deleted only once no input is being handled.
        host_.DeleteOutsideInput(widget);
    }
    controls_.erase(it);
}

ControlState WindowView::Placed(ControlState state) const {
    // A status bar created without a place docks along the bottom of the client area, as the platform's does.
    const WindowFrame* frame = frame_.data();
    if (frame != nullptr && state.kind == ControlKind::StatusBar && (state.rect.width <= 0 || state.rect.height <= 0)) {
        const QWidget& client = frame->Client();
        // Example: font height 13 and client 400 by 300 give height 21 and rect (0, 279, 400, 21).
        const int height = QFontMetrics(client.font()).height() + 8;
        state.rect = Rect{0, client.height() - height, client.width(), height};
    }
    return state;
}

void WindowView::ApplyControl(const ControlState& raw) {
    const auto it = controls_.find(raw.index);
    if (it == controls_.end() || it->second.widget == nullptr) return;
    const ControlState state = Placed(raw);
    // The last applied state lets SyncControl compare old and new; null on the first apply.
    SyncControl(*it->second.widget, state, it->second.applied ? &*it->second.applied : nullptr);
    it->second.applied = state;
    // A list view's rows live in its view, kept up to date by list redraws; a copy here would go stale.
    it->second.applied->rows.clear();
}

void WindowView::RedrawListRows(const HostedWindow& model, int index, int from) {
    const auto it = controls_.find(index);
    if (it == controls_.end() || it->second.widget == nullptr || !it->second.applied) return;
    QWidget& widget = *it->second.widget;
    // The start never passes the view's row count, so rows the view lacks are drawn too: a change
    // at 15 in a 10-row view redraws from 10.
    const int start = std::min(from, ListRowCount(widget));
    std::vector<ListRow> rows;
    // ListRowsFrom fills `rows` from `start` and returns the model's total row count.
    const int total = model.ListRowsFrom(index, start, rows);
    if (it->second.applied->virtualRows >= 0) {
        // A virtual list gets only the count and the first row to ask for again; the filled rows
        // are not used.
        SyncVirtualRows(widget, total, start);
        return;
    }
    // The rows move into the view, which keeps them; `applied` holds none for a list view.
    SyncListRowsFrom(widget, std::move(rows), std::min(start, total));
}

void WindowView::RedrawLog(const HostedWindow& model, int index, int from) {
    const auto it = controls_.find(index);
    if (it == controls_.end()) return;
    auto* log = dynamic_cast<ColorLog*>(it->second.widget.data());
    const std::optional<ControlState> state = model.ControlAt(index);
    if (log == nullptr || !state) return;
    // A new generation means the model's log was replaced, so the widget is emptied and drawn
    // again from its first paragraph.
    if (state->logGeneration != it->second.logGeneration) {
        log->Clear();
        it->second.logGeneration = state->logGeneration;
        from = 0;
    }
    // Clamped to what the widget holds, so paragraphs it never got are not skipped.
    from = std::min(from, log->ParagraphCount());
    // Asks for every paragraph from `from` to the end of the model's log.
    log->ReplaceFrom(from, model.LogLines(index, from, state->logParagraphs - from));
}

void WindowView::RedrawMenu(const HostedWindow& model) {
    WindowFrame* frame = frame_.data();
    if (frame == nullptr) return;
    const std::vector<MenuItem> items = model.MenuBar();
    QtHost& host = host_;
    if (items.empty()) {
        // An empty menu removes the bar; deletion waits until no input is being handled, since a
        // menu handler may still be running.
        host.DeleteOutsideInput(frame->TakeMenuBar());
        return;
    }
    const Forwarder forward{&host, handle_};
    SyncMenuBar(
        frame->EnsureMenuBar(), items, [forward](int id) { forward([id](HostedWindow& w) { w.UserCommand(id); }); },
        [&host](QObject* old) { host.DeleteOutsideInput(old); });
    // The bar's height may have changed, so the frame is placed again around the same client area.
    frame->MenuBarChanged();
}

void WindowView::Connect(QWidget& widget, const ControlState& state) {
    const int index = state.index;
    // Statics and icons report clicks only with SS_NOTIFY; every control reports focus.
    const bool notifyingStatic =
        (state.kind == ControlKind::Static || state.kind == ControlKind::Icon) && (state.style & SS_NOTIFY) != 0;
    static_cast<InputFilter*>(inputFilter_)->Watch(widget, index, notifyingStatic);
    const Forwarder forward{&host_, handle_};
    auto click = [forward, index] { forward([index](HostedWindow& w) { w.UserClick(index); }); };

    if (auto* button = qobject_cast<QAbstractButton*>(&widget)) {
        QObject::connect(button, &QAbstractButton::clicked, button, click);
    } else if (auto* log = dynamic_cast<ColorLog*>(&widget)) {
        (void)log;  // the log is read-only for the user
    } else if (auto* line = qobject_cast<QLineEdit*>(&widget)) {
        // textEdited fires only for the user's typing, so text set from the model is not sent
        // back.
        QObject::connect(line, &QLineEdit::textEdited, line, [forward, index](const QString& text) {
            forward([index, text](HostedWindow& w) { w.UserEditText(index, FromQString(text)); });
        });
    } else if (auto* area = qobject_cast<QPlainTextEdit*>(&widget)) {
        QObject::connect(area, &QPlainTextEdit::textChanged, area, [forward, index, area] {
            forward([index, area](HostedWindow& w) { w.UserEditText(index, EditTextOf(*area)); });
        });
    } else if (auto* combo = qobject_cast<QComboBox*>(&widget)) {
        // activated fires only for the user's choice, not for a selection set in code.
        QObject::connect(combo, &QComboBox::activated, combo, [forward, index](int item) {
            forward([index, item](HostedWindow& w) { w.UserSelect(index, item); });
        });
        if (QLineEdit* edit = combo->lineEdit()) {
            QObject::connect(edit, &QLineEdit::textEdited, combo, [forward, index](const QString& text) {
                forward([index, text](HostedWindow& w) { w.UserEditText(index, FromQString(text)); });
            });
        }
    } else if (auto* list = qobject_cast<QListWidget*>(&widget)) {
        QObject::connect(list, &QListWidget::itemSelectionChanged, list, [forward, index, list] {
            // A single-selection list reports its current row, which is -1 with none; a
            // multi-selection list reports all selected rows, ascending.
            if (list->selectionMode() == QAbstractItemView::SingleSelection) {
                const int row = list->currentRow();
                forward([index, row](HostedWindow& w) { w.UserSelect(index, row); });
            } else {
                const std::vector<int> rows = SelectedRows(*list);
                forward([index, rows](HostedWindow& w) { w.UserSelectItems(index, rows); });
            }
        });
        QObject::connect(list, &QListWidget::itemDoubleClicked, list, [forward, index, list](QListWidgetItem* item) {
            const int row = list->row(item);
            forward([index, row](HostedWindow& w) { w.UserDoubleClick(index, row); });
        });
    } else if (auto* view = dynamic_cast<ReportView*>(&widget)) {
        // Every selection change sends the full selected set.
        QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, view, [forward, index, view] {
            const std::vector<int> rows = view->SelectedRows();
            forward([index, rows](HostedWindow& w) { w.UserSelectItems(index, rows); });
        });
        // A check box click is only a request; the view changes the box when the model's rows come
        // back checked.
        view->Table().onCheck = [forward, index](int row, bool checked) {
            forward([index, row, checked](HostedWindow& w) { w.UserCheckItem(index, row, checked); });
        };
        QObject::connect(view, &QAbstractItemView::doubleClicked, view, [forward, index](const QModelIndex& item) {
            const int row = item.row();
            forward([index, row](HostedWindow& w) { w.UserDoubleClick(index, row); });
        });
    } else if (auto* slider = qobject_cast<QSlider*>(&widget)) {
        QObject::connect(slider, &QSlider::valueChanged, slider, [forward, index](int position) {
            forward([index, position](HostedWindow& w) { w.UserScroll(index, position); });
        });
    } else if (auto* tabs = dynamic_cast<TabControl*>(&widget)) {
        QObject::connect(&tabs->Bar(), &QTabBar::currentChanged, tabs, [forward, index](int item) {
            // Qt reports -1 when the bar has no current tab; that is not passed on.
            if (item >= 0) forward([index, item](HostedWindow& w) { w.UserSelect(index, item); });
        });
    }
}

}  // namespace fw::qt
