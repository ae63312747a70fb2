// The data of one drag: items, each with an item reference and its flavors (typed blocks of
// bytes). Between windows and programs it travels as MIME data: the system's own flavors under
// private MIME types ('FItm' application/x-quorvel-items, 'FChp' application/x-quorvel-chapters,
// 'TEXT' as text/plain), each with the data of the first item that has it, and the whole drag,
// item by item, under one more private type that only this program reads.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/base/MacTypes.h"

class QMimeData;

typedef UInt32 DragItemRef;
typedef OSType FlavorType;

class UDragData {
public:
    static constexpr const char* kDragMimeType = "application/x-quorvel-drag";

    // Adds the flavor to the item of that reference (a new item at the end when there is
    // none); a flavor the item has already is replaced. Items and flavors are found by their
    // keys, so a drag of many items is read in time linear in its size.
    void AddFlavor(DragItemRef item, FlavorType flavor, const void* data, Size size);
    UInt32 CountItems() const { return UInt32(mItems.size()); }
    // The reference of the item at the 1-based index; 0 outside.
    DragItemRef GetItemReference(UInt32 index) const;
    Boolean HasFlavor(DragItemRef item, FlavorType flavor) const;
    // False when the item lacks the flavor.
    Boolean GetFlavorData(DragItemRef item, FlavorType flavor, std::string& out) const;

    // The MIME type a flavor travels under.
    static QString MimeTypeOf(FlavorType flavor);
    // A new MIME data object (the caller owns it).
    QMimeData* ToMimeData() const;
    // Reads a drag of this program back; MIME data of other programs gives one item (reference
    // 1) with the flavors it can name. False, with nothing read, when our own data is damaged.
    static Boolean FromMimeData(const QMimeData* mime, UDragData& out);

private:
    struct Item {
        DragItemRef reference;
        std::vector<std::pair<FlavorType, std::string>> flavors;
    };
    static uint64_t FlavorKey(DragItemRef item, FlavorType flavor) { return uint64_t(item) << 32 | flavor; }
    // The item of the reference, made at the end when there is none.
    Item& ItemOf(DragItemRef reference);
    std::vector<Item> mItems;
    // Where each item, and each flavor of an item, stands in the lists above.
    std::unordered_map<DragItemRef, size_t> mItemIndex;
    std::unordered_map<uint64_t, size_t> mFlavorIndex;
};

typedef UDragData* DragRef;
