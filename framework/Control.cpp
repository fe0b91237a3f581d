/*
 * Gives a program a handle, made of a shared window core and an index, through which it reads and
 * changes one control's state. Every read goes through Read and every change through Update. Both
 * take the core's mutex and resolve the index, and a handle with no core or a stale index falls
 * back to a default value or does nothing. Each change is applied to the stored ControlData and
 * emitted to the host through EmitControl while the lock is held. Notifications back to the
 * program are sent through NotifyFromControl only after the lock is released. Most operations
 * silently ignore controls of the wrong kind and out-of-range indexes.
 */
#include "framework/Control.h"

#include <algorithm>

#include "framework/WindowCore.h"

namespace fw {

namespace {

// Combo boxes and list boxes share the same item list, selection index and multi-selection
// storage, so most list operations accept both.
bool IsList(const ControlState& s) { return s.kind == ControlKind::ComboBox || s.kind == ControlKind::ListBox; }
bool IsRanged(const ControlState& s) { return s.kind == ControlKind::Progress || s.kind == ControlKind::Slider; }
// The combo type is a multi-bit field, so the masked value is compared as a whole rather than
// tested as a single flag.
bool IsDropDownList(const ControlState& s) {
    return s.kind == ControlKind::ComboBox && (s.style & CBS_TYPEMASK) == CBS_DROPDOWNLIST;
}
// Each kind has its own sort flag. A flag belonging to the other kind is ignored.
bool Sorted(const ControlState& s) {
    return (s.kind == ControlKind::ComboBox && (s.style & CBS_SORT)) ||
           (s.kind == ControlKind::ListBox && (s.style & LBS_SORT));
}
// Either the multiple or the extended selection style routes selection through selectedItems
// instead of the single selection index.
bool MultiSelect(const ControlState& s) {
    return s.kind == ControlKind::ListBox && (s.style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL));
}
// Narrows container sizes to int so they compare directly with the signed indexes used throughout,
// where -1 means none.
int Count(const std::vector<Text>& v) { return static_cast<int>(v.size()); }
int Count(const std::vector<ListRow>& v) { return static_cast<int>(v.size()); }

// Paragraphs are joined with CR LF and no trailing separator. For example, ["a","b"] gives
// "a\r\nb", and an empty log gives empty text.
Text JoinLog(const std::vector<LogLine>& log) {
    Text all;
    for (size_t i = 0; i < log.size(); ++i) {
        if (i) all += u"\r\n";
        all += log[i].text;
    }
    return all;
}

// Splits at CR LF, LF or CR.
std::vector<Text> SplitParagraphs(TextView text) {
    // Starts with one empty part, so the result is never empty and callers can always use
    // parts[0]. For example, "a\r\nb\r" gives ["a","b",""].
    std::vector<Text> parts(1);
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == u'\r' || c == u'\n') {
            // A CR LF pair is consumed as one break. Without this step it would produce an extra
            // empty paragraph between the two.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

}  // namespace

// Runs f on the resolved control while holding the core's mutex and returns its result. If there
// is no core or the index no longer resolves, fallback is returned and f is not called.
template <class R, class F>
R Control::Read(R fallback, F f) const {
    if (!m_core) return fallback;
    std::lock_guard lock(m_core->mutex);
    const ControlData* c = m_core->At(m_index);
    return c ? f(*c) : fallback;
}

// Like Read but for changes. A change and the records it emits happen under one lock, so the host
// never sees a half-applied state.
template <class F>
void Control::Update(F f) {
    if (!m_core) return;
    std::lock_guard lock(m_core->mutex);
    if (ControlData* c = m_core->At(m_index)) f(*c);
}

// True only while the handle has a core and its index still resolves to a control.
bool Control::IsValid() const { return Read(false, [](const ControlData&) { return true; }); }
int Control::GetDlgCtrlID() const { return Read(0, [](const ControlData& c) { return c.s.id; }); }
ControlKind Control::Kind() const { return Read(ControlKind::Static, [](const ControlData& c) { return c.s.kind; }); }

// Returns the whole state at once, so all fields come from one locked moment.
ControlState Control::Snapshot() const {
    return Read(ControlState{}, [](const ControlData& c) { return c.s; });
}

// Has three paths: a rich edit replaces its whole log, a drop-down list can only select one of its
// entries, and every other kind stores the text as given.
void Control::SetWindowText(TextView text) {
    // Both values are captured under the lock so the EditChange notification can be sent after the
    // lock is released.
    bool editChanged = false;
    WindowHandle window = 0;
    Update([&](ControlData& c) {
        window = m_core->handle;
        if (c.s.kind == ControlKind::RichEdit) {
            // The log is reset to one empty paragraph and its generation is bumped. LogCleared is
            // emitted before the refill so the host discards old lines before new ones arrive.
            c.log.clear();
            c.log.push_back(LogLine{});
            ++c.s.logGeneration;
            m_core->EmitControl(ChangeKind::LogCleared, c);
            c.s.logParagraphs = 1;
            if (!text.empty()) {
                std::vector<Text> parts = SplitParagraphs(text);
                // The first part fills the existing empty paragraph. For example, "x\ny" gives the
                // log ["x","y"], logParagraphs 2, and one LogAppended event from paragraph 0
                // carrying the full text.
                c.log[0].text = parts[0];
                for (size_t i = 1; i < parts.size(); ++i) c.log.push_back(LogLine{parts[i], {}, {}, 0});
                c.s.logParagraphs = static_cast<int>(c.log.size());
                m_core->EmitControl(ChangeKind::LogAppended, c, 0, 0, Text(text));
            }
            // A rich edit sends no EditChange notification.
            return;
        }
        if (IsDropDownList(c.s)) {
            // The text of a drop-down list is its selected entry; only an existing entry can be shown.
            auto it = std::find_if(c.s.items.begin(), c.s.items.end(), [&](const Text& i) { return EqualsNoCase(i, text); });
            // When no entry matches, text and selection are left unchanged and nothing is emitted.
            if (it == c.s.items.end()) return;
            c.s.selection = static_cast<int>(it - c.s.items.begin());
            // Stores the entry's own spelling, not the caller's, since the match ignores case.
            c.s.text = *it;
            m_core->EmitControl(ChangeKind::Selection, c, c.s.selection);
            m_core->EmitControl(ChangeKind::ControlText, c, 0, -1, c.s.text);
            return;
        }
        c.s.text = Text(text);
        m_core->EmitControl(ChangeKind::ControlText, c, 0, -1, c.s.text);
        // Only plain edit controls report EditChange, and the report happens after Update returns.
        editChanged = c.s.kind == ControlKind::Edit;
    });
    if (editChanged) NotifyFromControl(window, m_index, Notification::EditChange);
}

// A rich edit's text is assembled from its log paragraphs, so it uses CR LF separators whatever
// breaks were appended.
Text Control::GetWindowText() const {
    return Read(Text(), [](const ControlData& c) { return c.s.kind == ControlKind::RichEdit ? JoinLog(c.log) : c.s.text; });
}

// Counts UTF-16 units of the full text, including CR LF separators, so a rich edit with the log
// ["a","b"] reports 4.
int Control::GetWindowTextLength() const { return static_cast<int>(GetWindowText().size()); }

// Keeps the enabled flag and the WS_DISABLED style bit in step. Nothing is emitted when the state
// is already as requested.
void Control::EnableWindow(bool enable) {
    Update([&](ControlData& c) {
        if (c.s.enabled == enable) return;
        c.s.enabled = enable;
        c.s.style = enable ? (c.s.style & ~WS_DISABLED) : (c.s.style | WS_DISABLED);
        m_core->EmitControl(ChangeKind::Enabled, c, enable);
    });
}

bool Control::IsWindowEnabled() const { return Read(false, [](const ControlData& c) { return c.s.enabled; }); }

// Any command other than SW_HIDE counts as showing the control.
void Control::ShowWindow(int command) {
    const bool visible = command != SW_HIDE;
    Update([&](ControlData& c) {
        if (c.s.visible == visible) return;
        c.s.visible = visible;
        c.s.style = visible ? (c.s.style | WS_VISIBLE) : (c.s.style & ~WS_VISIBLE);
        m_core->EmitControl(ChangeKind::Visible, c, visible);
    });
}

// Emits only when the tip actually changes.
void Control::SetTip(TextView tip) {
    Update([&](ControlData& c) {
        if (c.s.tip == tip) return;
        c.s.tip = Text(tip);
        m_core->EmitControl(ChangeKind::Tip, c);
    });
}

Text Control::GetTip() const {
    return Read(Text(), [](const ControlData& c) { return c.s.tip; });
}

bool Control::IsWindowVisible() const { return Read(false, [](const ControlData& c) { return c.s.visible; }); }

// Focus is recorded on the window state and reported as a window-level event. It is emitted even
// when this control already has focus.
void Control::SetFocus() {
    Update([&](ControlData& c) {
        m_core->state.focusControl = c.s.index;
        m_core->EmitWindow(ChangeKind::WindowFocus, c.s.index);
    });
}

// Emits only when the rectangle actually changes.
void Control::MoveWindow(const Rect& rect) {
    Update([&](ControlData& c) {
        if (c.s.rect == rect) return;
        c.s.rect = rect;
        m_core->EmitControl(ChangeKind::ControlRect, c);
    });
}

Rect Control::GetRect() const { return Read(Rect{}, [](const ControlData& c) { return c.s.rect; }); }
uint32_t Control::GetStyle() const { return Read(0u, [](const ControlData& c) { return c.s.style; }); }

// Bits are removed before bits are added, so a bit named in both ends up set. The derived flags
// below are recomputed from the new style so they never disagree with it.
void Control::ModifyStyle(uint32_t remove, uint32_t add) {
    Update([&](ControlData& c) {
        const uint32_t style = (c.s.style & ~remove) | add;
        if (style == c.s.style) return;
        c.s.style = style;
        if (c.s.kind == ControlKind::Edit || c.s.kind == ControlKind::RichEdit) c.s.readOnly = style & ES_READONLY;
        // The password character is touched only when ES_PASSWORD is being added or removed.
        // Adding it sets '*', so a custom character set earlier is replaced.
        if (c.s.kind == ControlKind::Edit && ((remove | add) & ES_PASSWORD)) {
            c.s.passwordChar = (style & ES_PASSWORD) ? u'*' : 0;
        }
        // A push button is the default exactly when its button type field equals BS_DEFPUSHBUTTON.
        if (c.s.kind == ControlKind::PushButton) c.s.isDefault = (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
        // Enabled and visible are re-derived for every kind, so a style change can show, hide,
        // enable or disable a control without calling ShowWindow or EnableWindow.
        c.s.enabled = !(style & WS_DISABLED);
        c.s.visible = style & WS_VISIBLE;
        m_core->EmitControl(ChangeKind::Style, c);
    });
}

// Emits only when the icon actually changes.
void Control::SetIcon(int iconId) {
    Update([&](ControlData& c) {
        if (c.s.iconId == iconId) return;
        c.s.iconId = iconId;
        m_core->EmitControl(ChangeKind::Icon, c, iconId);
    });
}

int Control::GetIcon() const { return Read(0, [](const ControlData& c) { return c.s.iconId; }); }

// Only edit and rich edit controls accept this. The Style event is emitted even if the flag was
// already set.
void Control::SetReadOnly(bool readOnly) {
    Update([&](ControlData& c) {
        if (c.s.kind != ControlKind::Edit && c.s.kind != ControlKind::RichEdit) return;
        c.s.readOnly = readOnly;
        c.s.style = readOnly ? (c.s.style | ES_READONLY) : (c.s.style & ~ES_READONLY);
        m_core->EmitControl(ChangeKind::Style, c);
    });
}

bool Control::IsReadOnly() const { return Read(false, [](const ControlData& c) { return c.s.readOnly; }); }

// A zero character clears ES_PASSWORD, and any other character sets it.
void Control::SetPasswordChar(char16_t ch) {
    Update([&](ControlData& c) {
        if (c.s.kind != ControlKind::Edit) return;
        c.s.passwordChar = ch;
        c.s.style = ch ? (c.s.style | ES_PASSWORD) : (c.s.style & ~ES_PASSWORD);
        m_core->EmitControl(ChangeKind::Style, c);
    });
}

char16_t Control::GetPasswordChar() const {
    return Read(char16_t{0}, [](const ControlData& c) { return c.s.passwordChar; });
}

// Negative limits are stored as 0. No kind is checked, and the Style event is always emitted.
void Control::SetLimitText(int limit) {
    Update([&](ControlData& c) {
        c.s.textLimit = std::max(0, limit);
        m_core->EmitControl(ChangeKind::Style, c);
    });
}

int Control::GetLimitText() const { return Read(0, [](const ControlData& c) { return c.s.textLimit; }); }

// Applies to checkboxes, radio buttons and push buttons. The state is clamped to the three-state
// range: 5 becomes 2, and -1 becomes 0.
void Control::SetCheck(int state) {
    Update([&](ControlData& c) {
        if (c.s.kind != ControlKind::CheckBox && c.s.kind != ControlKind::RadioButton &&
            c.s.kind != ControlKind::PushButton) {
            return;
        }
        state = std::clamp(state, 0, 2);
        if (c.s.check == state) return;
        c.s.check = state;
        m_core->EmitControl(ChangeKind::Check, c, state);
    });
}

int Control::GetCheck() const { return Read(0, [](const ControlData& c) { return c.s.check; }); }

// Making a button the default first strips default from every other push button in the same core.
// Clearing default affects only this button.
void Control::SetDefault(bool isDefault) {
    Update([&](ControlData& c) {
        if (c.s.kind != ControlKind::PushButton) return;
        auto apply = [&](ControlData& b, bool on) {
            if (b.s.isDefault == on) return;
            b.s.isDefault = on;
            // Rewrites the whole button type field, so any other type value held there is replaced
            // by a plain or default push button.
            b.s.style = (b.s.style & ~BS_TYPEMASK) | (on ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
            m_core->EmitControl(ChangeKind::Style, b);
        };
        if (isDefault) {
            for (auto& other : m_core->controls) {
                if (other.get() != &c && other->s.kind == ControlKind::PushButton) apply(*other, false);
            }
        }
        apply(c, isDefault);
    });
}

// Returns the insertion index, or -1 when the control is not a list. Unsorted lists append.
int Control::AddString(TextView text) {
    int result = -1;
    Update([&](ControlData& c) {
        if (!IsList(c.s)) return;
        int at = Count(c.s.items);
        if (Sorted(c.s)) {
            // upper_bound with a case-insensitive compare places the new item after any equal
            // ones. For example, adding "banana" to ["apple","Cherry"] gives index 1.
            at = static_cast<int>(std::upper_bound(c.s.items.begin(), c.s.items.end(), text,
                                                   [](TextView a, const Text& b) { return CompareNoCase(a, b) < 0; }) -
                                  c.s.items.begin());
        }
        c.s.items.insert(c.s.items.begin() + at, Text(text));
        // The single selection and all multi-selected indexes at or after the insertion point
        // shift up by one, so they keep naming the same entries. A selection of -1 is unaffected.
        if (c.s.selection >= at) ++c.s.selection;
        for (int& i : c.s.selectedItems) {
            if (i >= at) ++i;
        }
        m_core->EmitControl(ChangeKind::Items, c, at);
        result = at;
    });
    return result;
}

// A negative index appends, and an index past the end is rejected. The item goes exactly where
// asked, even in a sorted list.
int Control::InsertString(int index, TextView text) {
    int result = -1;
    Update([&](ControlData& c) {
        if (!IsList(c.s) || index > Count(c.s.items)) return;
        const int at = index < 0 ? Count(c.s.items) : index;
        c.s.items.insert(c.s.items.begin() + at, Text(text));
        if (c.s.selection >= at) ++c.s.selection;
        for (int& i : c.s.selectedItems) {
            if (i >= at) ++i;
        }
        m_core->EmitControl(ChangeKind::Items, c, at);
        result = at;
    });
    return result;
}

// Returns the number of items left, or -1 on a bad index or wrong kind.
int Control::DeleteString(int index) {
    int result = -1;
    Update([&](ControlData& c) {
        if (!IsList(c.s) || index < 0 || index >= Count(c.s.items)) return;
        c.s.items.erase(c.s.items.begin() + index);
        // Deleting the selected entry clears the selection. A drop-down list also clears its text,
        // since that text is the selection.
        if (c.s.selection == index) {
            c.s.selection = -1;
            if (IsDropDownList(c.s)) c.s.text.clear();
        } else if (c.s.selection > index) {
            --c.s.selection;
        }
        // The deleted index is dropped from the multi-selection first, then higher indexes shift
        // down by one.
        std::erase(c.s.selectedItems, index);
        for (int& i : c.s.selectedItems) {
            if (i > index) --i;
        }
        m_core->EmitControl(ChangeKind::Items, c, index);
        result = Count(c.s.items);
    });
    return result;
}

// Only a combo box clears its text, because a list box has no edit text tied to the list.
void Control::ResetContent() {
    Update([&](ControlData& c) {
        if (!IsList(c.s)) return;
        c.s.items.clear();
        c.s.selection = -1;
        c.s.selectedItems.clear();
        if (c.s.kind == ControlKind::ComboBox) c.s.text.clear();
        m_core->EmitControl(ChangeKind::Items, c, -1);
    });
}

// Tab pages are counted too, since tabs keep their page titles in items.
int Control::GetCount() const {
    return Read(0, [](const ControlData& c) { return IsList(c.s) || c.s.kind == ControlKind::Tab ? Count(c.s.items) : 0; });
}

// Any index outside the list, including -1, clears the selection and returns -1. A combo box's
// text follows the selection. The Selection event is emitted even if nothing changed.
int Control::SetCurSel(int index) {
    int result = -1;
    Update([&](ControlData& c) {
        if (!IsList(c.s) && c.s.kind != ControlKind::Tab) return;
        const bool valid = index >= 0 && index < Count(c.s.items);
        c.s.selection = valid ? index : -1;
        if (c.s.kind == ControlKind::ComboBox) {
            c.s.text = valid ? c.s.items[static_cast<size_t>(index)] : Text();
            m_core->EmitControl(ChangeKind::ControlText, c, 0, -1, c.s.text);
        }
        m_core->EmitControl(ChangeKind::Selection, c, c.s.selection);
        result = c.s.selection;
    });
    return result;
}

int Control::GetCurSel() const { return Read(-1, [](const ControlData& c) { return c.s.selection; }); }

// No kind is checked, so any control's items can be read this way.
Text Control::GetLBText(int index) const {
    return Read(Text(), [&](const ControlData& c) {
        return index >= 0 && index < Count(c.s.items) ? c.s.items[static_cast<size_t>(index)] : Text();
    });
}

// The search wraps around, starting just after startAfter, and a negative start begins at 0. For
// example, with 4 items and startAfter 2, it checks 3, 0, 1, 2. With no items the loop never runs,
// so there is no modulo by zero.
int Control::FindStringExact(int startAfter, TextView text) const {
    return Read(-1, [&](const ControlData& c) {
        const int n = Count(c.s.items);
        for (int k = 1; k <= n; ++k) {
            const int i = ((startAfter < 0 ? -1 : startAfter) + k) % n;
            if (EqualsNoCase(c.s.items[static_cast<size_t>(i)], text)) return i;
        }
        return -1;
    });
}

// Matches entries that start with text, ignoring case, so an empty text matches the first entry
// after the start. The search and the SetCurSel that follows take the lock separately.
int Control::SelectString(int startAfter, TextView text) {
    const int found = Read(-1, [&](const ControlData& c) {
        const int n = Count(c.s.items);
        for (int k = 1; k <= n; ++k) {
            const int i = ((startAfter < 0 ? -1 : startAfter) + k) % n;
            const Text& item = c.s.items[static_cast<size_t>(i)];
            if (item.size() >= text.size() && EqualsNoCase(TextView(item).substr(0, text.size()), text)) return i;
        }
        return -1;
    });
    return found < 0 ? -1 : SetCurSel(found);
}

// A negative index applies the change to every item. It fails on single-selection lists and on
// indexes past the end. The list is kept sorted and free of duplicates, and the event is emitted
// even if nothing changed.
bool Control::SetSel(int index, bool select) {
    bool ok = false;
    Update([&](ControlData& c) {
        if (!MultiSelect(c.s) || index >= Count(c.s.items)) return;
        std::vector<int> indexes;
        if (index < 0) {
            for (int i = 0; i < Count(c.s.items); ++i) indexes.push_back(i);
        } else {
            indexes.push_back(index);
        }
        for (int i : indexes) {
            auto it = std::find(c.s.selectedItems.begin(), c.s.selectedItems.end(), i);
            if (select && it == c.s.selectedItems.end()) c.s.selectedItems.push_back(i);
            if (!select && it != c.s.selectedItems.end()) c.s.selectedItems.erase(it);
        }
        std::sort(c.s.selectedItems.begin(), c.s.selectedItems.end());
        m_core->EmitControl(ChangeKind::Selection, c, index);
        ok = true;
    });
    return ok;
}

std::vector<int> Control::GetSelItems() const {
    return Read(std::vector<int>{}, [](const ControlData& c) { return c.s.selectedItems; });
}

// Only list views take extended styles. The value replaces the old one outright.
void Control::SetExtendedStyle(uint32_t exStyle) {
    Update([&](ControlData& c) {
        if (c.s.kind != ControlKind::ListView) return;
        c.s.exStyle = exStyle;
        m_core->EmitControl(ChangeKind::Style, c);
    });
}

uint32_t Control::GetExtendedStyle() const { return Read(0u, [](const ControlData& c) { return c.s.exStyle; }); }

// A column past the end is appended. Returns the actual position used.
int Control::InsertColumn(int column, TextView title, int format, int width) {
    int result = -1;
    Update([&](ControlData& c) {
        if (c.s.kind != ControlKind::ListView || column < 0) return;
        const int at = std::min(column, static_cast<int>(c.s.columns.size()));
        c.s.columns.insert(c.s.columns.begin() + at, ListColumn{Text(title), width, format});
        // A new first column takes over the item texts only when it is not the first one ever inserted.
        if (c.s.columns.size() > 1) {
            for (ListRow& row : c.s.rows) {
                // Only rows whose cells reach the insertion point shift. Shorter rows are left as
                // they are, and their missing cells read as empty.
                if (static_cast<int>(row.cells.size()) > at) row.cells.insert(row.cells.begin() + at, Text());
            }
        }
        m_core->EmitControl(ChangeKind::ListColumns, c, at);
        result = at;
    });
    return result;
}

// Each row loses the cell at that position, if it has one.
bool Control::DeleteColumn(int column) {
    bool ok = false;
    Update([&](ControlData& c) {
        if (c.s.kind != ControlKind::ListView || column < 0 || column >= static_cast<int>(c.s.columns.size())) return;
        c.s.columns.erase(c.s.columns.begin() + column);
        for (ListRow& row : c.s.rows) {
            if (static_cast<int>(row.cells.size()) > column) row.cells.erase(row.cells.begin() + column);
        }
        m_core->EmitControl(ChangeKind::ListColumns, c, column);
        ok = true;
    });
    return ok;
}

int Control::GetColumnCount() const {
    return Read(0, [](const ControlData& c) { return static_cast<int>(c.s.columns.size()); });
}

// No kind is checked, but only list views fill columns, so other kinds fail the range test.
bool Control::SetColumnWidth(int column, int width) {
    bool ok = false;
    Update([&](ControlData& c) {
        if (column < 0 || column >= static_cast<int>(c.s.columns.size())) return;
        c.s.columns[static_cast<size_t>(column)].width = width;
        m_core->EmitControl(ChangeKind::ListColumns, c, column);
        ok = true;
    });
    return ok;
}

// Works for tabs and for list views without a cell source. Negative indexes are rejected, and
// indexes past the end append.
int Control::InsertItem(int item, TextView text) {
    int result = -1;
    Update([&](ControlData& c) {
        if (item < 0) return;
        if (c.s.kind == ControlKind::Tab) {
            const int at = std::min(item, Count(c.s.items));
            c.s.items.insert(c.s.items.begin() + at, Text(text));
            if (c.s.selection < 0) c.s.selection = 0;  // a tab control always shows one page
            else if (c.s.selection >= at && Count(c.s.items) > 1) ++c.s.selection;
            m_core->EmitControl(ChangeKind::Items, c, at);
            result = at;
        } else if (c.s.kind == ControlKind::ListView && !c.cellSource) {
            const int at = std::min(item, Count(c.s.rows));
            ListRow row;
            // A new row holds only its item text in cell 0. Subitem cells are added later by
            // SetItemText.
            row.cells.push_back(Text(text));
            c.s.rows.insert(c.s.rows.begin() + at, std::move(row));
            m_core->EmitControl(ChangeKind::ListRows, c, 0, at);
            result = at;
        }
    });
    return result;
}

// Subitem 0, the item text, is allowed even when no columns exist. Higher subitems must name an
// existing column. Cells up to subItem are grown with empty texts.
bool Control::SetItemText(int item, int subItem, TextView text) {
    bool ok = false;
    Update([&](ControlData& c) {
        if (c.s.kind != ControlKind::ListView || item < 0 || item >= Count(c.s.rows) || subItem < 0) return;
        if (subItem > 0 && subItem >= static_cast<int>(c.s.columns.size())) return;
        ListRow& row = c.s.rows[static_cast<size_t>(item)];
        if (static_cast<int>(row.cells.size()) <= subItem) row.cells.resize(static_cast<size_t>(subItem) + 1);
        row.cells[static_cast<size_t>(subItem)] = Text(text);
        m_core->EmitControl(ChangeKind::ListRows, c, subItem, item);
        ok = true;
    });
    return ok;
}

// Writes consecutive cells starting at subItem. With 3 columns, subItem 1 and two texts end at 3
// and pass, but three texts end at 4 and are rejected. A span ending at 1 or less is allowed
// without columns.
bool Control::SetItemTexts(int item, int subItem, const std::vector<Text>& texts) {
    bool ok = false;
    Update([&](ControlData& c) {
        if (c.s.kind != ControlKind::ListView || item < 0 || item >= Count(c.s.rows) || subItem < 0) return;
        const size_t end = static_cast<size_t>(subItem) + texts.size();
        if (end > 1 && end > c.s.columns.size()) return;
        ListRow& row = c.s.rows[static_cast<size_t>(item)];
        if (row.cells.size() < end) row.cells.resize(end);
        std::copy(texts.begin(), texts.end(), row.cells.begin() + subItem);
        m_core->EmitControl(ChangeKind::ListRows, c, subItem, item);
        ok = true;
    });
    return ok;
}

// For a virtual list, only the callable is taken under the lock. Holding it by shared pointer
// keeps it alive even if SetCellSource replaces it meanwhile.
Text Control::GetItemText(int item, int subItem) const {
    std::shared_ptr<const ListCellSource> source;
    Text held = Read(Text(), [&](const ControlData& c) {
        // Out-of-range virtual cells return empty text without calling the source.
        if (c.cellSource) {
            if (item >= 0 && item < c.s.virtualRows && subItem >= 0 && subItem < static_cast<int>(c.s.columns.size())) {
                source = c.cellSource;
            }
            return Text();
        }
        if (c.s.kind == ControlKind::Tab) {
            return item >= 0 && item < Count(c.s.items) ? c.s.items[static_cast<size_t>(item)] : Text();
        }
        if (item < 0 || item >= Count(c.s.rows) || subItem < 0) return Text();
        const ListRow& row = c.s.rows[static_cast<size_t>(item)];
        return subItem < static_cast<int>(row.cells.size()) ? row.cells[static_cast<size_t>(subItem)] : Text();
    });
    // Outside the lock: the source may read the program's own state, and a host may ask while it draws.
    return source ? (*source)(item, subItem) : held;
}

// A list view reports a deletion as a whole-list change with row -1. A tab control pulls its
// selection back to the new last page. For example, 3 tabs with selection 2, after deleting page
// 2, give selection 1, and deleting the only page gives -1.
bool Control::DeleteItem(int item) {
    bool ok = false;
    Update([&](ControlData& c) {
        if (c.s.kind == ControlKind::ListView && item >= 0 && item < Count(c.s.rows)) {
            c.s.rows.erase(c.s.rows.begin() + item);
            m_core->EmitControl(ChangeKind::ListRows, c, 0, -1);
            ok = true;
        } else if (c.s.kind == ControlKind::Tab && item >= 0 && item < Count(c.s.items)) {
            c.s.items.erase(c.s.items.begin() + item);
            if (c.s.selection >= Count(c.s.items)) c.s.selection = Count(c.s.items) - 1;
            m_core->EmitControl(ChangeKind::Items, c, item);
            ok = true;
        }
    });
    return ok;
}

// Fails only for kinds other than list views and tabs.
bool Control::DeleteAllItems() {
    bool ok = false;
    Update([&](ControlData& c) {
        if (c.s.kind == ControlKind::ListView) {
            c.s.rows.clear();
            m_core->EmitControl(ChangeKind::ListRows, c, 0, -1);
            ok = true;
        } else if (c.s.kind == ControlKind::Tab) {
            c.s.items.clear();
            c.s.selection = -1;
            m_core->EmitControl(ChangeKind::Items, c, -1);
            ok = true;
        }
    });
    return ok;
}

// A cell source's virtual row count takes precedence over stored rows.
int Control::GetItemCount() const {
    return Read(0, [](const ControlData& c) {
        if (c.cellSource) return c.s.virtualRows;
        if (c.s.kind == ControlKind::ListView) return Count(c.s.rows);
        if (c.s.kind == ControlKind::Tab) return Count(c.s.items);
        return 0;
    });
}

// Returns true for any valid row even if its state was already as requested. The ItemChanged
// notification goes out only on a real change.
bool Control::SetCheck(int item, bool checked) {
    bool changed = false;
    bool ok = false;
    WindowHandle window = 0;
    Update([&](ControlData& c) {
        window = m_core->handle;
        if (c.s.kind != ControlKind::ListView || item < 0 || item >= Count(c.s.rows)) return;
        ok = true;
        ListRow& row = c.s.rows[static_cast<size_t>(item)];
        if (row.checked == checked) return;
        row.checked = checked;
        changed = true;
        m_core->EmitControl(ChangeKind::ListRows, c, 0, item);
    });
    // List views report state changes made by the program too.
    if (changed) NotifyFromControl(window, m_index, Notification::ItemChanged, item);
    return ok;
}

bool Control::GetCheck(int item) const {
    return Read(false, [&](const ControlData& c) {
        return item >= 0 && item < Count(c.s.rows) && c.s.rows[static_cast<size_t>(item)].checked;
    });
}

// In single-selection list views, selecting a row first deselects the others. Each row whose state
// changed gets its own ItemChanged, sent after the lock is released, with the deselected rows
// first. The Selection event carries the item when selecting and -1 when deselecting.
bool Control::SetItemSelected(int item, bool selected) {
    std::vector<int> changedItems;
    bool ok = false;
    WindowHandle window = 0;
    Update([&](ControlData& c) {
        window = m_core->handle;
        if (c.s.kind != ControlKind::ListView || item < 0 || item >= Count(c.s.rows)) return;
        ok = true;
        if (selected && (c.s.style & LVS_SINGLESEL)) {
            for (int i = 0; i < Count(c.s.rows); ++i) {
                ListRow& other = c.s.rows[static_cast<size_t>(i)];
                if (i != item && other.selected) {
                    other.selected = false;
                    changedItems.push_back(i);
                }
            }
        }
        ListRow& row = c.s.rows[static_cast<size_t>(item)];
        if (row.selected != selected) {
            row.selected = selected;
            changedItems.push_back(item);
        }
        if (!changedItems.empty()) m_core->EmitControl(ChangeKind::Selection, c, selected ? item : -1);
    });
    for (int i : changedItems) NotifyFromControl(window, m_index, Notification::ItemChanged, i);
    return ok;
}

bool Control::IsItemSelected(int item) const {
    return Read(false, [&](const ControlData& c) {
        return item >= 0 && item < Count(c.s.rows) && c.s.rows[static_cast<size_t>(item)].selected;
    });
}

// List boxes count their multi-selection. Every other kind counts selected rows, which is 0 when
// there are no rows.
int Control::GetSelectedCount() const {
    return Read(0, [](const ControlData& c) {
        if (c.s.kind == ControlKind::ListBox) return static_cast<int>(c.s.selectedItems.size());
        return static_cast<int>(std::count_if(c.s.rows.begin(), c.s.rows.end(), [](const ListRow& r) { return r.selected; }));
    });
}

int Control::GetNextSelectedItem(int after) const {
    return Read(-1, [&](const ControlData& c) {
        // Starting at after + 1, with any negative start clamped to 0, so -1 begins at the first
        // row.
        for (int i = std::max(after + 1, 0); i < Count(c.s.rows); ++i) {
            if (c.s.rows[static_cast<size_t>(i)].selected) return i;
        }
        return -1;
    });
}

bool Control::EnsureVisible(int item) {
    bool shown = false;
    Update([&](ControlData& c) {
        // The bound is the virtual row count when a cell source is set, and the stored rows
        // otherwise.
        if (c.s.kind != ControlKind::ListView || item < 0 || item >= (c.cellSource ? c.s.virtualRows : Count(c.s.rows)))
            return;
        shown = true;
        m_core->EmitControl(ChangeKind::ListScrolled, c, item);
    });
    return shown;
}

// An empty callable switches back to stored rows. Rows are cleared either way, and virtualRows is
// 0 for a virtual list and -1 otherwise, so -1 marks a list without a source.
void Control::SetCellSource(ListCellSource source) {
    Update([&](ControlData& c) {
        if (c.s.kind != ControlKind::ListView) return;
        c.cellSource = source ? std::make_shared<const ListCellSource>(std::move(source)) : nullptr;
        c.s.rows.clear();
        c.s.virtualRows = c.cellSource ? 0 : -1;
        // The host learns of the other kind of list with the control's state as a whole.
        m_core->EmitControl(ChangeKind::Style, c);
    });
}

void Control::SetItemCount(int count) {
    Update([&](ControlData& c) {
        // Only virtual lists accept this, and an unchanged or negative count does nothing.
        if (!c.cellSource || count < 0 || count == c.s.virtualRows) return;
        // kept is the number of leading rows still valid, which is where the change starts. Going
        // from 100 to 40 gives kept 40, and going from 10 to 50 gives kept 10.
        const int kept = std::min(count, c.s.virtualRows);
        c.s.virtualRows = count;
        m_core->EmitControl(ChangeKind::ListRows, c, 0, kept);
    });
}

void Control::RedrawItems(int first, int last) {
    Update([&](ControlData& c) {
        // last is checked only against first. The event reports where the change starts, not how
        // far it goes.
        if (!c.cellSource || first < 0 || first > last || first >= c.s.virtualRows) return;
        m_core->EmitControl(ChangeKind::ListRows, c, 0, first);
    });
}

// Bounds are stored as given, even reversed. The position is clamped into the span in either
// order: with range (100,0), a position of 150 becomes 100 and emits a Position event.
void Control::SetRange(int lower, int upper) {
    Update([&](ControlData& c) {
        if (!IsRanged(c.s)) return;
        c.s.rangeMin = lower;
        c.s.rangeMax = upper;
        m_core->EmitControl(ChangeKind::Range, c);
        const int clamped = std::clamp(c.s.position, std::min(lower, upper), std::max(lower, upper));
        if (clamped != c.s.position) {
            c.s.position = clamped;
            m_core->EmitControl(ChangeKind::Position, c, clamped);
        }
    });
}

int Control::GetRangeLower() const { return Read(0, [](const ControlData& c) { return c.s.rangeMin; }); }
int Control::GetRangeUpper() const { return Read(0, [](const ControlData& c) { return c.s.rangeMax; }); }

// Returns the previous position, or 0 for kinds without a range. The position is clamped into the
// range, and the event is always emitted.
int Control::SetPos(int position) {
    int previous = 0;
    Update([&](ControlData& c) {
        if (!IsRanged(c.s)) return;
        previous = c.s.position;
        position = std::clamp(position, std::min(c.s.rangeMin, c.s.rangeMax), std::max(c.s.rangeMin, c.s.rangeMax));
        c.s.position = position;
        m_core->EmitControl(ChangeKind::Position, c, position);
    });
    return previous;
}

int Control::GetPos() const { return Read(0, [](const ControlData& c) { return c.s.position; }); }

// Progress bars only. Returns the old step, or 0 for other kinds.
int Control::SetStep(int step) {
    int previous = 0;
    Update([&](ControlData& c) {
        if (c.s.kind != ControlKind::Progress) return;
        previous = c.s.step;
        c.s.step = step;
        m_core->EmitControl(ChangeKind::Range, c);
    });
    return previous;
}

int Control::StepIt() {
    int previous = 0;
    Update([&](ControlData& c) {
        if (c.s.kind != ControlKind::Progress) return;
        previous = c.s.position;
        // The sum is done in 64 bits so a large step cannot overflow int before the range checks.
        long long next = static_cast<long long>(c.s.position) + c.s.step;
        if (next > c.s.rangeMax) next = c.s.rangeMin;  // a full bar starts over
        // A negative step that goes below the range stops at the minimum rather than wrapping. For
        // example, range 0..100 at 95 with step 10 goes to 105, which exceeds 100 and wraps to 0.
        if (next < c.s.rangeMin) next = c.s.rangeMin;
        c.s.position = static_cast<int>(next);
        m_core->EmitControl(ChangeKind::Position, c, c.s.position);
    });
    return previous;
}

int Control::OffsetPos(int delta) {
    int previous = GetPos();
    // The sum is clamped to the int range before SetPos clamps it to the control's range. The read
    // and the write take the lock separately.
    SetPos(static_cast<int>(std::clamp(static_cast<long long>(previous) + delta, -0x80000000ll, 0x7FFFFFFFll)));
    return previous;
}

// Sliders only. The value is stored as given.
void Control::SetPageSize(int size) {
    Update([&](ControlData& c) {
        if (c.s.kind != ControlKind::Slider) return;
        c.s.pageSize = size;
        m_core->EmitControl(ChangeKind::Range, c);
    });
}

int Control::GetPageSize() const { return Read(0, [](const ControlData& c) { return c.s.pageSize; }); }

void Control::SetTicFreq(int frequency) {
    Update([&](ControlData& c) {
        if (c.s.kind != ControlKind::Slider) return;
        c.s.tickFrequency = frequency;
        m_core->EmitControl(ChangeKind::Range, c);
    });
}

// Gives the page area inside the control, relative to it: 2-unit side margins, a header one
// base-unit height plus 6 tall, and 2 below. For a 200x150 rect with base height 13, this is
// {2,19,196,129}. No kind is checked.
Rect Control::GetDisplayRect() const {
    return Read(Rect{}, [&](const ControlData& c) {
        const int header = m_core->baseUnits.height + 6;
        const Rect r = c.s.rect;
        return Rect{2, header, std::max(0, r.width - 4), std::max(0, r.height - header - 2)};
    });
}

void Control::AppendText(TextView text, Color color, TextView face, int heightTwips) {
    Update([&](ControlData& c) {
        if (c.s.kind != ControlKind::RichEdit) return;
        if (c.log.empty()) c.log.push_back(LogLine{});
        std::vector<Text> parts = SplitParagraphs(text);
        // first is the paragraph that receives the start of the text. It is reported so the host
        // knows where to resume.
        const int first = static_cast<int>(c.log.size()) - 1;
        LogLine& last = c.log.back();
        // Text joining a paragraph that has text keeps that paragraph's format.
        if (last.text.empty()) {
            last.color = color;
            last.face = Text(face);
            last.heightTwips = heightTwips;
        }
        // The first part continues the last paragraph, and each later part opens a new paragraph
        // in the given format. For example, the log ["ab"] plus "c\nd" gives ["abc","d"], with
        // only "d" in the new format.
        last.text += parts[0];
        for (size_t i = 1; i < parts.size(); ++i) c.log.push_back(LogLine{std::move(parts[i]), color, Text(face), heightTwips});
        c.s.logParagraphs = static_cast<int>(c.log.size());
        m_core->EmitControl(ChangeKind::LogAppended, c, 0, first, Text(text), color);
    });
}

int Control::GetLineCount() const {
    return Read(0, [](const ControlData& c) {
        // A rich edit counts log paragraphs, at least 1. Other kinds count paragraphs of their
        // text, so empty text still gives 1.
        if (c.s.kind == ControlKind::RichEdit) return std::max(1, static_cast<int>(c.log.size()));
        return static_cast<int>(SplitParagraphs(c.s.text).size());
    });
}

void Control::LineScroll(int lines) {
    Update([&](ControlData& c) {
        if (c.s.kind != ControlKind::RichEdit && c.s.kind != ControlKind::Edit) return;
        const int last = std::max(0, static_cast<int>(c.log.size()) - 1);
        // The position field doubles as the top scroll line, limited by the log size. With an
        // empty log it is pinned to 0.
        c.s.position = std::clamp(c.s.position + lines, 0, last);
        m_core->EmitControl(ChangeKind::LogScrolled, c, c.s.position);
    });
}

std::vector<LogLine> Control::GetLogLines() const {
    return Read(std::vector<LogLine>{}, [](const ControlData& c) { return c.log; });
}

// Replaces every pane at once and reports -1, meaning all panes.
void Control::SetPanes(const std::vector<StatusPane>& panes) {
    Update([&](ControlData& c) {
        if (c.s.kind != ControlKind::StatusBar) return;
        c.s.panes = panes;
        m_core->EmitControl(ChangeKind::StatusPanes, c, 0, -1);
    });
}

int Control::GetPaneCount() const {
    return Read(0, [](const ControlData& c) { return static_cast<int>(c.s.panes.size()); });
}

// The event carries the pane index and its new text so the host can redraw that pane alone.
bool Control::SetPaneText(int pane, TextView text) {
    bool ok = false;
    Update([&](ControlData& c) {
        if (pane < 0 || pane >= static_cast<int>(c.s.panes.size())) return;
        c.s.panes[static_cast<size_t>(pane)].text = Text(text);
        m_core->EmitControl(ChangeKind::StatusPanes, c, 0, pane, Text(text));
        ok = true;
    });
    return ok;
}

Text Control::GetPaneText(int pane) const {
    return Read(Text(), [&](const ControlData& c) {
        return pane >= 0 && pane < static_cast<int>(c.s.panes.size()) ? c.s.panes[static_cast<size_t>(pane)].text : Text();
    });
}

// A width change is reported as a change to all panes (-1) rather than to one.
bool Control::SetPaneWidth(int pane, int width) {
    bool ok = false;
    Update([&](ControlData& c) {
        if (pane < 0 || pane >= static_cast<int>(c.s.panes.size())) return;
        c.s.panes[static_cast<size_t>(pane)].width = width;
        m_core->EmitControl(ChangeKind::StatusPanes, c, 0, -1);
        ok = true;
    });
    return ok;
}

bool Control::SetPaneIcon(int pane, int iconId) {
    bool ok = false;
    Update([&](ControlData& c) {
        if (pane < 0 || pane >= static_cast<int>(c.s.panes.size())) return;
        c.s.panes[static_cast<size_t>(pane)].iconId = iconId;
        // The pane's current text is sent again with the icon change, in the same form SetPaneText
        // uses.
        m_core->EmitControl(ChangeKind::StatusPanes, c, 0, pane, c.s.panes[static_cast<size_t>(pane)].text);
        ok = true;
    });
    return ok;
}

}  // namespace fw
