/*
 * Normalizes names before they are stored or compared. StoredName turns line breaks into blanks,
 * drops characters that IsXMLChar rejects and trims the result, and ChapterName composes that
 * result. NameBytes and CutName measure and shorten a name by its UTF-8 length.
 */
#include "common/model/qf6_Name.h"

#include "common/core/XMLChBuffer.h"
#include "common/core/q_filenames.h"
#include "common/core/q_string.h"

namespace q6 {

namespace {

bool is_line_break(wchar_t c) {
    return c == L'\n' || c == L'\r' || c == L'\v' || c == L'\f' || c == L'\u0085' || c == L'\u2028' ||
           c == L'\u2029';
}

// 0x41 takes 1 byte, 0xE9 takes 2, 0x20AC takes 3, and anything from 0x10000 up takes 4.
size_t utf8_bytes(wchar_t c) {
    const auto code = static_cast<uint32_t>(c);
    return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
}

}  // namespace

std::wstring StoredName(const std::wstring& name) {
    std::wstring stored;
    stored.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        if (is_line_break(name[i])) {
            // A CR followed by LF yields a single blank, so "a\r\nb" becomes "a b", not "a  b".
            if (name[i] == L'\r' && i + 1 < name.size() && name[i + 1] == L'\n') ++i;
            stored += L' ';
        } else if (IsXMLChar(static_cast<uint32_t>(name[i]))) {
            // The descriptor could hold nothing else: the name would come back as U+FFFD and
            // no longer find its chapter's file.
            stored += name[i];
        }
    }
    return q_lib2::trim(stored);
}

std::wstring ChapterName(const std::wstring& name) { return ComposedName(StoredName(name)); }

size_t NameBytes(const std::wstring& name) {
    size_t bytes = 0;
    for (wchar_t c : name) bytes += utf8_bytes(c);
    return bytes;
}

std::wstring CutName(const std::wstring& name, size_t maxBytes) {
    size_t bytes = 0, kept = 0;
    while (kept < name.size() && bytes + utf8_bytes(name[kept]) <= maxBytes) bytes += utf8_bytes(name[kept++]);
    return name.substr(0, kept);
}

}  // namespace q6
