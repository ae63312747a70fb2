// YAX question file, version 1: blanks with their graders, and per-question settings from
// "YAX::" user fields.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/export/yax/YAXConvBase.h"
#include "common/model/qf6_KeyValueMap.h"

namespace qrv_conv {

class YAXConv : public YAXConvBase {
public:
    YAXConv() : YAXConvBase(false) {}

    // The "YAX::" user fields: key (lower-cased, after the prefix) to first value, trimmed.
    void CollectYaxFields(q6::qf6_KeyValueMap& out, uint32_t index);
    // Blanks marked "__1__", "__2__" ... in the question text and the answer's numbered lines;
    // false for choice questions or when the counts differ.
    bool GetMarkedBlanks(uint32_t index, std::string& questionXhtml, std::vector<std::string>& answers);
    // Blanks drawn as underscore runs and the comma-separated answers; false when the counts differ.
    bool GetUnderscoreBlanks(uint32_t index, std::string& questionXhtml, std::vector<std::string>& answers);

protected:
    void SetDefaultOptions() override;
    bool WriteRecord(uint32_t index, const std::string& referenceText) override;
};

}  // namespace qrv_conv
