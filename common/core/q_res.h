// A record's named resources: data bytes with string attributes, names without regard to case,
// and their flat byte form inside record bodies.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "common/core/CountedPtr.h"
#include "common/core/q_res_resolver.h"

namespace q_lib2 {

class q_stream;

class q_res : public q_res_resolver {
public:
    // Attribute names are case-sensitive, in byte order.
    using attribute_map = std::map<std::string, CountedPtr<std::string>>;

    struct entry {
        std::string data;
        attribute_map attributes;
    };

    // Resource names compare without regard to case.
    struct name_less {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    using resource_map = std::map<std::string, CountedPtr<entry>, name_less>;

    q_res() = default;
    q_res(const q_res&) = default;  // shares the entries
    q_res& operator=(const q_res&) = default;
    virtual ~q_res() = default;

    std::string& get_data(const std::string& name) override;
    std::string& get_attribute(const std::string& name, const std::string& attribute) override;
    void set_attribute(const std::string& name, const std::string& attribute, const std::string& value,
                       bool quiet) override;
    void list_names(BoundedArray<std::string>& out) override;
    void find_by_attribute(BoundedArray<std::string>& out, const std::string& attribute, const std::string& value,
                           bool ignore_case) override;
    void set_data(const std::string& name, const std::string& data) override;

    bool has_resource(const std::string& name) const;
    std::string& resource_data(const std::string& name);
    attribute_map& resource_attributes(const std::string& name);
    void clear();

    // Flat form: int32 count; per resource: string32 name, int32 attribute count, string32
    // name/value pairs, string32 data. Resources without name or data and attributes without
    // name or value are not written.
    uint32_t flattened_size() const;
    void write(q_stream& stream) const;
    // merge keeps the resources already held; rename gives a clashing resource a free name
    // "name_N" (N in upper-case hex) and records the name read as "_original_name".
    void read(q_stream& stream, bool merge, bool rename);

    const resource_map& resources() const { return resources_; }

private:
    entry& find_or_add(const std::string& name);

    resource_map resources_;
};

}  // namespace q_lib2
