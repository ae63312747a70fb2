/*
 * Writes a Blackboard question pool as one XML text. WriteDocument writes the header, title,
 * description and dates, clears the shared question_list, question_body and question_count, and
 * calls WriteRecords. WriteRecords calls WriteRecord once per question. Each WriteRecord appends a
 * QUESTION line to the list and a full record to the body. Once every record is built, the list
 * and then the bodies are written before "</POOL>". date_text is set in WriteDocument and read by
 * WriteRecord and Answer, so WriteDocument must run first. Size limits are only reported to the
 * error log; no text is ever cut.
 */
#include "common/export/blackboard/BBConv.h"

#include "common/core/q_errlog.h"
#include "common/core/q_number.h"
#include "common/core/q_string.h"
#include "common/export/XmlText.h"
#include "common/export/ExportElements.h"
#include "common/export/export_options.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_GradingSettings.h"
#include "common/model/qf6_Question.h"
#include "common/textconv/rtf_to_txt.h"
#include "common/textconv/rtf_to_xhtml.h"

namespace qrv_conv {

namespace {

// Each limit is compared with size() of a UTF-8 std::string, so it counts bytes, not characters. A
// title of 245 bytes passes; one of 246 is reported with code 8.
const size_t kTitleLimit = 245;
const size_t kDescriptionLimit = 2000;
const size_t kQuestionLimit = 4000;
const size_t kAnswerLimit = 2000;
const size_t kFeedbackLimit = 1500;

}  // namespace

// Pads only when there are at most five digits, inserting 6 - size zeros. For 3, the text "3" gets
// five zeros and becomes "000003". For 99999 it becomes "099999". At 100000 there are already six
// digits, and 1234567 has seven, so both stay as they are.
std::string PoolSequenceText(int32_t counter) {
    std::string digits = q_lib2::int_to_string(counter);
    if (digits.size() <= 5) digits.insert(0, 6 - digits.size(), '0');
    return digits;
}

// The browser, variables and equation options are always overwritten. Special characters and
// tables are set only when still empty, so a caller's value survives. All of these are set before
// the base class's defaults run.
void BBPoolConv::SetDefaultOptions() {
    SetOptionW(kOptBrowser, L"wb_gen3");
    SetOptionW(kOptVariables, kVarStatic);
    SetOptionW(kOptEquTarget, kEquImages);
    if (GetOption(kOptSpecialChar).empty()) SetOptionW(kOptSpecialChar, L"images");
    if (GetOption(kOptTables).empty()) SetOptionW(kOptTables, kTablesHtml);
    HTMLConv_Base::SetDefaultOptions();
}

// With no error log this does nothing. Otherwise the message travels as the "ext_msg" log
// parameter alongside the code.
void BBPoolConv::ReportLimit(int32_t code, const char* message) {
    if (!errlog) return;
    SetLogParameter("ext_msg", message);
    errlog->report(code, -1);
}

bool BBPoolConv::WriteDocument() {
    // The narrow title and description are read only for the byte-size checks. The texts actually
    // written are taken from the wide options further down.
    const std::string title = GetOption("poolTitle");
    const std::string description = GetOption("poolDesc");
    // Kept in the member so every record and answer repeats the same CREATED/UPDATED value.
    date_text = GetOption("utcDateTime");
    if (errlog && title.size() > kTitleLimit)
        ReportLimit(8, "Blackboard 5.x and 6.x systems do not support more than 245 characters in the question pool "
                       "name.");
    if (errlog && description.size() > kDescriptionLimit)
        ReportLimit(9, "Blackboard 5.x and 6.x systems do not support more than 2,000 characters in the question pool "
                       "description.");
    const std::string date = EscapeXml(date_text, false);
    out.write_text("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    out.write_text("<POOL>");
    // Named references would leave the attribute undefined for XML readers: numeric ones.
    // Escaped from the wide texts: every character reaches the file as itself or a reference.
    out.write_text("  <TITLE value=\"" + NumericReferences(EscapeXmlW(GetOptionW("poolTitle"))) + "\"/>");
    out.write_text("  <DESCRIPTION>");
    // The wide text is escaped first. CdataSection then splits any "]]>" in it, so a description
    // such as "]]> & <x>" cannot end the section.
    out.write_text("    <TEXT>" + CdataSection(EscapeXmlW(GetOptionW("poolDesc"))) + "</TEXT>");
    out.write_text("  </DESCRIPTION>");
    out.write_text("  <DATES>");
    out.write_text("    <CREATED value=\"" + date + "\"/>");
    out.write_text("    <UPDATED value=\"" + date + "\"/>");
    out.write_text("  </DATES>");

    // Records are buffered because the QUESTIONLIST has to come before every record. Lines inside
    // these buffers end in "\n", while each write_text call ends its own line.
    question_list = "  <QUESTIONLIST>\n";
    question_body.clear();
    question_count = 0;
    // Whether or not WriteRecords completes, the pool is still closed and written whole; only the
    // return value tells the caller.
    const bool complete = WriteRecords();
    question_list += "  </QUESTIONLIST>";
    // When no question was written, question_body is empty and this still writes an empty line
    // before "</POOL>".
    out.write_text(question_list);
    out.write_text(question_body);
    out.write_text("</POOL>");
    question_list.clear();
    question_body.clear();
    // A cancelled pool is not complete: the base then puts nothing in place.
    return complete;
}

// Instructions add nothing to a pool.
bool BBPoolConv::WriteInstruction(uint32_t) { return true; }

// Builds the answer id from the question id and position: question "q1", answer 2 gives "q1_a2".
// textLine must end with its own newline if "</ANSWER>" is to start a new line.
std::string BBPoolConv::Answer(const std::string& id, int32_t n, const std::string& textLine) {
    const std::string number = q_lib2::int_to_string(n);
    return "    <ANSWER id=\"" + id + "_a" + number + "\" position=\"" + number + "\">\n" + "      <DATES>\n" +
           "        <CREATED value=\"" + EscapeXml(date_text, false) + "\"/>\n" + "      </DATES>\n" + textLine +
           "    </ANSWER>\n";
}

bool BBPoolConv::WriteRecord(uint32_t index, const std::string& referenceXhtml) {
    q6::qf6_Question& question = file->GetQuestion(index);
    const bool exportUngradable = GetBoolOption(kOptExportUngradable, true);
    const int32_t type = question.type;
    const int32_t n = question.body.GetChoiceCount();

    std::string questionClass;
    bool ungradable = false;
    std::string onlineText;
    int32_t onlineKind = 0;
    if (type == q6::qf6_Question::kTrueFalse) {
        questionClass = "QUESTION_TRUEFALSE";
    } else if (type == q6::qf6_Question::kMultipleChoice) {
        questionClass = "QUESTION_MULTIPLECHOICE";
    } else {
        // Essay, matching and multiple selection are ungradable because of their type. The
        // branches below can only add to that, never clear it.
        ungradable = type == q6::qf6_Question::kEssay || type == q6::qf6_Question::kMatching ||
                     type == q6::qf6_Question::kMultipleSelection;
        if (n >= 2) {
            ungradable = true;
        } else {
            std::string units;
            // No answer element reads as an empty answer, which cannot be graded online.
            onlineKind = q6::kAnswerUngradable;
            // Only a single answer is read for an online form. For zero answers onlineKind stays
            // at kAnswerUngradable.
            if (n == 1) q6::GetOnlineAnswerText(question, 1, 0, onlineText, units, onlineKind, IsDynamicVariables());
            if (onlineKind == q6::kAnswerUngradable && !exportUngradable) ungradable = true;
            // BB6: a fill-in question whose answer cannot be graded online is ungradable.
            if (version6_ && type == q6::qf6_Question::kFillInTheBlank && onlineKind == q6::kAnswerUngradable)
                ungradable = true;
        }
        // A question left out returns before question_count is incremented, so it takes no id and
        // no sequence number.
        if (ungradable && !exportUngradable) return true;
        // Fill-in-the-blank is used only on BB6, for a gradable fill-in question with at most one
        // answer. Everything else that reaches this point is written as an essay.
        questionClass = version6_ && !ungradable && type == q6::qf6_Question::kFillInTheBlank && n <= 1
                            ? "QUESTION_FILLINBLANK"
                            : "QUESTION_ESSAY";
    }

    ++question_count;
    const std::string id = "q" + q_lib2::int_to_string(question_count);
    question.GetAlgorithmContext(errlog, true, std::string());

    // Opens the question text with its sequence comment; the second written question gets
    // "<!--000002-->".
    std::string questionText = "<!--" + PoolSequenceText(question_count) + "-->";
    if (!referenceXhtml.empty()) questionText += referenceXhtml + "<br />";
    questionText += ConvertXhtml(ElementText(question, 0));
    // Reported on BB5 only. The measured size includes the sequence comment and the reference.
    if (!version6_ && questionText.size() > kQuestionLimit)
        ReportLimit(5, "Most Blackboard 5.x systems do not support more than 4,000 characters in the question text.");

    const std::string date = EscapeXml(date_text, false);
    std::string record = "  <" + questionClass + " id=\"" + id + "\">\n";
    record += "  <DATES>\n";
    record += "    <CREATED value=\"" + date + "\"/>\n";
    record += "    <UPDATED value=\"" + date + "\"/>\n";
    record += "  </DATES>\n";
    record += "  <BODY>\n";
    record += "      <TEXT>" + CdataSection(questionText) + "</TEXT>\n";
    record += "      <FLAGS>\n";
    record += "        <ISHTML value=\"true\"/>\n";
    record += "        <ISNEWLINELITERAL value=\"false\"/>\n";
    record += "      </FLAGS>\n";
    record += "    </BODY>\n";

    std::string storedAnswer;
    if (type == q6::qf6_Question::kMultipleChoice) {
        // Choices are numbered from 1, matching the answer ids and the CORRECTANSWER id below. A
        // choice longer than the limit is reported but written in full.
        for (int32_t k = 1; k <= n; ++k) {
            const std::string answer = q_parse::strip_outer_div(ConvertXhtml(ElementText(question, k)));
            if (!version6_ && answer.size() > kAnswerLimit)
                ReportLimit(6, "Blackboard 5.x and 6.x systems do not support more than 2,000 characters in the "
                               "answer fields for multiple choice questions.");
            record += Answer(id, k, "      <TEXT>" + CdataSection(answer) + "</TEXT>\n");
        }
    } else if (type == q6::qf6_Question::kTrueFalse) {
        // True/False always gets exactly these two fixed answers. GetCorrectAnswer then selects
        // "_a1" or "_a2".
        record += Answer(id, 1, "      <TEXT>True</TEXT>\n");
        record += Answer(id, 2, "      <TEXT>False</TEXT>\n");
    } else if (ungradable) {
        storedAnswer = GetAnswerXhtml(question);
        // The pool's own form: the empty text and the end of the answer share one line.
        record += Answer(id, 1, version6_ ? "      <TEXT>" + CdataSection(storedAnswer) + "</TEXT>\n" : "      <TEXT />");
    } else {
        storedAnswer = ConvertXhtml(ElementText(question, 1));
        if (onlineKind == q6::kAnswerUngradable) {
            record += Answer(id, 1, version6_ ? "      <TEXT>" + CdataSection(storedAnswer) + "</TEXT>\n" : "      <TEXT />");
        } else {
            // A gradable answer is its online text, escaped and then put in CDATA; "7 & up"
            // becomes "7 &amp; up". Clearing storedAnswer keeps it out of the feedback.
            record += Answer(id, 1, "      <TEXT>" + CdataSection(EscapeXml(onlineText, false)) + "</TEXT>\n");
            storedAnswer.clear();
        }
    }

    std::string feedback;
    // Only BB5 puts the formatted answer into the feedback. BB6 has already written it as the
    // answer text.
    if (!version6_ && GetBoolOption(kOptStoreFormattedAnswer, false) && !storedAnswer.empty())
        feedback += storedAnswer + "<br />";
    const std::string& general = ElementFeedback(question, 0);
    // General feedback with no plain text adds nothing.
    if (HasPlainText(general)) feedback += ConvertXhtml(general);
    if (GetBoolOption(kOptStoreFields, false)) feedback += GetRecordFieldsXhtml(index);
    if (!version6_ && feedback.size() > kFeedbackLimit)
        ReportLimit(7, "Blackboard 5.x and 6.x systems do not support more than 1,500 characters in the feedback "
                       "field.");

    record += "    <GRADABLE>\n";
    // The same feedback goes into both the correct and the incorrect element. Both are omitted
    // when the feedback is empty.
    if (!feedback.empty()) {
        record += "      <FEEDBACK_WHEN_CORRECT>" + CdataSection(feedback) + "</FEEDBACK_WHEN_CORRECT>\n";
        record += "      <FEEDBACK_WHEN_INCORRECT>" + CdataSection(feedback) + "</FEEDBACK_WHEN_INCORRECT>\n";
    }
    // Only Multiple Choice and True/False name a correct answer. When no correct answer is set,
    // the id ends in "_a0".
    if (type == q6::qf6_Question::kMultipleChoice || type == q6::qf6_Question::kTrueFalse)
        record += "      <CORRECTANSWER answer_id=\"" + id + "_a" +
                  q_lib2::int_to_string(question.body.GetCorrectAnswer()) + "\"/>\n";
    record += "    </GRADABLE>\n";
    record += "  </" + questionClass + ">";

    question_body += record + "\n";
    // The list entry repeats the record's id and class. An entry is added only for a record that
    // was actually appended.
    question_list += "    <QUESTION id=\"" + id + "\" class=\"" + questionClass + "\"/>\n";
    return true;
}

}  // namespace qrv_conv
