/*
 * Turns each question record into one <question> element of a Moodle quiz XML document and writes
 * the whole document to the output in one piece. WriteDocument builds a fresh document rooted at
 * "quiz", runs the records, serializes, and frees the document again. WriteRecord picks the Moodle
 * type from the question's type, choices and grading settings, writes a category element whenever
 * the topic changes, then the stem, feedback and the answers of that type. MoodleGrade snaps every
 * computed credit to a fraction taken from a fixed table.
 */
#include "common/export/moodle/MoodleConv.h"

#include <cmath>
#include <vector>

#include "common/core/q_number.h"
#include "common/core/q_string.h"
#include "common/core/q_xml_doc.h"
#include "common/export/ExportElements.h"
#include "common/export/export_options.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_GradingSettings.h"
#include "common/model/qf6_Question.h"
#include "common/textconv/rtf_to_txt.h"
#include "common/textconv/rtf_to_xhtml.h"

namespace qrv_conv {

namespace {

using DOMElement = xercesc::DOMElement;
using q_lib2::q_xml_doc;

struct Grade {
    double value;
    const char* text;
};

// Fractions in percent with the exact text put into the fraction attribute, in descending order.
// The order settles ties in MoodleGrade: a trunc'd credit of 45 is as near 50 as 40, and 50, met
// first, is kept.
const Grade kGrades[] = {
    {100, "100"},          {90, "90"},      {83.33333, "83.33333"}, {80, "80"},          {75, "75"},
    {70, "70"},            {66.66667, "66.66667"}, {60, "60"},      {50, "50"},          {40, "40"},
    {33.33333, "33.33333"}, {30, "30"},     {25, "25"},             {20, "20"},          {16.66667, "16.66667"},
    {14.28571, "14.28571"}, {12.5, "12.5"}, {11.11111, "11.11111"}, {10, "10"},          {5, "5"},
    {0, "0"},
};

// Builds the text forms of the XML calls below from UTF-8 std::strings. Each call adds under the
// given element, taking a path such as "name/text" where the callers pass one.
DOMElement* AddWithAttribute(DOMElement* under, const wchar_t* name, const wchar_t* attribute, const std::string& value) {
    return q_xml_doc::add_element_with_attribute(under, name, attribute, q_lib2::widen(value));
}

void AddText(DOMElement* under, const wchar_t* path, const std::wstring& text) {
    q_xml_doc::add_element_with_text(under, path, text);
}

// Question and answer texts go in as CDATA so that their markup stays markup.
void AddCdata(DOMElement* under, const wchar_t* path, const std::string& xhtml) {
    q_xml_doc::append_cdata(q_xml_doc::add_element(under, path), q_lib2::widen(xhtml));
}

}  // namespace

// Scans the whole table for the value nearest to |percent|, keeping the earlier entry on a tie.
// The sign is put back afterwards, except on a result of 0: 2 gives "0", -42 gives "-40", 100/3
// gives "33.33333" and 100/11 gives "10".
std::string MoodleGrade(double percent) {
    const double magnitude = std::fabs(percent);
    const Grade* best = &kGrades[0];
    for (const Grade& g : kGrades)
        if (std::fabs(g.value - magnitude) < std::fabs(best->value - magnitude)) best = &g;
    if (percent < 0 && best->value != 0) return std::string("-") + best->text;
    return best->text;
}

// Frees any document left by a WriteDocument that did not reach its own cleanup.
MoodleConv::~MoodleConv() { document = q_xml_doc::destroy(document); }

void MoodleConv::SetDefaultOptions() {
    SetOptionW(kOptEquTarget, kEquImages);
    SetOptionW(kOptVariables, kVarStatic);
    HTMLConv_Base::SetDefaultOptions();
}

// Instructions leave no trace in the quiz file; returning true lets the export go on.
bool MoodleConv::WriteInstruction(uint32_t) { return true; }

bool MoodleConv::WriteDocument() {
    // Any earlier document is dropped so that each call starts from an empty quiz.
    document = q_xml_doc::destroy(document);
    document = new q_xml_doc();
    root = document->create(L"quiz");
    parent = root;
    document->set_encoding(L"UTF-8");
    xhtml.static_variables = true;
    // Cleared so that the first record of this run always writes a category element.
    last_category.clear();
    const bool result = WriteRecords();
    // The document is written even when WriteRecords reports failure; the result is passed on
    // afterwards.
    out.write_text(document->to_string());
    document = q_xml_doc::destroy(document);
    root = parent = nullptr;
    return result;
}

bool MoodleConv::WriteRecord(uint32_t index, const std::string& referenceXhtml) {
    q6::qf6_Question& question = file->GetQuestion(index);
    q6::qf6_GradingSettings grading;
    grading.Load(question, "moodle");
    question.GetAlgorithmContext(errlog, true, std::string());

    // Choices are numbered from 1, with element 0 holding the stem, so n is also the last choice
    // element.
    const int32_t n = question.body.GetChoiceCount();
    const int32_t correct = question.body.GetCorrectAnswer();
    std::string type;
    std::wstring onlineText;
    switch (question.type) {
    case q6::qf6_Question::kMultipleChoice:
        // Moodle refuses a choice question without a right answer and stops the whole import.
        type = correct >= 1 && correct <= n ? "multichoice" : "essay";
        break;
    // A selection with no right choice has no gradable answer, so it falls back to essay like a
    // choice question without one.
    case q6::qf6_Question::kMultipleSelection: {
        type = "essay";
        for (int32_t k = 1; k <= n; ++k)
            if (question.GetChoice(static_cast<uint32_t>(k)).IsCorrect()) type = "multichoice";
        break;
    }
    case q6::qf6_Question::kTrueFalse: type = "truefalse"; break;
    case q6::qf6_Question::kFillInTheBlank:
    case q6::qf6_Question::kShortAnswer:
        type = "essay";
        // Only a single-part question can become shortanswer or numerical; a question of several
        // parts, or of another answer kind, stays essay.
        if (n == 1) {
            std::wstring units;
            int32_t kind = 0;
            q6::GetOnlineAnswerText(question, 1, grading.GetPart(1)->kind, onlineText, units, kind,
                                    IsDynamicVariables());
            // Moodle compares short answers literally (with "*" as a wildcard): a pattern or a
            // formula would be taken as the very text to type.
            const int32_t method = grading.GetPart(1)->GetAnswers()->method.code;
            if (kind == q6::kAnswerText && method != 3 && method != 4) type = "shortanswer";
            if (kind == q6::kAnswerNumeric) type = "numerical";
        }
        break;
    case q6::qf6_Question::kEssay:
    case q6::qf6_Question::kMatching: type = "essay"; break;
    default: break;
    }
    // With the ungradable option off, essay-typed records, including fallbacks from the cases
    // above, are left out of the file altogether.
    if (type == "essay" && !GetBoolOption(kOptExportUngradable, true)) return true;

    const std::wstring topic = GetTopic(question);
    // Only a change of topic from the previous written record adds a category; alternating topics
    // repeat category elements.
    if (topic != last_category) {
        DOMElement* category = AddWithAttribute(parent, L"question", L"type", "category");
        AddText(category, L"category/text", L"$course$/" + topic);
        last_category = topic;
    }

    DOMElement* item = AddWithAttribute(parent, L"question", L"type", type);
    AddText(item, L"name/text", GetQuestionTitle(question));
    DOMElement* questionText = AddWithAttribute(item, L"questiontext", L"format", "html");
    std::string stem;
    if (!referenceXhtml.empty()) stem = referenceXhtml + "<br />";
    stem += ConvertXhtml(ElementText(question, 0));
    AddCdata(questionText, L"text", stem);

    std::string general;
    const std::string& generalRtf = ElementFeedback(question, 0);
    if (HasPlainText(generalRtf)) general = ConvertXhtml(generalRtf);
    if (GetBoolOption(kOptStoreFields, false)) general += GetRecordFieldsXhtml(index);
    // An essay gets the general feedback inside its single answer's feedback below, not as
    // generalfeedback.
    if (type != "essay" && !general.empty()) AddCdata(item, L"generalfeedback/text", general);
    AddText(item, L"defaultgrade", L"1");
    AddText(item, L"penalty", type == "essay" ? L"0" : L"0.1");

    if (type == "essay") {
        DOMElement* answer = AddWithAttribute(item, L"answer", L"fraction", "0");
        std::string feedback = GetAnswerXhtml(question);
        if (!general.empty()) feedback += "<br />" + general;
        if (!feedback.empty()) AddCdata(answer, L"feedback/text", feedback);
    } else if (type == "shortanswer") {
        q6::GradingEntry* answers = grading.GetPart(1)->GetAnswers();
        // Method code 2 sets usecase to 1; every other method writes 0.
        AddText(item, L"usecase", answers->method.code == 2 ? L"1" : L"0");
        answers->JoinAlternatives(onlineText, answers->method.code != 2);
        // The joined online text is the full-credit answer; the alternatives follow with their own
        // credits.
        if (!onlineText.empty()) AddText(AddWithAttribute(item, L"answer", L"fraction", "100"), L"text", onlineText);
        for (size_t i = 0; i < answers->answers.size(); ++i) {
            if (answers->answers[i].empty()) continue;
            // An alternative without a credit entry counts as full credit; a credit of 0.333 gives
            // 33.3, cut to 33, written as "33.33333".
            const double credit = i < answers->credits.size() ? q_lib2::string_to_double(answers->credits[i]) : 1.0;
            // The credit in whole percent, cut toward zero, then the nearest grade Moodle lists.
            const double percent = std::trunc(credit * 100);
            // A credit that parses to infinity or NaN yields a non-finite percent and is written
            // as grade 0.
            DOMElement* answer = AddWithAttribute(item, L"answer", L"fraction", MoodleGrade(std::isfinite(percent) ? percent : 0));
            AddText(answer, L"text", answers->answers[i]);
        }
    } else if (type == "numerical") {
        if (!onlineText.empty()) {
            DOMElement* answer = AddWithAttribute(item, L"answer", L"fraction", "100");
            AddText(answer, L"text", onlineText);
            // Moodle's tolerance is absolute: a percentage becomes its width at the answer.
            const q6::NumericGradingParams& params = *grading.GetPart(1)->GetNumericParams();
            // Only parameter codes 3 and 4 give a tolerance element; any other code leaves the
            // answer with none.
            if (params.code == 3 || params.code == 4) {
                const double tolerance = NumericTolerance(params, q_lib2::string_to_double(onlineText));
                AddText(answer, L"tolerance", q_lib2::double_to_string<std::wstring>(tolerance, -1, false, false));
            }
        }
    } else if (type == "truefalse") {
        AddText(item, L"shuffleanswers", L"0");
        const struct {
            int32_t element;
            const wchar_t* text;
        } answers[] = {{1, L"true"}, {2, L"false"}};
        // Element 1 holds the True answer and element 2 the False one; an unset correct answer of
        // 0 gives both a fraction of 0.
        for (const auto& a : answers) {
            DOMElement* answer = AddWithAttribute(item, L"answer", L"fraction", correct == a.element ? "100" : "0");
            AddText(answer, L"text", a.text);
            const std::string& feedback = ElementFeedback(question, a.element);
            if (HasPlainText(feedback)) AddCdata(answer, L"feedback/text", ConvertXhtml(feedback));
        }
    } else if (type == "multichoice") {
        std::vector<bool> movable;
        question.GetMovableChoices(movable, false);
        bool shuffle = true;
        // Answers are shuffled only if every choice 1..n is marked movable; a movable list shorter
        // than n+1 counts as fixed.
        for (int32_t k = 1; k <= n; ++k)
            if (static_cast<size_t>(k) >= movable.size() || !movable[static_cast<size_t>(k)]) shuffle = false;
        AddText(item, L"shuffleanswers", shuffle ? L"1" : L"0");
        AddText(item, L"shuffleanswers", shuffle ? L"true" : L"false");
        const bool single = question.type == q6::qf6_Question::kMultipleChoice;
        AddText(item, L"single", single ? L"true" : L"false");
        AddText(item, L"answernumbering", L"ABCD");

        // Moodle lists no grade for most integer shares: each right choice of a selection gets
        // the listed grade nearest to its exact share, so that the shares still add up to 100.
        int32_t rightCount = 0;
        for (int32_t k = 1; k <= n; ++k)
            if (question.GetChoice(static_cast<uint32_t>(k)).IsCorrect()) ++rightCount;
        // With three right choices the share is "33.33333" and each wrong choice gets "-33.33333";
        // a share snapped to "0" stays unsigned for wrong choices too.
        const std::string share = rightCount > 0 ? MoodleGrade(100.0 / rightCount) : "0";
        const std::string wrong = share == "0" ? share : "-" + share;
        for (int32_t k = 1; k <= n; ++k) {
            std::string fraction;
            if (single)
                fraction = k == correct ? "100" : "0";
            else
                fraction = question.GetChoice(static_cast<uint32_t>(k)).IsCorrect() ? share : wrong;
            DOMElement* answer = AddWithAttribute(item, L"answer", L"fraction", fraction);
            // The outer div of the converted choice is stripped before it goes into the answer
            // text.
            AddCdata(answer, L"text", q_parse::strip_outer_div(ConvertXhtml(ElementText(question, k))));
            const std::string& feedback = ElementFeedback(question, k);
            if (HasPlainText(feedback)) AddCdata(answer, L"feedback/text", ConvertXhtml(feedback));
        }
    }
    return true;
}

}  // namespace qrv_conv
