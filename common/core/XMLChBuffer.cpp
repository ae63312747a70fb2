/*
 * Converts wide text to UTF-16 for the XML DOM and back again. Get builds its copy on the first
 * call and returns the same pointer afterwards, until the buffer is destroyed.
 */
#include "common/core/XMLChBuffer.h"

#include <cwchar>
#include <new>

#include <xercesc/util/XMLString.hpp>

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

bool is_surrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

}  // namespace

const XMLCh* XMLChBuffer::Get() {
    if (copy_ != nullptr) return copy_;
    if (source_ == nullptr) return empty_;
    const size_t n = std::wcslen(source_);
    // Counts one extra unit for each code point from U+10000 to U+10FFFF, the ones that become
    // pairs; larger values become U+FFFD and take one unit.
    size_t units = n;
    for (size_t i = 0; i < n; ++i)
        if (static_cast<uint32_t>(source_[i]) > 0xFFFF && static_cast<uint32_t>(source_[i]) <= 0x10FFFF) ++units;
    copy_ = new (std::nothrow) XMLCh[units + 1];
    if (copy_ == nullptr) return empty_;
    XMLCh* out = copy_;
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = static_cast<uint32_t>(source_[i]);
        // What XML or UTF-16 cannot hold becomes the replacement character; nothing is cut.
        c = XMLSafeChar(c);
        if (c > 0xFFFF) {
            // U+1F600 minus 0x10000 is 0xF600, which gives the high unit 0xD800 + 0x3D = 0xD83D
            // and the low unit 0xDC00 + 0x200 = 0xDE00.
            c -= 0x10000;
            *out++ = static_cast<XMLCh>(0xD800 + (c >> 10));
            *out++ = static_cast<XMLCh>(0xDC00 + (c & 0x3FF));
        } else {
            *out++ = static_cast<XMLCh>(c);
        }
    }
    *out = 0;
    return copy_;
}

std::wstring XMLSafeText(const std::wstring& text) {
    std::wstring safe = text;
    for (wchar_t& c : safe) c = static_cast<wchar_t>(XMLSafeChar(static_cast<uint32_t>(c)));
    return safe;
}

std::wstring XMLChToWide(const XMLCh* text) {
    if (text == nullptr) return std::wstring();
    const size_t n = xercesc::XMLString::stringLen(text);
    std::wstring out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t unit = text[i];
        // A high surrogate is joined only when a low one directly follows; halves in reverse order
        // or standing alone each become U+FFFD.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            out += static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else {
            out += static_cast<wchar_t>(is_surrogate(unit) ? kReplacement : unit);
        }
    }
    return out;
}
