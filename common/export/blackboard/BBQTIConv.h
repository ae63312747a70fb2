// The QTI 1.2 dialect a Blackboard course imports as one pool or test: one ISO-8859-1
// "questestinterop" holding one assessment with Blackboard's metadata and object ids, one
// section per run of questions on one topic, and items in Blackboard's nested flows with their
// texts as formatted-text material. What Blackboard cannot score becomes an essay.
#pragma once

#include <cstdint>
#include <string>

#include "common/export/qti/IMSConv.h"

namespace qrv_conv {

class BBQTIConv : public IMSConv {
public:
    BBQTIConv() = default;
    ~BBQTIConv() override = default;

    int32_t MarkAnswerBlanks(int32_t maxBlanks, std::string& questionXhtml, bool numbered) override;
    void BeginSection(uint32_t questionIndex) override;
    void EndItem(q6::qf6_Question& question, DOMElement* item) override;
    bool WriteChoiceItem(uint32_t questionIndex, const std::string& referenceXhtml) override;
    bool WriteFillInItem(uint32_t questionIndex, const std::string& referenceXhtml) override;
    bool WriteEssayItem(uint32_t questionIndex, const std::string& referenceXhtml) override;
    DOMElement* WriteItemStart(q6::qf6_Question& question, std::wstring& itemNumber) override;
    // Question types 1-5 and 7, 100 (one numeric blank) and 200 (one text blank without list)
    // add the type fields; every type adds the keywords.
    void WriteItemMetadata(q6::qf6_Question& question, DOMElement* item, int32_t questionType) override;
    // The outer "Block" flow.
    DOMElement* WritePresentation(q6::qf6_Question& question, DOMElement* item, const std::string& referenceXhtml,
                                  bool withQuestionText) override;
    // index: 0 the question, 1.. its answers, negative for empty feedback. The ident written, or
    // "" when the index is past the answers.
    std::wstring WriteItemFeedback(q6::qf6_Question& question, DOMElement* item, int32_t index,
                                   const std::wstring& ident) override;
    void WriteHints(q6::qf6_Question& question, DOMElement* item) override;
    // Repeated calls on one parent add to the one formatted text.
    DOMElement* WriteMaterialHtml(DOMElement* parent, const std::string& xhtml) override;
    DOMElement* WriteMaterialText(DOMElement* parent, const std::string& text) override;
    void AdjustGradingMode(q6::qf6_Question& question, q6::qf6_GradingPart* part, int32_t& mode,
                           std::wstring& answer, std::wstring& units) override;

    // The essay's "solution" feedback: every answer with its feedback, the general feedback
    // and, with "storefields", the user fields.
    void WriteSolutionFeedback(q6::qf6_Question& question, DOMElement* item);
    // Appends the RTF's XHTML to the solution, after "<br />" when the solution has text and
    // under "label:<br />" when there is a label. Nothing for an RTF without text.
    void AppendLabelledXhtml(const std::string& rtf, std::string& solution, const std::string& label);

    // Lower-cased topic of the open section.
    std::wstring lastSectionTopic;
    int32_t sectionCounter = 0;
    uint32_t objectCounter = 0;
    DOMElement* assessment = nullptr;

protected:
    void SetDefaultOptions() override;
    bool WriteDocument() override;
    bool WriteRecord(uint32_t index, const std::string& referenceXhtml) override;

private:
    // The output's base name, "_" and the next object id.
    std::wstring NextObjectId();
    // Sets SCORE to the value.
    static void AddSetvar(DOMElement* condition, const wchar_t* score);
    // "resprocessing" with the SCORE variable from 0.0 to 1.0.
    static DOMElement* AddScoring(DOMElement* item);
    // A "respcondition" scoring "SCORE.max" or "0.0" and linking that feedback; its "conditionvar".
    static DOMElement* AddScoreCondition(DOMElement* resprocessing, const wchar_t* title, const wchar_t* score,
                                         const std::wstring& feedback);
    // The condition that meets every other response, scoring 0.0 and linking "incorrect".
    static void AddIncorrectCondition(DOMElement* resprocessing);
    static DOMElement* AddFlow(DOMElement* parent, const wchar_t* element, const wchar_t* flowClass);
    // The flow of that class among the element's children.
    static DOMElement* FindFlow(DOMElement* below, const wchar_t* flowClass);
    // A response box ("response_str" or "response_num") with its "render_fib".
    static void AddResponseBox(DOMElement* parent, const wchar_t* element, const std::wstring& ident,
                               const wchar_t* fibtype, const wchar_t* rows, const wchar_t* columns);
};

}  // namespace qrv_conv
