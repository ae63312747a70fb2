// The part of a question read on first use: element texts and feedback, lock codes, correct
// flags, identifiers, correct answer, hints, algorithm and resources. Element 0 is the question
// text, 1..n the choices or answers.
#pragma once

#include <cstdint>
#include <string>

#include "common/core/BoundedArray.h"
#include "common/core/CountedPtr.h"
#include "common/core/q_res.h"
#include "common/core/q_stream.h"
#include "common/model/qf6_PagedStore.h"

namespace q6 {

class qf6_Question;

// Handle to one element of a question's body; valid while the element count stays.
class qf6_Choice {
public:
    std::string& GetText() const;
    void SetText(const std::string& rtf) const;
    std::string& GetFeedback() const;
    int32_t GetLockMode() const;
    void SetLockMode(int32_t code) const;
    bool IsCorrect() const;
    void SetCorrect(bool correct) const;
    std::wstring& GetIdentifier() const;

    int32_t index = 0;
    qf6_Question* question = nullptr;
};

class qf6_QuestionBody {
public:
    qf6_QuestionBody();
    qf6_QuestionBody(const qf6_QuestionBody&) = delete;
    qf6_QuestionBody& operator=(const qf6_QuestionBody&) = delete;

    int32_t GetChoiceCount();
    int32_t GetCorrectAnswer();
    int32_t GetHintCount();
    std::string& GetHint(uint32_t i);
    std::wstring& GetAlgorithm();
    std::wstring& GetElementId(uint32_t i);
    int32_t GetLockMode(uint32_t i);
    void SetLockMode(uint32_t i, int32_t code);
    void SetCorrect(uint32_t i, bool correct);
    void InsertElement(uint32_t i);
    void RemoveElement(uint32_t i);
    void SwapElements(uint32_t i, uint32_t j);
    void SetElementText(uint32_t i, const std::string& rtf);
    // Runs the variable filter over every text of the body except the one named (kind 1 texts,
    // 2 feedback, 3 hints); never fails.
    void RegenerateVariables(int32_t kind, uint32_t index);

    void EnsureLoaded();
    void Attach(q_lib2::q_stream& in, bool fromMemory);
    void Read(q_lib2::q_stream& in, int32_t version, uint32_t length, int32_t questionType);
    void Serialize(q_lib2::q_stream& out);
    void WriteRecord(q_lib2::q_stream& out);
    void Unload();

    BoundedArray<std::string> texts;
    BoundedArray<std::string> feedback;
    BoundedArray<int32_t> lockCodes;
    BoundedArray<bool> correctFlags;
    BoundedArray<std::wstring> elementIds;
    int16_t correctAnswer = 0;
    BoundedArray<std::string> hints;
    std::wstring algorithm;
    q_lib2::q_res resources;
    std::string storeName;
    bool modified = true;
    bool loaded = true;
    bool inStore = false;
    bool notifyPending = true;
    CountedPtr<q_lib2::q_stream> fileStream;
    CountedPtr<qf6_PagedStore> store;
    int32_t recordOffset = 0;
    qf6_Question* owner = nullptr;
    // Changes being written into the body; the file never unloads it meanwhile.
    int32_t writers = 0;

private:
    void EmptyContent();
    void ResizeElements(uint32_t high, bool keep);
};

}  // namespace q6
