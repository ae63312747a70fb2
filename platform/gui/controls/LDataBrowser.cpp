/*
 * Builds the list's control implementation from the layout stream through a registry of creators,
 * hands the implementation's tree view to the pane, and then routes calls both ways. Public row,
 * column, container and sort methods forward to the implementation. The implementation's data,
 * comparison, notification and drag callbacks come back through HandleItemData, CompareItems,
 * HandleItemNotification and the drag hooks, and from there reach each row. Row places, counts and
 * selections are worked out each time by collecting the rows depth-first and asking the view's
 * selection model. FinishCreateSelf must run after construction: it loads the columns and installs
 * the default comparator.
 */
#include "platform/gui/controls/LDataBrowser.h"

#include <QFrame>
#include <QItemSelectionModel>
#include <QTreeView>
#include <cstring>

#include "platform/base/MacMemory.h"
#include "platform/gui/LComparator.h"
#include "platform/gui/LStream.h"
#include "platform/gui/controls/LDataBrowserImp.h"
#include "platform/gui/controls/LDataBrowserItem.h"

namespace {

// The width of the focus ring around a list that draws its own frame and focus.
constexpr SInt16 kFocusRingOutset = 4;

}  // namespace

// The implementation reads its own layout fields from the same stream. MakeControl then builds the
// view with a pointer back to this list, and the pane id in the object name tells lists apart.
LDataBrowser::LDataBrowser(LStream* stream)
    : LPane(stream), LCommander(stream->GetSuperCommander()) {
    // The class id must be read first. CreateImp passes the stream to the registered creator,
    // which reads the fields that follow, and an unknown id throws from the registry.
    ClassIDT impID = stream->ReadCode();
    mImp.reset(UDataBrowserRegistry::CreateImp(impID, stream));
    QTreeView* view = mImp->MakeControl(this);
    view->setObjectName(QString("list %1").arg(GetPaneID()));
    SetWidget(view);
}

LDataBrowser::~LDataBrowser() {
    // Rows are removed while the implementation and comparator still exist, so each removed row is
    // still notified. During destruction, virtual calls resolve to this class's versions, not to a
    // derived list's overrides.
    if (mImp != nullptr) mImp->RemoveAllItems();
    if (mOwnsComparator) delete mComparator;
    mComparator = nullptr;
    mImp.reset();
}

void LDataBrowser::FinishCreateSelf() {
    mImp->FinishCreate();
    // The default comparator is installed unowned, so the destructor and SetComparator never
    // delete it. It is used only when nothing was set before FinishCreate.
    if (mComparator == nullptr) SetComparator(LLongComparator::GetComparator(), false);
}

QTreeView* LDataBrowser::GetTreeView() const { return mImp->GetView(); }

// Rows.

OSStatus LDataBrowser::AddItem(LDataBrowserItem* item, DataBrowserItemID container) {
    return AddItems(std::vector<LDataBrowserItem*>{item}, container);
}

OSStatus LDataBrowser::AddItems(const std::vector<LDataBrowserItem*>& items, DataBrowserItemID container) {
    // Owner and container are set on every non-null row before the implementation checks the
    // container. They therefore stay set even when the implementation answers
    // errDataBrowserItemNotAdded.
    if (items.empty()) return noErr;
    for (LDataBrowserItem* item : items) {
        if (item == nullptr) continue;
        item->SetOwner(this);
        item->SetContainer(container);
    }
    return mImp->AddItems(items, container);
}

OSStatus LDataBrowser::RemoveItem(LDataBrowserItem* item) { return item == nullptr ? noErr : mImp->RemoveItem(item); }

void LDataBrowser::RemoveAllItems() {
    ThrowIfNil_(mImp.get(), "The list has no control.");
    mImp->RemoveAllItems();
}

// Columns.

OSStatus LDataBrowser::RemoveColumn(DataBrowserPropertyID property) { return mImp->RemoveColumn(property); }

OSStatus LDataBrowser::AddColumn(DataBrowserPropertyID property, UInt32 position) {
    return mImp->AddColumn(property, position);
}

OSStatus LDataBrowser::RemoveAllColumns() {
    // Removes from the last shown column backward, counting again each round, and stops at the
    // first failure with that status.
    while (mImp->CountShownColumns() > 0) {
        OSStatus status = mImp->RemoveColumn(mImp->GetShownColumn(mImp->CountShownColumns() - 1));
        if (status != noErr) return status;
    }
    return noErr;
}

OSStatus LDataBrowser::SetColumnEditable(Boolean editable, DataBrowserPropertyID property) {
    SDataBrowserColumn* column = mImp->FindDescription(property);
    if (column == nullptr) return errDataBrowserPropertyNotFound;
    // The flags come from the column's description, so a described column that is not shown can
    // still be changed. For example, flags 0x5 with editable false become 0x4.
    DataBrowserPropertyFlags flags = column->flags;
    flags = editable ? (flags | kDataBrowserPropertyIsEditable) : (flags & ~kDataBrowserPropertyIsEditable);
    return mImp->SetColumnFlags(property, flags);
}

OSStatus LDataBrowser::SetColumnPropertyType(DataBrowserPropertyID property, DataBrowserPropertyType type) {
    return mImp->SetColumnType(property, type);
}

UInt32 LDataBrowser::CountColumns() const { return mImp == nullptr ? 0 : mImp->CountShownColumns(); }

// Rows by place.

LDataBrowserItem* LDataBrowser::GetItemAtRow(UInt32 row) const {
    // Rows only exist below an open container, since closing one detaches its children, so a
    // depth-first collect gives the shown order. With A open over A1 and A2, then B, the places
    // are A=1, A1=2, A2=3, B=4.
    std::vector<LDataBrowserItem*> shown;
    mImp->CollectItems(kDataBrowserNoItem, true, shown);
    return row >= 1 && row <= shown.size() ? shown[row - 1] : nullptr;
}

UInt32 LDataBrowser::GetItemRow(const LDataBrowserItem* item) const {
    std::vector<LDataBrowserItem*> shown;
    mImp->CollectItems(kDataBrowserNoItem, true, shown);
    for (size_t i = 0; i < shown.size(); ++i)
        if (shown[i] == item) return UInt32(i + 1);
    return 0;
}

// With the rows above, only 1 and 2 are valid: the count is of A and B alone, although
// GetItemAtRow(3) finds A2.
Boolean LDataBrowser::IsValidRow(UInt32 row) const { return row >= 1 && row <= CountItems(kDataBrowserItemAnyState, false); }

Boolean LDataBrowser::IsItemSelected(const LDataBrowserItem* item) const {
    QModelIndex index = item == nullptr ? QModelIndex() : mImp->IndexOf(item->GetItemID());
    QTreeView* view = mImp->GetView();
    // False for a null row, a row no longer in the list, or a list without a view. The check uses
    // the row's column-0 index and its parent.
    return index.isValid() && view != nullptr && view->selectionModel()->isRowSelected(index.row(), index.parent());
}

void LDataBrowser::NotifySelectedItems(DataBrowserItemNotification message) {
    // The selected set is fixed before any row hears the message, so a row that changes the
    // selection does not change who is told.
    std::vector<LDataBrowserItem*> all;
    mImp->CollectItems(kDataBrowserNoItem, true, all);
    std::vector<LDataBrowserItem*> selected;
    for (LDataBrowserItem* item : all)
        if (IsItemSelected(item)) selected.push_back(item);
    // A row may go while it hears the message: each is told only while the list still has it.
    for (LDataBrowserItem* item : selected)
        if (mImp->Contains(item->GetItemID())) item->Notify(message);
}

// The callbacks' destinations.

OSStatus LDataBrowser::HandleItemData(LDataBrowserItem* item, DataBrowserPropertyID property,
                                      DataBrowserItemDataRef itemData, Boolean setValue) {
    // The row either fills itemData with the value to show, or reads the edited value from it when
    // setValue is true.
    return item->GetSetData(property, itemData, setValue);
}

Boolean LDataBrowser::CompareItems(LDataBrowserItem* itemOne, LDataBrowserItem* itemTwo,
                                   DataBrowserPropertyID sortProperty) {
    // With no comparator every pair compares as not-before. The implementation's stable sort then
    // keeps the rows in their order, and inserted rows go last.
    if (mComparator == nullptr) return false;
    DataBrowserItemID one = itemOne->GetItemID(), two = itemTwo->GetItemID();
    // The key comparison tells the comparator what to compare by; its answer is not used.
    mComparator->CompareToKey(&one, sizeof one, &sortProperty);
    // The comparator receives the two item ids as raw buffers; a negative answer means the first
    // row sorts first.
    return mComparator->Compare(&one, &two, sizeof one, sizeof two) < 0;
}

void LDataBrowser::HandleItemNotification(LDataBrowserItem* item, DataBrowserItemNotification message) {
    if (item == nullptr) return;
    switch (message) {
        case kDataBrowserItemAdded:
            // The owner is set again just before the row hears that it was added.
            item->SetOwner(this);
            item->Notify(message);
            break;
        case kDataBrowserItemDoubleClicked:
            // A double click is passed to every selected row, at every level. The clicked row
            // hears it only if it is selected.
            NotifySelectedItems(message);
            break;
        default:
            item->Notify(message);
            break;
    }
    // Every message the switch handles is broadcast afterwards, with the message as the MessageT
    // and no parameter. A null row returns before this, so nothing is broadcast for it.
    BroadcastMessage(MessageT(message), nullptr);
}

Boolean LDataBrowser::AddDragItem(DragRef drag, LDataBrowserItem* item, DragItemRef* outItemRef) {
    return item != nullptr && item->AddDragItem(drag, outItemRef);
}

namespace {

template <class RowHook, class ListHook>
Boolean OfferDragItems(DragRef drag, LDataBrowserItem* item, RowHook rowHook, ListHook listHook) {
    // Drag items are numbered from 1. A null or empty drag runs no hook and answers true, and the
    // first refusal ends the loop with false.
    UInt32 count = drag == nullptr ? 0 : drag->CountItems();
    for (UInt32 i = 1; i <= count; ++i) {
        DragItemRef reference = drag->GetItemReference(i);
        if (!(item != nullptr ? rowHook(reference) : listHook(reference))) return false;
    }
    return true;
}

}  // namespace

Boolean LDataBrowser::AcceptDrag(DragRef drag, LDataBrowserItem* item) {
    return OfferDragItems(
        drag, item, [&](DragItemRef ref) { return item->AcceptDragItem(drag, ref); },
        [&](DragItemRef ref) { return AcceptDragItem(drag, ref); });
}

// By default the list itself refuses every item, so a drop between rows is refused unless a
// derived list overrides this. A drag without items is still accepted.
Boolean LDataBrowser::AcceptDragItem(DragRef, DragItemRef) { return false; }

Boolean LDataBrowser::ReceiveDrag(DragRef drag, LDataBrowserItem* item) {
    return OfferDragItems(
        drag, item, [&](DragItemRef ref) { return item->ReceiveDragItem(drag, ref); },
        [&](DragItemRef ref) { return ReceiveDragItem(drag, ref); });
}

Boolean LDataBrowser::ReceiveDragItem(DragRef, DragItemRef) { return false; }

void LDataBrowser::PostProcessDrag(DragRef, SInt32) {}

QMenu* LDataBrowser::GetContextualMenu() { return nullptr; }

void LDataBrowser::SelectContextualMenu(QMenu*, QAction*) {}

void LDataBrowser::GetItemHelpContent(LDataBrowserItem*, DataBrowserPropertyID, QString&, Boolean&) {}

// Counting and selecting.

UInt32 LDataBrowser::CountItems(DataBrowserItemState state, Boolean recurse) const {
    std::vector<LDataBrowserItem*> items;
    mImp->CollectItems(kDataBrowserNoItem, recurse, items);
    // Any state counts every collected row. Otherwise only the selected bit is honoured: a state
    // without that bit, such as 0, counts nothing.
    if (state == kDataBrowserItemAnyState) return UInt32(items.size());
    UInt32 count = 0;
    for (LDataBrowserItem* item : items)
        if ((state & kDataBrowserItemIsSelected) && IsItemSelected(item)) ++count;
    return count;
}

OSStatus LDataBrowser::GetItems(DataBrowserItemState state, Handle outItems, DataBrowserItemID container) const {
    if (outItems == nullptr) return paramErr;
    // The root (0) is always valid. Any other container must be a row of the list.
    if (container != kDataBrowserNoItem && !mImp->Contains(container)) return errDataBrowserItemNotFound;
    std::vector<LDataBrowserItem*> items;
    mImp->CollectItems(container, true, items);
    std::vector<DataBrowserItemID> ids;
    for (LDataBrowserItem* item : items)
        if (state == kDataBrowserItemAnyState || ((state & kDataBrowserItemIsSelected) && IsItemSelected(item)))
            ids.push_back(item->GetItemID());
    // The handle is resized to exactly the ids found. For example, three 8-byte ids make 24 bytes,
    // and no ids leave the handle empty.
    if (!SetHandleSize(outItems, Size(ids.size() * sizeof(DataBrowserItemID)))) return memFullErr;
    if (!ids.empty()) std::memcpy(*outItems, ids.data(), ids.size() * sizeof(DataBrowserItemID));
    return noErr;
}

namespace {

void SetRowSelected(LDataBrowserImp* imp, LDataBrowserItem* item, bool selected) {
    QModelIndex index = item == nullptr ? QModelIndex() : imp->IndexOf(item->GetItemID());
    QTreeView* view = imp->GetView();
    if (!index.isValid() || view == nullptr) return;
    // Rows widens the command to every column of the row. The rest of the selection is left as it
    // was.
    auto command = QItemSelectionModel::Rows | (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
    view->selectionModel()->select(index, command);
}

}  // namespace

void LDataBrowser::SelectItem(LDataBrowserItem* item) { SetRowSelected(mImp.get(), item, true); }

void LDataBrowser::DeselectItem(LDataBrowserItem* item) { SetRowSelected(mImp.get(), item, false); }

void LDataBrowser::SelectAllItems() {
    ThrowIfNil_(GetTreeView(), "The list has no control.");
    std::vector<LDataBrowserItem*> items;
    mImp->CollectItems(kDataBrowserNoItem, true, items);
    QItemSelection selection;
    for (LDataBrowserItem* item : items) {
        QModelIndex index = mImp->IndexOf(item->GetItemID());
        selection.select(index, index);
    }
    // ClearAndSelect replaces the whole previous selection in one call, with every row at every
    // level in it.
    GetTreeView()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void LDataBrowser::DeselectAllItems() {
    ThrowIfNil_(GetTreeView(), "The list has no control.");
    GetTreeView()->selectionModel()->clearSelection();
}

DataBrowserSelectionFlags LDataBrowser::GetSelectionFlags() const { return mImp->GetSelectionFlags(); }

void LDataBrowser::SetIncludesFrameAndFocus(Boolean flag) {
    // Returning on no change keeps repeated calls from moving the pane again.
    if (flag == mIncludesFrameAndFocus) return;
    mIncludesFrameAndFocus = flag;
    if (QTreeView* view = GetTreeView()) view->setFrameShape(flag ? QFrame::StyledPanel : QFrame::NoFrame);
    // Turning the frame on gives an outset of -4: the pane moves up-left by 4 and grows by 8 in
    // each direction. Turning it off reverses that.
    SInt16 outset = flag ? -kFocusRingOutset : kFocusRingOutset;
    MoveBy(outset, outset, true);
    ResizeFrameBy(SInt16(-2 * outset), SInt16(-2 * outset), true);
}

void LDataBrowser::UpdateAllItems(DataBrowserPropertyID property) {
    std::vector<LDataBrowserItem*> items;
    mImp->CollectItems(kDataBrowserNoItem, true, items);
    // An empty list returns before sorting, so no sort notifications go out.
    if (items.empty()) return;
    for (LDataBrowserItem* item : items) mImp->ItemChanged(item->GetItemID(), property);
    // Sorting the root reorders every level below it.
    mImp->SortContainer(kDataBrowserNoItem);
}

void LDataBrowser::UpdateItem(LDataBrowserItem* item, DataBrowserItemID container, DataBrowserPropertyID property) {
    if (item == nullptr) return;
    mImp->ItemChanged(item->GetItemID(), property);
    // The given container and every level below it are sorted, whichever container the changed row
    // is in.
    mImp->SortContainer(container);
}

void LDataBrowser::OpenContainer(DataBrowserItemID container) { mImp->OpenContainer(container); }

void LDataBrowser::CloseContainer(DataBrowserItemID container) { mImp->CloseContainer(container); }

Boolean LDataBrowser::IsContainerOpen(DataBrowserItemID container) const { return mImp->IsContainerOpen(container); }

void LDataBrowser::SetComparator(LComparator* comparator, Boolean owns) {
    if (comparator == nullptr) return;
    // Setting the same pointer again never deletes it; only a different owned comparator is
    // deleted. The new ownership flag applies from now on.
    if (mOwnsComparator && mComparator != comparator) delete mComparator;
    mComparator = comparator;
    mOwnsComparator = owns;
}

// Keys and commands.

Boolean LDataBrowser::HandleKeyPress(const EventRecord& keyEvent) {
    // The low byte holds the character code. cmdKey is the mapped Control key, and such keys are
    // left for menu commands.
    char charCode = char(keyEvent.message & 0xFF);
    if (charCode == '\t' || (keyEvent.modifiers & cmdKey) != 0) return false;
    auto* view = GetTreeView();
    // The key goes to the tree view's own handling of the event being dispatched. Without a view
    // or such an event, it is not handled.
    return view != nullptr && mImp->OfferKey();
}

void LDataBrowser::FindCommandStatus(CommandT command, Boolean& outEnabled, Boolean& outUsesMark, UInt16& outMark,
                                     Str255 outName) {
    if (command == cmd_SelectAll) {
        // Bit 1 of the selection flags makes the list single-selection, and that disables Select
        // All. Other commands go to LCommander.
        outEnabled = (GetSelectionFlags() & kDataBrowserSelectOnlyOne) == 0;
        return;
    }
    LCommander::FindCommandStatus(command, outEnabled, outUsesMark, outMark, outName);
}

Boolean LDataBrowser::ObeyCommand(CommandT command, void* ioParam) {
    if (command == cmd_SelectAll) {
        SelectAllItems();
        return true;
    }
    // Answers whether the tab key may make this list the target: only when it is enabled and
    // visible.
    if (command == msg_TabSelect) return IsEnabled() && IsVisible();
    return LCommander::ObeyCommand(command, ioParam);
}

void RegisterDataBrowserClasses() {
    URegistrar::RegisterClass_<LDataBrowser>(LDataBrowser::class_ID);
    UDataBrowserRegistry::RegisterImp(LDataBrowserImp::class_ID,
                                      [](LStream* stream) { return new LDataBrowserImp(stream); });
}
