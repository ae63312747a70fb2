/*
 * Adapts the generic data browser to the lists of chapters and items: a Qt tree view whose rows
 * all sit at the top level and are addressed by row number for selecting, revealing, editing,
 * measuring and wheel scrolling. User actions (header double clicks, targeting, selection changes,
 * delete keys, drops and drag moves) become broadcast messages, and listeners act on them; for
 * deletions and moves the table changes no rows itself. Drops read the first drag item's data and
 * take an insertion row from the cursor position, then the subclass decides between a move within
 * its own list and a drop from elsewhere. The chapter and item subclasses each install a shared
 * comparator that keeps rows in their own order when sorted by a row-ordered column.
 */
#include "desktop/app/CQuorvelDBTable.h"

#include <QCursor>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QItemSelection>
#include <QScrollBar>
#include <QTreeView>
#include <algorithm>
#include <cmath>

#include "desktop/items/CQuorvelDBItem.h"
#include "platform/gui/LStream.h"
#include "platform/gui/controls/LDataBrowserImp.h"
#include "platform/gui/controls/UDragData.h"

namespace {

// Returned by MeasureHeaderWidth when there is no browser control or tree view.
constexpr OSStatus kNotConfigured = -4970;

// The text's advance rounded up, plus 20 of margin: an advance of 57.3 gives 58 + 20 = 78.
SInt32 MeasuredWidth(const QFontMetricsF& metrics, const QString& text) {
    return SInt32(std::ceil(metrics.horizontalAdvance(text))) + 20;
}

}  // namespace

CQuorvelDBTable::CQuorvelDBTable(LStream* stream) : LDataBrowser(stream) {}

void CQuorvelDBTable::FinishCreateSelf() {
    LDataBrowser::FinishCreateSelf();
    QTreeView* view = GetTreeView();
    if (view == nullptr) return;
    // Rows stay in list order: the header only resizes, and a double click on it is a message.
    view->setSortingEnabled(false);
    view->header()->setSectionsClickable(false);
    view->header()->setSortIndicatorShown(false);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The header section is mapped to the property shown there; a section outside the shown
    // columns is dropped.
    QObject::connect(view->header(), &QHeaderView::sectionDoubleClicked, [this](int section) {
        LDataBrowserImp* imp = GetBrowserControl();
        if (imp == nullptr || section < 0 || UInt32(section) >= imp->CountShownColumns()) return;
        DataBrowserPropertyID property = imp->GetShownColumn(UInt32(section));
        CallGuarded([this, property] { HeaderDoubleClicked(property); });
    });
}

void CQuorvelDBTable::HeaderDoubleClicked(DataBrowserPropertyID property) {
    // Listeners get the address of the local copy of the property, valid only during the
    // broadcast.
    BroadcastMessage(msg_HeaderDoubleClicked, &property);
}

void CQuorvelDBTable::BeTarget() {
    if (QTreeView* view = GetTreeView()) view->setFocus(Qt::OtherFocusReason);
    LCommander* self = this;
    // Passed as an LCommander pointer, so listeners receive the commander base of this table.
    BroadcastMessage(msg_ListTargeted, self);
}

void CQuorvelDBTable::DontBeTarget() {}

// --- Rows

// The lists' rows are all at the top level: list row r is the model's row r.
LDataBrowserItem* CQuorvelDBTable::RowItem(SInt32 row) const {
    LDataBrowserImp* imp = GetBrowserControl();
    // Null for a negative row or one at or past the row count.
    if (imp == nullptr || row < 0 || row >= imp->rowCount()) return nullptr;
    return imp->ItemOf(imp->index(row, 0));
}

void CQuorvelDBTable::AddRow(LDataBrowserItem* row) { AddItem(row); }

SInt32 CQuorvelDBTable::CountRows() const {
    return GetBrowserControl() != nullptr ? SInt32(GetBrowserControl()->rowCount()) : 0;
}

void CQuorvelDBTable::RemoveAllRows() { RemoveAllItems(); }

void CQuorvelDBTable::SelectAll() { SelectAllItems(); }

void CQuorvelDBTable::DeselectAll() { DeselectAllItems(); }

void CQuorvelDBTable::EnableCallbacks() {
    if (LDataBrowserImp* imp = GetBrowserControl()) imp->SetCallbacksEnabled(true);
}

void CQuorvelDBTable::DisableCallbacks() {
    if (LDataBrowserImp* imp = GetBrowserControl()) imp->SetCallbacksEnabled(false);
}

SInt32 CQuorvelDBTable::CountSelectedRows() const {
    // Counted through a set, so each row counts once.
    std::set<SInt32> rows;
    GetSelectedRows(rows);
    return SInt32(rows.size());
}

// Adds to ioRows without clearing it; only top-level rows whose every column is selected are
// taken.
void CQuorvelDBTable::GetSelectedRows(std::set<SInt32>& ioRows) const {
    QTreeView* view = GetTreeView();
    if (view == nullptr || view->selectionModel() == nullptr) return;
    for (const QModelIndex& index : view->selectionModel()->selectedRows(0))
        if (!index.parent().isValid()) ioRows.insert(index.row());
}

void CQuorvelDBTable::GetAllRows(std::set<SInt32>& ioRows) const {
    for (SInt32 row = 0, n = CountRows(); row < n; ++row) ioRows.insert(row);
}

SInt32 CQuorvelDBTable::GetFirstSelectedRow() const {
    std::set<SInt32> rows;
    GetSelectedRows(rows);
    // The set is sorted, so begin is the smallest selected row; -1 when nothing is selected.
    return rows.empty() ? -1 : *rows.begin();
}

SInt32 CQuorvelDBTable::GetLastSelectedRow() const {
    std::set<SInt32> rows;
    GetSelectedRows(rows);
    return rows.empty() ? -1 : *rows.rbegin();
}

SInt32 CQuorvelDBTable::GetSingleSelectedRow() const {
    SInt32 first = GetFirstSelectedRow();
    // A selection of {4} gives 4; {4, 7} or an empty selection gives -1.
    return first >= 0 && first == GetLastSelectedRow() ? first : -1;
}

void CQuorvelDBTable::SelectRows(const std::set<SInt32>& rows) {
    LDataBrowserImp* imp = GetBrowserControl();
    QTreeView* view = GetTreeView();
    if (imp == nullptr || view == nullptr) return;
    // One selection change for all the rows.
    QItemSelection selection;
    for (SInt32 row : rows)
        if (row >= 0 && row < imp->rowCount()) selection.select(imp->index(row, 0), imp->index(row, 0));
    // ClearAndSelect deselects every row not listed, so an empty set or one with only out-of-range
    // rows clears the selection.
    view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void CQuorvelDBTable::SelectOnlyRow(SInt32 row) {
    LDataBrowserItem* item = RowItem(row);
    // An invalid row leaves the current selection untouched.
    if (item == nullptr) return;
    DeselectAllItems();
    SelectItem(item);
}

void CQuorvelDBTable::AddRowToSelection(SInt32 row) {
    if (LDataBrowserItem* item = RowItem(row)) SelectItem(item);
}

Boolean CQuorvelDBTable::IsRowSelected(SInt32 row) const {
    QTreeView* view = GetTreeView();
    // Checks a top-level row, and only counts it when all its columns are selected.
    return view != nullptr && row >= 0 && row < CountRows() && view->selectionModel()->isRowSelected(row, QModelIndex());
}

void CQuorvelDBTable::RevealRow(SInt32 row, DataBrowserPropertyID property) {
    LDataBrowserImp* imp = GetBrowserControl();
    LDataBrowserItem* item = RowItem(row);
    if (imp == nullptr || item == nullptr || GetTreeView() == nullptr) return;
    // A property with no shown column scrolls to column 0 instead.
    int column = std::max(0, imp->ShownColumnOf(property));
    GetTreeView()->scrollTo(imp->IndexOf(item->GetItemID(), column), QAbstractItemView::EnsureVisible);
    Refresh();
}

void CQuorvelDBTable::EditRowCell(SInt32 row, DataBrowserPropertyID property) {
    LDataBrowserImp* imp = GetBrowserControl();
    LDataBrowserItem* item = RowItem(row);
    if (imp == nullptr || item == nullptr || GetTreeView() == nullptr) return;
    int column = imp->ShownColumnOf(property);
    // Nothing happens when the property has no shown column.
    if (column >= 0) GetTreeView()->edit(imp->IndexOf(item->GetItemID(), column));
}

void CQuorvelDBTable::StopEditing() {
    QTreeView* view = GetTreeView();
    // mEditing is kept by HandleItemNotification from the edit start and stop notifications.
    if (view == nullptr || !IsEditing()) return;
    // Leaving the cell commits what was typed.
    view->setFocus();
}

Boolean CQuorvelDBTable::IsEditing() const { return mEditing; }

// The row's rectangle in viewport coordinates, widened from x 0 to the viewport's right edge;
// empty for an invalid row or when the view gives no rectangle.
QRect CQuorvelDBTable::GetRowBounds(SInt32 row) const {
    LDataBrowserImp* imp = GetBrowserControl();
    if (imp == nullptr || row < 0 || row >= imp->rowCount() || GetTreeView() == nullptr) return {};
    QRect bounds = GetTreeView()->visualRect(imp->index(row, 0));
    if (bounds.isEmpty()) return {};
    bounds.setLeft(0);
    // If column 0 ends at x 120 in a viewport 400 wide, the right edge becomes 399.
    bounds.setRight(std::max(bounds.right(), GetTreeView()->viewport()->width() - 1));
    return bounds;
}

// With centred, each row is shifted up by half its height, so y picks the gap before a row: rows
// 20 high from 0 span -10..9 and 10..29, so y 25 gives 1. With exact, -1 when y hits no row;
// otherwise the first row lying below y, or the row count past the end (3 rows, y 60 gives 3).
SInt32 CQuorvelDBTable::RowAtPoint(SInt32 y, Boolean centred, Boolean exact) const {
    const SInt32 count = CountRows();
    for (SInt32 row = 0; row < count; ++row) {
        QRect bounds = GetRowBounds(row);
        // Rows the view gives no rectangle for are skipped.
        if (bounds.isEmpty()) continue;
        if (centred) bounds.translate(0, -bounds.height() / 2);
        if (y >= bounds.top() && y <= bounds.bottom()) return row;
        if (!exact && y < bounds.top()) return row == 0 ? 0 : row;
    }
    return exact ? -1 : count;
}

// Only axis 1 scrolls; a positive delta moves the content toward the top. Rows 18 high, delta 3
// with the option key give 540 pixels; 50 rows in a 300-pixel viewport cap the scroll value at
// 600.
void CQuorvelDBTable::ScrollByWheel(UInt32 modifiers, UInt16 axis, SInt32 delta) {
    QTreeView* view = GetTreeView();
    if (view == nullptr || axis != 1 || CountRows() == 0) return;
    SInt32 rowHeight = GetRowBounds(0).height();
    // Falls back to the font's height when the first row has no height.
    if (rowHeight <= 0) rowHeight = view->fontMetrics().height();
    SInt32 step = rowHeight * delta * ((modifiers & optionKey) ? 10 : 1);
    QScrollBar* bar = view->verticalScrollBar();
    SInt32 top = std::max<SInt32>(0, bar->value() - step);
    top = std::min<SInt32>(top, std::max(0, rowHeight * CountRows() - view->viewport()->height()));
    bar->setValue(top);
}

// --- Columns

void CQuorvelDBTable::AddTextColumn(DataBrowserPropertyID property, DataBrowserPropertyType type, Boolean editable,
                                    const QString& title, UInt32 position) {
    LDataBrowserImp* imp = GetBrowserControl();
    // A property already shown is left as it is.
    if (imp == nullptr || imp->ShownColumnOf(property) >= 0) return;
    SDataBrowserColumn column;
    column.property = property;
    column.type = type;
    column.flags = editable ? 0x10201 : 0x10200;
    column.minWidth = 10;
    column.maxWidth = 2000;
    column.title = title;
    imp->DescribeColumn(column);
    AddColumn(property, position + 1);
}

// Zero when the property has no shown column or there is no view.
SInt32 CQuorvelDBTable::GetColumnWidth(DataBrowserPropertyID property) const {
    LDataBrowserImp* imp = GetBrowserControl();
    int column = imp != nullptr ? imp->ShownColumnOf(property) : -1;
    return column < 0 || GetTreeView() == nullptr ? 0 : GetTreeView()->columnWidth(column);
}

void CQuorvelDBTable::SetColumnWidth(DataBrowserPropertyID property, SInt32 width) {
    LDataBrowserImp* imp = GetBrowserControl();
    int column = imp != nullptr ? imp->ShownColumnOf(property) : -1;
    // The width is narrowed to SInt16 before it reaches the view.
    if (column >= 0 && GetTreeView() != nullptr) GetTreeView()->setColumnWidth(column, SInt16(width));
}

// outWidth is kMinColumnWidth even when an error is returned; the title comes from the header when
// the column is shown, else from its description.
OSStatus CQuorvelDBTable::MeasureHeaderWidth(DataBrowserPropertyID property, SInt32& outWidth) const {
    outWidth = kMinColumnWidth;
    LDataBrowserImp* imp = GetBrowserControl();
    if (imp == nullptr || GetTreeView() == nullptr) return kNotConfigured;
    int column = imp->ShownColumnOf(property);
    const SDataBrowserColumn* description = imp->FindDescription(property);
    // A property never described is an error, with the minimum width left in outWidth.
    if (description == nullptr) return errDataBrowserPropertyNotFound;
    QString title = column >= 0 ? imp->headerData(column, Qt::Horizontal).toString() : description->title;
    outWidth = std::max(kMinColumnWidth, MeasuredWidth(QFontMetricsF(GetTreeView()->header()->font()), title));
    return noErr;
}

// The widest of the header and each row's text for the property, all measured with the 20 margin.
OSStatus CQuorvelDBTable::MeasureColumnRows(DataBrowserPropertyID property, SInt32& outWidth) const {
    OSStatus status = MeasureHeaderWidth(property, outWidth);
    if (status != noErr) return status;
    // The header measurement succeeded, so the tree view is known to exist here.
    QFontMetricsF metrics(GetTreeView()->font());
    for (SInt32 row = 0, n = CountRows(); row < n; ++row) {
        auto* item = dynamic_cast<CQuorvelDBItem*>(RowItem(row));
        // A row that is not a CQuorvelDBItem stops the measuring, leaving the width found so far.
        if (item == nullptr) return errDataBrowserItemNotFound;
        std::wstring text;
        item->FetchColumnText(property, text);
        outWidth = std::max(outWidth, MeasuredWidth(metrics, QString::fromStdWString(text)));
    }
    return noErr;
}

// As MeasureColumnRows, but over the given texts instead of the rows' own.
OSStatus CQuorvelDBTable::MeasureColumnValues(DataBrowserPropertyID property, const std::vector<std::wstring>& values,
                                              SInt32& outWidth) const {
    OSStatus status = MeasureHeaderWidth(property, outWidth);
    if (status != noErr) return status;
    QFontMetricsF metrics(GetTreeView()->font());
    for (const std::wstring& value : values)
        outWidth = std::max(outWidth, MeasuredWidth(metrics, QString::fromStdWString(value)));
    return noErr;
}

// --- Notifications, keys, drags

void CQuorvelDBTable::HandleItemNotification(LDataBrowserItem* item, DataBrowserItemNotification message) {
    // A change of the whole selection goes to SelectionChanged only, not to the base.
    if (item == nullptr && message == kDataBrowserSelectionSetChanged) {
        SelectionChanged();
        return;
    }
    if (message == kDataBrowserEditStarted) mEditing = true;
    if (message == kDataBrowserEditStopped) mEditing = false;
    LDataBrowser::HandleItemNotification(item, message);
}

Boolean CQuorvelDBTable::HandleKeyPress(const EventRecord& keyEvent) {
    // A refresh follows only when the base handled the key.
    Boolean handled = LDataBrowser::HandleKeyPress(keyEvent);
    char charCode = char(keyEvent.message & 0xFF);
    if (handled && (charCode == 30 || charCode == 31)) Refresh();
    return handled;
}

// Drag items are numbered from 1; an empty drag, or any item lacking this table's flavor, refuses
// the whole drag.
Boolean CQuorvelDBTable::AcceptDrag(DragRef drag, LDataBrowserItem*) {
    if (drag == nullptr || drag->CountItems() == 0) return false;
    for (UInt32 i = 1; i <= drag->CountItems(); ++i)
        if (!drag->HasFlavor(drag->GetItemReference(i), GetDragFlavor())) return false;
    return true;
}

Boolean CQuorvelDBTable::ReceiveDrag(DragRef drag, LDataBrowserItem* item) {
    if (!AcceptDrag(drag, item)) return false;
    std::string data;
    // Only the first item's data is read.
    if (!drag->GetFlavorData(drag->GetItemReference(1), GetDragFlavor(), data)) return false;
    SInt32 insertionRow = CountRows();
    if (QTreeView* view = GetTreeView())
        insertionRow = RowAtPoint(view->viewport()->mapFromGlobal(QCursor::pos()).y(), true, false);
    return ReceiveDropData(data, insertionRow);
}

// Every finished drag clears the mark of having started here.
void CQuorvelDBTable::PostProcessDrag(DragRef, SInt32) { mDragStartedHere = false; }

// The base table refuses every drop.
Boolean CQuorvelDBTable::ReceiveDropData(const std::string&, SInt32) { return false; }

// One broadcast per selected row in ascending order; all share the row array and a zeroed scratch
// array, with the index telling which row is meant. A selection {2, 5} gives two messages, indices
// 0 and 1.
void CQuorvelDBTable::BroadcastMoves(MessageT message, SInt32 insertionRow) {
    std::set<SInt32> selected;
    GetSelectedRows(selected);
    if (selected.empty() || CountRows() == 0) return;
    std::vector<SInt32> rows(selected.begin(), selected.end());
    std::vector<SInt32> scratch(rows.size(), 0);
    for (size_t i = 0; i < rows.size(); ++i) {
        SRowMove move{rows.data(), SInt32(rows.size()), SInt32(i), insertionRow, scratch.data()};
        BroadcastMessage(message, &move);
    }
    Refresh();
}

// --- Chapters

void CQuorvelChapterTable::FinishCreateSelf() {
    CQuorvelDBTable::FinishCreateSelf();
    // The chapter list installs the shared chapter comparator.
    SetComparator(CChapterComparator::GetComparator(), false);
}

void CQuorvelChapterTable::SelectionChanged() {
    // The row when exactly one chapter is selected, else -1.
    SInt32 row = GetSingleSelectedRow();
    BroadcastMessage(msg_ChapterSelection, &row);
}

Boolean CQuorvelChapterTable::HandleKeyPress(const EventRecord& keyEvent) {
    char charCode = char(keyEvent.message & 0xFF);
    // Backspace and delete are left to the cell while a name is being edited.
    if ((charCode == 8 || charCode == 127) && GetFirstSelectedRow() >= 0 && !IsEditing()) {
        BroadcastMessage(msg_DeleteChapters, nullptr);
        return true;
    }
    return CQuorvelDBTable::HandleKeyPress(keyEvent);
}

Boolean CQuorvelChapterTable::ReceiveDropData(const std::string&, SInt32 insertionRow) {
    // Chapters only move within their own list.
    if (!mDragStartedHere) return false;
    BroadcastMoves(msg_MoveChapters, insertionRow);
    return true;
}

// --- Items

void CQuorvelItemTable::FinishCreateSelf() {
    CQuorvelDBTable::FinishCreateSelf();
    SetComparator(CItemComparator::GetComparator(), false);
}

// A request to disable enables the item list instead.
void CQuorvelItemTable::DisableSelf() { Enable(); }

void CQuorvelItemTable::SelectionChanged() { BroadcastMessage(msg_ItemSelection, nullptr); }

Boolean CQuorvelItemTable::HandleKeyPress(const EventRecord& keyEvent) {
    char charCode = char(keyEvent.message & 0xFF);
    // Unlike chapters, items are deleted even while a cell is edited; the key picks the message.
    if ((charCode == 8 || charCode == 127) && GetFirstSelectedRow() >= 0) {
        BroadcastMessage(charCode == 8 ? msg_DeleteItems : msg_ForwardDeleteItems, nullptr);
        return true;
    }
    return CQuorvelDBTable::HandleKeyPress(keyEvent);
}

Boolean CQuorvelItemTable::ReceiveDropData(const std::string& data, SInt32 insertionRow) {
    if (!mDragStartedHere) {
        // Items from elsewhere: the window pastes them.
        SItemDrop drop{&data, insertionRow};
        BroadcastMessage(msg_DropItems, &drop);
        return false;
    }
    // Marks the move, which PostProcessDrag then reports.
    mMovedHere = true;
    BroadcastMoves(msg_MoveItems, insertionRow);
    return true;
}

void CQuorvelItemTable::PostProcessDrag(DragRef drag, SInt32 dropAction) {
    CQuorvelDBTable::PostProcessDrag(drag, dropAction);
    mDragDataPending = true;
    // The flag is read and reset before the broadcast, so the next drag starts with false.
    Boolean moved = mMovedHere;
    mMovedHere = false;
    BroadcastMessage(msg_ItemDragEnded, &moved);
}

// --- Comparators

SInt32 CChapterComparator::CompareToKey(const void*, UInt32, const void* key) {
    // Only records the sort property (0 for a null key) and reports equality.
    mSortProperty = key != nullptr ? *static_cast<const DataBrowserPropertyID*>(key) : 0;
    return 0;
}

Boolean CChapterComparator::SortsByRow(DataBrowserPropertyID property) const {
    return property == 0 || property == kChapterColumn;
}

Boolean CItemComparator::SortsByRow(DataBrowserPropertyID property) const {
    return property == 0 || property == kNumberColumn || property == kDescriptionColumn ||
           property == kFormatColumn || property == kOriginColumn;
}

// Orders by row index, so rows 3 and 7 give -4; for other properties or null items all compare
// equal, and an item that is not a CQuorvelDBItem counts as row 0.
SInt32 CChapterComparator::Compare(const void* itemOne, const void* itemTwo, UInt32, UInt32) {
    if (!SortsByRow(mSortProperty) || itemOne == nullptr || itemTwo == nullptr) return 0;
    auto row = [](const void* id) {
        auto* item = dynamic_cast<CQuorvelDBItem*>(
            LDataBrowserItem::FromItemID(*static_cast<const DataBrowserItemID*>(id)));
        return item != nullptr ? item->GetRowIndex() : 0;
    };
    return row(itemOne) - row(itemTwo);
}

// One static comparator per class, made on the first call and shared by every table.
CChapterComparator* CChapterComparator::GetComparator() {
    static CChapterComparator comparator;
    return &comparator;
}

CItemComparator* CItemComparator::GetComparator() {
    static CItemComparator comparator;
    return &comparator;
}

// Registers the three tables under their class IDs, so layouts can create them.
void RegisterListClasses() {
    URegistrar::RegisterClass_<CQuorvelDBTable>(CQuorvelDBTable::class_ID);
    URegistrar::RegisterClass_<CQuorvelChapterTable>(CQuorvelChapterTable::class_ID);
    URegistrar::RegisterClass_<CQuorvelItemTable>(CQuorvelItemTable::class_ID);
}
