// YAX question file, version 2.5: choice and true/false questions, multi-part questions graded
// by the "yax" grading settings, and what cannot be graded online as essays (or left out).
#pragma once

#include <cstdint>
#include <string>

#include "common/export/yax/YAXConvBase.h"

namespace qrv_conv {

class YAXConv2 : public YAXConvBase {
public:
    YAXConv2() : YAXConvBase(true) {}

    // Sets dynamic_check when a text of the question holds a plot on dynamic variables, which
    // YAX cannot take; the error log hears of it once.
    void CheckDynamicVariables(uint32_t index);
    void WriteTopicLine(uint32_t index);
    void WriteInfoHintsAlgorithm(uint32_t index, bool withComment, const std::string& prefix, std::string& out);
    // Appends the essay block; with "export_ungradable" off writes nothing and sets skipped.
    bool WriteEssayRecord(uint32_t index, const std::string& referenceXhtml, std::string& out, bool& skipped);
    bool WriteInlineRecord(uint32_t index, const std::string& referenceXhtml, std::string& out, bool& skipped);

    bool dynamic_check = false;

protected:
    bool WriteRecord(uint32_t index, const std::string& referenceText) override;

private:
    std::string QuestionValue(const std::string& referenceXhtml, const std::string& text);
};

}  // namespace qrv_conv
