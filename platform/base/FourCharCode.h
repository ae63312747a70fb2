// Four-character codes (file types, creators, folder types) as 32-bit values.
#pragma once

#include <string>

#include "platform/base/MacTypes.h"

// 'abcd' as a value: the first character in the highest byte.
constexpr OSType MakeOSType(const char (&text)[5]) {
    return (OSType(UInt8(text[0])) << 24) | (OSType(UInt8(text[1])) << 16) |
           (OSType(UInt8(text[2])) << 8) | OSType(UInt8(text[3]));
}

// The four bytes of a code, highest first.
inline std::string OSTypeToString(OSType code) {
    return std::string{char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
}

// The code of four bytes; 0 when the text is not exactly four bytes long.
inline OSType OSTypeFromString(const std::string& text) {
    if (text.size() != 4) return 0;
    return (OSType(UInt8(text[0])) << 24) | (OSType(UInt8(text[1])) << 16) |
           (OSType(UInt8(text[2])) << 8) | OSType(UInt8(text[3]));
}

constexpr OSType kUnknownType = MakeOSType("????");
