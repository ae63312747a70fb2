// The distinct values of one user field in a question file, kept in sort-key order, with the
// questions that carry each value. The file's question-type index is one of these too.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/core/BoundedArray.h"
#include "common/model/qf6_KeyValueMap.h"

namespace q_lib2 {
class q_stream;
}

namespace q6 {

class qf6_File;

// One distinct value of the field, keyed by sortKey. The tests show a text key as the upper-cased
// value, so "apple" and "APPLE" share one entry, and an entry-order key as an eight-digit sequence
// followed by the upper-cased value, as in "00000001ZETA".
struct FieldIndexEntry {
    std::wstring value;
    std::wstring sortKey;
    int32_t sequence = 0;
    std::vector<int32_t> users;  // ascending, no duplicates
    int32_t kind = 0;

    void UpdateSortKey();
    // Compares sort keys only, so neither the spelling of the value nor its sequence affects
    // order.
    bool operator<(const FieldIndexEntry& other) const { return sortKey < other.sortKey; }
};

class qf6_FieldIndex final : public qf6_KeyValueContainer {
public:
    // With kNumber, values that are not numbers keep their own text as key and sort after every
    // number key, so "abc" follows "12.5".
    enum { kText = 0, kNumber = 1, kEntryOrder = 2 };

    qf6_FieldIndex();
    qf6_FieldIndex(const qf6_FieldIndex&) = delete;
    qf6_FieldIndex& operator=(const qf6_FieldIndex&) = delete;

    void OnValueChanged(const std::wstring& key) override;
    void SetModified();

    uint32_t Count() const { return entries.count; }
    void GetValues(std::vector<std::wstring>& out) const;
    void SetValueKind(int32_t kind);
    // Returns the 1-based position of the matching entry, e.g. 4 for "MID" when "mid" is the
    // fourth entry.
    uint32_t FindValue(const std::wstring& value, const std::wstring& hint, bool add);
    void AddValue(const std::wstring& value, int32_t question);
    void RemoveValue(const std::wstring& value, int32_t question);
    void ReplaceValue(const std::wstring& oldValue, const std::wstring& newValue, int32_t question);
    void AddSequencedValue(const std::wstring& value, int32_t sequence);
    void MergeInto(qf6_FieldIndex& target) const;
    void Sort();

    void Write(q_lib2::q_stream& out);
    void Read(q_lib2::q_stream& in);

    // The key is fixed-width and compares as text in numeric order: '+' and zero-padded digits for
    // values of zero or more, '*' and a complement for negatives, e.g. "-3" gives
    // "*0999999999997". Since '*' sorts before '+', negatives come first.
    static std::wstring NumericSortKey(const std::wstring& value);
    static std::wstring FormatStoredValue(const FieldIndexEntry& entry);
    static std::wstring StripSequenceSuffix(const std::wstring& stored);
    static std::wstring ParseLegacyValue(const std::wstring& stored, int32_t& sequence);

    std::wstring name;
    int32_t valueKind = kText;
    BoundedArray<FieldIndexEntry> entries;  // 1..count
    std::map<std::wstring, uint32_t> lookupCache;
    qf6_KeyValueMap attributes;
    qf6_File* owner = nullptr;
    bool modified = false;

private:
    void NewModToken();
    void RekeyNumbers();
};

}  // namespace q6
