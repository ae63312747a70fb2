/*
 * Converts text between QString and two toolbox forms: Pascal strings in Mac Roman, with a length
 * byte in front, and CFStrings holding UTF-16 units. The Pascal functions go through a temporary
 * CFString, which they release before they return.
 */
#include "platform/gui/UTextConvert.h"

#include <cstring>

namespace UTextConvert {

QString FromPascal(ConstStringPtr text) {
    // A null pointer or a zero length byte both give an empty QString.
    if (text == nullptr || text[0] == 0) return {};
    CFStringRef cf = CFStringCreateWithBytes(kCFAllocatorDefault, text + 1, text[0], kCFStringEncodingMacRoman, false);
    QString result = FromCFString(cf);
    if (cf != nullptr) CFRelease(cf);
    return result;
}

void ToPascal(const QString& text, Str255 out) {
    out[0] = 0;
    Str255 whole;
    CFStringRef cf = ToCFString(text);
    // The whole text is tried first. This fails when a character has no Mac Roman byte or when the
    // result would not fit the buffer.
    bool fits = cf != nullptr && CFStringGetPascalString(cf, whole, sizeof(whole), kCFStringEncodingMacRoman);
    if (cf != nullptr) CFRelease(cf);
    if (fits) {
        std::memcpy(out, whole, size_t(whole[0]) + 1);
        return;
    }
    // Character by character: those Mac Roman lacks become '?', and the text stops at 255.
    UInt8 length = 0;
    for (qsizetype i = 0; i < text.size() && length < 255; ++i) {
        UniChar unit = text[i].unicode();
        CFStringRef one = CFStringCreateWithCharacters(kCFAllocatorDefault, &unit, 1);
        unsigned char byte[2] = {0, 0};
        // Each UTF-16 unit is converted on its own, and it counts only when it gives exactly one
        // byte.
        bool ok = one != nullptr && CFStringGetPascalString(one, byte, 2, kCFStringEncodingMacRoman) && byte[0] == 1;
        if (one != nullptr) CFRelease(one);
        out[++length] = ok ? byte[1] : '?';
    }
    out[0] = length;
}

QString FromCFString(CFStringRef text) {
    if (text == nullptr) return {};
    // The string's UTF-16 units are copied as they stand.
    return QString::fromUtf16(text->units.data(), qsizetype(text->units.size()));
}

CFStringRef ToCFString(const QString& text) {
    return CFStringCreateWithCharacters(kCFAllocatorDefault, reinterpret_cast<const UniChar*>(text.utf16()),
                                        text.size());
}

}  // namespace UTextConvert
