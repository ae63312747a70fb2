// Text encoding values as the Text Encoding Converter forms them: base, variant and format packed
// into one 32-bit value, the same values that CFString functions take as string encodings.
#pragma once

#include "platform/base/MacTypes.h"

typedef UInt32 TextEncoding;
typedef UInt32 TextEncodingBase;
typedef UInt32 TextEncodingVariant;
typedef UInt32 TextEncodingFormat;

enum : UInt32 {
    kTextEncodingUnicodeDefault = 0x0100,
    kTextEncodingDefaultVariant = 0,
    kUnicode16BitFormat = 0,
    kUnicodeUTF16LEFormat = 5,
    kUnicodeUTF32LEFormat = 7,
};

inline TextEncoding CreateTextEncoding(TextEncodingBase base, TextEncodingVariant variant,
                                       TextEncodingFormat format) {
    return (base & 0xFFFF) | ((variant & 0x3FF) << 16) | ((format & 0x3F) << 26);
}
