// What the two YAX question-file writers share: the numbering of topics and questions, the
// topic line, the question name, the user-field info, the fixed-choice test, hints and the
// algorithm handed over as script or definition document.
#pragma once

#include <cstdint>
#include <string>

#include "common/export/HTMLConv_Base.h"

namespace q6 {
class qf6_Question;
}

namespace qrv_conv {

class YAXConvBase : public HTMLConv_Base {
public:
    std::string MakeQuestionName(uint32_t index);
    // "name=value, value;" LF per user field with values, "YAX::" fields left out; version 1
    // reduces names and values to plain text.
    std::string GetFieldsInfo(uint32_t index);
    // Some choice must keep its place when choices are scrambled.
    bool HasFixedChoices(uint32_t index);

    int32_t question_number = 0;
    int32_t topic_number = 0;
    std::string topic_key;

protected:
    explicit YAXConvBase(bool version2) : version2_(version2) {}

    bool WriteDocument() override;
    bool WriteInstruction(uint32_t index) override;

    q6::qf6_Question& Question(uint32_t index);
    // Writes a topic line when the question's topic (compared without regard to case) is not
    // the last one's; true when it did.
    bool WriteTopicIfNew(q6::qf6_Question& question);
    std::string Prefix() const;
    // Escaped XHTML of a piece of question RTF.
    std::string HtmlValue(const std::string& rtf);
    // ".hint.N=" lines for the hints with text, numbered without gaps.
    std::string HintLines(q6::qf6_Question& question, const std::string& prefix);
    // The ".algorithm=" line when "variables" is "dynamic" and the question has an algorithm.
    std::string AlgorithmLine(q6::qf6_Question& question, const std::string& prefix);
    static std::string Line(const std::string& prefix, const std::string& key, const std::string& value);

private:
    bool version2_;
};

}  // namespace qrv_conv
