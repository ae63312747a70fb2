// The rows of the chapter and item lists of a document window. A row knows its owning window
// (none for rows built for the printer and the sorter) and its 0-based position in the
// window's row list; its cell texts come from the window whenever the position is set.
#pragma once

#include <string>
#include <vector>

#include "platform/gui/controls/LDataBrowserItem.h"

class CItemRowOwner;
class CRowDragState;

// What the rows broadcast through their list.
constexpr MessageT msg_ChapterSelection = 7501;    // ioParam null: no chapter selected
constexpr MessageT msg_ItemDoubleClicked = 15001;  // ioParam: SInt32* row index
constexpr MessageT msg_ChapterDoubleClicked = 15002;

// The columns of the two lists.
constexpr DataBrowserPropertyID kChapterColumn = MakeOSType("Chap");
constexpr DataBrowserPropertyID kNumberColumn = MakeOSType("Numb");
constexpr DataBrowserPropertyID kDescriptionColumn = MakeOSType("Desc");
constexpr DataBrowserPropertyID kFormatColumn = MakeOSType("Form");
constexpr DataBrowserPropertyID kOriginColumn = MakeOSType("Orig");
constexpr DataBrowserPropertyID kFirstUserFieldColumn = MakeOSType("G000");  // + n for field n

class CQuorvelDBItem : public LDataBrowserItem {
public:
    explicit CQuorvelDBItem(CItemRowOwner* window) : mWindow(window) {}

    CItemRowOwner* GetWindow() const { return mWindow; }
    SInt32 GetRowIndex() const { return mRowIndex; }
    // Stores the position, then fetches the cell texts again.
    void SetRowIndex(SInt32 index);
    // Fetches what the row shows from its window; nothing without one.
    virtual void RefreshTexts() {}
    // The window's text of one cell of this row (empty without a window).
    void FetchColumnText(DataBrowserPropertyID property, std::wstring& outText);

    // The row lists own the rows: a removed row stays.
    void Notify(DataBrowserItemNotification message) override;

protected:
    // The drag state of the owning list; null without a list or when the list keeps none.
    CRowDragState* GetDragState() const;
    // Broadcasts through the owning list, when there is one.
    void BroadcastThroughList(MessageT message, void* ioParam);

    static OSStatus AnswerText(DataBrowserItemDataRef data, const std::wstring& text);
    static OSStatus AnswerBoolean(DataBrowserItemDataRef data, Boolean value);

private:
    CItemRowOwner* mWindow;
    SInt32 mRowIndex = 0;
};

// One chapter of a bank.
class CQuorvelChapter : public CQuorvelDBItem {
public:
    explicit CQuorvelChapter(CItemRowOwner* window) : CQuorvelDBItem(window) {}

    OSStatus GetSetData(DataBrowserPropertyID property, DataBrowserItemDataRef itemData, Boolean setValue) override;
    // Removed: an empty list says that no chapter is selected. Double-clicked: message 15002.
    void Notify(DataBrowserItemNotification message) override;
    Boolean AddDragItem(DragRef drag, DragItemRef* outItemRef) override;
    void RefreshTexts() override;

    const std::wstring& GetName() const { return mName; }
    IconRef GetIcon() const { return mIcon; }
    Boolean IsNotEditable() const { return mNotEditable; }

private:
    IconRef mIcon = 0;
    std::wstring mName;
    Boolean mNotEditable = false;
};

// One item row: a reference, a question or an instruction.
class CQuorvelItem : public CQuorvelDBItem {
public:
    static constexpr SInt32 kReference = 0;
    static constexpr SInt32 kQuestion = 1;
    static constexpr SInt32 kInstruction = 2;

    CQuorvelItem(CItemRowOwner* window, SInt32 kind, SInt32 recordIndex, SInt32 orderPosition)
        : CQuorvelDBItem(window), mKind(kind), mRecordIndex(recordIndex), mOrderPosition(orderPosition) {}

    SInt32 GetKind() const { return mKind; }
    SInt32 GetRecordIndex() const { return mRecordIndex; }
    SInt32 GetOrderPosition() const { return mOrderPosition; }  // -1 for a reference

    // Item cells are never edited in place: every set request answers -4979.
    OSStatus GetSetData(DataBrowserPropertyID property, DataBrowserItemDataRef itemData, Boolean setValue) override;
    // Double-clicked: message 15001 with the row index.
    void Notify(DataBrowserItemNotification message) override;
    // The first selected row asked adds the item data of the whole selection.
    Boolean AddDragItem(DragRef drag, DragItemRef* outItemRef) override;
    void RefreshTexts() override;

    // The stored texts of the four fixed columns and of user field n ("" when not fetched).
    const std::wstring& GetText(DataBrowserPropertyID property) const;
    std::wstring GetUserFieldText(size_t n) const { return n < mUserFields.size() ? mUserFields[n] : std::wstring(); }

private:
    SInt32 mKind;
    SInt32 mRecordIndex;
    SInt32 mOrderPosition;
    std::wstring mNumber;
    std::wstring mDescription;
    std::wstring mFormat;
    std::wstring mOrigin;
    std::vector<std::wstring> mUserFields;
};
