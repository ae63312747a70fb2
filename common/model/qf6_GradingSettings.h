// Online grading settings of a question (its "GradingXML" value) read for one export target,
// and the grading services the online exporters share: an answer element as plain text with
// its kind, blanks marked in a text, and a credit spread over the choices.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <xercesc/dom/DOM.hpp>

#include "common/core/BoundedArray.h"

namespace q_lib2 {
class q_xml_doc;
}

namespace q6 {

class qf6_Question;

// Answer kinds: the current method of a part and the result of classifying an answer text.
enum answer_kind : int32_t { kAnswerAuto = 0, kAnswerText = 1, kAnswerNumeric = 2, kAnswerUngradable = 3 };

// Matching method of a text answer list: 1 relaxed, 2 exact, 3 regex, 4 formula; 0 unset.
class qf6_GradingMethod {
public:
    void SetMethod(int32_t newCode);

    int32_t code = 0;
    std::string name;
};

struct GradingEntry {
    qf6_GradingMethod method;
    std::vector<std::wstring> answers;  // composed canonically, as a student's entry is compared
    std::vector<std::string> credits;  // one per answer

    // Makes each text a target accepts one entry, compared as the target compares (composed;
    // with letter case folded too where it ignores case): an alternative equal to the answer the
    // target grades is the answer's, which gives the full credit, and goes; one equal to an
    // earlier alternative joins it, which keeps its place and takes the higher credit. A target
    // that adds the credits of every entry a response equals would credit one text twice.
    void JoinAlternatives(const std::wstring& answer, bool ignoreCase);
};

struct NumericGradingParams {
    int32_t code = 0;  // 1 exact_value, 2 exact_sigd, 3 toler_abs, 4 toler_perc, 5 toler_sigd
    std::string name;
    std::string digit;
    std::string err;
    std::string perc;
    bool thousands = false;
    bool scientific = false;
    bool dollars = false;
    bool arithmetic = false;
    bool paren_neg = false;
};

// The settings of one answer element for one target.
class qf6_GradingPart {
public:
    using DOMElement = xercesc::DOMElement;

    qf6_GradingPart() = default;
    qf6_GradingPart(const qf6_GradingPart&) = delete;
    qf6_GradingPart& operator=(const qf6_GradingPart&) = delete;
    ~qf6_GradingPart();

    // The settings as stored (see SettingsText); malformed XML raises the parser's exception.
    void Parse(const std::wstring& xml, const std::string& forTarget, const std::wstring& identifier, int32_t index);
    // The same from settings another part has read.
    void Parse(const std::shared_ptr<q_lib2::q_xml_doc>& loaded, const std::string& forTarget,
               const std::wstring& identifier, int32_t index);
    // The parsed lists, or defaults for the target made and kept on first use.
    GradingEntry* GetAnswers();
    NumericGradingParams* GetNumericParams();
    // Fill from a method element, which may be null.
    void ParseAnswers(GradingEntry& entry, const DOMElement* method) const;
    void ParseNumeric(NumericGradingParams& params, const DOMElement* method) const;

    std::string target;
    std::unique_ptr<NumericGradingParams> numeric;
    std::unique_ptr<GradingEntry> answers;
    // The settings as read: one document shared by the parts of a question (none writes to it).
    std::shared_ptr<q_lib2::q_xml_doc> document;
    DOMElement* root = nullptr;
    DOMElement* platform = nullptr;
    int32_t kind = kAnswerAuto;
    bool orderImportant = false;
    bool override = false;
    // The overriding answer and its units, composed canonically.
    std::wstring correctText;
    std::wstring units;

private:
    bool OnlineTarget() const { return target == "yax" || target == "ims2p1"; }
};

class qf6_GradingSettings {
public:
    void Load(qf6_Question& question, const std::string& forTarget);
    void Clear();
    // Index 1 to the question's choice count.
    qf6_GradingPart* GetPart(int32_t index);

    BoundedArray<qf6_GradingPart> parts;
    std::string target;
    std::wstring xml;  // as stored
};

// The characters of a stored "GradingXML" value. Earlier versions passed the value through the
// 8-bit set and read those bytes as UTF-8: a value whose characters all have 8-bit forms and
// whose bytes beyond ASCII make UTF-8 is read that way still. Any other value is its own text.
std::wstring SettingsText(const std::wstring& stored);
// The form in which settings the program is given are stored: every character beyond ASCII a
// character reference, so the value holds ASCII alone and reads as given both here and where the
// stored characters are read as UTF-8 bytes. Where XML takes no reference (names, comments,
// processing instructions, the document type) characters stay; a CDATA section is closed
// around each.
std::wstring SettingsStoredForm(const std::wstring& settings);
// Whether the key names the grading settings (letter case does not count, as in the map).
bool IsGradingSettingsKey(const std::wstring& key);

// A right answer that shows nothing (only white space or invisible characters): it would give
// the credit to a blank response.
bool IsBlankAnswer(const std::wstring& text);

// Plain answer text of element index (1..n) and its kind; requested kind 0 classifies it. A text
// or numeric answer that comes out empty is ungradable: it would credit a blank response.
// The 8-bit form holds the characters of the narrow encoding; an answer with any other
// character is ungradable there. The wide form keeps every character.
// *whole, when given, tells whether the 8-bit text held every character.
void GetOnlineAnswerText(qf6_Question& question, int32_t index, int32_t requestedKind, std::string& text,
                         std::string& units, int32_t& kind, bool keepVariables, bool* whole = nullptr);
void GetOnlineAnswerText(qf6_Question& question, int32_t index, int32_t requestedKind, std::wstring& text,
                         std::wstring& units, int32_t& kind, bool keepVariables);
void ClassifyAnswerText(const std::string& xhtml, int32_t requestedKind, std::string& text, std::string& units,
                        int32_t& kind, bool* whole = nullptr);
void ClassifyAnswerText(const std::string& xhtml, int32_t requestedKind, std::wstring& text, std::wstring& units,
                        int32_t& kind);
// The text without markup and with its entities decoded; above127 tells whether an entity
// beyond ASCII was met. Codes up to 255 become their bytes and others their byte in the narrow
// encoding, the text composed canonically first and its variation selectors left out; a
// character without a byte, or with marks the encoding cannot hold as one, is left out and
// clears *whole.
std::string CleanAnswerText(const std::string& xhtml, bool& above127, bool* whole = nullptr);
// The same with every character kept, composed canonically (its variation selectors kept).
std::wstring CleanAnswerTextWide(const std::string& xhtml, bool& above127);
std::string StripMarkupTags(const std::string& text);
// The number at the start of the text and its units; leftOver counts what follows the number.
void SplitAnswerNumber(const std::string& text, bool probe, std::string& number, std::string& units,
                       int32_t& leftOver);
// Replaces runs of three or more underscores by "<1>", "<2>" ... or "<answer_blank>".
int32_t MarkAnswerBlanks(int32_t maxCount, std::string& text, bool numbered);
// One credit text per choice (indexes 0..n, 0 unused) out of total, with decimals places.
void FormatChoiceValues(qf6_Question& question, BoundedArray<std::string>& values, int32_t decimals,
                        int32_t total);

}  // namespace q6
