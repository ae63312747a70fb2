#include "common/core/XMLChBuffer.h"

#include <cwchar>
#include <new>
#include <vector>

#include <xercesc/util/XMLString.hpp>

#include "common/files/ExamUnicodeConverter.h"

const XMLCh* XMLChBuffer::Get() {
    if (copy_ != nullptr) return copy_;
    if (source_ == nullptr) return empty_;
    const size_t n = std::wcslen(source_);
    copy_ = new (std::nothrow) XMLCh[n + 1];
    if (copy_ == nullptr) return empty_;
    if (ExamUnicodeConverter::WideToUTF16(source_, copy_, static_cast<long>(n + 1)) != 0) {
        delete[] copy_;
        copy_ = nullptr;
        return empty_;
    }
    return copy_;
}

std::wstring XMLChToWide(const XMLCh* text) {
    if (text == nullptr) return std::wstring();
    const size_t n = xercesc::XMLString::stringLen(text);
    std::vector<wchar_t> buffer(n + 1);
    if (ExamUnicodeConverter::UTF16ToWide(text, buffer.data(), static_cast<long>(n + 1)) != 0) return std::wstring();
    return std::wstring(buffer.data(), n);
}
