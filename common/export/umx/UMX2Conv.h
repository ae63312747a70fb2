// UMX exam XML, version 2: test settings from the options, the references, and one element per
// instruction and question with XHTML bodies in CDATA sections.
#pragma once

#include <cstdint>
#include <string>

#include "common/export/umx/umx_writer.h"

namespace qrv_conv {

class UMX2Conv : public UMXConv_Base {
public:
    UMX2Conv() : UMXConv_Base(2) {}
    ~UMX2Conv() override = default;

    // Never called by the converter itself: one pass over a question of any type.
    virtual bool WriteGenericQuestion(uint32_t index, const std::string& referenceXhtml);

    void WriteElement(const std::string& name, const std::string& value, bool cdata, const std::string& attributes,
                      bool convert);

protected:
    bool WriteRecord(uint32_t index, const std::string& referenceXhtml) override;
    std::string HoldXhtml(const std::string& xhtml) override;

    virtual bool WriteChoiceQuestion(uint32_t index, const std::string& referenceXhtml);
    virtual bool WriteShortAnswerQuestion(uint32_t index, const std::string& referenceXhtml);
    virtual bool WriteEssayQuestion(uint32_t index, const std::string& referenceXhtml);
    virtual bool WriteMatchingQuestion(uint32_t index, const std::string& referenceXhtml);

private:
    // "<QUES id=.. TYPE=.. [REF=..] [ScRange=..]>" after the question's context is made.
    void OpenQuestion(uint32_t index, const char* type, bool scrambleRange);
    // STEM and, when the general feedback has text, GEN_RESPONSE.
    void WriteStem(uint32_t index);
    void CloseQuestion();
};

}  // namespace qrv_conv
