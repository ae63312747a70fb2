// A small stand-in for the Core Foundation string values: reference-counted UTF-16 strings
// with the Create/Retain/Release rules callers rely on (Create... gives a count of 1, the last
// release frees the object).
#pragma once

#include <atomic>
#include <string>

#include "platform/base/MacTypes.h"

typedef long CFIndex;
typedef UInt32 CFStringEncoding;
typedef unsigned long CFOptionFlags;

struct CFRange {
    CFIndex location;
    CFIndex length;
};

inline CFRange CFRangeMake(CFIndex location, CFIndex length) { return CFRange{location, length}; }

// Encoding values; the Unicode ones equal the text encodings CreateTextEncoding forms.
enum : CFStringEncoding {
    kCFStringEncodingMacRoman = 0,
    kCFStringEncodingWindowsLatin1 = 0x0500,
    kCFStringEncodingUTF8 = 0x08000100,
    kCFStringEncodingUTF16LE = 0x14000100,
    kCFStringEncodingUTF32LE = 0x1c000100,
};

// Base of every value object.
class CFTypeObject {
public:
    CFTypeObject() = default;
    CFTypeObject(const CFTypeObject&) = delete;
    CFTypeObject& operator=(const CFTypeObject&) = delete;
    virtual ~CFTypeObject() = default;

    void retain() const { ++count_; }
    // True when this was the last reference.
    bool release() const { return --count_ == 0; }
    CFIndex retain_count() const { return count_; }

private:
    mutable std::atomic<CFIndex> count_{1};
};

// A string of UTF-16 units; immutable unless reached through a CFMutableStringRef.
class CFStringObject : public CFTypeObject {
public:
    std::u16string units;
};

typedef const CFTypeObject* CFTypeRef;
typedef const CFStringObject* CFStringRef;
typedef CFStringObject* CFMutableStringRef;

// Allocators are accepted and ignored; pass kCFAllocatorDefault (null).
typedef const void* CFAllocatorRef;
inline constexpr CFAllocatorRef kCFAllocatorDefault = nullptr;

CFTypeRef CFRetain(CFTypeRef object);
void CFRelease(CFTypeRef object);
CFIndex CFGetRetainCount(CFTypeRef object);

CFMutableStringRef CFStringCreateMutable(CFAllocatorRef alloc, CFIndex maxLength);
// Null when the bytes are not valid text in the encoding (UTF-16LE, UTF-32LE, UTF-8, Mac Roman).
CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, const UInt8* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean isExternalRepresentation);
CFStringRef CFStringCreateWithCharacters(CFAllocatorRef alloc, const UniChar* chars, CFIndex numChars);

CFIndex CFStringGetLength(CFStringRef str);
void CFStringReplaceAll(CFMutableStringRef str, CFStringRef replacement);
void CFStringGetCharacters(CFStringRef str, CFRange range, UniChar* buffer);
// Converts the units of range to UTF-32LE; a unit that makes no character (a lone surrogate)
// becomes lossByte, or ends the conversion when lossByte is 0. Returns the units converted and
// stores the bytes produced in usedBufLen. A null buffer only counts.
CFIndex CFStringGetBytes(CFStringRef str, CFRange range, CFStringEncoding encoding, UInt8 lossByte,
                         Boolean isExternalRepresentation, UInt8* buffer, CFIndex maxBufLen,
                         CFIndex* usedBufLen);
// A length byte and the text in the encoding (Mac Roman); false when the text does not fit in
// bufferSize - 1 bytes or has a character the encoding lacks.
Boolean CFStringGetPascalString(CFStringRef str, StringPtr buffer, CFIndex bufferSize,
                                CFStringEncoding encoding);
