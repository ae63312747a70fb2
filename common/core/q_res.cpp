#include "common/core/q_res.h"

#include "common/core/q_string.h"

namespace q_lib2 {

bool q_res::name_less::operator()(const std::string& a, const std::string& b) const {
    return stricmp(a.c_str(), b.c_str()) < 0;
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

}  // namespace q_lib2
