/*
 * Keeps a record's string pairs in a map ordered by qf6_KeyLess, so keys that differ only in ASCII
 * case share one entry, and that entry keeps the spelling it was first stored under. SetValue sets
 * modified on a real change and tells the owner when the key passes IsPersistentKey; Read and
 * Clear reset modified. Write emits a count followed by key and value strings, skipping empty
 * ones, and Read loads that same layout back.
 */
#include "common/model/qf6_KeyValueMap.h"

#include <cstdint>
#include <vector>

#include "common/core/q_stream.h"
#include "common/core/q_string.h"
#include "common/core/q_textutil.h"

namespace q6 {

namespace {

int32_t fold(wchar_t c) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return static_cast<int32_t>(c);
}

}  // namespace

// A string that ends first acts as if followed by 0, so "ab" sorts before "abc": at i = 2, ca is 0
// and cb is 'c'. Two strings that match up to their ends, or up to a shared NUL, compare equal.
bool qf6_KeyLess::operator()(const std::wstring& a, const std::wstring& b) const {
    const size_t na = a.size(), nb = b.size();
    for (size_t i = 0;; ++i) {
        const int32_t ca = i < na ? fold(a[i]) : 0;
        const int32_t cb = i < nb ? fold(b[i]) : 0;
        if (ca != cb) return ca < cb;
        if (ca == 0) return false;
    }
}

bool qf6_KeyValueMap::IsPersistentKey(const std::wstring& key) {
    if (key.empty()) return false;
    if (key[0] != L'_') return true;
    if (key.size() > 3 && key.compare(0, 4, L"_mac") == 0) return true;
    return key == L"_CRC32" || key == L"_field_sorted";
}

bool qf6_KeyValueMap::Contains(const std::wstring& key) const { return entries.count(key) != 0; }

std::wstring& qf6_KeyValueMap::GetValue(const std::wstring& key) { return entries[key]; }

// The lookup inserts an empty entry for a missing key, so Contains is true afterwards even though
// the fallback was returned.
std::wstring qf6_KeyValueMap::GetValueOr(const std::wstring& key, const std::wstring& fallback) {
    const std::wstring& value = entries[key];
    return value.empty() ? fallback : value;
}

std::string qf6_KeyValueMap::GetValue(const std::string& key) {
    std::wstring wide_key;
    q_lib2::widen(wide_key, key, 2);
    return q_lib2::narrow(GetValue(wide_key));
}

void qf6_KeyValueMap::SetValue(const std::wstring& key, const std::wstring& value) {
    std::wstring& stored = entries[key];
    // An equal value leaves modified and the owner untouched, including an empty value on a key
    // the lookup above has just created.
    if (stored == value) return;
    stored = value;
    modified = true;
    // The owner hears the caller's spelling of the key, which can differ from the spelling the map
    // keeps.
    if (owner && IsPersistentKey(key)) owner->OnValueChanged(key);
}

void qf6_KeyValueMap::Clear() {
    entries.clear();
    modified = false;
}

void qf6_KeyValueMap::Write(q_lib2::q_stream& out, bool persistentOnly) const {
    const uint32_t count_at = out.position;
    // A placeholder count goes first and is patched once the kept pairs are known; position then
    // returns to the end, so later writes follow the map.
    out.write_int32(0);
    int32_t count = 0;
    for (const auto& [key, value] : entries) {
        // Entries that exist only because a lookup created them have empty values, so a write and
        // read back drops them.
        if (key.empty() || value.empty()) continue;
        if (persistentOnly && !IsPersistentKey(key)) continue;
        out.write_wstring(key);
        out.write_wstring(value);
        ++count;
    }
    const uint32_t end = out.position;
    out.position = count_at;
    out.write_int32(count);
    out.position = end;
}

void qf6_KeyValueMap::Read(q_lib2::q_stream& in) {
    entries.clear();
    // A negative count skips the loop and leaves the map empty.
    const int32_t count = in.read_int32();
    for (int32_t i = 0; i < count; ++i) {
        // Each pair needs at least its two length fields; a count beyond the bytes left
        // runs into the stream's end-of-file failure instead of a huge loop.
        std::wstring key = in.read_wstring();
        std::wstring value = in.read_wstring();
        // Keys that repeat in the stream, or differ only in case, collapse into one entry holding
        // the last value.
        entries[key] = std::move(value);
    }
    modified = false;
}

void qf6_KeyValueMap::FromQueryString(const std::wstring& text) {
    entries.clear();
    std::vector<std::wstring> pieces;
    q_lib2::split(text, std::wstring(L"&"), pieces);
    for (const std::wstring& piece : pieces) {
        const size_t eq = piece.find(L'=');
        if (eq == std::wstring::npos) continue;
        // Only the first '=' splits a piece, so "a=b=c" gives key "a" and value "b=c"; modified is
        // not touched here.
        entries[q_lib2::url_decode(piece.substr(0, eq))] = q_lib2::url_decode(piece.substr(eq + 1));
    }
}

}  // namespace q6
