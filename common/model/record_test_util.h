// Builds the records of a question file in the tests of the records themselves.
#pragma once

#include "common/model/qf6_File.h"

namespace q6_test {

inline q6::qf6_Question& add_question(q6::qf6_File& file) {
    file.questions.insert_at(file.questions.count + 1);
    const int32_t n = static_cast<int32_t>(file.questions.count);
    q6::qf6_Question& q = file.questions[file.questions.count];
    q.file = &file;
    q.index = n;
    file.itemOrder.insert_at(file.itemOrder.count + 1);
    file.itemOrder[file.itemOrder.count] = {q6::qf6_File::kItemQuestion, n};
    q.orderPosition = static_cast<int32_t>(file.itemOrder.count);
    file.typeIndex.AddValue(std::to_wstring(q.type), n);
    file.RenumberQuestions();
    return q;
}

inline q6::qf6_Reference& add_reference(q6::qf6_File& file) {
    file.references.insert_at(file.references.count + 1);
    q6::qf6_Reference& r = file.references[file.references.count];
    r.owner = &file;
    r.index = static_cast<int32_t>(file.references.count);
    return r;
}

inline q6::qf6_Instruction& add_instruction(q6::qf6_File& file) {
    file.instructions.insert_at(file.instructions.count + 1);
    q6::qf6_Instruction& r = file.instructions[file.instructions.count];
    r.owner = &file;
    r.index = static_cast<int32_t>(file.instructions.count);
    file.itemOrder.insert_at(file.itemOrder.count + 1);
    file.itemOrder[file.itemOrder.count] = {q6::qf6_File::kItemInstruction, r.index};
    r.position = static_cast<int32_t>(file.itemOrder.count);
    return r;
}

}  // namespace q6_test
