// The interface through which the system reaches a record's named resources (picture and
// object data with string attributes) without knowing where they are kept.
#pragma once

#include <string>

#include "common/core/BoundedArray.h"

namespace q_lib2 {

class q_res_resolver {
public:
    // Lookups create what they look for: a missing resource with empty data, a missing
    // attribute with an empty value.
    virtual std::string& get_data(const std::string& name) = 0;
    virtual std::string& get_attribute(const std::string& name, const std::string& attribute) = 0;
    // quiet: store without marking the owner changed (where the owner tracks changes).
    virtual void set_attribute(const std::string& name, const std::string& attribute, const std::string& value,
                               bool quiet) = 0;
    // Index 0 holds an empty string; the names follow from index 1.
    virtual void list_names(BoundedArray<std::string>& out) = 0;
    virtual void find_by_attribute(BoundedArray<std::string>& out, const std::string& attribute,
                                   const std::string& value, bool ignore_case) = 0;
    virtual void set_data(const std::string& name, const std::string& data) = 0;

protected:
    // Implementations are never deleted through the interface.
    ~q_res_resolver() = default;
};

}  // namespace q_lib2
