/*
 * Provides a byte comparator and a numeric comparator for sorted lists, each reached through a
 * shared instance that is created on first use. LComparator orders items by their bytes, then by
 * size. LLongComparator reads items of 1, 2, 4 or 8 bytes as unsigned numbers in machine order,
 * and falls back to byte order for other sizes.
 */
#include "platform/gui/LComparator.h"

#include <algorithm>
#include <cstring>

SInt32 LComparator::Compare(const void* itemOne, const void* itemTwo, UInt32 sizeOne, UInt32 sizeTwo) {
    // Only the shorter item's bytes are compared; memcmp's result is reduced to -1 or 1.
    int bytes = std::memcmp(itemOne, itemTwo, std::min(sizeOne, sizeTwo));
    if (bytes != 0) return bytes < 0 ? -1 : 1;
    // With equal prefixes the shorter item comes first: "ab" against "abc" gives -1.
    return sizeOne == sizeTwo ? 0 : (sizeOne < sizeTwo ? -1 : 1);
}

SInt32 LComparator::CompareToKey(const void*, UInt32, const void*) { return 0; }

LComparator* LComparator::GetComparator() {
    static LComparator shared;
    return &shared;
}

namespace {

bool ReadNumber(const void* item, UInt32 size, UInt64& out) {
    switch (size) {
        case 1: out = *static_cast<const UInt8*>(item); return true;
        // memcpy avoids reading through a possibly misaligned pointer.
        case 2: { UInt16 v; std::memcpy(&v, item, 2); out = v; return true; }
        case 4: { UInt32 v; std::memcpy(&v, item, 4); out = v; return true; }
        case 8: std::memcpy(&out, item, 8); return true;
        default: return false;
    }
}

}  // namespace

SInt32 LLongComparator::Compare(const void* itemOne, const void* itemTwo, UInt32 sizeOne, UInt32 sizeTwo) {
    UInt64 one = 0, two = 0;
    // If either size can't be read as a number, both items are compared as bytes. Mixed readable
    // sizes compare by value: a 2-byte 5 equals a 4-byte 5.
    if (!ReadNumber(itemOne, sizeOne, one) || !ReadNumber(itemTwo, sizeTwo, two))
        return LComparator::Compare(itemOne, itemTwo, sizeOne, sizeTwo);
    // The comparison is unsigned, so a 1-byte 0xFF is 255 and sorts after 1.
    return one == two ? 0 : (one < two ? -1 : 1);
}

LLongComparator* LLongComparator::GetComparator() {
    static LLongComparator shared;
    return &shared;
}
