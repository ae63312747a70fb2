/*
 * Implements BridgeValue's exact number conversions, its dictionary lookup and change, the text
 * conversions, and the dictionary getters, which report a missing key, a null value and a wrong
 * type as 19, 1 and 9. The numeric getters share one path (Lookup, then GetDictNumber) and accept
 * a value only when it converts exactly. The diagnostic dump works in two passes. First it counts
 * how often each shared text, array or dictionary is reached. Then it prints the tree, marking a
 * shared value the first time it is printed and referring back to that mark afterwards.
 */
#include "desktop/exportrun/bridge/BridgeValue.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <unordered_map>

namespace bridge {

namespace {

// Only A–Z are lowered, whatever the locale.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Any ASCII case of "password" matches, and no longer or shorter key does. For example, "PassWord"
// matches but "password2" does not.
bool IsPasswordKey(const std::string& key) {
    static const char kWord[] = "password";
    // sizeof counts the terminating zero, so the length compared is 9 - 1 = 8.
    if (key.size() != sizeof kWord - 1) return false;
    for (size_t i = 0; i < key.size(); ++i) {
        if (AsciiLower(key[i]) != kWord[i]) return false;
    }
    return true;
}

// An integral double within [lo, hi], as the exact integer.
template <typename T>
bool IntegralInRange(double v, T& out) {
    // NaN, the infinities and values with a fraction fail here. For example, 2.5 fails and 3.0
    // gives 3.
    if (!std::isfinite(v) || std::trunc(v) != v) return false;
    // The bounds as doubles: 2^31 and 2^63 are exact, and a value at the top bound is too large.
    const double lo = static_cast<double>(std::numeric_limits<T>::min());
    // Negating the minimum gives exactly 2^31 or 2^63. max() converted to a double would round up
    // to 2^63 for int64_t, and the comparison would then need a different operator.
    const double hi = -lo;
    // For int32_t, -2147483648.0 passes and 2147483648.0 fails.
    if (v < lo || v >= hi) return false;
    out = static_cast<T>(v);
    return true;
}

// status is 1 when the key exists, even if its value is null. It is 19 when the key is missing or
// dict is not a dictionary. The returned pointer is null in both of those cases, so callers tell
// them apart only by status.
const BridgeValue* Lookup(const BridgeValue& dict, const std::string& key, int& status) {
    const BridgeValue* v = dict.Find(key);
    status = v ? 1 : 19;
    return v && !v->IsNull() ? v : nullptr;
}

template <typename T, typename Getter>
int GetDictNumber(const BridgeValue& dict, const std::string& key, T& out, Getter get) {
    // The output is reset before any check, so on 19, on a null value (status 1) and on 9 the
    // caller sees T().
    out = T();
    int status;
    const BridgeValue* v = Lookup(dict, key, status);
    if (!v) return status;
    // GetFloat writes its output before its exactness checks, so the conversion goes into a
    // temporary and out stays cleared when the conversion fails.
    T value;
    if (!(v->*get)(value)) return 9;
    out = value;
    return 1;
}

}  // namespace

BridgeValue BridgeValue::StringUTF8(const std::string& utf8) {
    std::u16string units;
    // Malformed UTF-8 gives the null value, not an empty text.
    if (!UTF8ToUTF16(utf8, units)) return Null();
    return String(std::move(units));
}

bool BridgeValue::IsNumber() const {
    switch (kind()) {
        case Kind::Int32:
        case Kind::Int64:
        case Kind::Float32:
        case Kind::Float64:
            return true;
        default:
            return false;
    }
}

std::string BridgeValue::AsUTF8() const { return UTF16ToUTF8(AsString()); }

bool BridgeValue::GetInt64(int64_t& out) const {
    switch (kind()) {
        // Integer kinds are exact. Floats pass only when they are integral and in range; for
        // example, 1e19 fails.
        case Kind::Int32: out = std::get<int32_t>(data_); return true;
        case Kind::Int64: out = std::get<int64_t>(data_); return true;
        case Kind::Float32: return IntegralInRange(static_cast<double>(std::get<float>(data_)), out);
        case Kind::Float64: return IntegralInRange(std::get<double>(data_), out);
        default: return false;
    }
}

// Floats are checked directly against the int32_t range. Integer kinds are widened to int64_t and
// then range-checked, so an Int64 of 3000000000 fails.
bool BridgeValue::GetInt32(int32_t& out) const {
    switch (kind()) {
        case Kind::Float32: return IntegralInRange(static_cast<double>(std::get<float>(data_)), out);
        case Kind::Float64: return IntegralInRange(std::get<double>(data_), out);
        default: break;
    }
    int64_t wide;
    if (!GetInt64(wide) || wide < std::numeric_limits<int32_t>::min() ||
        wide > std::numeric_limits<int32_t>::max()) {
        return false;
    }
    out = static_cast<int32_t>(wide);
    return true;
}

bool BridgeValue::GetDouble(double& out) const {
    switch (kind()) {
        case Kind::Float32: out = std::get<float>(data_); return true;
        case Kind::Float64: out = std::get<double>(data_); return true;
        case Kind::Int32: out = std::get<int32_t>(data_); return true;
        // Above 2^53 an int64_t may round when converted to double. Converting back and comparing
        // rejects that case: 2^53 + 1 fails and 2^53 passes.
        case Kind::Int64: {
            const int64_t v = std::get<int64_t>(data_);
            out = static_cast<double>(v);
            int64_t back;
            return IntegralInRange(out, back) && back == v;
        }
        default: return false;
    }
}

// The value must survive the trip through float unchanged. For example, Float64 0.5 passes,
// Float64 0.1 fails, and Int32 16777217 fails because the float holds 16777216. NaN is accepted
// explicitly because NaN never compares equal to itself.
bool BridgeValue::GetFloat(float& out) const {
    double d;
    if (!GetDouble(d)) return false;
    out = static_cast<float>(d);
    if (std::isnan(d)) return true;
    if (static_cast<double>(out) != d) return false;
    if (kind() == Kind::Int64) {
        int64_t back;
        return IntegralInRange(static_cast<double>(out), back) && back == std::get<int64_t>(data_);
    }
    return true;
}

// Own copies the entries first when another value shares them, so other copies keep the old
// entries. A duplicate key is replaced in place and keeps its position. The search is linear. On a
// value that is not a dictionary, std::get throws std::bad_variant_access.
void BridgeValue::Set(const std::string& key, BridgeValue value) {
    auto& list = Own<Entries>();
    for (auto& entry : list) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    list.emplace_back(key, std::move(value));
}

// The search is linear and the first entry with the key wins.
const BridgeValue* BridgeValue::Find(const std::string& key) const {
    if (kind() != Kind::Dictionary) return nullptr;
    for (const auto& entry : entries()) {
        if (entry.first == key) return &entry.second;
    }
    return nullptr;
}

int CopyDictWideString(const BridgeValue& dict, const std::string& key, wchar_t* out, size_t n) {
    // The buffer is emptied first whenever it has room, so every failure leaves an empty string.
    if (n > 0) out[0] = 0;
    int status;
    const BridgeValue* v = Lookup(dict, key, status);
    if (!v) return status;
    if (v->kind() != BridgeValue::Kind::String) return 9;
    // With no room, a text still reports 1 but nothing is written.
    if (n == 0) return 1;
    const std::u16string& units = v->AsString();
    size_t written = 0;
    // At most n - 1 characters are written, followed by the terminator. A valid surrogate pair
    // becomes one character, and a lone surrogate is copied unchanged.
    for (size_t i = 0; i < units.size() && written + 1 < n; ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            // For D83D DE00: (0x3D << 10) + 0x200 + 0x10000 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        out[written++] = static_cast<wchar_t>(c);
    }
    out[written] = 0;
    return 1;
}

// The numeric getters differ only in the member function that GetDictNumber calls.
int GetDictInt32(const BridgeValue& dict, const std::string& key, int32_t& out) {
    return GetDictNumber(dict, key, out, &BridgeValue::GetInt32);
}
int GetDictInt64(const BridgeValue& dict, const std::string& key, int64_t& out) {
    return GetDictNumber(dict, key, out, &BridgeValue::GetInt64);
}
int GetDictFloat(const BridgeValue& dict, const std::string& key, float& out) {
    return GetDictNumber(dict, key, out, &BridgeValue::GetFloat);
}
int GetDictDouble(const BridgeValue& dict, const std::string& key, double& out) {
    return GetDictNumber(dict, key, out, &BridgeValue::GetDouble);
}

// Only a Boolean value is accepted; numbers are not read as booleans.
int GetDictBoolean(const BridgeValue& dict, const std::string& key, bool& out) {
    out = false;
    int status;
    const BridgeValue* v = Lookup(dict, key, status);
    if (!v) return status;
    if (v->kind() != BridgeValue::Kind::Boolean) return 9;
    out = v->AsBoolean();
    return 1;
}

namespace {

// How often each text, array and dictionary is reached from the dumped value; each is walked
// once, however often it is reached.
void CountReferences(const BridgeValue& value, std::unordered_map<const void*, int>& references) {
    // Scalars have no identity and are not counted. The first reach of a shared value sets its
    // count to 1 and descends into it. Later reaches only raise the count, so each shared value is
    // walked once.
    const void* id = value.identity();
    if (id && ++references[id] > 1) return;
    if (value.kind() == BridgeValue::Kind::Dictionary) {
        for (const auto& entry : value.entries()) CountReferences(entry.second, references);
    } else if (value.kind() == BridgeValue::Kind::Array) {
        for (const auto& element : value.elements()) CountReferences(element, references);
    }
}

struct DumpState {
    std::unordered_map<const void*, int> references;
    // Marks are numbered from 1 in the order the shared values are printed.
    std::unordered_map<const void*, int> marks;  // the mark of each shared value dumped so far
    std::ostream& out;
};

void Dump(const std::string* key, const BridgeValue& value, int depth, DumpState& state) {
    using Kind = BridgeValue::Kind;
    // The names are indexed by Kind's order. The four number kinds share one name, and the value
    // text states the size.
    static const char* const kTypeNames[] = {"CFNull",   "CFBoolean", "CFNumber",
                                             "CFNumber", "CFNumber",  "CFNumber",
                                             "CFString", "CFArray",   "CFDictionary"};
    std::ostream& out = state.out;
    for (int i = 0; i < depth; ++i) out << " |";
    out << kTypeNames[static_cast<int>(value.kind())] << " \"" << (key ? *key : std::string())
        << "\" ";
    const void* id = value.identity();
    const auto referenced = id ? state.references.find(id) : state.references.end();
    // Only a value reached more than once gets a mark. The new mark is marks.size() + 1, so marks
    // run 1, 2, 3 in print order.
    if (referenced != state.references.end() && referenced->second > 1) {
        const auto [mark, first] = state.marks.emplace(id, static_cast<int>(state.marks.size()) + 1);
        // A later reach prints only the reference and returns without printing the value's
        // children.
        if (!first) {
            out << "[see #" << mark->second << "]\n";
            return;
        }
        out << "[#" << mark->second << "] ";
    }
    char text[64];
    // A null value under a password key is still printed, with empty value text.
    if (key && IsPasswordKey(*key) && !value.IsNull()) {
        out << "(not shown)";
    } else {
        switch (value.kind()) {
            case Kind::Boolean: out << (value.AsBoolean() ? "True" : "False"); break;
            case Kind::Float32:
            case Kind::Float64: {
                double d;
                // The kind is a float kind here, so GetDouble succeeds and its result need not be
                // checked.
                value.GetDouble(d);
                std::snprintf(text, sizeof text, "%g", d);
                out << (value.kind() == Kind::Float32 ? "4 byte float: " : "8 byte float: ") << text;
                break;
            }
            case Kind::Int32:
            case Kind::Int64: {
                int64_t v;
                // GetInt64 succeeds for both integer kinds.
                value.GetInt64(v);
                std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
                out << (value.kind() == Kind::Int32 ? "4 byte integer: " : "8 byte integer: ") << text;
                break;
            }
            case Kind::String: {
                std::string s = value.AsUTF8();
                // The text is cut to at most 1023 bytes, moving the cut back past continuation
                // bytes so that no character is split. For example, a 3-byte character at bytes
                // 1021–1023 moves the cut to 1021, keeping bytes 0–1020.
                if (s.size() > 1023) {
                    size_t cut = 1023;
                    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
                    s.resize(cut);
                }
                out << s;
                break;
            }
            default: break;
        }
    }
    out << '\n';
    // Children are printed one level deeper. Dictionary entries show their keys; array elements
    // show an empty key.
    if (value.kind() == Kind::Dictionary) {
        for (const auto& entry : value.entries()) Dump(&entry.first, entry.second, depth + 1, state);
    } else if (value.kind() == Kind::Array) {
        for (const auto& element : value.elements()) Dump(nullptr, element, depth + 1, state);
    }
}

}  // namespace

// The identity is the address of the shared content, so copies of one value have the same
// identity.
const void* BridgeValue::identity() const {
    switch (kind()) {
        case Kind::String: return std::get<Text>(data_).get();
        case Kind::Array: return std::get<std::shared_ptr<Elements>>(data_).get();
        case Kind::Dictionary: return std::get<std::shared_ptr<Entries>>(data_).get();
        default: return nullptr;
    }
}

void DumpValue(const std::string* key, const BridgeValue& value, int depth, std::ostream& out) {
    // References are counted over the whole value before printing, so the first print of a shared
    // value already knows it will recur.
    DumpState state{{}, {}, out};
    CountReferences(value, state.references);
    Dump(key, value, depth, state);
}

void DumpValue(const std::string* key, const BridgeValue& value, int depth) {
    DumpValue(key, value, depth, std::cout);
}

// Each entry is printed at the given depth with no line for the dictionary itself. A value that is
// not a dictionary prints nothing.
void DumpDictionary(const BridgeValue& dict, int depth) {
    if (dict.kind() != BridgeValue::Kind::Dictionary) return;
    DumpState state{{}, {}, std::cout};
    CountReferences(dict, state.references);
    for (const auto& entry : dict.entries()) Dump(&entry.first, entry.second, depth, state);
}

// The element is printed with an empty key.
void DumpArrayElement(const BridgeValue& value, int depth) { DumpValue(nullptr, value, depth); }

bool UTF8ToUTF16(const std::string& text, std::u16string& out) {
    out.clear();
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    // On failure, out keeps the units decoded before the bad byte.
    for (size_t i = 0; i < n;) {
        const unsigned char b = p[i];
        char32_t c;
        size_t len;
        // C0 and C1 leads would only start overlong 2-byte forms, and F5 and above would pass
        // U+10FFFF. Bare continuation bytes (80–BF) also fail.
        if (b < 0x80) { c = b; len = 1; }
        else if (b >= 0xC2 && b < 0xE0) { c = b & 0x1F; len = 2; }
        else if (b >= 0xE0 && b < 0xF0) { c = b & 0x0F; len = 3; }
        else if (b >= 0xF0 && b < 0xF5) { c = b & 0x07; len = 4; }
        else return false;
        // A sequence cut short by the end of the input fails.
        if (n - i < len) return false;
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not text.
        if ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
            (c >= 0xD800 && c < 0xE000)) {
            return false;
        }
        // Code points above U+FFFF become a surrogate pair; U+1F600 becomes D83D DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i += len;
    }
    return true;
}

std::string UTF16ToUTF8(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate followed by a low one is joined into one code point. Any other
        // surrogate becomes U+FFFD, written as EF BF BD.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        // One to four bytes are written, chosen by the size of the code point; for example, U+00E9
        // becomes C3 A9.
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace bridge
