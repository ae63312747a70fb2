// BridgeValue: the values the Java side hands back (results and faults) and the dictionary
// getters that read them into fixed records. A null value (a field Java left empty or that could
// not be read) is distinct from a missing key. Texts, arrays and dictionaries are shared between
// copies and copied only when one copy is changed, so a value used in many places costs one.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace bridge {

class BridgeValue {
public:
    enum class Kind { Null, Boolean, Int32, Int64, Float32, Float64, String, Array, Dictionary };
    using Entries = std::vector<std::pair<std::string, BridgeValue>>;
    using Elements = std::vector<BridgeValue>;

    BridgeValue() = default;  // the null value
    static BridgeValue Null() { return BridgeValue(); }
    static BridgeValue Boolean(bool v) { return BridgeValue(Data(v)); }
    static BridgeValue Int32(int32_t v) { return BridgeValue(Data(v)); }
    static BridgeValue Int64(int64_t v) { return BridgeValue(Data(v)); }
    static BridgeValue Float32(float v) { return BridgeValue(Data(v)); }
    static BridgeValue Float64(double v) { return BridgeValue(Data(v)); }
    static BridgeValue String(std::u16string v) {
        return BridgeValue(Data(std::make_shared<const std::u16string>(std::move(v))));
    }
    static BridgeValue StringUTF8(const std::string& utf8);
    static BridgeValue Array() { return BridgeValue(Data(std::make_shared<Elements>())); }
    static BridgeValue Dictionary() { return BridgeValue(Data(std::make_shared<Entries>())); }
    // A dictionary of entries whose keys the caller made unique (no search per entry).
    static BridgeValue Dictionary(Entries unique) { return BridgeValue(Data(std::make_shared<Entries>(std::move(unique)))); }

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool IsNull() const { return kind() == Kind::Null; }
    bool IsNumber() const;

    bool AsBoolean() const { return std::get<bool>(data_); }
    const std::u16string& AsString() const { return *std::get<Text>(data_); }
    std::string AsUTF8() const;

    // Numbers read as another size, as exactly as the value allows; false when it does not
    // convert exactly (or is no number).
    bool GetInt32(int32_t& out) const;
    bool GetInt64(int64_t& out) const;
    bool GetFloat(float& out) const;
    bool GetDouble(double& out) const;

    // Dictionaries: a new value replaces an entry of the same key; Find gives null for a
    // missing key (or when this is no dictionary).
    void Set(const std::string& key, BridgeValue value);
    const BridgeValue* Find(const std::string& key) const;
    const Entries& entries() const { return *std::get<std::shared_ptr<Entries>>(data_); }

    void Append(BridgeValue value) { Own<Elements>().push_back(std::move(value)); }
    const Elements& elements() const { return *std::get<std::shared_ptr<Elements>>(data_); }

    // What a text, array or dictionary shares with its copies (null for other values): two values
    // with the same identity hold the same content.
    const void* identity() const;

private:
    using Text = std::shared_ptr<const std::u16string>;
    using Data = std::variant<std::monostate, bool, int32_t, int64_t, float, double, Text,
                              std::shared_ptr<Elements>, std::shared_ptr<Entries>>;
    // The container for a change: copied first when another value shares it.
    template <typename T>
    T& Own() {
        auto& shared = std::get<std::shared_ptr<T>>(data_);
        if (shared.use_count() > 1) shared = std::make_shared<T>(*shared);
        return *shared;
    }
    explicit BridgeValue(Data data) : data_(std::move(data)) {}
    Data data_;
};

// The getters clear the output first, return 19 when the key is missing (or the dictionary is no
// dictionary), 1 with the cleared output when the value is null, 9 when it has the wrong type or
// the number does not convert exactly, else 1.
int CopyDictWideString(const BridgeValue& dict, const std::string& key, wchar_t* out, size_t n);
int GetDictInt32(const BridgeValue& dict, const std::string& key, int32_t& out);
int GetDictInt64(const BridgeValue& dict, const std::string& key, int64_t& out);
int GetDictFloat(const BridgeValue& dict, const std::string& key, float& out);
int GetDictDouble(const BridgeValue& dict, const std::string& key, double& out);
int GetDictBoolean(const BridgeValue& dict, const std::string& key, bool& out);

// The diagnostic dump: one line per value, " |" per depth level, the type name, the key in
// quotes and the value; a value under a key named "password" (any case) is never printed. A
// text, array or dictionary reached more than once (a shared value) is dumped the first time
// with a mark "[#n] " before its value and is referred to after as "[see #n]", so the dump stays
// linear in the size of the values whatever they share.
void DumpValue(const std::string* key, const BridgeValue& value, int depth, std::ostream& out);
void DumpValue(const std::string* key, const BridgeValue& value, int depth);
void DumpDictionary(const BridgeValue& dict, int depth);
void DumpArrayElement(const BridgeValue& value, int depth);

}  // namespace bridge

namespace bridge {

// Text between the Java side's UTF-16 and the 8-bit words (UTF-8). UTF8ToUTF16 refuses
// malformed input; UTF16ToUTF8 writes a lone surrogate as U+FFFD.
bool UTF8ToUTF16(const std::string& text, std::u16string& out);
std::string UTF16ToUTF8(const std::u16string& text);

}  // namespace bridge
