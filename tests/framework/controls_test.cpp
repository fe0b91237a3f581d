// Control operations on a window built in code, the way the progress window builds its own.
#include <gtest/gtest.h>

#include "framework/Format.h"
#include "framework/Window.h"
#include "framework/host/headless/HeadlessHost.h"

namespace {

using namespace fw;

// Fixture for every test below: a headless host that records what reaches it, and a window built
// in code. Members are built in declaration order and torn down in reverse, so the window is
// destroyed before the host.
struct CodeBuiltWindow : ::testing::Test {
    HeadlessHost host;
    Window window;

    // ASSERT_TRUE in SetUp ends the test at once if the window cannot be made. No test body then
    // runs against a window that was never created.
    void SetUp() override { ASSERT_TRUE(window.CreateEx(nullptr, u"进度", WS_POPUP | WS_CAPTION, 0, Rect{0, 0, 300, 100})); }
    // Places every control at the same rect, given as x, y, width, height. WS_CHILD | WS_VISIBLE
    // is ORed into any style passed, so a style of 0 still gives a visible child.
    Control Add(ControlKind kind, int id, uint32_t style = WS_CHILD | WS_VISIBLE, TextView text = {}) {
        return window.AddControl(kind, id, text, WS_CHILD | WS_VISIBLE | style, Rect{10, 10, 100, 20});
    }
};

// Reads controls back by id, both through the window and through the returned handles. It then
// checks what the host recorded, and that an id nobody added gives an invalid handle whose writes
// are ignored.
TEST_F(CodeBuiltWindow, AddedControlsReachTheHostAndAnswerById) {
    Control text = Add(ControlKind::Static, 11, SS_LEFTNOWORDWRAP | SS_NOPREFIX, u"正在发送");
    Control bar = Add(ControlKind::Progress, 12, PBS_SMOOTH);
    Add(ControlKind::PushButton, 10, WS_TABSTOP, u" Cancel ");
    EXPECT_EQ(window.GetDlgItemText(11), u"正在发送");
    EXPECT_EQ(window.GetDlgItem(12).Kind(), ControlKind::Progress);
    EXPECT_EQ(window.GetDlgItem(10).GetWindowText(), u" Cancel ");
    EXPECT_EQ(bar.Snapshot().rect, (Rect{10, 10, 100, 20}));
    const auto changes = host.Changes();
    // Each of the three Add calls records exactly one ControlAdded change.
    EXPECT_EQ(std::count_if(changes.begin(), changes.end(), [](const Change& c) { return c.kind == ChangeKind::ControlAdded; }), 3);
    text.SetWindowText(u"第二步");
    EXPECT_EQ(host.Changes().back().kind, ChangeKind::ControlText);
    EXPECT_EQ(host.Changes().back().text, u"第二步");
    EXPECT_FALSE(window.GetDlgItem(99).IsValid());
    window.GetDlgItem(99).SetWindowText(u"x");  // nothing to do, nothing breaks
}

// Traces a 0–4 bar stepping by 1. StepIt returns the old position 0 and moves to 1. SetPos(10)
// returns the old 1 and clamps to 4. StepIt from 4 would pass the top, so it wraps to 0. A 10–20
// range lifts 0 to 10, and OffsetPos(-5) is clamped back to 10.
TEST_F(CodeBuiltWindow, ProgressAndSliderKeepToTheirRange) {
    Control bar = Add(ControlKind::Progress, 12);
    bar.SetRange(0, 4);
    bar.SetStep(1);
    EXPECT_EQ(bar.StepIt(), 0);
    EXPECT_EQ(bar.SetPos(10), 1);
    EXPECT_EQ(bar.GetPos(), 4);           // clamped to the range
    EXPECT_EQ(bar.StepIt(), 4);
    EXPECT_EQ(bar.GetPos(), 0);           // a full bar starts over
    bar.SetRange(10, 20);
    EXPECT_EQ(bar.GetPos(), 10);          // a new range pulls the position in
    EXPECT_EQ(bar.OffsetPos(-5), 10);
    EXPECT_EQ(bar.GetPos(), 10);
    // The top of a 0–65535 range is held exactly, not clamped below it.
    bar.SetRange(0, 65535);
    bar.SetPos(65535);
    EXPECT_EQ(bar.GetPos(), 65535);

    // A slider keeps its range the same way as a progress bar, but StepIt does nothing on it and
    // answers 0.
    Control slider = Add(ControlKind::Slider, 13);
    slider.SetRange(1, 50);
    slider.SetPageSize(5);
    slider.SetTicFreq(5);
    EXPECT_EQ(slider.SetPos(0), 1);  // the position was pulled into the new range already
    EXPECT_EQ(slider.GetPos(), 1);
    EXPECT_EQ(slider.GetPageSize(), 5);
    EXPECT_EQ(slider.StepIt(), 0);  // no steps on a slider
}

// After the insert at 0 the list is USB, USART, SWD, so index 2 is SWD. Each later insert or
// delete moves the selection so that it stays on the same string.
TEST_F(CodeBuiltWindow, CombosAndListBoxesKeepTheirSelectionOnTheSameEntry) {
    Control combo = Add(ControlKind::ComboBox, 20, CBS_DROPDOWNLIST);
    EXPECT_EQ(combo.AddString(u"USART"), 0);
    EXPECT_EQ(combo.AddString(u"SWD(J-Link)"), 1);
    EXPECT_EQ(combo.InsertString(0, u"USB(DFU)"), 0);
    EXPECT_EQ(combo.SetCurSel(2), 2);
    EXPECT_EQ(combo.GetWindowText(), u"SWD(J-Link)");
    // The list becomes USB, OV, USART, SWD, so the selection moves from 2 to 3.
    combo.InsertString(1, u"OV-Link-Pro");
    EXPECT_EQ(combo.GetCurSel(), 3);
    // DeleteString answers the count left, here 3. The list becomes OV, USART, SWD, so the
    // selection drops from 3 to 2.
    EXPECT_EQ(combo.DeleteString(0), 3);
    EXPECT_EQ(combo.GetCurSel(), 2);
    // Matching ignores case, and the search starts after the index given. From 1, the search runs
    // past the end and comes back to 1.
    EXPECT_EQ(combo.FindStringExact(-1, u"usart"), 1);
    EXPECT_EQ(combo.FindStringExact(1, u"USART"), 1);  // the search wraps around
    // SelectString matches a prefix, without regard to case.
    EXPECT_EQ(combo.SelectString(-1, u"ov-"), 0);
    EXPECT_EQ(combo.SetCurSel(7), -1);
    EXPECT_EQ(combo.GetWindowText(), u"");
    // On a CBS_DROPDOWNLIST combo, text only selects a matching entry. Text that matches nothing
    // leaves the selection where it was.
    combo.SetWindowText(u"usart");  // a drop-down list shows entries only
    EXPECT_EQ(combo.GetCurSel(), 1);
    combo.SetWindowText(u"nothing like it");
    EXPECT_EQ(combo.GetCurSel(), 1);
    // Deleting the selected entry leaves no selection.
    EXPECT_EQ(combo.DeleteString(1), 2);
    EXPECT_EQ(combo.GetCurSel(), -1);

    // LBS_SORT orders the entries without regard to case: A.hex, b.bin, c.bin. Deleting b.bin
    // moves the selected c.bin from 2 to 1.
    Control sorted = Add(ControlKind::ListBox, 21, LBS_SORT | LBS_MULTIPLESEL);
    for (const char16_t* s : {u"c.bin", u"A.hex", u"b.bin"}) sorted.AddString(s);
    EXPECT_EQ(sorted.GetLBText(0), u"A.hex");
    EXPECT_EQ(sorted.GetLBText(2), u"c.bin");
    sorted.SetSel(0);
    sorted.SetSel(2);
    EXPECT_EQ(sorted.GetSelItems(), (std::vector<int>{0, 2}));
    sorted.DeleteString(1);
    EXPECT_EQ(sorted.GetSelItems(), (std::vector<int>{0, 1}));
    // Index -1 with false clears every selection at once.
    sorted.SetSel(-1, false);
    EXPECT_TRUE(sorted.GetSelItems().empty());
}

// Sets up three columns, 0 to 2. Any cell outside the existing items and columns is refused with
// false.
TEST_F(CodeBuiltWindow, ListViewsHoldColumnsItemsSubItemsAndChecks) {
    Control list = Add(ControlKind::ListView, 30, LVS_REPORT);
    list.SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    list.InsertColumn(0, u"序号", 0, 40);
    list.InsertColumn(1, u"文件", 0, 120);
    list.InsertColumn(2, u"长度", 1, 60);
    EXPECT_EQ(list.InsertItem(0, u"1"), 0);
    EXPECT_EQ(list.InsertItem(5, u"2"), 1);  // past the end appends
    EXPECT_TRUE(list.SetItemText(1, 1, u"app.bin"));
    EXPECT_TRUE(list.SetItemText(1, 2, u"4096"));
    EXPECT_FALSE(list.SetItemText(1, 3, u"no such column"));
    EXPECT_FALSE(list.SetItemText(2, 0, u"no such item"));
    EXPECT_EQ(list.GetItemText(1, 1), u"app.bin");
    EXPECT_EQ(list.GetItemText(0, 2), u"");
    // A run of cells at once: it must fit the columns, and it leaves the cells before it alone.
    EXPECT_TRUE(list.SetItemTexts(0, 1, {u"boot.bin", u"512"}));
    EXPECT_EQ(list.GetItemText(0, 0), u"1");
    EXPECT_EQ(list.GetItemText(0, 2), u"512");
    // Columns 2 and 3 would be needed, and there is no column 3. The whole run is refused, and
    // column 2 keeps 512.
    EXPECT_FALSE(list.SetItemTexts(0, 2, {u"1", u"no such column"}));
    EXPECT_EQ(list.GetItemText(0, 2), u"512");
    EXPECT_FALSE(list.SetItemTexts(2, 0, {u"no such item"}));
    EXPECT_TRUE(list.SetItemTexts(0, 0, {u"1", u"boot.bin", u"512"}));
    list.SetCheck(1, true);
    EXPECT_TRUE(list.GetCheck(1));
    EXPECT_FALSE(list.GetCheck(0));
    list.SetItemSelected(0, true);
    list.SetItemSelected(1, true);
    EXPECT_EQ(list.GetSelectedCount(), 2);
    EXPECT_EQ(list.GetNextSelectedItem(), 0);
    EXPECT_EQ(list.GetNextSelectedItem(0), 1);
    EXPECT_EQ(list.GetNextSelectedItem(1), -1);
    // Deleting item 0 moves item 1's texts and check up to index 0.
    EXPECT_TRUE(list.DeleteItem(0));
    EXPECT_EQ(list.GetItemText(0, 1), u"app.bin");
    EXPECT_TRUE(list.GetCheck(0));
    EXPECT_EQ(list.Snapshot().columns.size(), 3u);
    EXPECT_TRUE(list.DeleteAllItems());
    EXPECT_EQ(list.GetItemCount(), 0);
}

// A list whose rows its program keeps: the count and every cell come from the program as it stands when asked,
// through the control and through what a host reads, and only the rows that changed reach the host.
TEST_F(CodeBuiltWindow, ListViewsWithACellSourceAskTheProgramForTheirCells) {
    // The item held here shows that installing a source drops rows held before it.
    Control list = Add(ControlKind::ListView, 31, LVS_REPORT);
    list.InsertColumn(0, u"地址", 2, 84);
    list.InsertColumn(1, u"0", 2, 30);
    list.InsertItem(0, u"held before");
    std::vector<Text> kept = {u"r0", u"r1", u"r2"};
    // The lambda captures kept by reference, so each call reads the vector as it stands. This is
    // why the change to kept[1] shows as newc1.
    list.SetCellSource([&](int row, int column) { return kept[static_cast<size_t>(row)] + Format(u"c%d", column); });
    EXPECT_EQ(list.GetItemCount(), 0) << "the rows it held are dropped";
    list.SetItemCount(3);
    // Only what follows is recorded. RedrawItems(1, 2) records ListRows for 1 and 2, while
    // SetItemCount and every read add nothing.
    host.ClearRecords();
    kept[1] = u"new";
    list.RedrawItems(1, 2);
    list.SetItemCount(2);
    // Reads the same list through the window's HostedWindow side, the interface a host reads from.
    const HostedWindow& hosted = window;
    std::vector<ListRow> rows;
    // ListRowsFrom answers the row count, 2, but fills no rows for a list whose cells come from a
    // source.
    EXPECT_EQ(hosted.ListRowsFrom(list.Index(), 0, rows), 2);
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(list.Snapshot().virtualRows, 2);
    struct Cell {
        int row, column;
        const char16_t* text;
    };
    // A row past the count, a column past the last and a negative row answer nothing.
    const Cell cells[] = {
        {0, 0, u"r0c0"}, {0, 1, u"r0c1"}, {1, 1, u"newc1"}, {2, 0, u""}, {0, 2, u""}, {-1, 0, u""},
    };
    for (const Cell& c : cells) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.column);
        EXPECT_EQ(list.GetItemText(c.row, c.column), c.text);
        EXPECT_EQ(hosted.ListCellText(list.Index(), c.row, c.column), c.text);
    }
    std::vector<std::pair<ChangeKind, int>> changes;
    for (const Change& c : host.Changes())
        changes.emplace_back(c.kind, c.index);
    EXPECT_EQ(changes, (std::vector<std::pair<ChangeKind, int>>{{ChangeKind::ListRows, 1}, {ChangeKind::ListRows, 2}}));
    // While a source is set, InsertItem answers -1 and SetItemText answers false. Reads still come
    // from the source.
    EXPECT_EQ(list.InsertItem(2, u"held"), -1) << "its rows are the program's";
    EXPECT_FALSE(list.SetItemText(0, 1, u"held"));
    EXPECT_EQ(list.GetItemText(0, 1), u"r0c1");

    // An empty source hands the rows back to the control. virtualRows goes back to -1, and inserts
    // work again.
    list.SetCellSource({});
    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_EQ(list.Snapshot().virtualRows, -1);
    EXPECT_EQ(list.InsertItem(0, u"held again"), 0);
    EXPECT_EQ(list.GetItemText(0, 0), u"held again");
}

// An empty log counts one line. Each step appends a piece, then scrolls by the number of lines it
// added.
TEST_F(CodeBuiltWindow, RichLogCountsLinesAndScrollsToWhatWasAdded) {
    Control log = Add(ControlKind::RichEdit, 40, ES_MULTILINE | ES_READONLY);
    EXPECT_EQ(log.GetLineCount(), 1);
    struct Step {
        const char16_t* text;
        Color color;
        int lines;  // line count afterwards
    };
    // A lone "\n" ends a line just as "\r\n" does, so the second step adds two lines, giving 4.
    // The empty step adds none. Text with no line break grows the last line until the next piece
    // ends it.
    const Step steps[] = {
        {u"第一行\r\n", Rgb(0, 0, 0), 2},
        {u"两行\n中的第二行\r\n", Rgb(220, 0, 0), 4},
        {u"", Rgb(0, 0, 0), 4},
        {u"没有换行", Rgb(10, 200, 10), 4},
        {u"的续写\r\n", Rgb(220, 0, 0), 5},
    };
    for (const Step& s : steps) {
        const int before = log.GetLineCount();
        log.AppendText(s.text, s.color, u"宋体", 220);
        EXPECT_EQ(log.GetLineCount(), s.lines);
        log.LineScroll(log.GetLineCount() - before);
    }
    const std::vector<LogLine> lines = log.GetLogLines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1].text, u"两行");
    EXPECT_EQ(lines[1].color, Rgb(220, 0, 0));
    // The two pieces appended without a break in between read back as one line. That line keeps
    // the colour, face and height of its first piece.
    EXPECT_EQ(lines[3].text, u"没有换行的续写");
    EXPECT_EQ(lines[3].color, Rgb(10, 200, 10));  // the continuation keeps the paragraph's colour
    EXPECT_EQ(lines[3].face, u"宋体");
    EXPECT_EQ(lines[3].heightTwips, 220);
    EXPECT_EQ(log.Snapshot().position, 4);  // scrolled to the last line
    // The text read back ends every line with "\r\n", including the one that was appended with a
    // lone "\n".
    EXPECT_EQ(log.GetWindowText(), u"第一行\r\n两行\r\n中的第二行\r\n没有换行的续写\r\n");
    EXPECT_EQ(window.LogLines(log.Index(), 1, 2).size(), 2u);
    // A start past the last line gives an empty result rather than failing.
    EXPECT_TRUE(window.LogLines(log.Index(), 9, 2).empty());
    const uint64_t generation = log.Snapshot().logGeneration;
    log.SetWindowText(u"");
    EXPECT_EQ(log.GetLineCount(), 1);
    // Clearing the text resets the count to 1 and changes logGeneration. A reader holding the old
    // generation can tell that the log started over.
    EXPECT_NE(log.Snapshot().logGeneration, generation);
    // The host keeps each piece split at its line breaks, not merged into lines. The empty append
    // adds nothing.
    EXPECT_EQ(host.LogTexts(), (std::vector<Text>{u"第一行", u"两行", u"中的第二行", u"没有换行", u"的续写"}));
}

TEST_F(CodeBuiltWindow, StatusBarPanesCarryTextWidthAndIcon) {
    Control bar = window.CreateStatusBar();
    // The status bar gets this fixed id, and it sits along the bottom of the client area.
    EXPECT_EQ(bar.GetDlgCtrlID(), 0xE801);
    EXPECT_EQ(bar.Snapshot().rect.Bottom(), window.GetClientRect().height);
    bar.SetPanes({{u"版权", -1, 0}, {u"Total", 125, 0}, {u"Pass", 125, 0}, {u"Fail", 125, 0}, {u"Time", 125, 0}});
    EXPECT_EQ(bar.GetPaneCount(), 5);
    // Pane indices run 0–4, so 5 is refused.
    EXPECT_TRUE(bar.SetPaneText(2, u"成功:3"));
    EXPECT_FALSE(bar.SetPaneText(5, u"x"));
    EXPECT_TRUE(bar.SetPaneWidth(4, 150));
    EXPECT_TRUE(bar.SetPaneIcon(0, 186));
    EXPECT_EQ(bar.GetPaneText(2), u"成功:3");
    EXPECT_EQ(bar.Snapshot().panes[4].width, 150);
    EXPECT_EQ(bar.Snapshot().panes[0].iconId, 186);
    // The host's record for pane 2 holds only the text from SetPaneText. The "Pass" that SetPanes
    // gave it is not in the record.
    EXPECT_EQ(host.PaneTexts(2), std::vector<Text>{u"成功:3"});
}

// A window made narrower or taller (production mode folds the settings away) keeps its status bar along the
// bottom edge across the new width; moving it without a change of size leaves the bar alone.
TEST_F(CodeBuiltWindow, StatusBarFollowsTheWindowsSize) {
    // The bar keeps the height it was created with. Only its y and width follow the window.
    Control bar = window.CreateStatusBar();
    const int height = bar.Snapshot().rect.height;
    struct Step {
        Rect window;
        Rect bar;
    };
    // The second step moves the window without resizing it, so the bar's rect is unchanged.
    const Step steps[] = {
        {{0, 0, 160, 100}, {0, 100 - height, 160, height}},
        {{40, 30, 160, 100}, {0, 100 - height, 160, height}},
        {{40, 30, 500, 240}, {0, 240 - height, 500, height}},
    };
    for (const Step& s : steps) {
        window.MoveWindow(s.window);
        EXPECT_EQ(bar.Snapshot().rect, s.bar) << s.window.width << "x" << s.window.height;
    }
    // A move made by the user resizes the bar in the same way as MoveWindow.
    window.UserMoved(Rect{0, 0, 220, 120});
    EXPECT_EQ(bar.Snapshot().rect, (Rect{0, 120 - height, 220, height}));
}

TEST_F(CodeBuiltWindow, EditsTakeStyleChangesAndButtonsTheirChecks) {
    // ES_UPPERCASE and the limit of 4 apply to typed text only. So "abcdef" typed in becomes ABCD.
    Control edit = Add(ControlKind::Edit, 50, ES_AUTOHSCROLL | ES_UPPERCASE);
    edit.SetLimitText(4);
    EXPECT_TRUE(window.EnterText(50, u"abcdef"));
    EXPECT_EQ(edit.GetWindowText(), u"ABCD");
    edit.SetWindowText(u"abcdef");  // the program is not held to the limit
    EXPECT_EQ(edit.GetWindowText(), u"abcdef");
    edit.SetReadOnly(true);
    EXPECT_TRUE(edit.GetStyle() & ES_READONLY);
    EXPECT_FALSE(window.EnterText(50, u"x"));
    edit.SetPasswordChar(u'#');
    EXPECT_EQ(edit.Snapshot().passwordChar, u'#');
    // ModifyStyle takes the bits to remove first, then the bits to add. This call clears
    // read-only.
    edit.ModifyStyle(ES_READONLY, 0);
    EXPECT_FALSE(edit.IsReadOnly());

    Control three = Add(ControlKind::CheckBox, 51, BS_AUTO3STATE, u"三态");
    // A BS_AUTO3STATE box cycles unchecked, checked, indeterminate on each click: 1, 2, then back
    // to 0.
    for (int expected : {1, 2, 0}) {
        EXPECT_TRUE(window.Click(51));
        EXPECT_EQ(three.GetCheck(), expected);
    }
    Control plain = Add(ControlKind::CheckBox, 52, BS_CHECKBOX, u"手动");
    EXPECT_TRUE(window.Click(52));
    EXPECT_EQ(plain.GetCheck(), 0);  // not an automatic box: only the program checks it
    // A check value above 2 reads back as 2.
    window.CheckDlgButton(52, 5);
    EXPECT_EQ(plain.GetCheck(), 2);

    // Radio groups start at WS_GROUP.
    Add(ControlKind::RadioButton, 60, BS_AUTORADIOBUTTON | WS_GROUP);
    // This button has no WS_GROUP, so it joins 60's group. 62 starts a group of its own.
    Add(ControlKind::RadioButton, 61, BS_AUTORADIOBUTTON);
    Add(ControlKind::RadioButton, 62, BS_AUTORADIOBUTTON | WS_GROUP);
    window.CheckRadioButton(60, 61, 60);
    window.CheckDlgButton(62, 1);
    // Clicking 61 unchecks 60 in the same group and leaves 62, in the other group, checked.
    EXPECT_TRUE(window.Click(61));
    EXPECT_EQ(window.GetCheckedRadioButton(60, 61), 61);
    EXPECT_EQ(window.IsDlgButtonChecked(60), 0);
    EXPECT_EQ(window.IsDlgButtonChecked(62), 1);  // another group
}

// A disabled window refuses clicks. A destroyed one answers with empty values and reports its
// handle as 0.
TEST_F(CodeBuiltWindow, ADisabledWindowTakesNoInputAndAGoneOneNoState) {
    Control button = Add(ControlKind::PushButton, 10, 0, u"按钮");
    window.EnableWindow(false);
    EXPECT_FALSE(window.Click(10));
    window.EnableWindow(true);
    EXPECT_TRUE(window.Click(10));
    window.DestroyWindow();
    EXPECT_FALSE(window.IsWindow());
    EXPECT_EQ(window.Handle(), 0u);
    // A handle kept by a worker still reads the last state and writes go nowhere.
    button.SetWindowText(u"之后");
    // A handle kept after destroy still stores and reads back its text. Nothing reaches the host,
    // which lists no windows.
    EXPECT_EQ(button.GetWindowText(), u"之后");
    EXPECT_EQ(host.Windows().size(), 0u);
    EXPECT_EQ(window.SendMessage(WM_USER), 0);
    EXPECT_FALSE(window.PostMessage(WM_USER));
}

}  // namespace
