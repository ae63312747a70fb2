// Blackboard 5 and 6 question pools: one POOL text with a question list and a record per
// question, assembled as text. Multiple Choice and True/False keep their answers; the rest
// become essays (BB6 also writes fill-in-the-blank questions).
#pragma once

#include <cstdint>
#include <string>

#include "common/export/HTMLConv_Base.h"

namespace q6 {
class qf6_Question;
}

namespace qrv_conv {

// The document and the record frame both pool targets share.
class BBPoolConv : public HTMLConv_Base {
public:
    ~BBPoolConv() override = default;

protected:
    explicit BBPoolConv(bool version6) : version6_(version6) {}

    void SetDefaultOptions() override;
    bool WriteDocument() override;
    bool WriteRecord(uint32_t index, const std::string& referenceXhtml) override;
    bool WriteInstruction(uint32_t index) override;

    // Number of questions written into the current pool.
    int32_t question_count = 0;
    // "utcDateTime", written into every date.
    std::string date_text;
    std::string question_list;
    std::string question_body;

private:
    // Sets "ext_msg" and reports the code, when there is an error log.
    void ReportLimit(int32_t code, const char* message);
    std::string Answer(const std::string& id, int32_t n, const std::string& textLine);

    bool version6_;
};

class BBConv : public BBPoolConv {
public:
    BBConv() : BBPoolConv(false) {}
};

class BB6Conv : public BBPoolConv {
public:
    BB6Conv() : BBPoolConv(true) {}
};

// The sequence text of a question number: six digits, zero-padded, up to 99999; longer
// numbers as they are.
std::string PoolSequenceText(int32_t counter);

}  // namespace qrv_conv
