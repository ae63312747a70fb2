// What the rows of a chapter or item list ask of the window that owns them: the texts of their
// cells, the chapter icons and whether chapters may be renamed, renaming, and the drag data.
// The document window implements it; rows built for the printer and the sorter have no owner.
#pragma once

#include <string>

#include "platform/gui/controls/DataBrowserTypes.h"

namespace q6 {
class qf6_File;
}

class CItemRowOwner {
public:
    virtual ~CItemRowOwner() = default;

    // The text of one cell of the row at the 0-based list position.
    virtual std::wstring GetColumnText(SInt32 row, DataBrowserPropertyID property) = 0;
    // The icon of a chapter row: locked, changed or plain.
    virtual IconRef GetChapterIcon(SInt32 row, DataBrowserPropertyID property) = 0;
    virtual Boolean IsBankReadOnly() = 0;
    // Whether the question file of the chapter (0-based) is open read-only.
    virtual Boolean IsFileReadOnly(SInt32 chapter) = 0;
    // Renames the chapter of the row; the status is the answer to the list's set request.
    virtual OSStatus RenameChapter(SInt32 row, const std::wstring& name) = 0;
    // The number of user-field columns the item list may show.
    virtual SInt32 GetUserFieldCount() = 0;
    // The question file whose items the item list shows; null when none.
    virtual q6::qf6_File* GetItemFile() = 0;
    // The drag data of a chapter row, and the item data of the item list's whole selection;
    // false when it cannot be made.
    virtual Boolean MakeChapterDragData(SInt32 row, std::string& outData) = 0;
    virtual Boolean MakeItemDragData(std::string& outData) = 0;
};

// What a list that shows these rows keeps about drags: whether its rows started the current
// drag, and whether the item data of the selection is still to be added to it. The document
// lists derive from it; the rows find it through their owning list.
class CRowDragState {
public:
    virtual ~CRowDragState() = default;
    Boolean mDragStartedHere = false;
    Boolean mDragDataPending = true;
};
