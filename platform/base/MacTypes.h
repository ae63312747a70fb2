// Basic Mac scalar types, Pascal strings and HFS Unicode names, as plain C++ types.
#pragma once

#include <cstdint>

typedef uint8_t UInt8;
typedef int8_t SInt8;
typedef uint16_t UInt16;
typedef int16_t SInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef uint64_t UInt64;
typedef int64_t SInt64;

typedef unsigned char Boolean;
typedef int16_t OSErr;
typedef int32_t OSStatus;
typedef uint32_t FourCharCode;
typedef FourCharCode OSType;
typedef FourCharCode ResType;
typedef unsigned long ByteCount;
typedef long Size;
typedef char* Ptr;
typedef Ptr* Handle;

typedef char16_t UniChar;
typedef unsigned long UniCharCount;

// Pascal strings: a length byte followed by the bytes.
typedef unsigned char Str255[256];
typedef unsigned char Str63[64];
typedef unsigned char Str31[32];
typedef unsigned char Str15[16];
typedef unsigned char* StringPtr;
typedef const unsigned char* ConstStringPtr;
typedef const unsigned char* ConstStr255Param;

// A file-system name of at most 255 UTF-16 units.
struct HFSUniStr255 {
    UInt16 length;
    UniChar unicode[255];
};

enum : OSErr { noErr = 0 };
