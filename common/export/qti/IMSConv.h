// The IMS QTI 1.2 exporter: one question file becomes one "questestinterop" document in UTF-8
// with one item per question. Every QTI dialect derives from it and replaces some of the
// writing steps below; each item writer reaches the shared steps only through them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <xercesc/dom/DOM.hpp>

#include "common/export/HTMLConv_Base.h"

namespace q_lib2 {
class q_xml_doc;
}

namespace q6 {
class qf6_GradingPart;
class qf6_GradingSettings;
class qf6_Question;
}  // namespace q6

namespace qrv_conv {

// The namespace written as the root's xmlns attribute.
inline constexpr wchar_t kImsQtiNamespace[] = L"http://www.imsglobal.org/xsd/ims_qtiasiv1p2";

class IMSConv : public HTMLConv_Base {
public:
    using DOMElement = xercesc::DOMElement;

    IMSConv() = default;
    ~IMSConv() override = default;

    // Sets one attribute; a null element is ignored.
    static void SetAttribute(DOMElement* element, const std::wstring& name, const std::wstring& value);

    // The writing steps, in the order dialects know them. Texts handed in as XHTML or plain
    // text are 8-bit; idents and names are wide.
    virtual int32_t MarkAnswerBlanks(int32_t maxBlanks, std::string& questionXhtml, bool numbered);
    virtual void BeginSection(uint32_t questionIndex);
    virtual void EndItem(q6::qf6_Question& question, DOMElement* item);
    virtual bool WriteChoiceItem(uint32_t questionIndex, const std::string& referenceXhtml);
    virtual bool WriteFillInItem(uint32_t questionIndex, const std::string& referenceXhtml);
    virtual bool WriteEssayItem(uint32_t questionIndex, const std::string& referenceXhtml);
    virtual DOMElement* WriteItemStart(q6::qf6_Question& question, std::wstring& itemNumber);
    virtual void WriteItemMetadata(q6::qf6_Question& question, DOMElement* item, int32_t questionType);
    virtual DOMElement* WritePresentation(q6::qf6_Question& question, DOMElement* item,
                                          const std::string& referenceXhtml, bool withQuestionText);
    virtual DOMElement* WriteChoiceMaterial(q6::qf6_Question& question, DOMElement* parent, int32_t choiceIndex);
    virtual std::wstring WriteItemFeedback(q6::qf6_Question& question, DOMElement* item, int32_t index,
                                           const std::wstring& identSuffix);
    virtual void WriteDisplayFeedback(DOMElement* resprocessing, const std::wstring& respIdent,
                                      const std::wstring& feedbackIdent);
    virtual void WriteHints(q6::qf6_Question& question, DOMElement* item);
    virtual DOMElement* WriteMaterialHtml(DOMElement* parent, const std::string& xhtml);
    virtual DOMElement* WriteMaterialText(DOMElement* parent, const std::string& text);
    virtual void AdjustGradingMode(q6::qf6_Question& question, q6::qf6_GradingPart* part, int32_t& mode,
                                   std::wstring& answer, std::wstring& units);

    // The document under construction: exists only while WriteDocument runs.
    q_lib2::q_xml_doc* document = nullptr;
    DOMElement* root = nullptr;
    // Where WriteItemStart appends items: the root, or a dialect's section.
    DOMElement* itemParent = nullptr;
    int32_t itemCounter = 0;
    // A run of '0' as long as the item numbers.
    std::wstring numberTemplate;

protected:
    void SetDefaultOptions() override;
    bool WriteDocument() override;
    bool WriteRecord(uint32_t index, const std::string& label) override;
    bool WriteInstruction(uint32_t index) override;

    // The question at the index, after a pending structure has been read.
    q6::qf6_Question& QuestionAt(uint32_t questionIndex);
    // Appends a child element with one attribute, or with a text.
    static DOMElement* AddElement(DOMElement* parent, const wchar_t* name);
    static DOMElement* AddElement(DOMElement* parent, const wchar_t* name, const wchar_t* attribute,
                                  const std::wstring& value);
    static DOMElement* AddTextElement(DOMElement* parent, const wchar_t* name, const std::wstring& text);
    // A response processing the DTD would reject for having no condition is taken out again.
    static void DropEmptyResprocessing(DOMElement* resprocessing);

    // Owns the document while a WriteDocument runs, however it ends.
    class DocumentScope {
    public:
        explicit DocumentScope(IMSConv& conv);
        ~DocumentScope();
        DocumentScope(const DocumentScope&) = delete;
        DocumentScope& operator=(const DocumentScope&) = delete;

    private:
        IMSConv& conv_;
    };
    // The part of WriteDocument after the frame: the structure, the number template, the record
    // loop and the written document. The record loop's result.
    bool WriteItemsAndDocument(const wchar_t* encoding = L"UTF-8");
    // XHTML material that continues an HTML material ending the parent: its text joins that
    // "mattext", or that material takes a new one; else as WriteMaterialHtml's plain or HTML
    // material, the markup held as escaped text.
    DOMElement* ContinueMaterialHtml(DOMElement* parent, const std::string& xhtml);
    // Opens a section "qhnsect_<output name><number>" under container when the topic, without
    // regard to case, differs from the open section's (lastTopic, lower-cased); the items go
    // into the open section.
    void BeginTopicSection(DOMElement* container, const std::wstring& topic, std::wstring& lastTopic,
                           int32_t& sectionCounter);

    // One answer of a fill-in item as this target grades it.
    struct FillInAnswer {
        q6::qf6_GradingPart* grading = nullptr;
        int32_t kind = 0;
        std::wstring text;  // every character kept: the document writes what its encoding lacks as references
        std::wstring units;
    };
    // Answers 1..n of the question (index 0 unused), each classified and passed through
    // AdjustGradingMode, a text answer's alternatives joined as the dialect compares them
    // (q6::GradingEntry::JoinAlternatives). False when one of them cannot be graded here, an
    // answer whose right text (its overriding text when it has one) is empty among them.
    bool ClassifyFillInAnswers(q6::qf6_Question& question, q6::qf6_GradingSettings& settings,
                               std::vector<FillInAnswer>& answers);
    // The essay's one answer box: a "response_str" with a "render_fib" of so many rows and columns.
    DOMElement* WriteEssayBox(DOMElement* presentation, const std::wstring& respIdent, const wchar_t* columns);
    // The "solution" feedback: the question's answers.
    void WriteSolution(q6::qf6_Question& question, DOMElement* item);

    // One answer box with its conditions. A non-empty scoreName names the variable every setvar sets.
    void WriteNumericResponse(DOMElement* flow, DOMElement* resprocessing, q6::qf6_GradingPart& part,
                              const std::wstring& respIdent, std::wstring answer, const std::wstring& general,
                              const std::wstring& scoreName = std::wstring());
    void WriteTextResponse(DOMElement* flow, DOMElement* resprocessing, q6::qf6_GradingPart& part,
                           const std::wstring& respIdent, std::wstring answer, const std::wstring& general,
                           const std::wstring& scoreName = std::wstring());
};

// The number of an item: the counter padded with '0' to the template's width, or its last
// digits when it has more.
std::wstring FormatItemNumber(int32_t counter, const std::wstring& numberTemplate);
// The width of item numbers for a file of so many questions: 3 up to 794, 4 up to 7943, ...
size_t ItemNumberWidth(uint32_t questionCount);
// An answer part's number in two digits at least: 07, 10, 100.
std::wstring PartNumber(int32_t part);
// 1000 tenths spread over count shares, the last taking the remainder; index 0 unused.
std::vector<int32_t> SpreadTenths(int32_t count);
// Tenths as decimal text with the point before the last digit: 333 gives "33.3", 9 gives ".9".
std::wstring TenthsText(int32_t tenths);
// How many of the question's choices 1..count are correct.
int32_t CountCorrectChoices(q6::qf6_Question& question, int32_t count);
// The response ident of choice i: "T" and "F" for true/false, else its letter (A..Z, AA, BB...).
std::wstring ChoiceIdent(bool trueFalse, int32_t i);

}  // namespace qrv_conv
