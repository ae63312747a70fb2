/*
 * Keeps strings as UTF-16 units in reference-counted objects that CFRetain and CFRelease manage.
 * Creation decodes bytes: UTF-16LE and UTF-32LE by hand, and UTF-8, Mac Roman and Windows Latin-1
 * through iconv into UTF-16LE, which then goes through the UTF-16LE path. Output goes back out as
 * UTF-32LE, joining surrogate pairs, or as a length-prefixed Mac Roman or Latin-1 string through
 * iconv. Every range read first passes range_ok.
 */
#include "platform/base/CFBase.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

bool is_high_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The caller passes a valid code point; e.g. U+1F600 less 0x10000 is 0xF600, giving units 0xD83D
// and 0xDE00.
void append_code_point(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

bool valid_code_point(char32_t c) { return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

// Whole-text conversion through iconv; false on any character the target lacks.
bool iconv_all(const char* to, const char* from, const char* in, size_t inLen, std::string& out) {
    out.clear();
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // The output buffer is sized once; if a conversion would not fit, iconv fails and so does the
    // whole text.
    std::vector<char> buf(inLen * 4 + 16);
    char* ip = const_cast<char*>(in);
    size_t il = inLen;
    char* op = buf.data();
    size_t ol = buf.size();
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    // An invalid or unconvertible character, or a sequence cut short at the end, makes iconv
    // return -1 and the text is refused.
    if (r == static_cast<size_t>(-1)) return false;
    out.assign(buf.data(), op - buf.data());
    return true;
}

// Appends to out without clearing it, so callers start from an empty string.
bool decode(const UInt8* bytes, CFIndex n, CFStringEncoding encoding, std::u16string& out) {
    switch (encoding) {
    case kCFStringEncodingUTF16LE: {
        // An odd byte count cannot be whole units; units are otherwise taken as they are, lone
        // surrogates included.
        if (n % 2) return false;
        for (CFIndex i = 0; i < n; i += 2)
            out.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
        return true;
    }
    case kCFStringEncodingUTF32LE: {
        if (n % 4) return false;
        for (CFIndex i = 0; i < n; i += 4) {
            char32_t c = static_cast<char32_t>(bytes[i]) | (static_cast<char32_t>(bytes[i + 1]) << 8) |
                         (static_cast<char32_t>(bytes[i + 2]) << 16) |
                         (static_cast<char32_t>(bytes[i + 3]) << 24);
            // Values above 0x10FFFF and surrogate values are refused, so every UTF-32 text yields
            // well-formed pairs.
            if (!valid_code_point(c)) return false;
            append_code_point(out, c);
        }
        return true;
    }
    case kCFStringEncodingUTF8:
    case kCFStringEncodingMacRoman:
    case kCFStringEncodingWindowsLatin1: {
        const char* from = encoding == kCFStringEncodingUTF8       ? "UTF-8"
                           : encoding == kCFStringEncodingMacRoman ? "MACINTOSH"
                                                                   : "CP1252";
        std::string u16;
        if (!iconv_all("UTF-16LE", from, reinterpret_cast<const char*>(bytes), n, u16)) return false;
        return decode(reinterpret_cast<const UInt8*>(u16.data()), static_cast<CFIndex>(u16.size()),
                      kCFStringEncodingUTF16LE, out);
    }
    default:
        return false;
    }
}

bool range_ok(CFStringRef str, CFRange range) {
    // Compared without the sum, which a huge range would overflow.
    const CFIndex size = str ? static_cast<CFIndex>(str->units.size()) : 0;
    // E.g. size 6, location 3, length 5: 3 <= 6 holds but 5 <= 3 does not, so the range is
    // refused.
    return str && range.location >= 0 && range.length >= 0 && range.location <= size &&
           range.length <= size - range.location;
}

}  // namespace

CFTypeRef CFRetain(CFTypeRef object) {
    if (object) object->retain();
    return object;
}

void CFRelease(CFTypeRef object) {
    // The object is deleted only by the release that brings the count to zero.
    if (object && object->release()) delete object;
}

CFIndex CFGetRetainCount(CFTypeRef object) { return object ? object->retain_count() : 0; }

// The capacity is not used; the new string is empty with a count of 1.
CFMutableStringRef CFStringCreateMutable(CFAllocatorRef, CFIndex) { return new CFStringObject; }

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean) {
    if (numBytes < 0 || (numBytes > 0 && !bytes)) return nullptr;
    std::u16string units;
    if (!decode(bytes, numBytes, encoding, units)) return nullptr;
    auto* s = new CFStringObject;
    s->units = std::move(units);
    return s;
}

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar* chars, CFIndex numChars) {
    if (numChars < 0 || (numChars > 0 && !chars)) return nullptr;
    auto* s = new CFStringObject;
    // With numChars 0 a null chars gives an empty range and so an empty string.
    s->units.assign(chars, chars + numChars);
    return s;
}

CFIndex CFStringGetLength(CFStringRef str) { return str ? static_cast<CFIndex>(str->units.size()) : 0; }

void CFStringReplaceAll(CFMutableStringRef str, CFStringRef replacement) {
    // Replacing a string with itself changes nothing.
    if (str && replacement && str != replacement) str->units = replacement->units;
}

void CFStringGetCharacters(CFStringRef str, CFRange range, UniChar* buffer) {
    // On a bad range or null buffer nothing is written and the buffer keeps its contents.
    if (!range_ok(str, range) || !buffer) return;
    std::memcpy(buffer, str->units.data() + range.location, range.length * sizeof(UniChar));
}

CFIndex CFStringGetBytes(CFStringRef str, CFRange range, CFStringEncoding encoding, UInt8 lossByte,
                         Boolean, UInt8* buffer, CFIndex maxBufLen, CFIndex* usedBufLen) {
    CFIndex used = 0;
    CFIndex i = range.location;
    // Only UTF-32LE is converted; any other encoding, like a bad range, returns 0 with no bytes
    // used.
    if (range_ok(str, range) && encoding == kCFStringEncodingUTF32LE) {
        const std::u16string& u = str->units;
        const CFIndex end = range.location + range.length;
        while (i < end) {
            char32_t c = u[i];
            CFIndex take = 1;
            if (is_high_surrogate(c) && i + 1 < end && is_low_surrogate(u[i + 1])) {
                // E.g. 0xD83D then 0xDE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, using two
                // units.
                c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00);
                take = 2;
            } else if (is_high_surrogate(c) || is_low_surrogate(c)) {
                if (lossByte == 0) break;
                c = lossByte;
            }
            if (buffer) {
                // Stops before a character that would not fit whole, so the result never ends in a
                // partial character.
                if (used + 4 > maxBufLen) break;
                for (int b = 0; b < 4; ++b) buffer[used + b] = static_cast<UInt8>(c >> (8 * b));
            }
            used += 4;
            i += take;
        }
    }
    if (usedBufLen) *usedBufLen = used;
    // The count of units taken, which is less than the range length when the conversion stopped
    // early.
    return i - range.location;
}

Boolean CFStringGetPascalString(CFStringRef str, StringPtr buffer, CFIndex bufferSize,
                                CFStringEncoding encoding) {
    if (!str || !buffer || bufferSize < 1) return false;
    const char* to = encoding == kCFStringEncodingMacRoman         ? "MACINTOSH"
                     : encoding == kCFStringEncodingWindowsLatin1 ? "CP1252"
                                                                  : nullptr;
    if (!to) return false;
    std::string bytes;
    if (!iconv_all(to, "UTF-16LE", reinterpret_cast<const char*>(str->units.data()),
                   str->units.size() * 2, bytes))
        return false;
    // E.g. bufferSize 256 allows up to 255 bytes; the byte limit also applies for larger buffers,
    // since one length byte holds at most 255.
    if (bytes.size() > 255 || static_cast<CFIndex>(bytes.size()) > bufferSize - 1) return false;
    buffer[0] = static_cast<unsigned char>(bytes.size());
    std::memcpy(buffer + 1, bytes.data(), bytes.size());
    return true;
}
