// The static test page: every question of the item range with its number, the choices of choice
// questions lettered, matching questions gathered into one table of two columns, and an answer
// key appended to the page or written as a second page beside it. No script, form or feedback.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/core/q_stream.h"
#include "common/export/HTMLConv_Base.h"

namespace qrv_conv {

class HTMLConv : public HTMLConv_Base {
public:
    HTMLConv() = default;
    ~HTMLConv() override = default;

    // The key page's name beside the page: "Exam.html" gives "Exam_key.html", "Exam" "Exam_key".
    static std::wstring KeyFileName(const std::wstring& pageName);

    // Column B's order: seeded afresh for every table, one draw a position, swapped with the
    // position (r mod count) + 1. Indexes are 1-based; entry 0 is unused.
    static void ShuffleColumn(std::vector<std::string>& column);

protected:
    void SetDefaultOptions() override;
    bool WriteDocument() override;
    bool WriteRecord(uint32_t index, const std::string& label) override;
    bool WriteInstruction(uint32_t index) override;

    bool WriteMatchingTable();
    // False when the key page could not be put in place.
    bool WriteAnswerKey();

private:
    void WriteHead(q_lib2::q_stream& stream, const char* generator);
    void WriteKeyTable(q_lib2::q_stream& stream);
    std::string KeyAnswer(q6::qf6_Question& question);
    // The converted text of element i; empty when the question has no such element.
    std::string ElementXhtml(q6::qf6_Question& question, int32_t i);

    bool matchingOpen = false;
    // Column A (labels and texts of the group's questions) and Column B (its non-blank choices);
    // entry 0 of each is unused.
    std::vector<std::string> matchLabels;
    std::vector<std::string> matchStems;
    std::vector<std::string> matchChoices;
};

}  // namespace qrv_conv
