/*
 * Holds a drag's items and flavors in the order they were added, with hash indexes beside the
 * lists, and converts the whole drag to and from one little-endian byte stream. Every flavor added
 * goes through ItemOf and mFlavorIndex, so the indexes stay in step with mItems. ToMimeData writes
 * the stream and FromMimeData reads it back through Reader, which stops at the first short read.
 */
#include "platform/gui/controls/UDragData.h"

#include <QMimeData>
#include <algorithm>

#include "platform/base/FourCharCode.h"

namespace {

constexpr FlavorType kItemsFlavor = MakeOSType("FItm");
constexpr FlavorType kChaptersFlavor = MakeOSType("FChp");
constexpr FlavorType kTextFlavor = MakeOSType("TEXT");
constexpr const char* kFlavorPrefix = "application/x-quorvel-flavor-";

// Writes the low byte first, so 0x01020304 is stored as 04 03 02 01, the order Reader::Get puts
// back together.
void PutUInt32(std::string& out, UInt32 value) {
    for (int i = 0; i < 4; ++i) out.push_back(char((value >> (8 * i)) & 0xFF));
}

// Little-endian reader that refuses to read past its bytes.
struct Reader {
    const QByteArray& bytes;
    qsizetype at = 0;
    bool Get(UInt32& out) {
        // Compares the bytes left against the bytes needed instead of adding to `at`, so a huge
        // size from damaged data cannot overflow the sum.
        if (bytes.size() - at < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) out |= UInt32(UInt8(bytes[at + i])) << (8 * i);
        at += 4;
        return true;
    }
    bool Get(std::string& out, UInt32 size) {
        if (bytes.size() - at < qsizetype(size)) return false;
        out.assign(bytes.constData() + at, size);
        at += size;
        return true;
    }
};

}  // namespace

UDragData::Item& UDragData::ItemOf(DragItemRef reference) {
    // The offered index is where the item would land if it were new. When the reference is already
    // known it is ignored and the stored index is used.
    auto [at, added] = mItemIndex.try_emplace(reference, mItems.size());
    if (added) mItems.push_back(Item{reference, {}});
    return mItems[at->second];
}

void UDragData::AddFlavor(DragItemRef item, FlavorType flavor, const void* data, Size size) {
    Item& entry = ItemOf(item);
    // A negative size is taken as 0 and gives an empty flavor.
    std::string bytes(static_cast<const char*>(data), size_t(std::max<Size>(size, 0)));
    // The key puts the item reference in the high 32 bits and the flavor in the low ones, so the
    // same flavor on two items has two entries.
    auto [at, added] = mFlavorIndex.try_emplace(FlavorKey(item, flavor), entry.flavors.size());
    if (added)
        entry.flavors.emplace_back(flavor, std::move(bytes));
    else
        entry.flavors[at->second].second = std::move(bytes);
}

DragItemRef UDragData::GetItemReference(UInt32 index) const {
    return index >= 1 && index <= mItems.size() ? mItems[index - 1].reference : 0;
}

Boolean UDragData::HasFlavor(DragItemRef item, FlavorType flavor) const {
    return mFlavorIndex.count(FlavorKey(item, flavor)) != 0;
}

Boolean UDragData::GetFlavorData(DragItemRef item, FlavorType flavor, std::string& out) const {
    auto flavorAt = mFlavorIndex.find(FlavorKey(item, flavor));
    if (flavorAt == mFlavorIndex.end()) return false;
    // A flavor key is stored only after ItemOf has made its item, so the item lookup cannot miss
    // here.
    out = mItems[mItemIndex.at(item)].flavors[flavorAt->second].second;
    return true;
}

QString UDragData::MimeTypeOf(FlavorType flavor) {
    if (flavor == kItemsFlavor) return "application/x-quorvel-items";
    if (flavor == kChaptersFlavor) return "application/x-quorvel-chapters";
    if (flavor == kTextFlavor) return "text/plain";
    // Any other flavor gets its number in hex, so flavor 0x1234 gives the prefix followed by
    // "1234".
    return QString(kFlavorPrefix) + QString::number(flavor, 16);
}

QMimeData* UDragData::ToMimeData() const {
    auto* mime = new QMimeData;
    // The private stream holds the item count, then for each item its reference and flavor count,
    // then for each flavor its type, byte length and bytes.
    std::string all;
    PutUInt32(all, UInt32(mItems.size()));
    for (const Item& item : mItems) {
        PutUInt32(all, item.reference);
        PutUInt32(all, UInt32(item.flavors.size()));
        for (const auto& [flavor, bytes] : item.flavors) {
            PutUInt32(all, flavor);
            PutUInt32(all, UInt32(bytes.size()));
            all += bytes;
            QString type = MimeTypeOf(flavor);
            if (mime->hasFormat(type)) continue;
            // Text goes out as text for other programs; the 8-bit bytes are Mac Roman.
            if (flavor == kTextFlavor)
                mime->setText(QString::fromLatin1(bytes.data(), qsizetype(bytes.size())));
            else
                mime->setData(type, QByteArray(bytes.data(), qsizetype(bytes.size())));
        }
    }
    mime->setData(kDragMimeType, QByteArray(all.data(), qsizetype(all.size())));
    return mime;
}

Boolean UDragData::FromMimeData(const QMimeData* mime, UDragData& out) {
    // Cleared first, so a failed read below still leaves `out` empty, and null data gives an empty
    // drag.
    out = UDragData();
    if (mime == nullptr) return true;
    if (!mime->hasFormat(kDragMimeType)) {
        for (FlavorType flavor : {kItemsFlavor, kChaptersFlavor}) {
            QByteArray data = mime->data(MimeTypeOf(flavor));
            if (mime->hasFormat(MimeTypeOf(flavor))) out.AddFlavor(1, flavor, data.constData(), Size(data.size()));
        }
        if (mime->hasText()) {
            QByteArray text = mime->text().toLatin1();
            out.AddFlavor(1, kTextFlavor, text.constData(), Size(text.size()));
        }
        return true;
    }
    QByteArray all = mime->data(kDragMimeType);
    Reader in{all};
    UInt32 items = 0;
    UDragData read;
    if (!in.Get(items)) return false;
    for (UInt32 i = 0; i < items; ++i) {
        UInt32 reference = 0, flavors = 0;
        if (!in.Get(reference) || !in.Get(flavors)) return false;
        for (UInt32 f = 0; f < flavors; ++f) {
            UInt32 flavor = 0, size = 0;
            std::string bytes;
            if (!in.Get(flavor) || !in.Get(size) || !in.Get(bytes, size)) return false;
            read.AddFlavor(reference, flavor, bytes.data(), Size(bytes.size()));
        }
        // An item without flavors is still an item of the drag.
        if (flavors == 0) read.ItemOf(reference);
    }
    out = std::move(read);
    return true;
}
