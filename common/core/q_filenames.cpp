#include "common/core/q_filenames.h"

#include <locale.h>
#include <wctype.h>

namespace {

// Made once and kept for the process: the tables never change, and uselocale is never called,
// so the process locale stays whatever the program set.
locale_t UnicodeLocale() {
    static const locale_t loc = [] {
        locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (made == nullptr) made = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(nullptr));
        return made;
    }();
    return loc;
}

bool IsAsciiAlnum(wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

}  // namespace

bool IsUnicodeAlnum(wchar_t c) {
    const locale_t loc = UnicodeLocale();
    return loc != nullptr ? iswalnum_l(static_cast<wint_t>(c), loc) != 0 : IsAsciiAlnum(c);
}

bool IsUnicodeSpace(wchar_t c) {
    const locale_t loc = UnicodeLocale();
    if (loc != nullptr) return iswspace_l(static_cast<wint_t>(c), loc) != 0;
    return c == L' ' || (c >= L'\t' && c <= L'\r');
}

wchar_t UnicodeToLower(wchar_t c) {
    const locale_t loc = UnicodeLocale();
    if (loc != nullptr) return static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), loc));
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c;
}

bool SameTextIgnoringCase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UnicodeToLower(a[i]) != UnicodeToLower(b[i])) return false;
    return true;
}

std::string MakeLetterLabel(int16_t n, bool upper) {
    if (n < 1) return std::string();
    const char letter = static_cast<char>((upper ? 'A' : 'a') + (n - 1) % 26);
    return std::string(static_cast<size_t>((n - 1) / 26 + 1), letter);
}

std::string MakeAnswerDesignator(int16_t n, bool upper) {
    if (n < 1) return std::string();
    return MakeLetterLabel(n, upper) + ")";
}

std::string TrueFalseText(uint16_t answer) {
    if (answer == 1) return "True";
    if (answer == 2) return "False";
    return {};
}

std::wstring StripDocumentExtension(const std::wstring& name) {
    if (name.size() < 4) return name;
    const std::wstring tail = name.substr(name.size() - 3);
    if (tail == L".ef" || tail == L".qf" || tail == L".qb") return name.substr(0, name.size() - 3);
    return name;
}

namespace {

// C0 and C1 controls: a file system takes most, but archives and course servers refuse them.
bool IsControl(wchar_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Control characters go; those that break or space a line (tab, line and page breaks) become a
// blank, as a typed name's line breaks do.
std::wstring WithoutControls(const std::wstring& text) {
    std::wstring kept;
    kept.reserve(text.size());
    for (wchar_t c : text) {
        if (!IsControl(c)) kept.push_back(c);
        else if (IsUnicodeSpace(c)) kept.push_back(L' ');
    }
    return kept;
}

std::wstring TrimTrailingSpace(std::wstring text) {
    while (!text.empty() && IsUnicodeSpace(text.back())) text.pop_back();
    return text;
}

}  // namespace

std::wstring MakeSafeFileName(const std::wstring& name) {
    std::wstring safe = WithoutControls(name);
    for (wchar_t& c : safe) {
        if (c == L':' || c == L'/' || c == L'\\') c = L',';
    }
    size_t start = 0;
    while (start < safe.size() && (safe[start] == L'.' || IsUnicodeSpace(safe[start]))) ++start;
    safe.erase(0, start);
    safe = StripDocumentExtension(TrimTrailingSpace(std::move(safe)));
    return TrimTrailingSpace(std::move(safe));
}

std::wstring MakeIdentifierName(const std::wstring& text, bool lowerCase, bool spacesToUnderscores,
                                bool limit) {
    std::wstring id;
    id.reserve(text.size());
    for (wchar_t c : WithoutControls(text)) {
        const bool space = IsUnicodeSpace(c);
        if (!space && !IsUnicodeAlnum(c) && c != L'_' && c != L'-') continue;
        if (lowerCase) c = UnicodeToLower(c);
        if (space && spacesToUnderscores) c = L'_';
        id.push_back(c);
    }
    if (limit && id.size() > 31) id.resize(31);
    if (limit) {
        while (id.size() > 1 && id.back() == L'_') id.pop_back();
    }
    if (id.empty()) id = L"untitled";
    return id;
}
