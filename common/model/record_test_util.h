// Builds the records of a question file in the tests of the records themselves.
#pragma once

#include <cstdint>
#include <string>

#include "common/model/qf6_File.h"

namespace q6_test {

// n new questions at the end of the chapter, numbered once; the index of the first. Large
// chapters are built this way: numbering on every add makes building them quadratic.
inline uint32_t add_questions(q6::qf6_File& file, uint32_t n) {
    const uint32_t first = file.questions.count + 1;
    if (n == 0) return first;
    file.questions.insert_at(first, n);
    file.itemOrder.insert_at(file.itemOrder.count + 1, n);
    const uint32_t firstPosition = file.itemOrder.count - n + 1;
    for (uint32_t k = 0; k < n; ++k) {
        const int32_t index = static_cast<int32_t>(first + k);
        q6::qf6_Question& q = file.questions[first + k];
        q.file = &file;
        q.index = index;
        file.itemOrder[firstPosition + k] = {q6::qf6_File::kItemQuestion, index};
        q.orderPosition = static_cast<int32_t>(firstPosition + k);
        file.typeIndex.AddValue(std::to_wstring(q.type), index);
    }
    file.RenumberQuestions();
    return first;
}

inline q6::qf6_Question& add_question(q6::qf6_File& file) { return file.questions[add_questions(file, 1)]; }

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
