#include "common/core/q_res.h"

#include <algorithm>

#include "common/core/q_stream.h"
#include "common/core/q_string.h"

namespace q_lib2 {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Over the whole length, NUL bytes included, so that names differing after a NUL stay apart;
// otherwise in the order of stricmp (signed bytes, the shorter name ending in a 0).
bool q_res::name_less::operator()(const std::string& a, const std::string& b) const {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const auto x = static_cast<signed char>(ascii_lower(a[i]));
        const auto y = static_cast<signed char>(ascii_lower(b[i]));
        if (x != y) return x < y;
    }
    if (a.size() == b.size()) return false;
    // The end of the shorter name reads as a 0 that sorts before a NUL byte of the longer.
    const auto next = static_cast<signed char>(ascii_lower(a.size() < b.size() ? b[n] : a[n]));
    const bool shorter_first = next >= 0;
    return a.size() < b.size() ? shorter_first : !shorter_first;
}

q_res::entry& q_res::find_or_add(const std::string& name) { return *resources_[name]; }

std::string& q_res::get_data(const std::string& name) { return find_or_add(name).data; }

std::string& q_res::resource_data(const std::string& name) { return find_or_add(name).data; }

q_res::attribute_map& q_res::resource_attributes(const std::string& name) { return find_or_add(name).attributes; }

void q_res::set_data(const std::string& name, const std::string& data) { find_or_add(name).data = data; }

std::string& q_res::get_attribute(const std::string& name, const std::string& attribute) {
    return *find_or_add(name).attributes[attribute];
}

void q_res::set_attribute(const std::string& name, const std::string& attribute, const std::string& value, bool) {
    *find_or_add(name).attributes[attribute] = value;
}

bool q_res::has_resource(const std::string& name) const { return resources_.count(name) != 0; }

void q_res::clear() { resources_.clear(); }

namespace {

// Grows the array by one at the top and stores the text there.
void push_name(BoundedArray<std::string>& out, const std::string& name) {
    out.resize_keep(out.low, out.high + 1u);
    out[out.high] = name;
}

}  // namespace

void q_res::list_names(BoundedArray<std::string>& out) {
    out.resize(0, 0);
    for (const auto& [name, e] : resources_)
        if (!name.empty()) push_name(out, name);
}

void q_res::find_by_attribute(BoundedArray<std::string>& out, const std::string& attribute, const std::string& value,
                              bool ignore_case) {
    out.resize(0, 0);
    const std::string wanted = ignore_case ? to_upper(value) : value;
    for (auto& [name, e] : resources_) {
        const std::string& have = *e->attributes[attribute];
        if ((ignore_case ? to_upper(have) : have) == wanted) push_name(out, name);
    }
}

uint32_t q_res::flattened_size() const {
    uint32_t size = 4;
    for (const auto& [name, e] : resources_) {
        if (name.empty()) continue;
        size += 4 + name.size() + 4 + 4 + e->data.size();
        for (const auto& [key, value] : e->attributes)
            if (!key.empty() && !value->empty()) size += 8 + key.size() + value->size();
    }
    return size;
}

void q_res::write(q_stream& stream) const {
    const uint32_t count_at = stream.position;
    stream.write_int32(0);
    int32_t written = 0;
    for (const auto& [name, e] : resources_) {
        if (name.empty() || e->data.empty()) continue;
        stream.write_string32(name);
        const uint32_t attributes_at = stream.position;
        stream.write_int32(0);
        int32_t pairs = 0;
        for (const auto& [key, value] : e->attributes) {
            if (key.empty() || value->empty()) continue;
            stream.write_string32(key);
            stream.write_string32(*value);
            ++pairs;
        }
        const uint32_t end = stream.position;
        stream.position = attributes_at;
        stream.write_int32(pairs);
        stream.position = end;
        stream.write_string32(e->data);
        ++written;
    }
    const uint32_t end = stream.position;
    stream.position = count_at;
    stream.write_int32(written);
    stream.position = end;
}

namespace {

// Tries of one rename; a stream that needs more is damaged.
constexpr uint32_t max_rename_tries = 1u << 16;

// name + "_" + n in upper-case hex, for the first n from 1 that no resource holds. Resources are
// only added while a stream is read, so a later search for the same name starts where the last
// one ended (first_free), which keeps a stream of many equal names linear.
std::string free_name(const q_res& res, const std::string& name, uint32_t& first_free) {
    static const char digits[] = "0123456789ABCDEF";
    for (uint32_t tries = 0; tries < max_rename_tries; ++tries, ++first_free) {
        std::string hex;
        for (uint32_t v = first_free; v != 0; v >>= 4) hex.insert(hex.begin(), digits[v & 15]);
        std::string candidate = name + "_" + hex;
        if (!res.has_resource(candidate)) return candidate;
    }
    throw q_io_cannotread();
}

}  // namespace

void q_res::read(q_stream& stream, bool merge, bool rename) {
    if (!merge) clear();
    const int32_t count = stream.read_int32();
    std::map<std::string, uint32_t, name_less> first_free;
    for (int32_t i = 0; i < count; ++i) {
        const std::string read_name = stream.read_string32();
        std::string name = read_name;
        if (merge && rename && has_resource(name)) name = free_name(*this, name, first_free.try_emplace(name, 1).first->second);
        entry& e = find_or_add(name);
        const int32_t pairs = stream.read_int32();
        for (int32_t k = 0; k < pairs; ++k) {
            std::string key = stream.read_string32();
            *e.attributes[key] = stream.read_string32();
        }
        if (name != read_name) *e.attributes["_original_name"] = read_name;
        e.data = stream.read_string32();
    }
}

}  // namespace q_lib2
