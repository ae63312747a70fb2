// Comparators: the objects through which sorted lists order their items. An item is given as a
// pointer to its bytes and their count. A key comparison may also tell a comparator what the
// comparisons that follow compare by.
#pragma once

#include "platform/base/MacTypes.h"

class LComparator {
public:
    virtual ~LComparator() = default;

    // Negative, 0 or positive. The base compares the bytes, then the sizes.
    virtual SInt32 Compare(const void* itemOne, const void* itemTwo, UInt32 sizeOne, UInt32 sizeTwo);
    Boolean IsEqualTo(const void* itemOne, const void* itemTwo, UInt32 sizeOne, UInt32 sizeTwo) {
        return Compare(itemOne, itemTwo, sizeOne, sizeTwo) == 0;
    }
    // The item against a key; the base knows no keys and answers 0.
    virtual SInt32 CompareToKey(const void* item, UInt32 size, const void* key);

    // The shared byte comparator (never deleted).
    static LComparator* GetComparator();
};

// Items are unsigned whole numbers of 1, 2, 4 or 8 bytes (in the machine's order), compared by
// value; items of other sizes compare as bytes.
class LLongComparator : public LComparator {
public:
    SInt32 Compare(const void* itemOne, const void* itemTwo, UInt32 sizeOne, UInt32 sizeTwo) override;

    // The shared instance (never deleted).
    static LLongComparator* GetComparator();
};
