// The base of every row of a list. A row's address is its item id: the list keeps no data of
// its own and asks the row for each cell, tells it of what happens to it, and asks it about
// drags. Once added, a row belongs to its list: by default it deletes itself when the list
// reports it removed.
#pragma once

#include "platform/gui/FrameworkTypes.h"
#include "platform/gui/controls/DataBrowserTypes.h"
#include "platform/gui/controls/UDragData.h"

class LDataBrowser;

class LDataBrowserItem {
public:
    LDataBrowserItem() = default;
    virtual ~LDataBrowserItem() = default;
    LDataBrowserItem(const LDataBrowserItem&) = default;
    LDataBrowserItem& operator=(const LDataBrowserItem&) = default;

    // Answers the cell value of the property through the item data, or stores it when setValue
    // is true. The base supports no property (-4979).
    virtual OSStatus GetSetData(DataBrowserPropertyID property, DataBrowserItemDataRef itemData, Boolean setValue);
    // For kDataBrowserItemRemoved the base row deletes itself; other messages do nothing.
    virtual void Notify(DataBrowserItemNotification message);
    // Whether the row adds itself to a drag (and under which item reference); the base cannot
    // be dragged.
    virtual Boolean AddDragItem(DragRef drag, DragItemRef* outItemRef);
    // Whether the drag item may be dropped on the row, and taking it when it is; the base takes
    // nothing.
    virtual Boolean AcceptDragItem(DragRef drag, DragItemRef itemRef);
    virtual Boolean ReceiveDragItem(DragRef drag, DragItemRef itemRef);
    // Where the row's cell of the property lies in the list, in the list's coordinates; false
    // in outFound when the row is not shown.
    virtual void GetPartBounds(DataBrowserPropertyID property, DataBrowserPropertyPart part, Rect& outBounds,
                               Boolean& outFound);
    // Has the list read the property again (nothing without a list).
    virtual void Update(DataBrowserPropertyID property);

    DataBrowserItemID GetItemID() const { return reinterpret_cast<DataBrowserItemID>(this); }
    static LDataBrowserItem* FromItemID(DataBrowserItemID id) { return reinterpret_cast<LDataBrowserItem*>(id); }

    LDataBrowser* GetOwner() const { return mOwner; }
    void SetOwner(LDataBrowser* owner) { mOwner = owner; }
    DataBrowserItemID GetContainer() const { return mContainer; }
    void SetContainer(DataBrowserItemID container) { mContainer = container; }

private:
    LDataBrowser* mOwner = nullptr;
    DataBrowserItemID mContainer = kDataBrowserNoItem;
};
