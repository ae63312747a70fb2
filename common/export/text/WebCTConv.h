// WebCT 3 question text: one record of colon-tagged lines a question, the texts as XHTML.
#pragma once

#include <cstdint>
#include <string>

#include "common/export/HTMLConv_Base.h"

namespace qrv_conv {

class WebCTConv : public HTMLConv_Base {
public:
    WebCTConv() = default;
    ~WebCTConv() override = default;

    // Every ":" written as "\:"; nothing else changes.
    std::string EscapeColons(const std::string& text);

protected:
    void SetDefaultOptions() override;
    bool WriteRecord(uint32_t index, const std::string& label) override;
    bool WriteInstruction(uint32_t index) override;
};

}  // namespace qrv_conv
