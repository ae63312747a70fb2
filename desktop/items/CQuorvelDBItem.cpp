/*
 * Implements the rows of the chapter and item data-browser lists. Texts are cached when
 * SetRowIndex asks the owning window through RefreshTexts, and get requests are answered from that
 * cache. Notifications are turned into broadcasts through the owning list. Drag items are added
 * using the window's drag data and the drag flags the owning list keeps as a CRowDragState. A row
 * without a window answers with empty texts and refuses renames and drags.
 */
#include "desktop/items/CQuorvelDBItem.h"

#include <QString>

#include "common/model/qf6_File.h"
#include "desktop/items/CItemRowOwner.h"
#include "platform/gui/UTextConvert.h"
#include "platform/gui/controls/LDataBrowser.h"

namespace {

// A chapter drag uses 1000 plus its row index, giving each dragged chapter its own reference. An
// item drag uses 1000 once for the whole selection.
constexpr DragItemRef kFirstDragReference = 1000;
constexpr FlavorType kChapterFlavor = MakeOSType("FChp");
constexpr FlavorType kItemFlavor = MakeOSType("FItm");

}  // namespace

// Rows.

void CQuorvelDBItem::SetRowIndex(SInt32 index) {
    // The position is stored first because RefreshTexts asks the window by row index.
    mRowIndex = index;
    RefreshTexts();
}

void CQuorvelDBItem::FetchColumnText(DataBrowserPropertyID property, std::wstring& outText) {
    outText.clear();
    if (mWindow != nullptr) outText = mWindow->GetColumnText(mRowIndex, property);
}

// Notifications are ignored, so removal from the browser never deletes the row; the row list owns
// it.
void CQuorvelDBItem::Notify(DataBrowserItemNotification) {}

// A list that does not derive from CRowDragState yields null, and the drag methods then return
// false.
CRowDragState* CQuorvelDBItem::GetDragState() const { return dynamic_cast<CRowDragState*>(GetOwner()); }

void CQuorvelDBItem::BroadcastThroughList(MessageT message, void* ioParam) {
    if (LDataBrowser* list = GetOwner()) list->BroadcastMessage(message, ioParam);
}

OSStatus CQuorvelDBItem::AnswerText(DataBrowserItemDataRef data, const std::wstring& text) {
    // The CFString made for the call is released after it; the set call's status is the answer.
    CFStringRef string = UTextConvert::ToCFString(QString::fromStdWString(text));
    OSStatus status = SetDataBrowserItemDataText(data, string);
    CFRelease(string);
    return status;
}

OSStatus CQuorvelDBItem::AnswerBoolean(DataBrowserItemDataRef data, Boolean value) {
    return SetDataBrowserItemDataBooleanValue(data, value);
}

// Chapters.

void CQuorvelChapter::RefreshTexts() {
    CItemRowOwner* window = GetWindow();
    if (window == nullptr) return;
    // A chapter's row index also serves as its chapter index for the read-only check.
    mIcon = window->GetChapterIcon(GetRowIndex(), kChapterColumn);
    FetchColumnText(kChapterColumn, mName);
    mNotEditable = window->IsBankReadOnly() || window->IsFileReadOnly(GetRowIndex());
}

OSStatus CQuorvelChapter::GetSetData(DataBrowserPropertyID property, DataBrowserItemDataRef itemData,
                                     Boolean setValue) {
    switch (property) {
        case kDataBrowserItemIsActiveProperty:
        case kDataBrowserItemIsSelectableProperty: return AnswerBoolean(itemData, true);
        case kDataBrowserItemIsEditableProperty: return AnswerBoolean(itemData, !mNotEditable);
        case kDataBrowserItemIsContainerProperty: return AnswerBoolean(itemData, false);
        case kChapterColumn: {
            // A get request answers icon and name from the cache.
            if (!setValue) {
                SetDataBrowserItemDataIcon(itemData, mIcon);
                return AnswerText(itemData, mName);
            }
            // A rename goes to the window, and its status is the answer. mName is not updated
            // here; it changes when RefreshTexts next runs.
            if (GetWindow() == nullptr) return errDataBrowserPropertyNotSupported;
            CFStringRef text = nullptr;
            OSStatus status = GetDataBrowserItemDataText(itemData, &text);
            if (status != noErr) return status;
            std::wstring name = UTextConvert::FromCFString(text).toStdWString();
            CFRelease(text);
            return GetWindow()->RenameChapter(GetRowIndex(), name);
        }
        default: return errDataBrowserPropertyNotSupported;
    }
}

void CQuorvelChapter::Notify(DataBrowserItemNotification message) {
    LDataBrowser* list = GetOwner();
    if (list == nullptr) return;
    // When the removal leaves the list empty, message 7501 with a null parameter tells listeners
    // that no chapter is selected.
    if (message == kDataBrowserItemRemoved && list->CountItems(kDataBrowserItemAnyState, true) == 0)
        BroadcastThroughList(msg_ChapterSelection, nullptr);
    else if (message == kDataBrowserItemDoubleClicked)
        BroadcastThroughList(msg_ChapterDoubleClicked, nullptr);
}

Boolean CQuorvelChapter::AddDragItem(DragRef drag, DragItemRef* outItemRef) {
    CRowDragState* state = GetDragState();
    std::string data;
    if (drag == nullptr || state == nullptr || GetWindow() == nullptr ||
        !GetWindow()->MakeChapterDragData(GetRowIndex(), data))
        return false;
    // For example, row 3 gives drag reference 1003.
    DragItemRef reference = kFirstDragReference + DragItemRef(GetRowIndex());
    drag->AddFlavor(reference, kChapterFlavor, data.data(), Size(data.size()));
    if (outItemRef != nullptr) *outItemRef = reference;
    // Marks the owning list as the source of the current drag.
    state->mDragStartedHere = true;
    return true;
}

// Items.

void CQuorvelItem::RefreshTexts() {
    // Without a window every cached text stays empty.
    if (GetWindow() == nullptr) return;
    FetchColumnText(kNumberColumn, mNumber);
    FetchColumnText(kDescriptionColumn, mDescription);
    FetchColumnText(kFormatColumn, mFormat);
    FetchColumnText(kOriginColumn, mOrigin);
    // Only user fields already fetched are refreshed; GetSetData fetches new ones on demand.
    for (size_t n = 0; n < mUserFields.size(); ++n)
        FetchColumnText(kFirstUserFieldColumn + DataBrowserPropertyID(n), mUserFields[n]);
}

const std::wstring& CQuorvelItem::GetText(DataBrowserPropertyID property) const {
    // The static empty string keeps the returned reference valid for any other column, user fields
    // included.
    static const std::wstring kEmpty;
    switch (property) {
        case kNumberColumn: return mNumber;
        case kDescriptionColumn: return mDescription;
        case kFormatColumn: return mFormat;
        case kOriginColumn: return mOrigin;
        default: return kEmpty;
    }
}

OSStatus CQuorvelItem::GetSetData(DataBrowserPropertyID property, DataBrowserItemDataRef itemData,
                                  Boolean setValue) {
    // Every set request, for any property, is refused.
    if (setValue) return errDataBrowserPropertyNotSupported;
    switch (property) {
        case kDataBrowserItemIsActiveProperty:
            // Asking for the question brings its record in; a record that cannot be reached
            // leaves the row as it is.
            if (mKind == kQuestion && GetWindow() != nullptr) {
                try {
                    // The question is fetched only to bring its record in. A thrown failure is
                    // swallowed so the row still answers active.
                    if (q6::qf6_File* file = GetWindow()->GetItemFile()) file->GetQuestion(UInt32(mRecordIndex));
                } catch (...) {
                }
            }
            return AnswerBoolean(itemData, true);
        case kDataBrowserItemIsSelectableProperty: return AnswerBoolean(itemData, true);
        case kDataBrowserItemIsEditableProperty:
        case kDataBrowserItemIsContainerProperty: return AnswerBoolean(itemData, false);
        case kNumberColumn:
        case kDescriptionColumn:
        case kFormatColumn:
        case kOriginColumn: return AnswerText(itemData, GetText(property));
        default: break;
    }
    // User field n: only the fields the window knows, whatever the row holds.
    if (property < kFirstUserFieldColumn || GetWindow() == nullptr) return errDataBrowserPropertyNotSupported;
    // Field n is the property minus the first user-field column; for example, that column plus 2
    // is field 2.
    UInt32 n = property - kFirstUserFieldColumn;
    SInt32 fields = GetWindow()->GetUserFieldCount();
    // Fields are bounded by the window's count, not by how many the row has cached.
    if (fields <= 0 || n >= UInt32(fields)) return errDataBrowserPropertyNotSupported;
    // Grows the cache to the window's whole field count, fetching each new field, so one request
    // for field 0 loads them all.
    while (mUserFields.size() < size_t(fields)) {
        mUserFields.emplace_back();
        FetchColumnText(kFirstUserFieldColumn + DataBrowserPropertyID(mUserFields.size() - 1), mUserFields.back());
    }
    return AnswerText(itemData, mUserFields[n]);
}

void CQuorvelItem::Notify(DataBrowserItemNotification message) {
    if (message != kDataBrowserItemDoubleClicked) return;
    // The row index is copied to a local so the broadcast's parameter points at a live SInt32.
    SInt32 row = GetRowIndex();
    BroadcastThroughList(msg_ItemDoubleClicked, &row);
}

Boolean CQuorvelItem::AddDragItem(DragRef drag, DragItemRef* outItemRef) {
    CRowDragState* state = GetDragState();
    if (drag == nullptr || state == nullptr) return false;
    // The data of the whole selection goes with the first row asked.
    if (!state->mDragDataPending) return true;
    std::string data;
    if (GetWindow() == nullptr || !GetWindow()->MakeItemDragData(data)) return false;
    // The whole selection's data goes under the single reference 1000.
    drag->AddFlavor(kFirstDragReference, kItemFlavor, data.data(), Size(data.size()));
    if (outItemRef != nullptr) *outItemRef = kFirstDragReference;
    state->mDragStartedHere = true;
    state->mDragDataPending = false;
    return true;
}
