// Drag and clipboard data over any bytes, as this program's own drag data or as the formats of
// other programs: damaged data is refused whole, the count of items is bounded by the bytes, and
// what was read travels and reads back to the same items.
#include <QMimeData>

#include "fuzz/fuzz_checks.h"
#include "platform/base/FourCharCode.h"
#include "platform/gui/controls/UDragData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quorvel_fuzz;
    const two_texts texts = split(data, size);
    const QByteArray first(texts.first.data(), qsizetype(texts.first.size()));
    const QByteArray second(texts.second.data(), qsizetype(texts.second.size()));
    QMimeData mime;
    if (size > 0 && (data[0] & 1) != 0) {
        mime.setData(UDragData::kDragMimeType, first + second);
    } else {
        mime.setData(UDragData::MimeTypeOf(MakeOSType("FItm")), first);
        mime.setData(UDragData::MimeTypeOf(MakeOSType("FChp")), second);
        mime.setText(QString::fromUtf8(second));
    }
    UDragData read;
    if (!UDragData::FromMimeData(&mime, read)) {
        require(read.CountItems() == 0, "damaged drag data gives no items");
        return 0;
    }
    require(read.CountItems() <= size / 8 + 1, "no more items than the bytes can hold");

    std::unique_ptr<QMimeData> travelled(read.ToMimeData());
    UDragData back;
    require(UDragData::FromMimeData(travelled.get(), back), "written drag data reads back");
    require(back.CountItems() == read.CountItems(), "the same number of items");
    for (UInt32 i = 1; i <= read.CountItems(); ++i) {
        const DragItemRef reference = read.GetItemReference(i);
        require(back.GetItemReference(i) == reference, "the same items in the same order");
        for (FlavorType flavor : {MakeOSType("FItm"), MakeOSType("FChp"), MakeOSType("TEXT")}) {
            std::string before, after;
            const bool had = read.GetFlavorData(reference, flavor, before);
            require(back.GetFlavorData(reference, flavor, after) == had && before == after, "the same flavors");
        }
    }
    return 0;
}
