/*
 * Gives the base row its default behavior, and supplies the setters and text getter through which
 * rows and the list pass a cell value in a DataBrowserItemData. The base row answers no property
 * and refuses every drag. It deletes itself when told it is removed. It locates its cell by asking
 * its owner's LDataBrowserImp for the model index of its item id, then asking the view for that
 * index's rectangle. Each setter records the value and, except for the icon, its kind; the text
 * getter checks that kind before converting.
 */
#include "platform/gui/controls/LDataBrowserItem.h"

#include <QTreeView>

#include "platform/gui/controls/LDataBrowser.h"
#include "platform/gui/UTextConvert.h"
#include "platform/gui/controls/LDataBrowserImp.h"

// Subclasses that show cells override this; any property reaching the base is reported
// unsupported, and itemData is left untouched.
OSStatus LDataBrowserItem::GetSetData(DataBrowserPropertyID, DataBrowserItemDataRef, Boolean) {
    return errDataBrowserPropertyNotSupported;
}

void LDataBrowserItem::Notify(DataBrowserItemNotification message) {
    // Deleting here ends the row's life, so the caller must not touch the item afterwards, and an
    // override should call this last, as TestRow does.
    if (message == kDataBrowserItemRemoved) delete this;
}

Boolean LDataBrowserItem::AddDragItem(DragRef, DragItemRef*) { return false; }
Boolean LDataBrowserItem::AcceptDragItem(DragRef, DragItemRef) { return false; }
Boolean LDataBrowserItem::ReceiveDragItem(DragRef, DragItemRef) { return false; }

void LDataBrowserItem::GetPartBounds(DataBrowserPropertyID property, DataBrowserPropertyPart, Rect& outBounds,
                                     Boolean& outFound) {
    outFound = false;
    outBounds = Rect{0, 0, 0, 0};
    // If any link is missing (no owner, no imp or no view), outFound stays false and the rectangle
    // stays empty.
    LDataBrowserImp* imp = mOwner != nullptr ? mOwner->GetBrowserControl() : nullptr;
    QTreeView* view = imp != nullptr ? imp->GetView() : nullptr;
    if (view == nullptr) return;
    // A property whose column is not shown gives a negative column, and the row's first column is
    // measured instead.
    int column = imp->ShownColumnOf(property);
    QModelIndex index = imp->IndexOf(GetItemID(), column < 0 ? 0 : column);
    QRect rect = index.isValid() ? view->visualRect(index) : QRect();
    if (rect.isEmpty()) return;
    // The view's cells lie in its viewport; the list's coordinates start at the view's corner.
    rect.translate(view->viewport()->pos());
    // QRect's bottom() and right() are inclusive while Rect's are exclusive, hence the +1. A cell
    // at top 20 that is 18 pixels high has bottom() 37 and becomes bottom 38.
    outBounds = Rect{SInt16(rect.top()), SInt16(rect.left()), SInt16(rect.bottom() + 1), SInt16(rect.right() + 1)};
    outFound = true;
}

void LDataBrowserItem::Update(DataBrowserPropertyID property) {
    // The container is passed along so the list can find the row under its parent.
    if (mOwner != nullptr) mOwner->UpdateItem(this, mContainer, property);
}

// Item data.

OSStatus SetDataBrowserItemDataText(DataBrowserItemDataRef data, CFStringRef text) {
    if (data == nullptr) return paramErr;
    data->kind = DataBrowserItemData::kText;
    data->text = UTextConvert::FromCFString(text);
    return noErr;
}

OSStatus SetDataBrowserItemDataIcon(DataBrowserItemDataRef data, IconRef icon) {
    if (data == nullptr) return paramErr;
    // Unlike the other setters this leaves kind alone, so a cell can carry an icon beside its
    // text, as TestRow does for its name.
    data->icon = icon;
    return noErr;
}

OSStatus SetDataBrowserItemDataBooleanValue(DataBrowserItemDataRef data, Boolean value) {
    if (data == nullptr) return paramErr;
    data->kind = DataBrowserItemData::kBoolean;
    data->boolean = value;
    return noErr;
}

OSStatus SetDataBrowserItemDataDateTime(DataBrowserItemDataRef data, UInt32 seconds) {
    if (data == nullptr) return paramErr;
    data->kind = DataBrowserItemData::kDateTime;
    data->dateTime = seconds;
    return noErr;
}

OSStatus SetDataBrowserItemDataItemID(DataBrowserItemDataRef data, DataBrowserItemID item) {
    if (data == nullptr) return paramErr;
    data->kind = DataBrowserItemData::kItemID;
    data->itemID = item;
    return noErr;
}

OSStatus GetDataBrowserItemDataText(DataBrowserItemDataRef data, CFStringRef* outText) {
    if (data == nullptr || outText == nullptr) return paramErr;
    // Data holding another kind is refused rather than converting a text that was never set.
    if (data->kind != DataBrowserItemData::kText) return errDataBrowserInvalidPropertyData;
    *outText = UTextConvert::ToCFString(data->text);
    return noErr;
}
