// The lists of the document windows: the common list of both kinds (`CQuorvelDBTable`,
// 'CLBr'), the chapter list ('CLCh') and the item list ('CLIt'), with their comparators. The
// lists hold no document data: the window adds the rows of its row lists and hears what the
// user does as messages (selection, target, header double clicks, keys, moves and drops).
// Rows are numbered from 0; list row r is the control's row r + 1.
#pragma once

#include <QRect>
#include <set>
#include <string>
#include <vector>

#include "desktop/items/CItemRowOwner.h"
#include "platform/gui/LComparator.h"
#include "platform/gui/controls/LDataBrowser.h"

class CQuorvelWindow;

// The lists' messages.
constexpr MessageT msg_ItemSelection = 7500;
constexpr MessageT msg_ListTargeted = 7502;          // ioParam: the list as LCommander*
constexpr MessageT msg_HeaderDoubleClicked = 7505;   // ioParam: DataBrowserPropertyID*
constexpr MessageT msg_DeleteItems = 15003;
constexpr MessageT msg_ForwardDeleteItems = 15004;
constexpr MessageT msg_DeleteChapters = 15005;
constexpr MessageT msg_MoveItems = 15006;            // ioParam: SRowMove*
constexpr MessageT msg_MoveChapters = 15007;         // ioParam: SRowMove*
constexpr MessageT msg_DropItems = 15008;            // ioParam: SItemDrop*
constexpr MessageT msg_ItemDragEnded = 15009;        // ioParam: Boolean*, the items moved within the list

// Selected rows dropped within their list: one broadcast per selected row, in ascending order.
// Valid during the broadcast only; the scratch array is the receiver's across one drop.
struct SRowMove {
    const SInt32* rows;
    SInt32 count;
    SInt32 position;
    SInt32 insertionRow;
    SInt32* scratch;
};

// Item data dropped from outside the list.
struct SItemDrop {
    const std::string* data;
    SInt32 insertionRow;
};

class CQuorvelDBTable : public LDataBrowser, public CRowDragState {
public:
    static constexpr ClassIDT class_ID = MakeOSType("CLBr");
    // The narrowest a measured column gets.
    static constexpr SInt32 kMinColumnWidth = 52;

    explicit CQuorvelDBTable(LStream* stream);

    void SetWindow(CQuorvelWindow* window) { mWindow = window; }
    CQuorvelWindow* GetWindow() const { return mWindow; }

    void AddRow(LDataBrowserItem* row);
    SInt32 CountRows() const;
    void RemoveAllRows();
    void SelectAll();
    void DeselectAll();
    void EnableCallbacks();
    void DisableCallbacks();

    // Columns: added with their title unless the list has the property already (position
    // 0-based); widths 0 when the list does not show the column.
    void AddTextColumn(DataBrowserPropertyID property, DataBrowserPropertyType type, Boolean editable,
                       const QString& title, UInt32 position);
    SInt32 GetColumnWidth(DataBrowserPropertyID property) const;
    void SetColumnWidth(DataBrowserPropertyID property, SInt32 width);
    // Widths as the header and the cells need them, + 20 and never under 52.
    OSStatus MeasureHeaderWidth(DataBrowserPropertyID property, SInt32& outWidth) const;
    OSStatus MeasureColumnRows(DataBrowserPropertyID property, SInt32& outWidth) const;
    OSStatus MeasureColumnValues(DataBrowserPropertyID property, const std::vector<std::wstring>& values,
                                 SInt32& outWidth) const;

    // Rows by number.
    SInt32 CountSelectedRows() const;
    void GetSelectedRows(std::set<SInt32>& ioRows) const;
    void GetAllRows(std::set<SInt32>& ioRows) const;
    SInt32 GetFirstSelectedRow() const;
    SInt32 GetLastSelectedRow() const;
    SInt32 GetSingleSelectedRow() const;
    void SelectRows(const std::set<SInt32>& rows);
    void SelectOnlyRow(SInt32 row);
    void AddRowToSelection(SInt32 row);
    Boolean IsRowSelected(SInt32 row) const;
    void RevealRow(SInt32 row, DataBrowserPropertyID property);
    void EditRowCell(SInt32 row, DataBrowserPropertyID property);
    void StopEditing();
    Boolean IsEditing() const;
    // The row's rectangle in the list's viewport; empty when it is not shown.
    QRect GetRowBounds(SInt32 row) const;
    // The row whose bounds hold y (viewport coordinates). Centred: bounds moved up by half a
    // row, so the answer is the row before whose middle y lies. Not exact: above the rows 0,
    // below them the row count; exact: -1 outside every row.
    SInt32 RowAtPoint(SInt32 y, Boolean centred, Boolean exact) const;
    // The wheel: a row per step, ten with the option key; only the vertical axis (1).
    void ScrollByWheel(UInt32 modifiers, UInt16 axis, SInt32 delta);

    // Dropped data of the list's own flavor, with the row before which it goes.
    virtual Boolean ReceiveDropData(const std::string& data, SInt32 insertionRow);
    virtual void SelectionChanged() {}

    // The column header was double-clicked: message 7505.
    void HeaderDoubleClicked(DataBrowserPropertyID property);

    void HandleItemNotification(LDataBrowserItem* item, DataBrowserItemNotification message) override;
    Boolean HandleKeyPress(const EventRecord& keyEvent) override;
    // Drops land on the list whatever row is under them.
    Boolean AcceptDrag(DragRef drag, LDataBrowserItem* item) override;
    Boolean ReceiveDrag(DragRef drag, LDataBrowserItem* item) override;
    void PostProcessDrag(DragRef drag, SInt32 dropAction) override;

protected:
    void FinishCreateSelf() override;
    void BeTarget() override;
    void DontBeTarget() override;
    // The flavor of the list's drags (none in the base list).
    virtual FlavorType GetDragFlavor() const { return 0; }
    // Broadcasts the message once per selected row with the move record.
    void BroadcastMoves(MessageT message, SInt32 insertionRow);

private:
    LDataBrowserItem* RowItem(SInt32 row) const;
    CQuorvelWindow* mWindow = nullptr;
    Boolean mEditing = false;
};

class CQuorvelChapterTable : public CQuorvelDBTable {
public:
    static constexpr ClassIDT class_ID = MakeOSType("CLCh");
    explicit CQuorvelChapterTable(LStream* stream) : CQuorvelDBTable(stream) {}

    SInt32 GetSelectedChapter() const { return GetSingleSelectedRow(); }
    Boolean ReceiveDropData(const std::string& data, SInt32 insertionRow) override;
    void SelectionChanged() override;
    Boolean HandleKeyPress(const EventRecord& keyEvent) override;

protected:
    void FinishCreateSelf() override;
    FlavorType GetDragFlavor() const override { return MakeOSType("FChp"); }
};

class CQuorvelItemTable : public CQuorvelDBTable {
public:
    static constexpr ClassIDT class_ID = MakeOSType("CLIt");
    explicit CQuorvelItemTable(LStream* stream) : CQuorvelDBTable(stream) {}

    Boolean ReceiveDropData(const std::string& data, SInt32 insertionRow) override;
    void SelectionChanged() override;
    Boolean HandleKeyPress(const EventRecord& keyEvent) override;
    void PostProcessDrag(DragRef drag, SInt32 dropAction) override;

protected:
    void FinishCreateSelf() override;
    void DisableSelf() override;
    FlavorType GetDragFlavor() const override { return MakeOSType("FItm"); }

private:
    // The drag of this list's rows was dropped in this list: a move.
    Boolean mMovedHere = false;
};

// Both order their rows by row index for the list's own columns and leave user-field columns
// unordered (every pair equal).
class CChapterComparator : public LComparator {
public:
    SInt32 Compare(const void* itemOne, const void* itemTwo, UInt32 sizeOne, UInt32 sizeTwo) override;
    SInt32 CompareToKey(const void* item, UInt32 size, const void* key) override;
    static CChapterComparator* GetComparator();

protected:
    virtual Boolean SortsByRow(DataBrowserPropertyID property) const;
    DataBrowserPropertyID mSortProperty = 0;
};

class CItemComparator : public CChapterComparator {
public:
    static CItemComparator* GetComparator();

protected:
    Boolean SortsByRow(DataBrowserPropertyID property) const override;
};

void RegisterListClasses();
