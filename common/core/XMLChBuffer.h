// The one convention by which wide text crosses into the XML DOM (UTF-16, characters beyond
// U+FFFF as surrogate pairs) and comes back.
#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <string>

// Holds the UTF-16 copy of one wide C string for the duration of one DOM call. Code points
// UTF-16 cannot hold (surrogates, values above U+10FFFF) become U+FFFD; a copy that cannot be
// allocated reaches the DOM as an empty string.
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
