// The IMS QTI file in the form a WebCT 4 course server imports as one quiz: the question
// database in the output file, sections by topic, and beside it the quiz file and the quiz
// properties file that register every item.
#pragma once

#include <memory>
#include <string>

#include "common/export/qti/IMSConv.h"

namespace qrv_conv {

// The root namespace of the question database and the quiz file.
inline constexpr wchar_t kQtiQuestionNamespace[] = L"http://www.imsglobal.org/question/";
// The course server's extension namespace ("xmlns:webct", and the properties file's root).
inline constexpr wchar_t kWebCTNamespace[] = L"http://www.webct.com/IMS";

class WebCT4Conv : public IMSConv {
public:
    WebCT4Conv();
    ~WebCT4Conv() override;

    int32_t MarkAnswerBlanks(int32_t maxBlanks, std::string& questionXhtml, bool numbered) override;
    void BeginSection(uint32_t questionIndex) override;
    void EndItem(q6::qf6_Question& question, DOMElement* item) override;
    bool WriteChoiceItem(uint32_t questionIndex, const std::string& referenceXhtml) override;
    bool WriteFillInItem(uint32_t questionIndex, const std::string& referenceXhtml) override;
    bool WriteEssayItem(uint32_t questionIndex, const std::string& referenceXhtml) override;
    DOMElement* WriteMaterialHtml(DOMElement* parent, const std::string& xhtml) override;
    void AdjustGradingMode(q6::qf6_Question& question, q6::qf6_GradingPart* part, int32_t& mode,
                           std::wstring& answer, std::wstring& units) override;

    // Lower-cased topic of the open section.
    std::wstring sectionTopic;
    int32_t sectionCounter = 0;
    q_lib2::q_xml_doc* quizDocument = nullptr;
    DOMElement* quizRoot = nullptr;
    DOMElement* assessment = nullptr;
    int32_t quizSectionCounter = 0;
    q_lib2::q_xml_doc* propertiesDocument = nullptr;
    DOMElement* propertiesRoot = nullptr;

protected:
    bool WriteDocument() override;
    bool CommitBesideOutput() override;

private:
    class PendingFile;
    // The companions written whole under private names, waiting for the output to be in place.
    std::unique_ptr<PendingFile> pendingQuiz_, pendingProperties_;

    void ReleaseCompanions();
    // The item's "resprocessing" with the que_score declaration of fill-in and essay items.
    static DOMElement* AddScoredResprocessing(DOMElement* item);
};

}  // namespace qrv_conv
