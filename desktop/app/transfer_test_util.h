// A chapter in memory for the item-transfer tests. References R1 and R2 are plain, R3 groups
// its questions. Questions Q1..Q8 (record order) refer to R1, R1, R2, R3, R3, R3, none, R1;
// Q5 and Q7 are flagged. The item order is Q1 Q2 Q3 Q8 Q4 Q5 Q6 Q7 I1, so the rows read
// R1 Q1 Q2 R2 Q3 R1 Q8 R3 Q4 Q5 Q6 Q7 I1. Every record's description is its name and its
// text holds the name, so every text checksum differs.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "common/model/qf6_BasicRecord.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_Question.h"
#include "desktop/app/dialog_test_util.h"

namespace transfer_test {

inline std::string Rtf(const std::string& text) { return "{\\rtf1\\mac {\\f0 " + text + "}}"; }

inline void FillChapter(q6::qf6_File& file) {
    using q6::qf6_File;
    file.InsertReferences(0, 3);
    for (int r = 1; r <= 3; ++r) {
        q6::qf6_Reference& reference = file.GetReference(uint32_t(r));
        reference.description = L"R" + std::to_wstring(r);
        reference.SetText(Rtf("Reference passage " + std::to_string(r)));
    }
    file.GetReference(3).SetOptionA(true);
    const int references[] = {1, 1, 2, 3, 3, 3, 0, 1};
    for (int reference : references) {
        const uint32_t at = file.InsertItems(qf6_File::kItemQuestion, 0, 1);
        file.GetQuestion(uint32_t(file.GetItem(at).index)).referenceIndex = reference;
    }
    // Q8 goes before Q4: another run of R1.
    file.MoveItem(4, 8);
    for (uint32_t q = 1; q <= 8; ++q) {
        q6::qf6_Question& question = file.GetQuestion(q);
        question.description = L"Q" + std::to_wstring(q);
        question.GetChoice(0).SetText(Rtf("Question text " + std::to_string(q)));
    }
    file.GetQuestion(5).flag = true;
    file.GetQuestion(7).flag = true;
    const uint32_t at = file.InsertItems(qf6_File::kItemInstruction, 0, 1);
    q6::qf6_Instruction& instruction = file.GetInstruction(uint32_t(file.GetItem(at).index));
    instruction.description = L"I1";
    instruction.SetText(Rtf("Answer every question."));
    file.fileInfo.SetName(L"Cells", true);
    file.Reindex();
    file.RenumberQuestions();
    file.SetSource(L"bank-0001");
    for (uint32_t q = 1; q <= file.GetQuestionCount(); ++q) file.GetQuestion(q).originFileName = L"cells.qf";
    for (uint32_t r = 1; r <= file.GetReferenceCount(); ++r) file.GetReference(r).originFileName = L"cells.qf";
    file.GetInstruction(1).originFileName = L"cells.qf";
}

// What a file holds, in item order: each item's description ("-" for none), a question's
// followed by "/" and its reference's.
inline std::string Contents(q6::qf6_File& file) {
    std::string out;
    for (uint32_t p = 1; p <= file.GetItemCount(); ++p) {
        const q6::FileStructureEntry entry = file.GetItem(p);
        std::wstring text;
        if (entry.kind == q6::qf6_File::kItemQuestion) {
            q6::qf6_Question& question = file.GetQuestion(uint32_t(entry.index));
            text = question.description;
            if (q6::qf6_Reference* reference = question.Reference()) text += L"/" + reference->description;
        } else {
            text = file.GetInstruction(uint32_t(entry.index)).description;
        }
        if (text.empty()) text = L"-";
        out += (out.empty() ? "" : " ") + QString::fromStdWString(text).toStdString();
    }
    return out;
}

// Dialog steps that answer every message (layout 501) that comes up with OK, keeping its text.
inline std::vector<DialogStep> AnswerMessages(std::vector<std::wstring>& messages) {
    std::vector<DialogStep> steps;
    for (int i = 0; i < 6; ++i)
        steps.push_back([&messages] {
            if (auto* text = dynamic_cast<LStaticText*>(PaneOf(501, 3))) {
                messages.push_back(text->GetWideDescriptor());
                Click(501, msg_OK);
            }
        });
    return steps;
}

}  // namespace transfer_test
