// The keyed map every record, question file, settings record and exporter carries: wide-string
// keys matched without regard to case (ASCII), wide-string values.
#pragma once

#include <map>
#include <string>

namespace q_lib2 {
class q_stream;
}

namespace q6 {

// Base of every record that owns a keyed map; told when a persistent key changed.
// Records are destroyed through their own types, so no virtual destructor is needed.
class qf6_KeyValueContainer {
public:
    virtual void OnValueChanged(const std::wstring& key) = 0;

protected:
    ~qf6_KeyValueContainer() = default;
};

// Orders keys by their ASCII-lower-cased characters as signed 32-bit values, up to the first NUL.
struct qf6_KeyLess {
    bool operator()(const std::wstring& a, const std::wstring& b) const;
};

class qf6_KeyValueMap {
public:
    using entry_map = std::map<std::wstring, std::wstring, qf6_KeyLess>;

    qf6_KeyValueMap() = default;

    static bool IsPersistentKey(const std::wstring& key);

    bool Contains(const std::wstring& key) const;
    // Missing keys are created empty; nothing is marked or announced.
    std::wstring& GetValue(const std::wstring& key);
    std::wstring GetValueOr(const std::wstring& key, const std::wstring& fallback);
    std::string GetValue(const std::string& key);
    void SetValue(const std::wstring& key, const std::wstring& value);
    void Clear();

    void Write(q_lib2::q_stream& out, bool persistentOnly) const;
    void Read(q_lib2::q_stream& in);
    void FromQueryString(const std::wstring& text);

    entry_map entries;
    qf6_KeyValueContainer* owner = nullptr;
    bool modified = false;
};

}  // namespace q6
