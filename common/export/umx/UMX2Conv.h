// UMX exam XML, version 2: test settings from the options, the references, and one element per
// instruction and question with XHTML bodies in CDATA sections.
#pragma once

#include <cstdint>
#include <string>

#include "common/export/HTMLConv_Base.h"

namespace qrv_conv {

class UMX2Conv : public HTMLConv_Base {
public:
    UMX2Conv() = default;
    ~UMX2Conv() override = default;

    // Never called by the converter itself: one pass over a question of any type.
    virtual bool WriteGenericQuestion(uint32_t index, const std::string& referenceXhtml);

    void WriteElement(const std::string& name, const std::string& value, bool cdata, const std::string& attributes,
                      bool convert);
    std::string GetScrambleRange(uint32_t index);

protected:
    void SetDefaultOptions() override;
    bool WriteDocument() override;
    bool WriteRecord(uint32_t index, const std::string& referenceXhtml) override;
    bool WriteInstruction(uint32_t index) override;

    virtual bool WriteChoiceQuestion(uint32_t index, const std::string& referenceXhtml);
    virtual bool WriteShortAnswerQuestion(uint32_t index, const std::string& referenceXhtml);
    virtual bool WriteEssayQuestion(uint32_t index, const std::string& referenceXhtml);
    virtual bool WriteMatchingQuestion(uint32_t index, const std::string& referenceXhtml);

private:
    // "<QUES id=.. TYPE=.. [REF=..] [ScRange=..]>" after the question's context is made.
    void OpenQuestion(uint32_t index, const char* type, bool scrambleRange);
    // STEM and, when the general feedback has text, GEN_RESPONSE.
    void WriteStem(uint32_t index);
    void WriteChoices(q6::qf6_Question& question);
    void WriteTrueFalseFeedback(q6::qf6_Question& question);
    void CloseQuestion();
};

}  // namespace qrv_conv
