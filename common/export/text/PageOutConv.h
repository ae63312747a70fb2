// PageOut question text: one record a question, opened by a backslash tag naming its kind, with
// the question and choice texts as XHTML, the correct answer and the feedback.
#pragma once

#include <cstdint>
#include <string>

#include "common/export/HTMLConv_Base.h"

namespace qrv_conv {

class PageOutConv : public HTMLConv_Base {
public:
    PageOutConv() = default;
    ~PageOutConv() override = default;

protected:
    void SetDefaultOptions() override;
    bool WriteRecord(uint32_t index, const std::string& label) override;
    bool WriteInstruction(uint32_t index) override;
};

}  // namespace qrv_conv
