// What the lists and their rows say to each other: item ids, properties, notifications, result
// codes, and the item data through which a row answers (or takes) the value of one cell.
#pragma once

#include <QString>
#include <cstdint>

#include "platform/base/CFBase.h"
#include "platform/base/FourCharCode.h"
#include "platform/base/MacErrors.h"
#include "platform/base/MacTypes.h"

// A row's item id is the address of its row object; 0 is no row (the list itself).
typedef uintptr_t DataBrowserItemID;
typedef UInt32 DataBrowserPropertyID;  // a column's four-character code, or an item property
typedef OSType DataBrowserPropertyType;
typedef UInt32 DataBrowserPropertyFlags;
typedef UInt32 DataBrowserItemNotification;
typedef UInt32 DataBrowserItemState;
typedef UInt32 DataBrowserSelectionFlags;
typedef UInt32 DataBrowserPropertyPart;
typedef OSType DataBrowserViewStyle;
typedef OSType IconRef;  // names a standard icon: 'fldr', 'lock', 'ques', ...

constexpr DataBrowserItemID kDataBrowserNoItem = 0;

// Result codes.
constexpr OSStatus errDataBrowserItemNotFound = -4971;
constexpr OSStatus errDataBrowserPropertyNotFound = -4972;
constexpr OSStatus errDataBrowserInvalidPropertyData = -4974;
constexpr OSStatus errDataBrowserItemNotAdded = -4975;
constexpr OSStatus errDataBrowserPropertyNotSupported = -4979;

// Item properties that the list asks of every row.
constexpr DataBrowserPropertyID kDataBrowserItemNoProperty = 0;
constexpr DataBrowserPropertyID kDataBrowserItemIsActiveProperty = 1;
constexpr DataBrowserPropertyID kDataBrowserItemIsSelectableProperty = 2;
constexpr DataBrowserPropertyID kDataBrowserItemIsEditableProperty = 3;
constexpr DataBrowserPropertyID kDataBrowserItemIsContainerProperty = 4;
constexpr DataBrowserPropertyID kDataBrowserItemSelfIdentityProperty = 8;
constexpr DataBrowserPropertyID kDataBrowserItemParentContainerProperty = 11;

// Cell types of a column.
constexpr DataBrowserPropertyType kDataBrowserTextType = MakeOSType("text");
constexpr DataBrowserPropertyType kDataBrowserIconAndTextType = MakeOSType("ticn");
constexpr DataBrowserPropertyType kDataBrowserDateTimeType = MakeOSType("date");

// Column flags: bit 0 lets the user edit the column's cells in place.
constexpr DataBrowserPropertyFlags kDataBrowserPropertyIsEditable = 1u << 0;

// Notifications (a row's and the list's).
enum : DataBrowserItemNotification {
    kDataBrowserItemAdded = 1,
    kDataBrowserItemRemoved = 2,
    kDataBrowserEditStarted = 3,
    kDataBrowserEditStopped = 4,
    kDataBrowserItemSelected = 5,
    kDataBrowserItemDeselected = 6,
    kDataBrowserItemDoubleClicked = 7,
    kDataBrowserContainerOpened = 8,
    kDataBrowserContainerClosing = 9,
    kDataBrowserContainerClosed = 10,
    kDataBrowserContainerSorting = 11,
    kDataBrowserContainerSorted = 12,
    kDataBrowserSelectionSetChanged = 14,
};

// Item states for counting and collecting rows.
constexpr DataBrowserItemState kDataBrowserItemAnyState = 0xFFFFFFFFu;
constexpr DataBrowserItemState kDataBrowserItemIsSelected = 1u << 0;

// Selection flags: bit 1 allows one selected row at most.
constexpr DataBrowserSelectionFlags kDataBrowserSelectOnlyOne = 1u << 1;

constexpr DataBrowserViewStyle kDataBrowserListView = MakeOSType("lstv");

// The value of one cell, in either direction: the row stores what it answers (or, for a set
// request, finds the edited value).
struct DataBrowserItemData {
    enum Kind { kNone, kText, kBoolean, kDateTime, kItemID };
    Kind kind = kNone;
    QString text;
    IconRef icon = 0;
    Boolean boolean = false;
    UInt32 dateTime = 0;  // seconds since 1904, UTC
    DataBrowserItemID itemID = 0;
};
typedef DataBrowserItemData* DataBrowserItemDataRef;

// The accessors rows use; the CFString forms copy the text (the caller keeps its string).
OSStatus SetDataBrowserItemDataText(DataBrowserItemDataRef data, CFStringRef text);
OSStatus SetDataBrowserItemDataIcon(DataBrowserItemDataRef data, IconRef icon);
OSStatus SetDataBrowserItemDataBooleanValue(DataBrowserItemDataRef data, Boolean value);
OSStatus SetDataBrowserItemDataDateTime(DataBrowserItemDataRef data, UInt32 seconds);
OSStatus SetDataBrowserItemDataItemID(DataBrowserItemDataRef data, DataBrowserItemID item);
// The caller releases the new string.
OSStatus GetDataBrowserItemDataText(DataBrowserItemDataRef data, CFStringRef* outText);
