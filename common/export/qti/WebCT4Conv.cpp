/*
 * Exports a question file as three XML documents: the question database in the output, plus a quiz
 * file and a properties file written beside it. WriteDocument builds all three in memory. The base
 * class's WriteRecords then calls the item writers. Each item writer finishes through EndItem,
 * which registers the item in the quiz and properties documents. After that, WriteDocument writes
 * both companions under private names and checks that all three targets can be replaced, keeping
 * them as pending files. CommitBesideOutput must run after WriteDocument has returned true; it
 * puts the pending companions in place and clears them.
 */
#include "common/export/qti/WebCT4Conv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <vector>

#include "common/core/XMLChBuffer.h"
#include "common/core/q_number.h"
#include "common/core/q_path.h"
#include "common/core/q_string.h"
#include "common/core/q_xml_doc.h"
#include "common/export/ExportElements.h"
#include "common/export/PlainTrimmedText.h"
#include "common/export/export_options.h"
#include "common/files/FileNameCodec.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_GradingSettings.h"
#include "common/model/qf6_Question.h"
#include "common/textconv/rtf_to_xhtml.h"
#include "platform/base/WholeFile.h"

namespace qrv_conv {

namespace {

using q6::qf6_Question;
using q_lib2::q_xml_doc;

// The outcome variable that every item declares and that every single-choice, fill-in and essay
// condition adds its score to.
const wchar_t kScore[] = L"que_score";
// The marker that WriteFillInItem splits the question text on, one per answer box; sizeof minus
// one is its length without the terminator.
const char kBlankMarker[] = "<answer_blank>";
// All three documents use this encoding; a test expects characters outside it to come out as
// character references.
const wchar_t kEncoding[] = L"ISO-8859-1";

// Whether the output could be replaced: absent, or a plain file the user may write.
bool OutputReplaceable(const std::string& path) {
    // When stat fails, only ENOENT counts as replaceable; any other error, such as a denied search
    // permission, does not.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return errno == ENOENT;
    // A folder or other non-file at the output path is refused, as the
    // FailedOutputKeepsOldCompanions test expects.
    return S_ISREG(info.st_mode) && ::access(path.c_str(), W_OK) == 0;
}

}  // namespace

// A companion file written beside the output under a private name, every write and the flush
// checked, put in place by Commit.
class WebCT4Conv::PendingFile {
public:
    // The name is appended directly to folder, so folder must be empty or end in a slash, as
    // WriteDocument builds it.
    PendingFile(const std::string& folder, const std::string& name) : target_(folder + name) {}
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // A companion is as readable as the output beside it.
    bool Write(const std::string& bytes) {
        // Each step runs only if the one before returned 0, so the first failure stops the write;
        // the target itself is untouched until Commit.
        return file_.Begin(target_, 0644) == 0 && SetModeAtMost(file_.Fd(), 0644) == 0 &&
               file_.Write(bytes.data(), bytes.size()) == 0 && file_.Finish() == 0;
    }
    // Nothing but a file may stand where the companion goes.
    bool CanReplace() const {
        struct stat info {};
        // lstat rather than stat, so a symbolic link or a folder at the target is refused rather
        // than followed.
        return ::lstat(target_.c_str(), &info) != 0 ? errno == ENOENT : S_ISREG(info.st_mode);
    }
    // Valid only after Write returned true; WebCT4Conv calls it only from CommitBesideOutput.
    bool Commit() { return file_.Commit() == 0; }
    const std::string& target() const { return target_; }

private:
    std::string target_;
    WholeFileWriter file_;
};

WebCT4Conv::WebCT4Conv() = default;

// The pending files go with their unique_ptrs; only the two companion documents need an explicit
// release.
WebCT4Conv::~WebCT4Conv() { ReleaseCompanions(); }

void WebCT4Conv::ReleaseCompanions() {
    // The element pointers below all live inside these two documents, so they are cleared with
    // them to avoid dangling.
    quizDocument = q_xml_doc::destroy(quizDocument);
    propertiesDocument = q_xml_doc::destroy(propertiesDocument);
    quizRoot = assessment = propertiesRoot = nullptr;
}

bool WebCT4Conv::WriteDocument() {
    // The counters and topic are reset so that a second export on the same object numbers items
    // and sections from 1 again.
    itemCounter = 0;
    sectionCounter = 0;
    quizSectionCounter = 0;
    sectionTopic.clear();
    DocumentScope scope(*this);
    // Frees the quiz and properties documents on every return path, whether success, cancellation
    // or failure; the pending files hold only bytes, so the documents are not needed afterwards.
    struct CompanionScope {
        WebCT4Conv& conv;
        ~CompanionScope() { conv.ReleaseCompanions(); }
    } companions{*this};

    // The structure must be loaded before GetQuestionCount is used for the number width.
    if (file->structurePending) file->LoadStructure();
    // A run of zeros used as the padding for item and section numbers; the tests expect 999 or
    // 1000 questions to give 0001 and 794 questions to give 001.
    numberTemplate.assign(ItemNumberWidth(file->GetQuestionCount()), L'0');

    // Items go straight under the root until a section is opened.
    root = document->create(L"questestinterop");
    itemParent = root;
    SetAttribute(root, L"xmlns", kQtiQuestionNamespace);
    SetAttribute(root, L"xmlns:webct", kWebCTNamespace);
    document->document->setXmlVersion(u"1.0");
    document->set_encoding(kEncoding);

    // Drops documents and any pending files left by an earlier export that never committed, so
    // stale companions cannot be committed beside this output.
    ReleaseCompanions();
    pendingQuiz_.reset();
    pendingProperties_.reset();
    quizDocument = new q_xml_doc();
    quizRoot = quizDocument->create(L"questestinterop");
    SetAttribute(quizRoot, L"xmlns", kQtiQuestionNamespace);
    SetAttribute(quizRoot, L"xmlns:webct", kWebCTNamespace);
    quizDocument->document->setXmlVersion(u"1.0");
    quizDocument->set_encoding(kEncoding);
    // The single assessment element to which EndItem adds one section per item.
    assessment = AddElement(quizRoot, L"assessment");

    propertiesDocument = new q_xml_doc();
    // The processing element is added only by EndItem, so an empty bank gives a properties root
    // with no children.
    propertiesRoot = propertiesDocument->create(L"properties");
    SetAttribute(propertiesRoot, L"xmlns", kWebCTNamespace);
    SetAttribute(propertiesRoot, L"type", L"Individual Quiz Properties");
    propertiesDocument->document->setXmlVersion(u"1.0");
    propertiesDocument->set_encoding(kEncoding);

    xhtml.static_variables = true;
    // Writes every record; each item written ends in EndItem, which fills the quiz and properties
    // documents.
    const bool result = WriteRecords();
    // A cancelled export replaces none of the three files.
    if (!result) return false;

    // Like the companions, the output text ends in CRLF.
    out.write_text(document->to_string() + "\r\n");

    std::wstring outputPath;
    output.GetPOSIXPath(outputPath);
    std::string path;
    if (WideToUTF8(outputPath, path) != noErr) path.clear();
    const size_t slash = path.rfind('/');
    // The folder keeps its trailing slash, so PendingFile can append a name; a path with no slash
    // gives an empty folder.
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string base;
    // The base name used in the companion names; the tests expect an output "Unit 3.xml" to give
    // quiz_Unit 3.xml and properties_Unit 3.xml.
    if (WideToUTF8(q_lib2::q_path(output).base_name(), base) != noErr) base.clear();

    // Everything that can fail is checked before any file is replaced: both companions written
    // whole, and the output and both companions replaceable. The output goes in place first, the
    // companions right after it (CommitBesideOutput).
    auto quiz = std::make_unique<PendingFile>(folder, "quiz_" + base + ".xml");
    auto properties = std::make_unique<PendingFile>(folder, "properties_" + base + ".xml");
    const std::string quizBytes = quizDocument->to_string() + "\r\n";
    const std::string propertiesBytes = propertiesDocument->to_string() + "\r\n";
    std::string failed;
    // Writes come first, then the replaceability checks; only the first failure is named. For
    // example, a folder at properties_bank.xml lets both writes succeed, but the properties
    // CanReplace check fails, so the message names properties_bank.xml.
    if (!quiz->Write(quizBytes)) failed = quiz->target();
    else if (!properties->Write(propertiesBytes)) failed = properties->target();
    else if (!OutputReplaceable(path)) failed = q_lib2::narrow(outputPath);
    else if (!quiz->CanReplace()) failed = quiz->target();
    else if (!properties->CanReplace()) failed = properties->target();
    // No Commit has run, and the local pending files are dropped when they go out of scope, so the
    // existing companions stay as they were.
    if (!failed.empty()) {
        error_message = "The export file " + failed + " could not be written.";
        return false;
    }
    // The pending files move into members only when every check passed; CommitBesideOutput
    // consumes them.
    pendingQuiz_ = std::move(quiz);
    pendingProperties_ = std::move(properties);
    return true;
}

bool WebCT4Conv::CommitBesideOutput() {
    const PendingFile* failed = nullptr;
    // With nothing pending, for example after a failed or cancelled WriteDocument, there is
    // nothing to commit and the call succeeds.
    if (pendingQuiz_ == nullptr || pendingProperties_ == nullptr) return true;
    // The quiz companion goes first, and a failure stops before the properties commit.
    if (!pendingQuiz_->Commit()) failed = pendingQuiz_.get();
    else if (!pendingProperties_->Commit()) failed = pendingProperties_.get();
    if (failed != nullptr) error_message = "The export file " + failed->target() + " could not be written.";
    // Both pending files are dropped whatever the outcome, so a repeated call finds nothing
    // pending and returns true.
    pendingQuiz_.reset();
    pendingProperties_.reset();
    return failed == nullptr;
}

void WebCT4Conv::BeginSection(uint32_t questionIndex) {
    // Index 0 opens no section.
    if (questionIndex == 0) return;
    // Per the sectionTopic comment, topics are compared lower-cased; the test expects topics
    // Algebra, ALGEBRA, Geometry, algebra to give three sections, with the first holding two
    // items.
    BeginTopicSection(root, GetTopic(QuestionAt(questionIndex)), sectionTopic, sectionCounter);
}

void WebCT4Conv::EndItem(qf6_Question&, DOMElement* item) {
    const std::wstring ident = q_xml_doc::get_attribute(item, L"ident", std::wstring());
    // For example, the third item of output bank.xml gets the quiz section qhnquizsect_bank003,
    // padded to the width of numberTemplate.
    ++quizSectionCounter;
    const std::wstring quizSection =
        L"qhnquizsect_" + q_lib2::q_path(output).base_name() + FormatItemNumber(quizSectionCounter, numberTemplate);
    // One quiz section per item, whose itemref points back to the item's ident.
    AddElement(AddElement(assessment, L"section", L"ident", quizSection), L"itemref", L"linkrefid", ident);
    // Children only: a search at any depth would walk every score registered so far.
    DOMElement* processing = q_xml_doc::find_child(propertiesRoot, L"processing");
    // The processing, scores and selection elements are created with the first item and reused
    // after it, so a file has at most one of each.
    if (processing == nullptr) processing = AddElement(propertiesRoot, L"processing");
    DOMElement* scores = q_xml_doc::find_child(processing, L"scores");
    if (scores == nullptr) scores = AddElement(processing, L"scores");
    DOMElement* selection = q_xml_doc::find_child(processing, L"selection");
    if (selection == nullptr) selection = AddElement(processing, L"selection");
    // Each quiz section gets a score of 1 and a selection of 1.
    SetAttribute(AddTextElement(scores, L"score", L"1"), L"linkrefid", quizSection);
    SetAttribute(AddTextElement(selection, L"select", L"1"), L"linkrefid", quizSection);
}

IMSConv::DOMElement* WebCT4Conv::WriteMaterialHtml(DOMElement* parent, const std::string& xhtml) {
    // All HTML material goes through ContinueMaterialHtml, so consecutive pieces can share one
    // material, as the reference and question text do in the tests.
    return ContinueMaterialHtml(parent, xhtml);
}

// Marks no blanks and leaves the text unchanged; WriteFillInItem therefore appends a marker for
// every answer.
int32_t WebCT4Conv::MarkAnswerBlanks(int32_t, std::string&, bool) { return 0; }

void WebCT4Conv::AdjustGradingMode(qf6_Question&, q6::qf6_GradingPart* part, int32_t& mode, std::wstring&,
                                   std::wstring&) {
    // Numeric answers are graded as text, so a box compares strings; the test expects a percent
    // tolerance on 50 to give a single varequal 50 and no range.
    if (mode == q6::kAnswerNumeric) mode = q6::kAnswerText;
    if (mode == q6::kAnswerText && part != nullptr) part->GetAnswers()->method.SetMethod(2);
}

// Declares que_score as an Integer from 0 to 100 with default 0; the fill-in and essay writers use
// it, while WriteChoiceItem builds its own declaration.
IMSConv::DOMElement* WebCT4Conv::AddScoredResprocessing(DOMElement* item) {
    DOMElement* resprocessing = AddElement(item, L"resprocessing");
    DOMElement* decvar = AddElement(AddElement(resprocessing, L"outcomes"), L"decvar", L"defaultval", L"0");
    SetAttribute(decvar, L"vartype", L"Integer");
    SetAttribute(decvar, L"varname", kScore);
    SetAttribute(decvar, L"minvalue", L"0");
    SetAttribute(decvar, L"maxvalue", L"100");
    return resprocessing;
}

bool WebCT4Conv::WriteChoiceItem(uint32_t questionIndex, const std::string& referenceXhtml) {
    qf6_Question& question = QuestionAt(questionIndex);
    std::wstring number;
    // number is the padded item number; the fourth item gives 004 and the response ident
    // resp_004_01.
    DOMElement* item = WriteItemStart(question, number);
    WriteItemMetadata(question, item, question.type);
    DOMElement* presentation = WritePresentation(question, item, referenceXhtml, true);
    DOMElement* resprocessing = AddElement(item, L"resprocessing");
    DOMElement* outcomes = AddElement(resprocessing, L"outcomes");
    DOMElement* decvar = AddElement(outcomes, L"decvar", L"defaultval", L"0");
    SetAttribute(decvar, L"varname", kScore);
    SetAttribute(decvar, L"vartype", L"Integer");
    // The ident of the general feedback; the test expects it to be "general" when the question has
    // feedback.
    const std::wstring general = WriteItemFeedback(question, item, 0, std::wstring());

    const bool trueFalse = question.type == qf6_Question::kTrueFalse;
    const bool multiple = question.type == qf6_Question::kMultipleSelection;
    const std::wstring respIdent = L"resp_" + number + L"_01";
    DOMElement* lid = AddElement(presentation, L"response_lid", L"ident", respIdent);
    SetAttribute(lid, L"rcardinality", multiple ? L"Multiple" : L"Single");
    DOMElement* render = AddElement(lid, L"render_choice");

    // True/false always has two choices and never shuffles, so it writes no rshuffle attributes.
    int32_t count = 2;
    std::vector<bool> movable;
    bool marks = false;
    if (trueFalse) {
        SetAttribute(render, L"shuffle", L"No");
    } else {
        count = question.body.GetChoiceCount();
        question.GetMovableChoices(movable, false);
        // Slot 0 is unused; padding to count + 1 with false keeps indexes 1 to count valid even if
        // fewer flags come back.
        movable.resize(static_cast<size_t>(count) + 1, false);
        // The render shuffles as soon as any choice may move, and the loop stops at the first one
        // that can.
        for (int32_t i = 1; i <= count && !marks; ++i) marks = movable[static_cast<size_t>(i)];
        SetAttribute(render, L"shuffle", marks ? L"Yes" : L"No");
    }
    SetAttribute(decvar, L"maxvalue", L"100");
    SetAttribute(decvar, L"minvalue", L"0");

    // Indexed 1 to count; only the entries of correct choices are read below.
    std::vector<std::wstring> credits(static_cast<size_t>(count) + 1);
    if (multiple) {
        // k counts correct choices, so the n-th correct choice takes shares[n]. For seven correct
        // choices the test expects 14.2 six times and then 14.8.
        const int32_t correctCount = CountCorrectChoices(question, count);
        const std::vector<int32_t> shares = SpreadTenths(correctCount);
        for (int32_t i = 1, k = 0; i <= count; ++i)
            credits[static_cast<size_t>(i)] = question.GetChoice(static_cast<uint32_t>(i)).IsCorrect()
                                                  ? TenthsText(shares[static_cast<size_t>(++k)])
                                                  : L"0.0";
        SetAttribute(resprocessing, L"scoremodel", L"AllorNothing");
        // Four counter variables declared after que_score, which the conditions of a
        // multiple-selection item add to.
        for (const wchar_t* name : {L"WebCT_Correct", L"WebCT_Incorrect", L"totalValue", L"answerValue"}) {
            DOMElement* extra = AddElement(outcomes, L"decvar", L"defaultval", L"0");
            SetAttribute(extra, L"varname", name);
            SetAttribute(extra, L"vartype", L"Integer");
            SetAttribute(extra, L"minvalue", L"0");
        }
    }

    // A 1-based choice number; when it matches no choice, for example 0 on true/false, every
    // condition adds 0.
    const int32_t correct = question.body.GetCorrectAnswer();
    const auto setvar = [](DOMElement* condition, const wchar_t* action, const wchar_t* name,
                           const std::wstring& value) {
        DOMElement* element = AddTextElement(condition, L"setvar", value);
        SetAttribute(element, L"action", action);
        SetAttribute(element, L"varname", name);
    };
    for (int32_t i = 1; i <= count; ++i) {
        // Letters continue past Z; the test expects the 27th choice to be AA.
        const std::wstring label = q_lib2::widen(qf6_Question::GetChoiceLetter(i, true));
        DOMElement* responseLabel = AddElement(render, L"response_label", L"ident", label);
        if (marks) SetAttribute(responseLabel, L"rshuffle", movable[static_cast<size_t>(i)] ? L"Yes" : L"No");
        if (trueFalse)
            WriteMaterialText(responseLabel, i == 1 ? "True" : "False");
        else
            WriteChoiceMaterial(question, responseLabel, i);
        // Empty when the choice has no feedback of its own.
        const std::wstring feedback = WriteItemFeedback(question, item, i, label);

        DOMElement* condition = AddElement(resprocessing, L"respcondition");
        SetAttribute(AddTextElement(AddElement(condition, L"conditionvar"), L"varequal", label), L"respident", respIdent);
        if (!multiple) {
            // Single answer: the correct choice adds 100 and the others add 0; with zero choices
            // no condition and no scoremodel are written.
            setvar(condition, L"Add", kScore, i == correct ? L"100" : L"0");
            SetAttribute(resprocessing, L"scoremodel", L"SumofScores");
        } else {
            // Each multiple-selection condition first sets que_score to 0; correct choices add
            // their share to answerValue and totalValue, while wrong ones add 0 to totalValue and
            // count an incorrect pick.
            setvar(condition, L"Set", kScore, L"0");
            if (question.GetChoice(static_cast<uint32_t>(i)).IsCorrect()) {
                setvar(condition, L"Add", L"answerValue", credits[static_cast<size_t>(i)]);
                setvar(condition, L"Add", L"totalValue", credits[static_cast<size_t>(i)]);
                setvar(condition, L"Add", L"WebCT_Correct", L"1");
            } else {
                setvar(condition, L"Add", L"totalValue", L"0");
                setvar(condition, L"Add", L"WebCT_Incorrect", L"1");
            }
        }
        // A choice's own feedback wins over the general feedback; the test expects feedback_A,
        // then general for the rest.
        const std::wstring& link = !feedback.empty() ? feedback : general;
        if (!link.empty()) AddElement(condition, L"displayfeedback", L"linkrefid", link);
    }
    // The tests expect this to add a further condition on "other" for the response ident.
    WriteDisplayFeedback(resprocessing, respIdent, general);
    WriteHints(question, item);
    EndItem(question, item);
    return true;
}

bool WebCT4Conv::WriteFillInItem(uint32_t questionIndex, const std::string& referenceXhtml) {
    qf6_Question& question = QuestionAt(questionIndex);
    q6::qf6_GradingSettings settings;
    // Grading settings are read for the ims1p2 platform.
    settings.Load(question, "ims1p2");
    const int32_t count = question.body.GetChoiceCount();
    std::vector<FillInAnswer> answers;
    // Answers the classifier cannot grade, such as a regex or significant-digit tolerance in the
    // tests, go out as an essay instead.
    if (!ClassifyFillInAnswers(question, settings, answers)) return WriteEssayItem(questionIndex, referenceXhtml);

    std::wstring number;
    DOMElement* item = WriteItemStart(question, number);
    WriteItemMetadata(question, item, question.type);
    DOMElement* presentation = WritePresentation(question, item, referenceXhtml, false);
    DOMElement* resprocessing = AddScoredResprocessing(item);
    const std::wstring general = WriteItemFeedback(question, item, 0, std::wstring());

    // Choice 0 holds the text that the boxes follow.
    std::string text = ConvertXhtml(question.GetChoice(0).GetText());
    // Since MarkAnswerBlanks returns 0 here, each answer gets its own "<br /><br />" and marker;
    // three answers give the text, then two materials of just the break.
    const int32_t marked = question.type == qf6_Question::kFillInTheBlank ? MarkAnswerBlanks(count, text, false) : 0;
    for (int32_t i = marked + 1; i <= count; ++i) text += std::string("<br /><br />") + kBlankMarker;
    // One share in tenths per box; two boxes give 50.0 each, three give 33.3, 33.3, 33.4.
    const std::vector<int32_t> shares = SpreadTenths(count);

    // Writes a condition that matches the answer exactly on one box, adds the score to que_score
    // and links the general feedback when there is one.
    const auto condition = [&](const std::wstring& respIdent, const std::wstring& answer, const std::wstring& score) {
        DOMElement* respcondition = AddElement(resprocessing, L"respcondition");
        SetAttribute(AddTextElement(AddElement(respcondition, L"conditionvar"), L"varequal", answer), L"respident",
                     respIdent);
        DOMElement* setvar = AddTextElement(respcondition, L"setvar", score);
        SetAttribute(setvar, L"action", L"Add");
        SetAttribute(setvar, L"varname", kScore);
        if (!general.empty()) AddElement(respcondition, L"displayfeedback", L"linkrefid", general);
    };
    size_t from = 0;
    int32_t box = 0;
    // find's result is used as a 1-based position with 0 for not found, so at - 1 is the index and
    // from + 1 resumes the search at from.
    for (size_t at = q_lib2::find(text, kBlankMarker, 1, true); at != 0;
         at = q_lib2::find(text, kBlankMarker, static_cast<unsigned>(from + 1), true)) {
        const size_t start = at - 1;
        // Text between markers becomes its own HTML material before the box.
        if (start > from) WriteMaterialHtml(presentation, text.substr(from, start - from));
        from = start + sizeof kBlankMarker - 1;
        // Markers beyond the number of answers are consumed but get no box.
        if (++box > count) continue;
        // Boxes number from 1, like answers; box 2 of item 001 gets resp_001_02.
        FillInAnswer& a = answers[static_cast<size_t>(box)];
        const std::wstring respIdent = L"resp_" + number + L"_" + PartNumber(box);
        DOMElement* render =
            AddElement(AddElement(presentation, L"response_str", L"ident", respIdent), L"render_fib", L"fibtype", L"String");
        AddElement(render, L"response_label", L"ident", respIdent + L"_ANS");
        // An override replaces the stored answer text with the grading part's correct text.
        if (a.grading->override) a.text = a.grading->correctText;
        const int32_t share = shares[static_cast<size_t>(box)];
        condition(respIdent, a.text, TenthsText(share));
        const q6::GradingEntry& list = *a.grading->GetAnswers();
        for (size_t k = 0; k < list.answers.size(); ++k) {
            if (list.answers[k].empty()) continue;
            // An alternative with no credit entry gets full credit.
            const double credit = k < list.credits.size() ? q_lib2::string_to_double(list.credits[k]) : 1.0;
            // The credit scales the box's share, rounded to tenths; a share of 500 with credit 0.5
            // gives 250, written as 25.0.
            const double tenths = std::round(credit * share);
            condition(respIdent, list.answers[k],
                      TenthsText(std::isfinite(tenths) && std::fabs(tenths) < 1e9 ? static_cast<int32_t>(tenths) : 0));
        }
        WriteDisplayFeedback(resprocessing, respIdent, general);
    }
    // Text after the last marker, if any, ends the presentation.
    if (from < text.size()) WriteMaterialHtml(presentation, text.substr(from));
    WriteHints(question, item);
    EndItem(question, item);
    return true;
}

bool WebCT4Conv::WriteEssayItem(uint32_t questionIndex, const std::string& referenceXhtml) {
    qf6_Question& question = QuestionAt(questionIndex);
    // With the option off the question is skipped entirely: no item, no quiz section, and the next
    // item takes its number.
    if (!GetBoolOption(kOptExportUngradable, false)) return true;
    std::wstring number;
    DOMElement* item = WriteItemStart(question, number);
    WriteItemMetadata(question, item, question.type);
    DOMElement* presentation = WritePresentation(question, item, referenceXhtml, true);
    DOMElement* resprocessing = AddScoredResprocessing(item);
    const std::wstring general = WriteItemFeedback(question, item, 0, std::wstring());

    const std::wstring respIdent = L"resp_" + number + L"_01";
    // The tests expect a String box of 5 rows and 60 columns with a box prompt.
    SetAttribute(WriteEssayBox(presentation, respIdent, L"60"), L"prompt", L"box");
    WriteDisplayFeedback(resprocessing, respIdent, general);

    // A question sent here by the fill-in writer always shows its answers.
    const bool solution = question.type != qf6_Question::kEssay ||
                          (question.body.GetChoiceCount() >= 1 && PlainTrimmedText(question.GetChoice(1).GetText()));
    // An essay writes a solution only when its first choice has non-blank text; a question sent
    // here by the fill-in writer always does.
    if (solution) WriteSolution(question, item);
    WriteHints(question, item);
    EndItem(question, item);
    return true;
}

}  // namespace qrv_conv
