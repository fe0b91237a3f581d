/*
 * Builds a Qt widget for each control kind of the dialog model and keeps it matching the model's
 * ControlState. CreateControlWidget picks the widget by kind and sets it up from the style bits.
 * SyncControl then compares the new state with the previous one, or with none on the first sync,
 * and reapplies only the groups of fields that changed, with the widget's signals blocked so that
 * only user input goes back to the model. List views compare rows with what the view shows, and
 * SyncListRowsFrom and SyncVirtualRows update rows between full syncs. In SyncControl, items are
 * applied before selection, selection before text, and geometry before tips and icons, which
 * measure the widget.
 */
#include "framework/host/qt/ControlWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>

#include "framework/host/qt/ColorLog.h"
#include "framework/host/qt/IconCache.h"
#include "framework/host/qt/QtText.h"
#include "framework/host/qt/ReportView.h"
#include "framework/host/qt/StatusPanes.h"
#include "framework/host/qt/TabControl.h"

namespace fw::qt {
namespace {

// A check box or radio button whose click only notifies: the model sets the new state.
template <typename Base>
class ModelDrivenButton : public Base {
public:
    using Base::Base;

protected:
    // An empty override keeps Qt from toggling or cycling the check on a click; the click signal
    // still fires, and the shown state changes only when SyncControl applies the model's check
    // value.
    void nextCheckState() override {}
};

// True only when all of `bits` are set; with a mask of several bits, a partial match counts as
// absent.
bool Has(uint32_t style, uint32_t bits) { return (style & bits) == bits; }

QWidget* MakeStatic(const ControlState& c, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    // The type field is compared as a whole value after masking, so any type other than the two
    // below stays left-aligned.
    const uint32_t type = c.style & SS_TYPEMASK;
    Qt::Alignment horizontal = Qt::AlignLeft;
    if (type == SS_CENTER) horizontal = Qt::AlignHCenter;
    if (type == SS_RIGHT) horizontal = Qt::AlignRight;
    label->setAlignment(horizontal | (Has(c.style, SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop));
    // Every type except SS_LEFTNOWORDWRAP wraps, the centred and right-aligned ones included.
    label->setWordWrap(type != SS_LEFTNOWORDWRAP);
    if (Has(c.style, SS_SUNKEN)) label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return label;
}

QWidget* MakeFrame(const ControlState& c, QWidget* parent) {
    auto* frame = new QFrame(parent);
    // Etched lines and solid rectangles get their own look; every other frame type becomes a
    // sunken box.
    switch (c.style & SS_TYPEMASK) {
        case SS_ETCHEDHORZ:
            frame->setFrameStyle(QFrame::HLine | QFrame::Sunken);
            break;
        case SS_ETCHEDVERT:
            frame->setFrameStyle(QFrame::VLine | QFrame::Sunken);
            break;
        case SS_BLACKRECT:
        case SS_GRAYRECT:
        case SS_WHITERECT:
            frame->setFrameStyle(QFrame::Box | QFrame::Plain);
            // The filled rectangles paint their background from the palette; no colour per type is
            // set here.
            frame->setAutoFillBackground(true);
            break;
        default:
            frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
            break;
    }
    // A frame is decoration only, so mouse events go to the widgets under it.
    frame->setAttribute(Qt::WA_TransparentForMouseEvents);
    return frame;
}

QWidget* MakeIcon(QWidget* parent) {
    // The picture is set later by SyncIcon, once the label has its size.
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QWidget* MakePushButton(QWidget* parent) {
    auto* button = new QPushButton(parent);
    // Enter is the model's business (it presses the default button), so Qt's own default handling stays out.
    button->setAutoDefault(false);
    return button;
}

QWidget* MakeCheckBox(const ControlState& c, QWidget* parent) {
    auto* box = new ModelDrivenButton<QCheckBox>(parent);
    const uint32_t type = c.style & BS_TYPEMASK;
    // Both the plain and the automatic three-state types allow the partial state, which
    // SyncControl uses for check value 2.
    box->setTristate(type == BS_3STATE || type == BS_AUTO3STATE);
    // BS_LEFTTEXT puts the label before the box by mirroring the layout.
    if (Has(c.style, BS_LEFTTEXT)) box->setLayoutDirection(Qt::RightToLeft);
    return box;
}

QWidget* MakeRadioButton(const ControlState& c, QWidget* parent) {
    auto* radio = new ModelDrivenButton<QRadioButton>(parent);
    // Groups follow the template's WS_GROUP marks, which the model keeps; Qt would group by parent instead.
    radio->setAutoExclusive(false);
    if (Has(c.style, BS_LEFTTEXT)) radio->setLayoutDirection(Qt::RightToLeft);
    return radio;
}

QWidget* MakeGroupBox(QWidget* parent) {
    auto* group = new QGroupBox(parent);
    // A group box is a sibling drawn behind the controls it frames; it must not take their clicks.
    group->setAttribute(Qt::WA_TransparentForMouseEvents);
    return group;
}

Qt::Alignment EditAlignment(uint32_t style) {
    // Tested by single bit, so a style with both bits set is centred.
    if (style & ES_CENTER) return Qt::AlignHCenter;
    if (style & ES_RIGHT) return Qt::AlignRight;
    return Qt::AlignLeft;
}

QWidget* MakeLineEdit(const ControlState& c, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    if (Has(c.style, ES_NUMBER)) {
        // Only digits are accepted, and the empty text matches too; the validator is parented to
        // the edit, so it is freed with it.
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    }
    edit->setAlignment(EditAlignment(c.style) | Qt::AlignVCenter);
    return edit;
}

QWidget* MakeTextArea(const ControlState& c, QWidget* parent) {
    auto* edit = new QPlainTextEdit(parent);
    // Either style bit means that lines run on sideways instead of wrapping at the widget's width.
    const bool scrollsSideways = Has(c.style, ES_AUTOHSCROLL) || Has(c.style, WS_HSCROLL);
    edit->setLineWrapMode(scrollsSideways ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
    return edit;
}

QWidget* MakeComboBox(const ControlState& c, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    // Only the drop-down list type is read-only. NoInsert keeps Enter from adding the typed text
    // as an item, so items come only from the model.
    combo->setEditable((c.style & CBS_TYPEMASK) != CBS_DROPDOWNLIST);
    combo->setInsertPolicy(QComboBox::NoInsert);
    return combo;
}

QWidget* MakeListBox(const ControlState& c, QWidget* parent) {
    auto* list = new QListWidget(parent);
    // Extended selection is tested first, so a style with both bits gets extended selection.
    if (Has(c.style, LBS_EXTENDEDSEL)) {
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    } else if (Has(c.style, LBS_MULTIPLESEL)) {
        list->setSelectionMode(QAbstractItemView::MultiSelection);
    } else {
        list->setSelectionMode(QAbstractItemView::SingleSelection);
    }
    return list;
}

QWidget* MakeProgressBar(const ControlState& c, QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setOrientation(Has(c.style, PBS_VERTICAL) ? Qt::Vertical : Qt::Horizontal);
    bar->setTextVisible(false);
    return bar;
}

QWidget* MakeSlider(const ControlState& c, QWidget* parent) {
    auto* slider = new QSlider(Has(c.style, TBS_VERT) ? Qt::Vertical : Qt::Horizontal, parent);
    // TBS_NOTICKS wins over every other tick bit, and TBS_BOTH wins over TBS_TOP; without either,
    // ticks go below.
    if (Has(c.style, TBS_NOTICKS)) {
        slider->setTickPosition(QSlider::NoTicks);
    } else if (Has(c.style, TBS_BOTH)) {
        slider->setTickPosition(QSlider::TicksBothSides);
    } else {
        slider->setTickPosition(Has(c.style, TBS_TOP) ? QSlider::TicksAbove : QSlider::TicksBelow);
    }
    return slider;
}

// ------------------------------------------------------------------------------------------------------------
// Mirroring state.

template <typename T>
bool Differs(const ControlState* before, T ControlState::*field, const ControlState& now) {
    // A missing previous state counts as a change, so the first sync applies every field.
    return before == nullptr || before->*field != now.*field;
}

// The model's limit holds typing back only: a longer text the program sets is shown whole, and typing cannot make
// it longer still.
void SetTypingLimit(QLineEdit& line, const ControlState& c) {
    // A limit of zero or less falls back to 32767. Example: limit 10 and a 25-character text set
    // by the program give a maximum of 25, so the text is not cut and typing cannot add to it.
    const int limit = c.textLimit > 0 ? c.textLimit : 32767;
    line.setMaxLength(std::max(limit, static_cast<int>(ToQString(c.text).size())));
}

void SyncText(QWidget& widget, const ControlState& c) {
    const QString text = ToQString(c.text);
    if (auto* label = qobject_cast<QLabel*>(&widget)) {
        // Only Static labels take text; the icon label is also a QLabel and stays without text.
        // Unless SS_NOPREFIX is set, mnemonic '&' marks are removed.
        if (c.kind == ControlKind::Static) label->setText(Has(c.style, SS_NOPREFIX) ? text : WithoutMnemonics(text));
    } else if (auto* button = qobject_cast<QAbstractButton*>(&widget)) {
        button->setText(text);  // buttons read '&' as the platform does
    } else if (auto* group = qobject_cast<QGroupBox*>(&widget)) {
        group->setTitle(text);
    } else if (auto* line = qobject_cast<QLineEdit*>(&widget)) {
        SetTypingLimit(*line, c);
        // Setting the text only when it differs keeps the cursor and selection while the user
        // types and the model echoes the same text back.
        if (line->text() != text) {
            line->setText(text);
            // Qt leaves the cursor, and with it the view, at the end; a read-only edit shows the start of its
            // text, where a status message says what it is about.
            if (line->isReadOnly()) line->setCursorPosition(0);
        }
    } else if (auto* area = qobject_cast<QPlainTextEdit*>(&widget); area && c.kind == ControlKind::Edit) {
        QString shown = text;
        // CRLF pairs become LF before comparing, so that equal text does not reset the widget and
        // its cursor on every sync.
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        if (area->toPlainText() != shown) area->setPlainText(shown);
    } else if (auto* combo = qobject_cast<QComboBox*>(&widget)) {
        // A non-editable combo shows its text only through the selected item.
        if (combo->isEditable() && combo->currentText() != text) combo->setEditText(text);
    }
}

void SyncEditStyle(QWidget& widget, const ControlState& c) {
    if (auto* line = qobject_cast<QLineEdit*>(&widget)) {
        line->setReadOnly(c.readOnly);
        // Any nonzero password character hides the input with Qt's own mask character, not the
        // model's.
        line->setEchoMode(c.passwordChar != 0 ? QLineEdit::Password : QLineEdit::Normal);
        SetTypingLimit(*line, c);
    } else if (auto* area = qobject_cast<QPlainTextEdit*>(&widget); area && c.kind == ControlKind::Edit) {
        area->setReadOnly(c.readOnly);
    } else if (auto* button = qobject_cast<QPushButton*>(&widget)) {
        button->setDefault(c.isDefault);
    } else if (auto* view = dynamic_cast<ReportView*>(&widget)) {
        view->SetHeaderHidden(Has(c.style, LVS_NOCOLUMNHEADER));
        view->setSelectionMode(Has(c.style, LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                           : QAbstractItemView::ExtendedSelection);
        view->setSelectionBehavior(Has(c.exStyle, LVS_EX_FULLROWSELECT) ? QAbstractItemView::SelectRows
                                                                        : QAbstractItemView::SelectItems);
    }
}

void SyncItems(QWidget& widget, const ControlState& c) {
    if (auto* combo = qobject_cast<QComboBox*>(&widget)) {
        // Items are replaced whole; clearing drops the selection, which SyncSelection then
        // reapplies.
        combo->clear();
        for (const Text& item : c.items)
            combo->addItem(ToQString(item));
    } else if (auto* list = qobject_cast<QListWidget*>(&widget)) {
        list->clear();
        for (const Text& item : c.items)
            list->addItem(ToQString(item));
    } else if (auto* tabs = dynamic_cast<TabControl*>(&widget)) {
        QTabBar& bar = tabs->Bar();
        // Tabs are removed from the end until the bar is empty, then rebuilt from the items.
        while (bar.count() > 0)
            bar.removeTab(bar.count() - 1);
        for (const Text& item : c.items)
            bar.addTab(ToQString(item));
    }
}

void SyncSelection(QWidget& widget, const ControlState& c) {
    if (auto* combo = qobject_cast<QComboBox*>(&widget)) {
        // Index -1 clears the current item; an editable combo then shows the model's text instead.
        combo->setCurrentIndex(c.selection);
        if (combo->isEditable() && c.selection < 0) combo->setEditText(ToQString(c.text));
    } else if (auto* list = qobject_cast<QListWidget*>(&widget)) {
        if (list->selectionMode() == QAbstractItemView::SingleSelection) {
            // Single-selection lists follow `selection`, and -1 also clears any selection left
            // over; the other modes follow `selectedItems`, skipping rows that have no item.
            list->setCurrentRow(c.selection);
            if (c.selection < 0) list->clearSelection();
        } else {
            list->clearSelection();
            for (int row : c.selectedItems) {
                if (QListWidgetItem* item = list->item(row)) item->setSelected(true);
            }
        }
    } else if (auto* tabs = dynamic_cast<TabControl*>(&widget)) {
        // A negative selection leaves the current tab as it is.
        if (c.selection >= 0) tabs->Bar().setCurrentIndex(c.selection);
    }
}

// The first row that differs between `a` and `b`, or the common size when one only adds to or cuts the other.
size_t FirstChangedRow(const std::vector<ListRow>& a, const std::vector<ListRow>& b) {
    // Example: `a` with 5 rows and `b` holding only the first 3 of them returns 3; two equal
    // vectors return their size, so callers must also compare the sizes.
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        if (a[i].cells != b[i].cells || a[i].checked != b[i].checked || a[i].selected != b[i].selected) return i;
    }
    return common;
}

bool ColumnsDiffer(const std::vector<ListColumn>& a, const std::vector<ListColumn>& b) {
    // Only title, width and format are compared.
    if (a.size() != b.size()) return true;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].title != b[i].title || a[i].width != b[i].width || a[i].format != b[i].format) return true;
    }
    return false;
}

void SyncRange(QWidget& widget, const ControlState& c) {
    if (auto* bar = qobject_cast<QProgressBar*>(&widget)) {
        // An inverted range collapses to its minimum: min 10 and max 5 give the range 10..10.
        bar->setRange(c.rangeMin, std::max(c.rangeMin, c.rangeMax));
        bar->setValue(c.position);
    } else if (auto* slider = qobject_cast<QSlider*>(&widget)) {
        slider->setRange(c.rangeMin, std::max(c.rangeMin, c.rangeMax));
        // Without a page size, the step is a fifth of the span and at least 1: 0..100 gives 20,
        // and 0..3 gives 1.
        slider->setPageStep(c.pageSize > 0 ? c.pageSize : std::max(1, (c.rangeMax - c.rangeMin) / 5));
        slider->setTickInterval(c.tickFrequency);
        slider->setValue(c.position);
    }
}

void SyncPanes(QWidget& widget, const ControlState& c) {
    auto* bar = dynamic_cast<StatusPanes*>(&widget);
    if (bar == nullptr) return;
    std::vector<int> widths;
    for (const StatusPane& pane : c.panes)
        widths.push_back(pane.width);
    // With no panes, one pane of width -1 is passed so that the bar is never given an empty list.
    if (widths.empty()) widths.push_back(-1);
    bar->SetPanes(widths);
    // Texts are set after the widths, one for each model pane.
    for (size_t i = 0; i < c.panes.size(); ++i)
        bar->SetPaneText(static_cast<int>(i), ToQString(c.panes[i].text));
}

void SyncIcon(QWidget& widget, const ControlState& c) {
    if (auto* label = qobject_cast<QLabel*>(&widget); label && c.kind == ControlKind::Icon) {
        const QIcon icon = IconForResource(c.iconId);
        // The pixmap is fitted to the label's size, capped at 64x64, so it depends on the geometry
        // set before; a null icon clears the picture.
        label->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(label->size().boundedTo(QSize(64, 64))));
    } else if (auto* button = qobject_cast<QAbstractButton*>(&widget)) {
        // Icon id 0 removes the button's icon.
        button->setIcon(c.iconId != 0 ? IconForResource(c.iconId) : QIcon());
    }
}

// True when the line's text is wider than the room the edit shows it in.
bool TextIsCut(const QLineEdit& line) {
    QStyleOptionFrame option;
    option.initFrom(&line);
    option.rect = line.rect();
    // The style option is built the way the edit builds it for drawing, so the measured room
    // matches where the text is drawn.
    option.lineWidth = line.hasFrame() ? line.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &line) : 0;
    const QRect room =
        line.style()->subElementRect(QStyle::SE_LineEditContents, &option, &line).marginsRemoved(line.textMargins());
    constexpr int kLineEditInnerMargin = 2;  // QLineEdit keeps this much on each side of its text
    // Example: a room 100 px wide leaves 96 px, so a text 97 px wide counts as cut.
    return line.fontMetrics().horizontalAdvance(line.text()) > room.width() - 2 * kLineEditInnerMargin;
}

// The program's own tip where it gave one; else a read-only edit whose text does not fit offers the whole text.
void SyncTip(QWidget& widget, const ControlState* before, const ControlState& c) {
    if (!c.tip.empty()) {
        widget.setToolTip(ToQString(c.tip));
    } else if (auto* line = qobject_cast<QLineEdit*>(&widget)) {
        // For line edits, the fallback tip is recomputed on each sync, and it is cleared when the
        // edit is writable or the text fits.
        line->setToolTip(line->isReadOnly() && TextIsCut(*line) ? line->text() : QString());
    } else if (before != nullptr && !before->tip.empty()) {
        // Other widgets are cleared only when they had a program tip before, so a tip set
        // elsewhere is not removed.
        widget.setToolTip(QString());
    }
}

QRect PlacedRect(QWidget& widget, const ControlState& c) {
    QRect rect(c.rect.x, c.rect.y, c.rect.width, c.rect.height);
    // A combo box's template height includes its dropped-down list; the closed box is one line high.
    if (auto* combo = qobject_cast<QComboBox*>(&widget)) {
        // Example: a template height of 120 px with a size hint of 24 px gives 24 px; a shorter
        // template height is kept.
        rect.setHeight(std::min(rect.height(), combo->sizeHint().height()));
    }
    return rect;
}

// Compared with the rows the view shows, which list redraws keep up to date between full syncs.
void SyncHeldRows(ReportView& view, const ControlState& now, bool all) {
    const std::vector<ListRow>& shown = view.Table().Rows();
    // `all` rebuilds from row 0, on the first sync or after new columns reset the table.
    const size_t first = all ? 0 : FirstChangedRow(shown, now.rows);
    // Example: 5 rows shown and the first 3 of them now, so first is 3; the sizes differ, so an
    // empty tail from row 3 cuts the last two. Equal rows of equal size set nothing.
    if (first < now.rows.size() || now.rows.size() != shown.size()) {
        view.SetRowsFrom(std::vector<ListRow>(now.rows.begin() + static_cast<std::ptrdiff_t>(first), now.rows.end()),
                         static_cast<int>(first));
    }
}

}  // namespace

// A single '&' is dropped and '&&' becomes one '&': "Save && &Exit" becomes "Save & Exit". A
// trailing '&' is dropped.
QString WithoutMnemonics(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
                out += QLatin1Char('&');
                ++i;
            }
            continue;
        }
        out += text[i];
    }
    return out;
}

bool IsMultiLineEdit(const ControlState& control) {
    // Other kinds are never multi-line, whatever their style bits.
    return control.kind == ControlKind::Edit && Has(control.style, ES_MULTILINE);
}

QWidget* CreateControlWidget(const ControlState& c, QWidget* parent) {
    switch (c.kind) {
        case ControlKind::Static:
            return MakeStatic(c, parent);
        case ControlKind::Frame:
            return MakeFrame(c, parent);
        case ControlKind::Icon:
            return MakeIcon(parent);
        case ControlKind::GroupBox:
            return MakeGroupBox(parent);
        case ControlKind::PushButton:
            return MakePushButton(parent);
        case ControlKind::CheckBox:
            return MakeCheckBox(c, parent);
        case ControlKind::RadioButton:
            return MakeRadioButton(c, parent);
        case ControlKind::Edit:
            // SyncText tells the two apart by widget type, and it also checks the kind, because a
            // rich edit's widget may be a text area too.
            return IsMultiLineEdit(c) ? MakeTextArea(c, parent) : MakeLineEdit(c, parent);
        case ControlKind::ComboBox:
            return MakeComboBox(c, parent);
        case ControlKind::ListBox:
            return MakeListBox(c, parent);
        case ControlKind::ListView:
            return new ReportView(parent);
        case ControlKind::Progress:
            return MakeProgressBar(c, parent);
        case ControlKind::Slider:
            return MakeSlider(c, parent);
        case ControlKind::Tab:
            return new TabControl(parent);
        case ControlKind::RichEdit:
            return new ColorLog(parent);
        case ControlKind::StatusBar:
            return new StatusPanes(parent);
    }
    // A kind outside the cases gets a bare QWidget, which the sync functions change only in tip,
    // geometry, enabled state and visibility.
    return new QWidget(parent);
}

void SyncListRowsFrom(QWidget& widget, std::vector<ListRow>&& tail, int first) {
    auto* view = dynamic_cast<ReportView*>(&widget);
    if (view == nullptr) return;
    // Signals are blocked for the same reason as in SyncControl: a change the model made is not
    // reported back to it.
    const QSignalBlocker quiet(view);
    view->SetRowsFrom(std::move(tail), first);
}

void SyncVirtualRows(QWidget& widget, int count, int changedFrom) {
    auto* view = dynamic_cast<ReportView*>(&widget);
    if (view == nullptr) return;
    const QSignalBlocker quiet(view);
    view->SetVirtualRows(count, changedFrom);
}

int ListRowCount(const QWidget& widget) {
    const auto* view = dynamic_cast<const ReportView*>(&widget);
    // Zero for any widget that is not a report view.
    return view != nullptr ? view->Table().rowCount() : 0;
}

void SyncControl(QWidget& widget, const ControlState& now, const ControlState* before) {
    // Signals stay quiet while the model's own state is drawn: only the user's input goes back to the model.
    const QSignalBlocker quiet(&widget);
    // Any of these fields reapplies the whole edit style, including the typing limit.
    if (Differs(before, &ControlState::style, now) || Differs(before, &ControlState::exStyle, now) ||
        Differs(before, &ControlState::readOnly, now) || Differs(before, &ControlState::passwordChar, now) ||
        Differs(before, &ControlState::textLimit, now) || Differs(before, &ControlState::isDefault, now)) {
        SyncEditStyle(widget, now);
    }
    if (auto* view = dynamic_cast<ReportView*>(&widget)) {
        // The first sync counts as a column change.
        const bool columnsChanged = before == nullptr || ColumnsDiffer(before->columns, now.columns);
        if (columnsChanged) view->SetColumns(now.columns);
        view->SetCheckBoxes(Has(now.exStyle, LVS_EX_CHECKBOXES));
        // New columns reset the table, and with it the selection the rows carry.
        if (now.virtualRows >= 0) {
            // A virtual view holds only a count and is marked changed from row 0; held rows are
            // not compared.
            view->SetVirtualRows(now.virtualRows, 0);
        } else {
            // Compared with the rows the view shows, which list redraws keep up to date between full syncs.
            view->SetVirtualRows(-1, 0);
            // Passing `all` after new columns reloads every row, because new columns emptied the
            // table.
            SyncHeldRows(*view, now, before == nullptr || columnsChanged);
        }
    }
    // Items go first, because replacing them drops the selection that the next step restores.
    if (Differs(before, &ControlState::items, now)) SyncItems(widget, now);
    if (Differs(before, &ControlState::items, now) || Differs(before, &ControlState::selection, now) ||
        Differs(before, &ControlState::selectedItems, now)) {
        SyncSelection(widget, now);
    }
    // Text also follows selection changes, because an editable combo with nothing selected shows
    // the model's text.
    if (Differs(before, &ControlState::text, now) || Differs(before, &ControlState::selection, now)) {
        SyncText(widget, now);
    }
    if (Differs(before, &ControlState::check, now)) {
        // Buttons that are not checkable, such as push buttons, ignore the check value.
        if (auto* button = qobject_cast<QAbstractButton*>(&widget); button && button->isCheckable()) {
            if (auto* box = qobject_cast<QCheckBox*>(button)) {
                // Check value 1 is checked, 2 partly checked, and any other value unchecked.
                box->setCheckState(now.check == 1   ? Qt::Checked
                                   : now.check == 2 ? Qt::PartiallyChecked
                                                    : Qt::Unchecked);
            } else {
                // Any nonzero value checks a radio button.
                button->setChecked(now.check != 0);
            }
        }
    }
    if (Differs(before, &ControlState::rangeMin, now) || Differs(before, &ControlState::rangeMax, now) ||
        Differs(before, &ControlState::position, now) || Differs(before, &ControlState::pageSize, now) ||
        Differs(before, &ControlState::tickFrequency, now)) {
        SyncRange(widget, now);
    }
    // Panes are compared by text, width and icon id, and any difference resends every pane.
    if (before == nullptr || before->panes.size() != now.panes.size() ||
        !std::equal(now.panes.begin(), now.panes.end(), before->panes.begin(), [](const auto& a, const auto& b) {
            return a.text == b.text && a.width == b.width && a.iconId == b.iconId;
        })) {
        SyncPanes(widget, now);
    }
    // Geometry is set before tips and icons, which measure the widget's size.
    if (Differs(before, &ControlState::rect, now)) widget.setGeometry(PlacedRect(widget, now));
    if (Differs(before, &ControlState::text, now) || Differs(before, &ControlState::rect, now) ||
        Differs(before, &ControlState::readOnly, now) || Differs(before, &ControlState::tip, now)) {
        SyncTip(widget, before, now);
    }
    if (Differs(before, &ControlState::iconId, now) || Differs(before, &ControlState::rect, now)) {
        // On the first sync an icon id of 0 is skipped; later syncs always apply it, so a removed
        // icon is cleared.
        if (before != nullptr || now.iconId != 0) SyncIcon(widget, now);
    }
    if (Differs(before, &ControlState::enabled, now)) widget.setEnabled(now.enabled);
    if (Differs(before, &ControlState::visible, now)) widget.setVisible(now.visible);
}

}  // namespace fw::qt
