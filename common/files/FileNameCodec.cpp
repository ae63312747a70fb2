/*
 * Converts between wide strings holding one Unicode scalar value per element and UTF-8, refusing
 * anything that is not a scalar value or not well-formed, and checks one item name before encoding
 * it. Each converter builds its result aside and writes out only on success, so a failure leaves
 * out as it was.
 */
#include "common/files/FileNameCodec.h"

namespace {

// True for code points up to U+10FFFF outside the surrogate range D800 to DFFF.
bool scalarValue(UInt32 c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

}  // namespace

OSErr WideToUTF8(const std::wstring& text, std::string& out) {
    std::string result;
    result.reserve(text.size());
    for (wchar_t wc : text) {
        UInt32 c = UInt32(wc);
        if (!scalarValue(c)) return bdNamErr;
        // Worked: U+00E9 is below 0x800, so it takes two bytes, 0xC0|0x03 = 0xC3 and 0x80|0x29 =
        // 0xA9.
        if (c < 0x80) {
            result += char(c);
        } else if (c < 0x800) {
            result += char(0xC0 | (c >> 6));
            result += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            result += char(0xE0 | (c >> 12));
            result += char(0x80 | ((c >> 6) & 0x3F));
            result += char(0x80 | (c & 0x3F));
        } else {
            result += char(0xF0 | (c >> 18));
            result += char(0x80 | ((c >> 12) & 0x3F));
            result += char(0x80 | ((c >> 6) & 0x3F));
            result += char(0x80 | (c & 0x3F));
        }
    }
    out = std::move(result);
    return noErr;
}

OSErr UTF8ToWide(const std::string& text, std::wstring& out) {
    std::wstring result;
    result.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        UInt8 lead = UInt8(text[i]);
        size_t extra;
        UInt32 c, minimum;
        // The lead byte sets how many continuation bytes follow and the smallest value that length
        // may carry.
        if (lead < 0x80) { c = lead; extra = 0; minimum = 0; }
        else if ((lead & 0xE0) == 0xC0) { c = lead & 0x1F; extra = 1; minimum = 0x80; }
        else if ((lead & 0xF0) == 0xE0) { c = lead & 0x0F; extra = 2; minimum = 0x800; }
        else if ((lead & 0xF8) == 0xF0) { c = lead & 0x07; extra = 3; minimum = 0x10000; }
        else return bdNamErr;
        // i is below size, so the subtraction cannot wrap; it counts the bytes left after the
        // lead.
        if (text.size() - i - 1 < extra) return bdNamErr;
        for (size_t k = 1; k <= extra; ++k) {
            UInt8 next = UInt8(text[i + k]);
            if ((next & 0xC0) != 0x80) return bdNamErr;
            c = (c << 6) | (next & 0x3F);
        }
        // A value below minimum is an overlong form, such as a two-byte sequence for a value under
        // 0x80, and is refused.
        if (c < minimum || !scalarValue(c)) return bdNamErr;
        result += wchar_t(c);
        i += extra + 1;
    }
    out = std::move(result);
    return noErr;
}

size_t UTF16Length(const std::wstring& text) {
    size_t units = 0;
    // Values above 0xFFFF need a surrogate pair in UTF-16 and so count twice.
    for (wchar_t c : text) units += UInt32(c) > 0xFFFF ? 2 : 1;
    return units;
}

OSErr WideToItemName(const std::wstring& name, std::string& out) {
    // The empty name, . and .., and any / or NUL are refused so the name cannot leave or stand for
    // its folder; the length limit is in UTF-16 units.
    if (name.empty() || name == L"." || name == L".." || name.find(L'/') != std::wstring::npos ||
        name.find(L'\0') != std::wstring::npos || UTF16Length(name) > kMaxNameUnits)
        return bdNamErr;
    return WideToUTF8(name, out);
}
