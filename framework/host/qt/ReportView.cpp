/*
 * ReportTable is a flat Qt table model over list columns and either rows it stores or a row count
 * whose cell text comes from its cellText callback. ReportView shows it as a report-style list: no
 * grid, a hidden row header, one fixed row height measured from row 0, and a focus frame around
 * the whole current row. The view's SetRowsFrom and SetVirtualRows note in appendedFrom_ whether
 * rows were only added at the end, then let the table emit the smallest remove, change and insert
 * signals. doItemsLayout consumes that note to avoid a full relayout for rows added below the
 * shown ones. The model rows' selected flags are mirrored into the selection model.
 */
#include "framework/host/qt/ReportView.h"

#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <algorithm>
#include <utility>

#include "framework/host/qt/QtText.h"

namespace fw::qt {
namespace {

int AlignmentOf(int format) {
    // Format 1 aligns right, 2 centres, any other value aligns left; text is always centred
    // vertically.
    const Qt::Alignment horizontal = format == 1 ? Qt::AlignRight : format == 2 ? Qt::AlignHCenter : Qt::AlignLeft;
    return static_cast<int>(horizontal | Qt::AlignVCenter);
}

// A list shows the focus around the whole current row, not around one of its cells.
class RowFocusDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem cell = option;
        // Clearing the flag stops a focus frame around one cell; paintEvent draws one around the
        // row instead.
        cell.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(painter, cell, index);
    }
};

// Sizes become int for Qt's row and column counts.
int Count(const auto& items) { return static_cast<int>(items.size()); }

}  // namespace

void ReportTable::SetColumns(const std::vector<ListColumn>& columns) {
    // A new column count resets the model, for example going from 3 to 4 columns; with the same
    // count only the headers and every cell are signalled as changed.
    if (Count(columns) != Count(columns_)) {
        beginResetModel();
        columns_ = columns;
        endResetModel();
        return;
    }
    columns_ = columns;
    if (!columns_.empty()) {
        emit headerDataChanged(Qt::Horizontal, 0, Count(columns_) - 1);
        if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, Count(columns_) - 1));
    }
}

void ReportTable::SetCheckBoxes(bool checkBoxes) {
    if (checkBoxes == checkBoxes_) return;
    checkBoxes_ = checkBoxes;
    // Only column 0 carries a check box, so only its cells are signalled.
    if (rowCount() > 0 && !columns_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, 0));
}

void ReportTable::SetVirtualRows(int count, int changedFrom) {
    // Switching between stored and counted rows, in either direction, resets the model and drops
    // stored rows; a negative count stores -1.
    if ((count < 0) != (virtualRows_ < 0)) {
        beginResetModel();
        rows_.clear();
        virtualRows_ = std::max(count, -1);
        endResetModel();
        return;
    }
    // A negative count while rows are already stored changes nothing.
    if (count < 0) return;
    const int before = virtualRows_;
    if (count < before) {
        beginRemoveRows({}, count, before - 1);
        virtualRows_ = count;
        endRemoveRows();
    }
    const int kept = std::min(before, count);
    // Shrinking removes the tail first, then rows from changedFrom up to the kept count are
    // signalled, then growth inserts. With 10 rows, count 15 and changedFrom 8: rows 8 and 9
    // change and rows 10 to 14 are inserted.
    const int from = std::clamp(changedFrom, 0, kept);
    if (from < kept && !columns_.empty()) emit dataChanged(index(from, 0), index(kept - 1, Count(columns_) - 1));
    if (count > before) {
        beginInsertRows({}, before, count - 1);
        virtualRows_ = count;
        endInsertRows();
    }
}

void ReportTable::SetRowsFrom(std::vector<ListRow>&& tail, int first) {
    // Ignored while rows are counted rather than stored.
    if (IsVirtual()) return;
    const int before = Count(rows_);
    const int from = std::clamp(first, 0, before);
    // A `first` past the end is clamped, so the tail is appended. With 10 rows, first 7 and a tail
    // of 2: after is 9, row 9 is removed and rows 7 and 8 are overwritten.
    const int after = from + Count(tail);
    if (after < before) {
        beginRemoveRows({}, after, before - 1);
        rows_.resize(static_cast<size_t>(after));
        endRemoveRows();
    }
    const int kept = std::min(before, after);
    // With 10 rows, first 7 and a tail of 5: kept is 10, so the tail's first 3 overwrite rows 7 to
    // 9 and its last 2 are inserted.
    const auto rewritten = tail.begin() + (std::max(kept, from) - from);
    if (from < kept) {
        std::move(tail.begin(), rewritten, rows_.begin() + from);
        if (!columns_.empty()) emit dataChanged(index(from, 0), index(kept - 1, Count(columns_) - 1));
    }
    // New rows join in one insertion rather than one layout pass each.
    if (after > before) {
        beginInsertRows({}, before, after - 1);
        rows_.insert(rows_.end(), std::make_move_iterator(rewritten), std::make_move_iterator(tail.end()));
        endInsertRows();
    }
}

int ReportTable::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return IsVirtual() ? virtualRows_ : Count(rows_);
}

int ReportTable::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count(columns_); }

QVariant ReportTable::data(const QModelIndex& index, int role) const {
    // An index past the current rows or columns yields an empty value.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= Count(columns_)) return {};
    const auto column = static_cast<size_t>(index.column());
    if (IsVirtual()) {
        // Without a cellText callback the cell is empty; counted rows have no check state.
        if (role == Qt::DisplayRole) return cellText ? ToQString(cellText(index.row(), index.column())) : QString();
        if (role == Qt::TextAlignmentRole) return AlignmentOf(columns_[column].format);
        return {};
    }
    const ListRow& row = rows_[static_cast<size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            // A row with fewer cells than columns shows empty text in the rest.
            return column < row.cells.size() ? ToQString(row.cells[column]) : QString();
        case Qt::TextAlignmentRole:
            return AlignmentOf(columns_[column].format);
        case Qt::CheckStateRole:
            if (checkBoxes_ && column == 0) return static_cast<int>(row.checked ? Qt::Checked : Qt::Unchecked);
            return {};
        default:
            return {};
    }
}

QVariant ReportTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= Count(columns_)) return {};
    const ListColumn& column = columns_[static_cast<size_t>(section)];
    if (role == Qt::DisplayRole) return ToQString(column.title);
    if (role == Qt::TextAlignmentRole) return AlignmentOf(column.format);
    return {};
}

Qt::ItemFlags ReportTable::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (checkBoxes_ && index.column() == 0) flags |= Qt::ItemIsUserCheckable;
    return flags;
}

bool ReportTable::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !checkBoxes_ || IsVirtual() || !index.isValid() || index.column() != 0 ||
        index.row() >= Count(rows_)) {
        return false;
    }
    // row.checked is left unchanged, so the box keeps its old state until the rows are set again;
    // the click is only reported through onCheck.
    if (onCheck) onCheck(index.row(), value.toInt() == Qt::Checked);
    return true;
}

// The table is parented to the view, so Qt frees it with the view.
ReportView::ReportView(QWidget* parent) : QTableView(parent), table_(new ReportTable(this)) {
    setModel(table_);
    setItemDelegate(new RowFocusDelegate(this));
    setShowGrid(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    // Fixed sections take their height from the default section size, which UpdateRowHeight sets;
    // minimum 1 lets that height be small.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    QHeaderView& heading = *horizontalHeader();
    heading.setStretchLastSection(false);
    heading.setSectionsMovable(false);
    heading.setHighlightSections(false);
    heading.setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void ReportView::SetHeaderHidden(bool hidden) { horizontalHeader()->setHidden(hidden); }

void ReportView::SetCheckBoxes(bool checkBoxes) {
    // Check boxes can change the row height, so a noted append gives way to a full layout.
    if (checkBoxes != table_->CheckBoxes()) appendedFrom_ = -1;
    table_->SetCheckBoxes(checkBoxes);
    UpdateRowHeight();
}

void ReportView::SetColumns(const std::vector<ListColumn>& columns) {
    appendedFrom_ = -1;
    table_->SetColumns(columns);
    for (int i = 0; i < Count(columns); ++i)
        setColumnWidth(i, columns[static_cast<size_t>(i)].width);
    UpdateRowHeight();
}

void ReportView::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) UpdateRowHeight();
}

void ReportView::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    const QModelIndex current = currentIndex();
    // The row frame is drawn only while the view or its viewport has focus and a current index
    // exists.
    if (!current.isValid() || !(hasFocus() || viewport()->hasFocus())) return;
    QStyleOptionViewItem view;
    initViewItemOption(&view);
    QStyleOptionFocusRect focus;
    // Copies only the base QStyleOption part of the item option, such as state, palette and
    // direction.
    focus.QStyleOption::operator=(view);
    focus.state |= QStyle::State_KeyboardFocusChange;
    const QPalette::ColorGroup group = view.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    focus.backgroundColor =
        view.palette.color(group, selectionModel()->isSelected(current) ? QPalette::Highlight : QPalette::Window);
    // The rectangle starts at minus the horizontal offset and spans the header's full length, so
    // it covers every column and scrolls with them; visualRect mirrors it for right-to-left
    // layouts.
    const QRect row(-horizontalOffset(), rowViewportPosition(current.row()), horizontalHeader()->length(),
                    rowHeight(current.row()));
    focus.rect = style()->visualRect(layoutDirection(), viewport()->rect(), row);
    QPainter painter(viewport());
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
}

void ReportView::UpdateRowHeight() {
    // With no rows or columns there is no cell to measure, and the height stays as it was.
    if (table_->rowCount() == 0 || table_->columnCount() == 0) return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    int height = 1;
    // The tallest size hint among row 0's cells, and at least 1, becomes the height of every row.
    for (int column = 0; column < table_->columnCount(); ++column)
        height = std::max(height, itemDelegate()->sizeHint(option, table_->index(0, column)).height());
    // Every row at the default height is resized when it changes, so it changes only when it must.
    if (verticalHeader()->defaultSectionSize() != height) verticalHeader()->setDefaultSectionSize(height);
}

void ReportView::SetRowsFrom(std::vector<ListRow>&& tail, int first) {
    const int before = table_->rowCount();
    const bool wasEmpty = before == 0;
    first = std::clamp(first, 0, before);
    // Any rewrite or truncation cancels the append note; an append keeps the earliest start
    // already noted. With 10 rows, first 10 and 5 new rows, appendedFrom_ becomes 10.
    if (first < before || tail.empty()) {
        appendedFrom_ = -1;
    } else if (appendedFrom_ < 0) {
        appendedFrom_ = before;
    }
    table_->SetRowsFrom(std::move(tail), first);
    // Measured again when the list was empty or row 0 was rewritten, since the height comes from
    // row 0.
    if (wasEmpty || first == 0) UpdateRowHeight();
    const std::vector<ListRow>& rows = table_->Rows();
    QItemSelectionModel* selection = selectionModel();
    const int total = Count(rows);
    const int from = std::clamp(first, 0, total);
    if (selection == nullptr || from == total || table_->columnCount() == 0) return;
    QItemSelection wanted;
    // Consecutive selected rows become one range: flags on rows 3, 4, 5 and 8 give ranges 3 to 5
    // and 8 to 8.
    for (int r = from; r < total;) {
        if (!rows[static_cast<size_t>(r)].selected) {
            ++r;
            continue;
        }
        int end = r;
        while (end + 1 < total && rows[static_cast<size_t>(end + 1)].selected)
            ++end;
        wanted.select(table_->index(r, 0), table_->index(end, 0));
        r = end + 1;
    }
    // Nothing selected and nothing wanted: the selection model is left without signals.
    if (!selection->hasSelection() && wanted.isEmpty()) return;
    const QItemSelection redrawn(table_->index(from, 0), table_->index(total - 1, 0));
    // Rows from `from` on are deselected and reselected from their flags; rows above keep their
    // selection.
    selection->select(redrawn, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    if (!wanted.isEmpty()) selection->select(wanted, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void ReportView::SetVirtualRows(int count, int changedFrom) {
    const int before = table_->rowCount();
    const bool wasVirtual = table_->IsVirtual();
    // A negative count while rows are stored changes nothing.
    if (count < 0 && !wasVirtual) return;
    // Changed rows are drawn again through the table's own change; only added rows may skip the layout.
    if (!wasVirtual || count < before) {
        appendedFrom_ = -1;
    } else if (count > before && appendedFrom_ < 0) {
        appendedFrom_ = before;
    }
    table_->SetVirtualRows(count, changedFrom);
    if (before == 0 || !wasVirtual) UpdateRowHeight();
}

void ReportView::doItemsLayout() {
    // Rows added below the shown ones change only the scroll bar: drawing the shown rows again for them made a
    // list that fills while it is shown cost a full redraw of its visible cells for every batch of rows.
    const int appendedFrom = std::exchange(appendedFrom_, -1);
    // A start of 0, rows added to an empty list, still gets a full layout, as does a hidden view.
    if (appendedFrom > 0 && isVisible()) {
        updateGeometries();
        // When the first new row lies below the viewport only the scroll bar changes, and nothing
        // is repainted.
        if (rowViewportPosition(appendedFrom) >= viewport()->height()) return;
        viewport()->update();
        return;
    }
    QTableView::doItemsLayout();
}

void ReportView::ShowRow(int row) {
    if (row < 0 || row >= table_->rowCount() || table_->columnCount() == 0) return;
    // The scroll bar must know of the rows just added before it can reach them.
    updateGeometries();
    scrollTo(table_->index(row, 0), QAbstractItemView::EnsureVisible);
}

std::vector<int> ReportView::SelectedRows() const {
    std::vector<int> rows;
    // selectedIndexes lists every selected cell; sorting and unique leave each row once, in
    // ascending order.
    for (const QModelIndex& index : selectionModel()->selectedIndexes())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

}  // namespace fw::qt
