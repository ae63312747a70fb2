// The QTI document a Desire2Learn course imports: a question library (sections by topic) or an
// assessment in ISO-8859-1, with the course system's extension elements under "d2l_2p0".
// Several library files of one package fold into one library afterwards (MergeObjectBanks).
#pragma once

#include <string>

#include "common/export/qti/IMSConv.h"

class CFSObject;

namespace qrv_conv {

// The extension namespace: the question documents' root and the package manifest declare it
// for the prefix "d2l_2p0".
inline constexpr wchar_t kD2LNamespace[] = L"http://desire2learn.com/xsd/d2lcp_v2p0";

// MergeObjectBanks results besides 0 and WriteXmlFile's codes.
enum D2LMergeCode : int {
    kMergeNoManifest = -100,        // the manifest cannot be read or parsed, or has no root
    kMergeNoResources = -101,       // no "resources" element
    kMergeFirstNoHref = -103,       // the first resource has no or an empty "href"
    kMergeFirstUnreadable = -104,   // the first question file cannot be read or parsed
    kMergeFirstNoObjectBank = -105, // the first question file has no "objectbank" (an assessment)
    kMergeFurtherNoHref = -107,     // a further resource has no or an empty "href"
    kMergeFurtherUnreadable = -108, // a further question file cannot be read or parsed
    kMergeFurtherNoSection = -109,  // a further file has no "objectbank" with a "section"
    kMergeHrefOutside = -110,       // an "href" that is not a relative path inside the package
    kMergeHrefRepeated = -111,      // two resources name the same file
    kMergeRestoreFailed = -112,     // the manifest failed and the first file could not be restored
};

// WriteXmlFile results besides 0.
enum D2LWriteCode : int {
    kWriteNoImplementation = -200,  // the registry has no "LS" implementation
    kWriteRegistryThrew = -201,
    kWriteNoWriter = -202,          // the implementation gave no serializer
    kWriteWriterThrew = -203,
    kWriteSettingsThrew = -204,     // pretty printing or the encoding could not be set
    kWriteNoTarget = -205,          // the file could not be put in place
    kWriteBadPath = -206,           // the file has no usable path
    kWriteFailed = -207,            // serialising the node failed
};

class D2LConv : public IMSConv {
public:
    D2LConv() = default;
    ~D2LConv() override = default;

    int32_t MarkAnswerBlanks(int32_t maxBlanks, std::string& questionXhtml, bool numbered) override;
    void BeginSection(uint32_t questionIndex) override;
    void EndItem(q6::qf6_Question& question, DOMElement* item) override;
    bool WriteChoiceItem(uint32_t questionIndex, const std::string& referenceXhtml) override;
    bool WriteFillInItem(uint32_t questionIndex, const std::string& referenceXhtml) override;
    bool WriteEssayItem(uint32_t questionIndex, const std::string& referenceXhtml) override;
    DOMElement* WriteItemStart(q6::qf6_Question& question, std::wstring& itemNumber) override;
    // questionType is the question's format, or 100 for a single numeric answer.
    void WriteItemMetadata(q6::qf6_Question& question, DOMElement* item, int32_t questionType) override;
    // Returns the "flow" the item writers add their responses to.
    DOMElement* WritePresentation(q6::qf6_Question& question, DOMElement* item, const std::string& referenceXhtml,
                                  bool withQuestionText) override;
    // index 0 is the general feedback, written under ident; a choice's feedback goes under
    // ident + "_RF". The ident written, or "" when there is no feedback.
    std::wstring WriteItemFeedback(q6::qf6_Question& question, DOMElement* item, int32_t index,
                                   const std::wstring& ident) override;
    void WriteHints(q6::qf6_Question& question, DOMElement* item) override;
    // Continues an HTML material that ends the parent.
    DOMElement* WriteMaterialHtml(DOMElement* parent, const std::string& xhtml) override;
    void AdjustGradingMode(q6::qf6_Question& question, q6::qf6_GradingPart* part, int32_t& mode,
                           std::wstring& answer, std::wstring& units) override;

    // A "qti_metadatafield" with its label and entry.
    static void AddMetadataField(DOMElement* qtimetadata, const std::wstring& label, const std::wstring& entry);
    // percent x factor, clamped to 0..100, as the nearest share the course system accepts
    // ("0", "20", "25", "33.33", ... "100"; halfway takes the higher).
    static std::wstring NearestCreditPercent(double percent, double factor);
    // The essay's "solution" feedback: the answers and their feedback, each labelled.
    void WriteSolution(q6::qf6_Question& question, DOMElement* item);
    // Appends label + ":<br />" + the XHTML of the RTF when its text is not blank.
    void AppendLabeledXhtml(const std::string& rtf, std::string& accumulated, const std::string& label);
    // The same step under its other spelling.
    void AppendLabelledXhtml(const std::string& rtf, std::string& accumulated, const std::string& label) {
        AppendLabeledXhtml(rtf, accumulated, label);
    }

    // Folds the question libraries the package manifest names into the first one and cuts the
    // manifest down to its first resource. 0 when merged or nothing to merge, else a negative
    // code; on any failure every file stays as it was.
    static int MergeObjectBanks(const CFSObject& packageFolder);
    // Writes the node pretty-printed (UTF-8 or ISO-8859-1) through a file beside the target
    // that replaces it when whole. 0 or a D2LWriteCode.
    static int WriteXmlFile(const xercesc::DOMNode* node, const CFSObject& file, bool utf8);

    // The ident of the item WriteItemStart made last.
    std::wstring currentItemIdent;
    // Lower-cased topic of the open section.
    std::wstring sectionTopic;
    int32_t sectionCounter = 0;
    // "objectbank" or "assessment": holds the sections or the items.
    DOMElement* bank = nullptr;

protected:
    bool WriteDocument() override;

private:
    // The choice conditions: per choice for one answer, two all-or-nothing ones for several.
    void WriteSingleChoiceConditions(q6::qf6_Question& question, DOMElement* item, DOMElement* resprocessing,
                                     const std::wstring& respIdent, const std::wstring& number, int32_t count);
    void WriteMultipleChoiceConditions(q6::qf6_Question& question, DOMElement* resprocessing,
                                       const std::wstring& respIdent, const std::wstring& number, int32_t count);
    void WriteBlankCondition(q6::qf6_Question& question, DOMElement* item, DOMElement* resprocessing,
                             FillInAnswer& blank, const std::wstring& labelIdent, int32_t blanks, bool numeric);
};

}  // namespace qrv_conv
