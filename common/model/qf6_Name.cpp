#include "common/model/qf6_Name.h"

#include "common/core/q_string.h"

namespace q6 {

namespace {

bool is_line_break(wchar_t c) {
    return c == L'\n' || c == L'\r' || c == L'\v' || c == L'\f' || c == L'\u0085' || c == L'\u2028' ||
           c == L'\u2029';
}

}  // namespace

std::wstring StoredName(const std::wstring& name) {
    std::wstring stored;
    stored.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        if (!is_line_break(name[i])) {
            stored += name[i];
            continue;
        }
        if (name[i] == L'\r' && i + 1 < name.size() && name[i + 1] == L'\n') ++i;
        stored += L' ';
    }
    return q_lib2::trim(stored);
}

}  // namespace q6
