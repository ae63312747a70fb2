// The one convention by which wide text crosses into the XML DOM (UTF-16, characters beyond
// U+FFFF as surrogate pairs) and comes back.
#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <cstdint>
#include <string>

// The characters XML 1.0 can hold: tab, LF, CR, U+0020-U+D7FF, U+E000-U+FFFD and
// U+10000-U+10FFFF. Pasted word-processor text brings control characters (U+001E, U+001F)
// that no XML reader or writer accepts.
inline bool IsXMLChar(uint32_t c) {
    if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    return c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}
// The one filter of text on its way into XML: what XML cannot hold becomes U+FFFD.
inline uint32_t XMLSafeChar(uint32_t c) { return IsXMLChar(c) ? c : 0xFFFD; }
std::wstring XMLSafeText(const std::wstring& text);

// Holds the UTF-16 copy of one wide C string for the duration of one DOM call, filtered by
// XMLSafeChar, so that no text can stop the document's writer; a copy that cannot be allocated
// reaches the DOM as an empty string.
class XMLChBuffer {
public:
    explicit XMLChBuffer(const wchar_t* source) : source_(source) {}
    explicit XMLChBuffer(const std::wstring& source) : source_(source.c_str()) {}
    ~XMLChBuffer() { delete[] copy_; }
    XMLChBuffer(const XMLChBuffer&) = delete;
    XMLChBuffer& operator=(const XMLChBuffer&) = delete;

    const XMLCh* Get();

private:
    const wchar_t* source_;
    XMLCh empty_[1] = {0};
    XMLCh* copy_ = nullptr;
};

// DOM text as a wide string, surrogate pairs joined (a lone surrogate becomes U+FFFD); empty
// for null.
std::wstring XMLChToWide(const XMLCh* text);
