/*
 * Keeps name/value pairs in insertion order, with lookups and updates that scan linearly and
 * compare names ignoring case. The query string converts each name to wide text before
 * URL-encoding it.
 */
#include "common/core/CParamList.h"

#include "common/core/q_string.h"
#include "common/core/q_textutil.h"
#include "common/files/ExamUnicodeConverter.h"

std::wstring CParamList::GetValue(const std::string& name) const {
    for (const auto& [key, value] : pairs_)
        if (q_lib2::stricmp(key.c_str(), name.c_str()) == 0) return value;
    return std::wstring();
}

void CParamList::SetValue(const std::string& name, const std::wstring& value) {
    for (auto& pair : pairs_) {
        // The first case-insensitive match is updated in place, so a later spelling such as "NAME"
        // never replaces the stored "Name".
        if (q_lib2::stricmp(pair.first.c_str(), name.c_str()) == 0) {
            pair.second = value;
            return;
        }
    }
    pairs_.emplace_back(name, value);
}

std::wstring CParamList::MakeQueryString() const {
    std::wstring out;
    bool first = true;
    for (const auto& [name, value] : pairs_) {
        if (!first) out += L'&';
        first = false;
        out += q_lib2::url_encode(ExamUnicodeConverter::Instance().StringToWide(name));
        out += L'=';
        out += q_lib2::url_encode(value);
    }
    return out;
}
