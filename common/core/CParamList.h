// Ordered name/value pairs from which request parameter strings are built. Names are unique
// without regard to case and keep the spelling they were first given.
#pragma once

#include <string>
#include <utility>
#include <vector>

class CParamList {
public:
    CParamList() = default;

    // The value of the name; empty when absent.
    std::wstring GetValue(const std::string& name) const;
    // Replaces the value of the name, or appends a new pair at the end.
    void SetValue(const std::string& name, const std::wstring& value);
    // "name=value" pairs joined by "&", each side URL-encoded; empty for an empty list.
    std::wstring MakeQueryString() const;
    const std::vector<std::pair<std::string, std::wstring>>& Pairs() const { return pairs_; }

private:
    std::vector<std::pair<std::string, std::wstring>> pairs_;
};
