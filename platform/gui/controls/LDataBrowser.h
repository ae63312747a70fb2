// The list control: a pane that shows rows (LDataBrowserItem) in columns, with containers that
// open to show the rows below them. Every cell, comparison, notification and drag question goes
// from the control (LDataBrowserImp, a model shown in a tree view) to this list and from here to
// the row. Lists of the program derive from it and override its hooks.
//
// Layout fields (class 'dbrw'): the implementation's class id (<code>idbr</code>), then the
// implementation's fields (LDataBrowserImp.h).
#pragma once

#include <memory>
#include <vector>

#include "platform/gui/LBroadcaster.h"
#include "platform/gui/LCommander.h"
#include "platform/gui/LPane.h"
#include "platform/gui/controls/DataBrowserTypes.h"
#include "platform/gui/controls/UDragData.h"

class LComparator;
class LDataBrowserImp;
class LDataBrowserItem;
class LStream;
class QMenu;
class QAction;
class QTreeView;

// Keys as lists receive them: `message` holds the character code in its low byte and the
// Qt key in the bits above; `modifiers` the keys held down.
constexpr UInt16 keyDown = 3;
constexpr UInt16 cmdKey = 0x0100;
constexpr UInt16 shiftKey = 0x0200;
constexpr UInt16 optionKey = 0x0800;
constexpr UInt16 controlKey = 0x1000;

// The framework's message that moves the target by the tab key.
constexpr CommandT msg_TabSelect = 201;

class LDataBrowser : public LPane, public LCommander, public LBroadcaster {
public:
    static constexpr ClassIDT class_ID = MakeOSType("dbrw");

    explicit LDataBrowser(LStream* stream);
    // Destroying the list removes every row first (each hears kDataBrowserItemRemoved and the
    // list broadcasts it), then deletes an owned comparator.
    ~LDataBrowser() override;

    // Rows. Adding to a container that is not open, or is no row of the list, adds nothing and
    // answers errDataBrowserItemNotAdded; the rows stay the caller's.
    virtual OSStatus AddItem(LDataBrowserItem* item, DataBrowserItemID container = kDataBrowserNoItem);
    virtual OSStatus AddItems(const std::vector<LDataBrowserItem*>& items,
                              DataBrowserItemID container = kDataBrowserNoItem);
    virtual OSStatus RemoveItem(LDataBrowserItem* item);
    virtual void RemoveAllItems();  // throws without a control

    // Columns, from the list's column resource.
    virtual OSStatus RemoveColumn(DataBrowserPropertyID property);
    virtual OSStatus AddColumn(DataBrowserPropertyID property, UInt32 position);  // 1-based
    virtual OSStatus RemoveAllColumns();
    virtual OSStatus SetColumnEditable(Boolean editable, DataBrowserPropertyID property);
    virtual OSStatus SetColumnPropertyType(DataBrowserPropertyID property, DataBrowserPropertyType type);
    virtual UInt32 CountColumns() const;

    // Rows by their 1-based place among the shown rows (children below their open container).
    virtual LDataBrowserItem* GetItemAtRow(UInt32 row) const;
    virtual UInt32 GetItemRow(const LDataBrowserItem* item) const;  // 0 when not shown
    // From 1 to the number of top-level rows.
    virtual Boolean IsValidRow(UInt32 row) const;
    virtual Boolean IsItemSelected(const LDataBrowserItem* item) const;
    // Tells every selected row, at every level, the message.
    virtual void NotifySelectedItems(DataBrowserItemNotification message);

    // What the control's callbacks reach.
    virtual OSStatus HandleItemData(LDataBrowserItem* item, DataBrowserPropertyID property,
                                    DataBrowserItemDataRef itemData, Boolean setValue);
    virtual Boolean CompareItems(LDataBrowserItem* itemOne, LDataBrowserItem* itemTwo,
                                 DataBrowserPropertyID sortProperty);
    virtual void HandleItemNotification(LDataBrowserItem* item, DataBrowserItemNotification message);
    virtual Boolean AddDragItem(DragRef drag, LDataBrowserItem* item, DragItemRef* outItemRef);
    // Offers every item of the drag to the row (or, for a drop on the list itself, to the
    // list); a drag without items is accepted.
    virtual Boolean AcceptDrag(DragRef drag, LDataBrowserItem* item);
    virtual Boolean AcceptDragItem(DragRef drag, DragItemRef itemRef);
    virtual Boolean ReceiveDrag(DragRef drag, LDataBrowserItem* item);
    virtual Boolean ReceiveDragItem(DragRef drag, DragItemRef itemRef);
    // After a drag that started here has ended (dropAction: Qt's drop action, 0 for none).
    virtual void PostProcessDrag(DragRef drag, SInt32 dropAction);
    // A menu for a contextual click (null: none; the list deletes a menu it gets) and what to
    // do with the chosen entry.
    virtual QMenu* GetContextualMenu();
    virtual void SelectContextualMenu(QMenu* menu, QAction* chosen);
    virtual void GetItemHelpContent(LDataBrowserItem* item, DataBrowserPropertyID property, QString& ioText,
                                    Boolean& outContentProvided);

    virtual UInt32 CountItems(DataBrowserItemState state, Boolean recurse) const;
    // The ids of the rows in the state below the container, at every level (the handle is resized).
    virtual OSStatus GetItems(DataBrowserItemState state, Handle outItems,
                              DataBrowserItemID container = kDataBrowserNoItem) const;
    virtual void SelectItem(LDataBrowserItem* item);
    virtual void DeselectItem(LDataBrowserItem* item);
    virtual void SelectAllItems();
    virtual void DeselectAllItems();
    virtual DataBrowserSelectionFlags GetSelectionFlags() const;
    virtual Boolean GetAuxiliaryFlag() const { return mAuxiliaryFlag; }
    virtual void SetAuxiliaryFlag(Boolean flag) { mAuxiliaryFlag = flag; }
    virtual Boolean GetIncludesFrameAndFocus() const { return mIncludesFrameAndFocus; }
    // The list draws (or stops drawing) its frame and focus ring, and grows (or shrinks) by
    // the ring's width on every side so that its content stays in place.
    virtual void SetIncludesFrameAndFocus(Boolean flag);
    // Reads the property of every row again (0: every column), then sorts again.
    virtual void UpdateAllItems(DataBrowserPropertyID property);
    virtual void UpdateItem(LDataBrowserItem* item, DataBrowserItemID container, DataBrowserPropertyID property);

    // Containers.
    void OpenContainer(DataBrowserItemID container);
    void CloseContainer(DataBrowserItemID container);
    Boolean IsContainerOpen(DataBrowserItemID container) const;

    // A null comparator is ignored; an owned comparator goes when it is replaced.
    void SetComparator(LComparator* comparator, Boolean owns);
    LComparator* GetComparator() const { return mComparator; }

    LDataBrowserImp* GetBrowserControl() const { return mImp.get(); }
    QTreeView* GetTreeView() const;

    // A key for the list: offered to the control first unless it is a tab or the command key
    // is held; true when it was handled.
    virtual Boolean HandleKeyPress(const EventRecord& keyEvent);
    // Select All is disabled in a single-selection list.
    void FindCommandStatus(CommandT command, Boolean& outEnabled, Boolean& outUsesMark, UInt16& outMark,
                           Str255 outName) override;
    Boolean ObeyCommand(CommandT command, void* ioParam) override;

protected:
    void FinishCreateSelf() override;

private:
    std::unique_ptr<LDataBrowserImp> mImp;
    LComparator* mComparator = nullptr;
    Boolean mOwnsComparator = false;
    Boolean mAuxiliaryFlag = true;
    Boolean mIncludesFrameAndFocus = true;
};

// Registers the list ('dbrw') and its control implementation ('idbr').
void RegisterDataBrowserClasses();
