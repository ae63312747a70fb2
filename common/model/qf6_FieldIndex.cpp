/*
 * Indexes the distinct values of one field; each entry holds its value, a sort key, an optional
 * sequence number and an ascending list of the question numbers using it. Entries sit from
 * position 1, ordered by sort key. Text keys are the upper-cased value, number keys come from
 * NumericSortKey so numbers order by size as text, and entry-order keys put the sequence in front.
 * Lookups are binary searches, except for entry order, which matches case-insensitively with a
 * position cache. Changes to content or order mark the index and its file modified and replace a
 * mod token. Version-2 frames also store keys and sequences, while version-1 frames get their
 * sequences from a bracket suffix and have their keys recomputed.
 */
#include "common/model/qf6_FieldIndex.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/core/q_crc.h"
#include "common/core/q_exception.h"
#include "common/core/q_number.h"
#include "common/core/q_stream.h"
#include "common/core/q_string.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_frame.h"

namespace q6 {

namespace {

// Set on every write; a frame read without it gets its entries and user lists sorted.
const std::wstring kFieldSorted = L"_field_sorted";
const std::wstring kModToken = L"_t_mod_token";
const std::wstring kSynced = L"_t_synced";
const std::wstring kZeros13 = L"0000000000000";

// Left-pads with zeros and keeps the last 13 characters: "42" becomes "0000000000042", and
// "12345678901234" loses its first digit.
std::wstring last13(const std::wstring& digits) {
    const std::wstring padded = kZeros13 + digits;
    return padded.substr(padded.size() - 13);
}

// The leading number of a text as the C library's wcstod reads it in the "C" locale.
double leading_number(const std::wstring& text) {
    // Leading whitespace is skipped, and copying stops at the first non-ASCII character. A sign is
    // handled here, "0x" selects hex, and from_chars takes the longest valid prefix, so "12abc"
    // gives 12 and text with no number gives 0.
    size_t i = 0;
    while (i < text.size() && (text[i] == L' ' || (text[i] >= L'\t' && text[i] <= L'\r'))) ++i;
    std::string ascii;
    for (; i < text.size() && text[i] > 0 && text[i] < 128; ++i) ascii += static_cast<char>(text[i]);
    bool negative = false;
    size_t at = 0;
    if (at < ascii.size() && (ascii[at] == '+' || ascii[at] == '-')) negative = ascii[at++] == '-';
    double d = 0;
    const char* first = ascii.data() + at;
    const char* last = ascii.data() + ascii.size();
    if (last - first > 1 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) {
        if (std::from_chars(first + 2, last, d, std::chars_format::hex).ec != std::errc()) d = 0;
    } else if (std::from_chars(first, last, d).ec != std::errc()) {
        d = 0;
    }
    return negative ? -d : d;
}

// Plain decimal digits of a whole, finite, non-negative double.
std::wstring whole_digits(double whole) {
    // Precision 0 prints the integer part only; 400 bytes hold the 309 digits of the largest
    // double.
    char buffer[400];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, whole, std::chars_format::fixed, 0).ptr;
    return std::wstring(buffer, end);
}

// Fixed notation with every fraction digit of the stored double (its exact decimal value, not the
// shortest text that reads back to it), whatever its size.
std::wstring fixed_digits(double value) {
    char buffer[1500];  // 309 integer digits, the point and 1074 fraction digits at most
    const char* end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1074).ptr;
    const char* point = std::find(static_cast<const char*>(buffer), end, '.');
    if (point != end) {
        while (end > point && (end[-1] == '0' || end[-1] == '.')) --end;
    }
    return std::wstring(static_cast<const char*>(buffer), end);
}

// The text after the first occurrence of what in text, when it occurs and text is not what itself.
bool text_after(const std::wstring& text, const std::wstring& what, std::wstring& after) {
    if (text == what) return false;
    // q_lib2::find returns a 1-based position, 0 when absent: "12.5" after "12" is ".5".
    const unsigned at = q_lib2::find(text, what, 1);
    if (at == 0) return false;
    after = text.substr(at - 1 + what.size());
    return true;
}

std::wstring fraction_part(const std::wstring& after) {
    // ".5" is kept, "abc" becomes ".0abc", and an empty text becomes ".0".
    return !after.empty() && after[0] == L'.' ? after : L".0" + after;
}

bool all_zeros(const std::wstring& text) {
    return std::all_of(text.begin(), text.end(), [](wchar_t c) { return c == L'0'; });
}

void insert_sorted(std::vector<int32_t>& users, int32_t q) {
    // Keeps users ascending; callers check for duplicates first.
    users.insert(std::lower_bound(users.begin(), users.end(), q), q);
}

}  // namespace

void FieldIndexEntry::UpdateSortKey() {
    switch (kind) {
        case qf6_FieldIndex::kNumber:
            sortKey = qf6_FieldIndex::NumericSortKey(value);
            break;
        case qf6_FieldIndex::kEntryOrder:
            // The sequence as 8 hex digits ahead of the upper-cased value makes entry order win
            // over the text: sequence 5 gives "00000005" plus the value.
            sortKey = q_lib2::to_hex<std::wstring>(static_cast<uint32_t>(sequence), 8) + q_lib2::to_upper(value);
            break;
        default:
            sortKey = q_lib2::to_upper(value);
            break;
    }
}

qf6_FieldIndex::qf6_FieldIndex() { attributes.owner = this; }

void qf6_FieldIndex::OnValueChanged(const std::wstring&) { SetModified(); }

void qf6_FieldIndex::SetModified() {
    modified = true;
    if (owner) owner->modified = true;
}

void qf6_FieldIndex::NewModToken() { attributes.SetValue(kModToken, q_lib2::make_guid(false)); }

void qf6_FieldIndex::GetValues(std::vector<std::wstring>& out) const {
    out.clear();
    // Values come out in index order, starting at position 1.
    for (uint32_t i = 1; i <= Count(); ++i) out.push_back(entries[i].value);
}

void qf6_FieldIndex::SetValueKind(int32_t kind) {
    // Kinds outside 0 to 2 are ignored; otherwise every entry takes the new kind and key, and the
    // index is resorted.
    if (kind < 0 || kind >= 3 || kind == valueKind) return;
    valueKind = kind;
    for (uint32_t i = 1; i <= Count(); ++i) {
        entries[i].kind = kind;
        entries[i].UpdateSortKey();
    }
    SetModified();
    Sort();
}

void qf6_FieldIndex::Sort() {
    if (Count() > 1) entries.sort(1, Count());
    // Positions change, so cached positions are dropped and a new mod token is set.
    lookupCache.clear();
    NewModToken();
}

uint32_t qf6_FieldIndex::FindValue(const std::wstring& value, const std::wstring& hint, bool add) {
    if (valueKind == kEntryOrder) {
        const std::wstring upper = q_lib2::to_upper(value);
        uint32_t& cached = lookupCache[upper];
        // A cached position is trusted only while it still holds the value, since insertions can
        // move entries.
        if (cached >= 1 && cached <= Count() && q_lib2::to_upper(entries[cached].value) == upper) return cached;
        uint32_t found = 0;
        for (uint32_t i = 1; i <= Count() && found == 0; ++i)
            if (q_lib2::to_upper(entries[i].value) == upper) found = i;
        if (found == 0 && add) {
            // A new value goes at the end with sequence equal to the new count, so it sorts after
            // existing sequences. After Sort, the search is repeated because its position changed.
            entries.insert_at(Count() + 1);
            FieldIndexEntry& added = entries[Count()];
            added.value = value;
            added.sequence = static_cast<int32_t>(Count());
            added.kind = kEntryOrder;
            added.UpdateSortKey();
            SetModified();
            Sort();
            found = FindValue(value, hint, false);
        }
        lookupCache[upper] = found;  // the reference above may have been invalidated by Sort
        return found;
    }

    FieldIndexEntry probe;
    // A hint replaces the computed key, which lets MergeInto reuse the source's keys.
    probe.sortKey = !hint.empty() ? hint : valueKind == kNumber ? NumericSortKey(value) : q_lib2::to_upper(value);
    uint32_t position = 0;
    if (entries.find_sorted(probe, position)) return position;
    if (!add) return 0;
    // When the index is empty, the insertion point is position 1.
    if (Count() == 0) position = 1;
    entries.insert_at(position);
    FieldIndexEntry& added = entries[position];
    added.value = value;
    added.sequence = 0;
    added.kind = valueKind;
    added.UpdateSortKey();
    NewModToken();
    SetModified();
    return position;
}

void qf6_FieldIndex::AddValue(const std::wstring& value, int32_t question) {
    const uint32_t n = FindValue(value, L"", true);
    // A question of 0 or less only makes sure the value exists; a question already listed changes
    // nothing.
    if (question <= 0 || n == 0) return;
    std::vector<int32_t>& users = entries[n].users;
    if (std::binary_search(users.begin(), users.end(), question)) return;
    SetModified();
    insert_sorted(users, question);
}

void qf6_FieldIndex::RemoveValue(const std::wstring& value, int32_t question) {
    const uint32_t n = FindValue(value, L"", false);
    // The entry stays even when its last user is removed, and the index is marked modified even if
    // nothing was removed.
    if (n != 0) {
        std::vector<int32_t>& users = entries[n].users;
        const auto at = std::lower_bound(users.begin(), users.end(), question);
        if (at != users.end() && *at == question) users.erase(at);
    }
    SetModified();
}

void qf6_FieldIndex::ReplaceValue(const std::wstring& oldValue, const std::wstring& newValue, int32_t question) {
    RemoveValue(oldValue, question);
    AddValue(newValue, question);
    SetModified();
}

void qf6_FieldIndex::AddSequencedValue(const std::wstring& value, int32_t sequence) {
    const uint32_t n = FindValue(value, L"", true);
    if (n == 0) return;
    entries[n].sequence = sequence;
    // The sequence is part of an entry-order key, so only that kind rekeys, marks modified and
    // resorts; other kinds just store it.
    if (valueKind != kEntryOrder) return;
    SetModified();
    entries[n].UpdateSortKey();
    Sort();
}

void qf6_FieldIndex::MergeInto(qf6_FieldIndex& target) const {
    // An entry-order source turns the target into entry order and adds its missing values with
    // their sequences. Same-kind text or number indexes reuse the source keys, and any other mix
    // lets the target compute its own keys.
    if (valueKind == kEntryOrder) {
        if (target.valueKind != kEntryOrder) target.SetValueKind(kEntryOrder);
        for (uint32_t i = 1; i <= Count(); ++i)
            if (target.FindValue(entries[i].value, L"", false) == 0)
                target.AddSequencedValue(entries[i].value, entries[i].sequence);
    } else if (valueKind == target.valueKind && (valueKind == kText || valueKind == kNumber)) {
        for (uint32_t i = 1; i <= Count(); ++i) target.FindValue(entries[i].value, entries[i].sortKey, true);
    } else {
        for (uint32_t i = 1; i <= Count(); ++i) target.FindValue(entries[i].value, L"", true);
    }
}

std::wstring qf6_FieldIndex::NumericSortKey(const std::wstring& value) {
    std::wstring t = q_lib2::trim(value);
    // A '-' after the first character becomes 'z', so "3-4" is read as 3 with text after it.
    for (size_t i = 1; i < t.size(); ++i)
        if (t[i] == L'-') t[i] = L'z';
    const double d = leading_number(t);
    if (!std::isfinite(d)) return t;  // infinity and NaN sort as text
    // Empty text or only zeros gives "+0000000000000"; any other text reading as 0, such as "abc",
    // is its own key.
    if (d == 0) return t.empty() || all_zeros(t) ? L"+" + kZeros13 : t;

    if (d > 0) {
        const std::wstring a = whole_digits(std::trunc(d));
        const std::wstring digits13 = last13(a);
        std::wstring key = L"+" + digits13;
        std::wstring after;
        size_t nonzero = digits13.find_first_not_of(L'0');
        const std::wstring plain13 = nonzero == std::wstring::npos ? L"0" : digits13.substr(nonzero);
        // Whatever follows the integer digits decides ties. "42.5" gives "+0000000000042.5" and
        // "42abc" gives "+0000000000042.0abc", while plain "42" gives "+0000000000042.0 42", which
        // sorts before both.
        if (text_after(t, a, after))
            key += fraction_part(after);
        else if (!t.empty() && t[0] == L'.')
            key += t;
        else if (t == plain13)
            key += L".0 " + t;
        else
            key += L".0" + t;
        return key;
    }

    const std::wstring a = q_lib2::double_to_string<std::wstring>(d, -1);
    std::wstring b;
    text_after(t, a, b);
    // Negatives use 1e12 minus the magnitude, so larger magnitudes give smaller keys, and '*'
    // sorts before '+', so every negative key sorts ahead of the positive ones. With nothing after
    // the number, -5 gives "*0999999999995" and -5.5 gives "*0999999999994.5", which sorts first.
    const std::wstring c = fixed_digits(1e12 - std::fabs(d)) + b;
    const std::wstring a2 = whole_digits(std::fabs(std::trunc(leading_number(c))));
    std::wstring key = L"*" + last13(a2);
    std::wstring b2;
    if (text_after(c, a2, b2)) key += fraction_part(b2);
    return key;
}

// Number keys written by older builds may differ from today's rule: a value looked up under its
// key would then miss its stored entry and get a second one. The keys are taken afresh from the
// values, and entries that now share a key become one with the users of both.
void qf6_FieldIndex::RekeyNumbers() {
    bool changed = false;
    for (uint32_t i = 1; i <= Count(); ++i) {
        const std::wstring stored = entries[i].sortKey;
        entries[i].UpdateSortKey();
        changed = changed || entries[i].sortKey != stored;
    }
    if (!changed) return;
    Sort();
    // After sorting, equal keys are adjacent; each duplicate's users join the earlier entry and
    // the duplicate is removed. i is not advanced after a removal, so runs of three or more
    // collapse too.
    for (uint32_t i = 2; i <= Count();) {
        if (entries[i].sortKey != entries[i - 1].sortKey) {
            ++i;
            continue;
        }
        for (int32_t user : entries[i].users) {
            std::vector<int32_t>& users = entries[i - 1].users;
            if (!std::binary_search(users.begin(), users.end(), user)) insert_sorted(users, user);
        }
        entries.remove_at(i);
    }
}

std::wstring qf6_FieldIndex::FormatStoredValue(const FieldIndexEntry& entry) {
    // Sequence 5 is stored as "value [5]". A value containing brackets gets " []", so stripping
    // removes only that suffix: "a[b]" is stored as "a[b] []" and reads back as "a[b]".
    if (entry.sequence > 0) return entry.value + L" [" + std::to_wstring(entry.sequence) + L"]";
    if (entry.value.find_first_of(L"[]") != std::wstring::npos) return entry.value + L" []";
    return entry.value;
}

std::wstring qf6_FieldIndex::StripSequenceSuffix(const std::wstring& stored) {
    const std::wstring trimmed = q_lib2::trim(stored);
    if (trimmed.empty() || trimmed.back() != L']') return stored;
    const size_t open = stored.rfind(L'[');
    if (open == std::wstring::npos || open == 0) return stored;
    // open - 1 also drops the space written before the bracket.
    return stored.substr(0, open - 1);
}

std::wstring qf6_FieldIndex::ParseLegacyValue(const std::wstring& stored, int32_t& sequence) {
    sequence = 0;
    const std::wstring trimmed = q_lib2::trim(stored);
    if (trimmed.empty() || trimmed.back() != L']') return stored;
    const size_t open = stored.rfind(L'[');
    if (open == std::wstring::npos) return stored;
    std::wstring inside = q_lib2::trim(stored.substr(open + 1));
    if (!inside.empty()) inside.pop_back();
    // Only the text before a comma counts, so "x [3,1]" gives "x" with sequence 3. A value
    // starting with '[' is kept whole, though its sequence is still parsed.
    if (!inside.empty()) sequence = q_lib2::string_to_int(inside.substr(0, inside.find(L',')));
    return open == 0 ? stored : stored.substr(0, open - 1);
}

void qf6_FieldIndex::Write(q_lib2::q_stream& out) {
    q_lib2::q_stream body;
    body.open_memory(std::string());
    body.write_wstring(name);
    body.write_int32(valueKind);
    body.write_int32(static_cast<int32_t>(Count()));
    for (uint32_t i = 1; i <= Count(); ++i) {
        const FieldIndexEntry& entry = entries[i];
        body.write_wstring(FormatStoredValue(entry));
        body.write_int32(static_cast<int32_t>(entry.users.size()));
        for (int32_t user : entry.users) body.write_int32(user);
    }
    // Set before the map is written, so a reader knows the entries and user lists are already
    // sorted.
    attributes.SetValue(kFieldSorted, L"1");
    attributes.Write(body, modified);
    // Keys and sequences follow the map, in entry order.
    for (uint32_t i = 1; i <= Count(); ++i) {
        body.write_wstring(entries[i].sortKey);
        body.write_int32(entries[i].sequence);
    }
    frame::write_frame(out, 2, body);
}

void qf6_FieldIndex::Read(q_lib2::q_stream& in) {
    q_lib2::q_stream body;
    const int32_t version = frame::read_frame(in, body);

    name = body.read_wstring();
    valueKind = body.read_int32();
    int32_t count = body.read_int32();
    // A negative count reads as 0, and require_bytes checks that the frame can hold 8 bytes per
    // entry before the entries are sized.
    if (count < 0) count = 0;
    frame::require_bytes(body, count, 8);  // every entry holds at least a value length and a user count
    lookupCache.clear();
    entries.resize(1, static_cast<uint32_t>(count));
    for (uint32_t i = 1; i <= static_cast<uint32_t>(count); ++i) {
        FieldIndexEntry& entry = entries[i];
        const std::wstring stored = body.read_wstring();
        entry.kind = valueKind;
        // A blank value is kept as stored, with no suffix parsing.
        if (q_lib2::trim(stored).empty()) {
            entry.value = stored;
        } else if (version >= 2) {
            entry.value = StripSequenceSuffix(stored);
        } else {
            entry.value = ParseLegacyValue(stored, entry.sequence);
        }
        // Version-1 frames have no stored keys, so keys are computed from the parsed value;
        // version 2 reads them after the map.
        if (version < 2) entry.UpdateSortKey();
        int32_t users = body.read_int32();
        if (users < 0) users = 0;
        frame::require_bytes(body, users, 4);
        entry.users.resize(static_cast<size_t>(users));
        for (int32_t& user : entry.users) user = body.read_int32();
    }
    attributes.Read(body);
    if (version >= 2) {
        for (uint32_t i = 1; i <= static_cast<uint32_t>(count); ++i) {
            entries[i].sortKey = body.read_wstring();
            entries[i].sequence = body.read_int32();
        }
    }
    if (attributes.GetValue(kFieldSorted).empty()) {
        for (uint32_t i = 1; i <= Count(); ++i) std::sort(entries[i].users.begin(), entries[i].users.end());
        Sort();
    }
    // Stored number keys are recomputed, merging entries that now share a key.
    if (version >= 2 && valueKind == kNumber) RekeyNumbers();
    NewModToken();
    attributes.SetValue(kSynced, L"");
    // Only a read from a file stream clears modified; a read from any other kind of stream leaves
    // the flag as it was.
    if (in.kind() == q_lib2::q_stream::kind_file) modified = false;
}

}  // namespace q6
