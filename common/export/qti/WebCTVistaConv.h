// The item files a WebCT Vista server imports: one IMS QTI 1.2 document per question, written
// beside the output file (which stays empty) and named after its item's ident, with the IMS and
// WebCT metadata, Vista's scoring and the feedback labels Vista reads.
#pragma once

#include <string>

#include "common/export/qti/IMSConv.h"

namespace qrv_conv {

// The namespace of Vista's own assessment elements ("xmlns:webct" on a true/false label).
inline constexpr wchar_t kWebCTVistaNamespace[] = L"http://www.webct.com/vista/assessment";

class WebCTVistaConv : public IMSConv {
public:
    WebCTVistaConv() = default;
    ~WebCTVistaConv() override = default;

    bool WriteChoiceItem(uint32_t questionIndex, const std::string& referenceXhtml) override;
    bool WriteFillInItem(uint32_t questionIndex, const std::string& referenceXhtml) override;
    bool WriteEssayItem(uint32_t questionIndex, const std::string& referenceXhtml) override;
    DOMElement* WriteItemStart(q6::qf6_Question& question, std::wstring& itemNumber) override;
    void WriteItemMetadata(q6::qf6_Question& question, DOMElement* item, int32_t questionType) override;
    DOMElement* WritePresentation(q6::qf6_Question& question, DOMElement* item, const std::string& referenceXhtml,
                                  bool withQuestionText) override;
    std::wstring WriteItemFeedback(q6::qf6_Question& question, DOMElement* item, int32_t index,
                                   const std::wstring& identSuffix) override;
    void WriteDisplayFeedback(DOMElement* resprocessing, const std::wstring& respIdent,
                              const std::wstring& feedbackIdent) override;
    void WriteHints(q6::qf6_Question& question, DOMElement* item) override;
    DOMElement* WriteMaterialHtml(DOMElement* parent, const std::string& xhtml) override;
    void AdjustGradingMode(q6::qf6_Question& question, q6::qf6_GradingPart* part, int32_t& mode,
                           std::wstring& answer, std::wstring& units) override;

    // One "qtimetadatafield" appended to the item's WebCT metadata.
    void WriteMetadataField(const std::wstring& label, const std::wstring& entry);

    // 14 hexadecimal digits shared by every item of one conversion.
    std::wstring documentId;
    // The ident of the item being written; its file is named after it.
    std::wstring itemIdent;
    // The item's second "qtimetadata", which WriteMetadataField fills.
    DOMElement* webctMetadata = nullptr;

protected:
    bool WriteDocument() override;
    bool WriteRecord(uint32_t index, const std::string& label) override;

private:
    // A "resprocessing" declaring SCORE from 0.0, for the item's scoring conditions.
    static DOMElement* AddScoreBlock(DOMElement* item);
    // A "resprocessing" whose one condition always shows the feedback; nothing for "".
    void AddFeedbackBlock(DOMElement* item, const std::wstring& feedback);
};

}  // namespace qrv_conv
