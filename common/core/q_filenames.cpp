#include "common/core/q_filenames.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <vector>

#include "common/files/TextClusters.h"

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

// Breaks of a line or a paragraph, as Unicode counts them.
bool IsLineBreak(uint32_t c) {
    return (c >= 0x0A && c <= 0x0D) || (c >= 0x1C && c <= 0x1E) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// C0 and C1 controls: a file system takes most, but archives and course servers refuse them.
bool IsControl(uint32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool IsTag(uint32_t c) { return c >= 0xE0020 && c <= 0xE007F; }

// Format characters that turn the direction of what follows (a name can be made to read as
// another) or show nothing (names that look alike would differ).
bool IsHiddenFormat(uint32_t c) {
    return c == 0x00AD || c == 0x061C || c == 0x180E || c == 0x200B || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x206F) ||
           c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) || (c >= 0x1D173 && c <= 0x1D17A) || c == 0xE0001;
}

std::wstring TrimTrailingSpace(std::wstring text) {
    while (!text.empty() && IsUnicodeSpace(text.back())) text.pop_back();
    return text;
}

// The characters of the Basic Multilingual Plane that a name takes as they are: no break,
// control or hidden format, and composed whatever comes around them (as the one composition
// says). Made once, so that a name of such characters costs
// one look at each.
class PlainCharacters {
public:
    PlainCharacters() : mBits(0x10000 / 64, 0) {
        for (uint32_t c = 0; c < 0x10000; ++c)
            if (!IsLineBreak(c) && c != 0x09 && !IsControl(c) && !IsHiddenFormat(c) &&
                text_clusters::CharacterStandsAlone(c))
                mBits[c >> 6] |= uint64_t{1} << (c & 63);
    }
    bool Has(wchar_t ch) const {
        const auto c = static_cast<uint32_t>(ch);
        return c < 0x10000 && ((mBits[c >> 6] >> (c & 63)) & 1) != 0;
    }

private:
    std::vector<uint64_t> mBits;
};

const PlainCharacters& Plain() {
    static const PlainCharacters plain;
    return plain;
}

}  // namespace

std::wstring ComposedName(const std::wstring& text) { return text_clusters::Compose(text); }

std::wstring NameFromText(const std::wstring& text) {
    // Most names are plain characters alone: taken whole.
    const PlainCharacters& plain = Plain();
    size_t i = 0;
    while (i < text.size() && plain.Has(text[i])) ++i;
    if (i == text.size()) return text;
    std::wstring name;
    name.reserve(text.size());
    name.append(text, 0, i);
    bool mayCompose = false;
    for (; i < text.size(); ++i) {
        const auto c = static_cast<uint32_t>(text[i]);
        if (plain.Has(text[i])) {
            name.push_back(text[i]);
        } else if (IsLineBreak(c) || c == 0x09) {
            if (c == 0x0D && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
            name.push_back(L' ');
        } else if (IsControl(c) || IsHiddenFormat(c)) {
            continue;
        } else if (IsTag(c)) {
            // Tags are part of a flag (the black flag and its tags); alone they show nothing.
            if (!name.empty() && (name.back() == L'\U0001F3F4' || IsTag(static_cast<uint32_t>(name.back()))))
                name.push_back(text[i]);
        } else {
            name.push_back(text[i]);
            mayCompose = true;
        }
    }
    // Names that are one text once composed are one name.
    return mayCompose ? ComposedName(name) : name;
}

std::wstring MakeSafeFileName(const std::wstring& name) {
    std::wstring safe = NameFromText(name);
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
    for (wchar_t c : NameFromText(text)) {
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
