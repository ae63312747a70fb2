// The grading program in the head of the self-grading page: the exam's texts in arrays, and
// ComputeGrade, which reads the form, scores the radio questions and writes the review page.
#include <map>

#include "common/core/q_string.h"
#include "common/export/ExportElements.h"
#include "common/export/XmlText.h"
#include "common/export/export_options.h"
#include "common/export/html/DHTMLConv.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_Question.h"

namespace qrv_conv {

namespace {

using q6::qf6_Question;

// Answer slots of a question: one per choice, two for True/False, one otherwise. A Multiple
// Choice question without choices still gets one, so that the review stays in step.
int32_t SlotCount(qf6_Question& question) {
    if (question.type == qf6_Question::kTrueFalse) return 2;
    if (question.type == qf6_Question::kMultipleChoice) {
        const int32_t n = question.body.GetChoiceCount();
        // With 4 choices this gives 4. With none it gives 1, so the question's qt entry says 1
        // slot and the review shows it through its single-answer branch, reading the one empty at
        // entry written for it below.
        return n > 0 ? n : 1;
    }
    return 1;
}

// Only wraps the text in double quotes. The caller passes text already escaped for a script
// string, as the EscapeJsString calls in this file do.
std::string Quoted(const std::string& escaped) { return "\"" + escaped + "\""; }

// The part of ComputeGrade after the arrays: reading the form and the results page up to the
// score. The markers {AS} and {TA} stand for the field prefixes.
const char kReadForm[] = R"JS(var QuesNum = "";
var AnsNum = 0;
var QuesPos;
for (var i = 0; i < form.elements.length; i++) {
var Field = form.elements[i];
var Name = Field.name == null ? "" : String(Field.name);
if (Name.substring(0, {ASLEN}) == "{AS}") {
if (Name.substring({ASLEN}) != QuesNum) {
NumRadio++;
QuesNum = Name.substring({ASLEN});
AnsNum = 1;
} else {
AnsNum++;
}
QuesPos = Positions["_" + QuesNum];
if (Field.checked) {
if (QuesPos != null) UA[QuesPos] = AnsNum;
if (Field.value == 1) NumRadioCorrect++;
}
if (Field.value == 1 && QuesPos != null) CA[QuesPos] = AnsNum;
} else if (Name.substring(0, {TALEN}) == "{TA}") {
QuesPos = Positions["_" + Name.substring({TALEN})];
if (QuesPos != null) UA[QuesPos] = Field.value;
}
}
var Results_As_Percentage = Math.round(100 * (NumRadioCorrect / NumRadio));
document.open();)JS";

// The review of every question, the retake link and the closing message; the markers in braces
// stand for the array names and the escaped picture tags.
const char kReview[] = R"JS(var AnsPtr = 0;
for (var QuesPtr = 0; QuesPtr < NumOfQues; QuesPtr++) {
var RspPtr = AnsPtr;
var ColPos = {QT}[QuesPtr].indexOf(":");
var NxtColPos = {QT}[QuesPtr].indexOf(":", ColPos + 1);
var RefPtr = {QT}[QuesPtr].substring(0, ColPos);
var NumOfQuesAns = parseInt({QT}[QuesPtr].substring(ColPos + 1, NxtColPos), 10);
var QuesText = {QT}[QuesPtr].substring(NxtColPos + 1);
var RefBlock = "";
if (RefPtr != "*") {
RefBlock = "<table border=\"1\" cellpadding=\"2\" cellspacing=\"1\"><tr><td bgcolor=\"#D9D9D9\">" + {RT}[RefPtr - 1] + "</td></tr><tr><td bgcolor=\"#FFFFD7\"><small>R-" + RefPtr + " " + {RD}[RefPtr - 1] + "</small></td></tr></table><br /><br />";
}
if (NumOfQuesAns > 1) {
var Mark = {UA}[QuesPtr] == {CA}[QuesPtr] ? "{CORRECT}" : "{WRONG}";
document.writeln("<table border=\"0\" cellpadding=\"5\"><tr><td valign=\"top\">" + Mark + "</td><td valign=\"top\"><b>" + (QuesPtr + 1) + ".</b></td><td valign=\"top\"> ");
document.writeln(RefBlock);
document.writeln(QuesText + ({UA}[QuesPtr] == {CA}[QuesPtr] ? "<br />" : ""));
for (var i = 1; i <= NumOfQuesAns; i++) {
var AnswerLetter = "%" + (65 + ((i - 1) % 26)).toString(16);
var Answer = "";
for (var Repeat = 0; Repeat <= Math.floor((i - 1) / 26); Repeat++) Answer += unescape(AnswerLetter);
var Marker = i == {UA}[QuesPtr] ? "{RADIOON}" : (i == {CA}[QuesPtr] ? "{RADIOCRT}" : "{RADIOOFF}");
document.writeln("<table border=\"0\"><tr><td valign=\"top\" nowrap=\"nowrap\">" + Marker + " <b>" + Answer + ".</b> </td><td valign=\"top\"> " + {AT}[AnsPtr] + "</td></tr></table>");
AnsPtr++;
}
var Feedback = {GRE}[QuesPtr];
if ({UA}[QuesPtr] != 0 && {RE}[RspPtr + {UA}[QuesPtr] - 1] != "") Feedback = {RE}[RspPtr + {UA}[QuesPtr] - 1];
if (Feedback != "") document.writeln("<br />{RESPONSE} " + Feedback);
} else {
document.writeln("<table border=\"0\"><tr><td valign=\"top\">{TEXT}</td><td valign=\"top\"><font size=\"+1\"><b>" + (QuesPtr + 1) + ".</b></font></td><td valign=\"top\"> ");
document.writeln(RefBlock);
document.writeln(QuesText + "<br /><br />");
document.writeln("<font size=\"-2\">YOUR ANSWER:</font><b> " + EscapeMarkup({UA}[QuesPtr]) + "</b><br />");
document.writeln("<br />{RESPONSE} The suggested answer is <b>" + {AT}[AnsPtr] + "</b>" + ({GRE}[QuesPtr] != "" ? " " + {GRE}[QuesPtr] : ""));
AnsPtr++;
}
document.writeln("</td></tr></table><br /><br />");
}
var AppName = navigator.appName;
var AppVersion = parseInt(navigator.appVersion.charAt(0), 10);
if ((AppName == "Microsoft Internet Explorer" && AppVersion >= 4) || (AppName == "Netscape" && AppVersion >= 3)) {
document.writeln("<p><a href=\"" + EscapeMarkup(location.href) + "\">Retake Test</a></p>");
} else if (AppName == "Microsoft Internet Explorer" && AppVersion >= 2) {
document.writeln("<form><input type=\"button\" value=\"Retake Test\" onClick=\"history.go(0)\" /></form>");
}
document.writeln("</body></html>");
if (NumRadio != 0) {
confirm("The test has been graded.  You correctly answered " + Results_As_Percentage + "% of the questions.");
} else {
confirm("The test has been graded. You may now review your answers.");
}
if (IncludeFinalClose()) document.close();
return false;
}
function IncludeFinalClose() {
return navigator.userAgent.toLowerCase().indexOf("applewebkit/") < 0;
}
// The test taker's own text and the page's address, shown as text.
function EscapeMarkup(text) {
return String(text).replace(/&/g, "&amp;").replace(/\x3C/g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
})JS";

// Replaces every occurrence of marker. The next search starts after the inserted value, so a value
// that itself contains the marker is not scanned again and the loop ends.
void Replace(std::string& text, const std::string& marker, const std::string& value) {
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size()))
        text.replace(at, marker.size(), value);
}

}  // namespace

// Writes the script block in a fixed order: counts and array declarations, their default values,
// one pass over the questions that fills qt, at, gre and re and gathers number labels, the
// Positions table, the reference arrays, then the form-reading code, the results page head and
// score, and the review. The at and re arrays are indexed by slot. The running offset s here must
// advance exactly as AnsPtr does in the review, by each question's slot count. Always returns 1.
int32_t DHTMLConv::WriteGradingScript() {
    const auto [first, last] = ItemRange();
    // Questions of the item range with their positions, and the slot count.
    std::vector<uint32_t> questions;
    int64_t slots = 0;
    for (int64_t p = first; p <= last; ++p) {
        // A negative position is clamped to 0 before the unsigned cast, so it cannot wrap round to
        // a huge item number.
        const q6::FileStructureEntry entry = file->GetItem(p < 0 ? 0 : static_cast<uint32_t>(p));
        if (entry.kind != q6::qf6_File::kItemQuestion) continue;
        questions.push_back(static_cast<uint32_t>(entry.index));
        // The sum sizes the slot arrays: a Multiple Choice question with 4 choices, a True/False
        // one and a Short Answer one give 4 + 2 + 1 = 7.
        slots += SlotCount(file->GetQuestion(static_cast<uint32_t>(entry.index)));
    }
    const uint32_t references = file->GetReferenceCount();
    // Kept as text, as they go straight into the script as array lengths and loop bounds.
    const std::string q = std::to_string(questions.size());
    const std::string a = std::to_string(slots);
    const std::string r = std::to_string(references);

    // The program stands in a comment, the same in either form of the page: its "&&" is no
    // reference to rewrite.
    auto line = [this](const std::string& text) { out.write_text(PageText(text, false)); };
    // Writes one assignment such as qt[0] = "...";. The value must already be escaped.
    auto element = [&](const std::string& array, int64_t index, const std::string& escaped) {
        line(array + "[" + std::to_string(index) + "] = " + Quoted(escaped) + ";");
    };
    // For constant markup only: it is escaped once into a script string that document.writeln
    // prints on the results page.
    auto writeln = [&](const std::string& markup) { line("document.writeln(" + Quoted(EscapeJsString(markup)) + ");"); };

    line("<script language=\"JavaScript\">");
    // Hides the script from browsers that do not run it; it is closed with "// -->" at the end.
    line("<!--");
    line("function ComputeGrade(form) {");
    line("var NumRadioCorrect = 0;");
    line("var NumRadio = 0;");
    line("var NumOfQues = " + q + ";");
    line("var NumOfAns = " + a + ";");
    // Each array is paired with its length: per question (qt, gre, ua, ca), per slot (at, re) or
    // per reference (rt, rd).
    const std::pair<const std::string*, const std::string*> arrays[] = {
        {&qt, &q}, {&at, &a}, {&rt, &r}, {&rd, &r}, {&re, &a}, {&gre, &q}, {&ua, &q}, {&ca, &q}};
    for (const auto& [name, length] : arrays) line("var " + *name + " = new Array(" + *length + ");");
    // Answers are filed by the question's position, found from the field name's number label.
    line("var Positions = new Object();");
    // ua starts at 0, meaning no choice picked, which the review tests before looking up a
    // response; gre starts empty so a question without general feedback prints none.
    line("for (var j = 0; j < NumOfQues; j++) {");
    line(ua + "[j] = 0;");
    line(gre + "[j] = \"\";");
    line("}");
    // re entries start empty so the review's != "" test finds slots without a response of their
    // own.
    line("for (var j = 0; j < NumOfAns; j++) {");
    line(re + "[j] = \"\";");
    line("}");

    CFSObject folder;
    folder.SetPOSIXPath(GetOptionW(kOptImgDir));
    // Points the picture writer at the options' folder and names its files by option prefix, kind
    // letter and number. For example, prefix "img" with question 3 gives "imgq3" and with
    // reference 3 gives "imgr3", so question and reference pictures do not share names. It then
    // writes the record's pictures.
    auto preparePictures = [&](char kind, uint32_t number, q_lib2::q_res_resolver& record) {
        images.setup(folder, PictureUrl(), GetOption(kOptImgPrefix) + kind + std::to_string(number),
                     GetOption(kOptImgType));
        images.export_pictures(&record);
    };

    // ungraded and feedback only decide which legend lines the results page shows; s is the first
    // slot of the current question.
    bool ungraded = false;
    bool feedback = false;
    int64_t s = 0;
    // Sorted by label, which fixes the order of the Positions lines written after the loop.
    std::map<std::string, size_t> positions;
    for (size_t k = 0; k < questions.size(); ++k) {
        const uint32_t index = questions[k];
        qf6_Question& question = file->GetQuestion(index);
        const int32_t n = SlotCount(question);
        const int32_t choices = question.body.GetChoiceCount();
        // Only Multiple Choice and True/False fields are radio buttons the reading code scores;
        // any other type turns on the not-graded legend.
        if (question.type != qf6_Question::kMultipleChoice && question.type != qf6_Question::kTrueFalse)
            ungraded = true;
        // Set up before any of this question's text is converted in this pass.
        preparePictures('q', index, question);
        question.GetAlgorithmContext(errlog, true, std::string());
        // A Multiple Selection question has one slot, so its choices travel inside its text; other
        // types give only the stem, element 0.
        const std::string text = question.type == qf6_Question::kMultipleSelection ? GetQuestionWithChoicesXhtml(index)
                                                                                    : ChoiceXhtml(index, 0);
        const int32_t reference = question.referenceIndex;
        // The entry is reference:slots:text, e.g. "2:4:..." for reference 2 and 4 slots or
        // "*:1:..." with no reference. The review splits at the first two colons only, so the text
        // may hold colons.
        element(qt, static_cast<int64_t>(k),
                (reference < 1 ? std::string("*") : std::to_string(reference)) + ":" + std::to_string(n) + ":" +
                    EscapeJsString(text));
        // The first question of a label keeps it, as its form fields come first.
        positions.emplace(q_lib2::narrow(question.numberLabel), k);
        // The choices fill the question's slots, e.g. with s = 5 and 3 choices, at[5], at[6] and
        // at[7].
        if (question.type == qf6_Question::kMultipleChoice)
            for (int32_t c = 1; c <= choices; ++c) element(at, s + c - 1, EscapeJsString(ChoiceXhtml(index, c)));
        // Element 0's feedback is the general response, shown when the picked answer has none of
        // its own.
        const std::string& general = ElementFeedback(question, 0);
        if (HasPlainText(general)) {
            element(gre, static_cast<int64_t>(k), EscapeJsString(ConvertXhtml(general)));
            feedback = true;
        }
        // One entry per slot. For a single-slot type the value is the suggested answer the review
        // prints; True/False writes "True" to slot s and "False" to s + 1.
        for (int32_t c = 1; c <= n; ++c) {
            switch (question.type) {
            case qf6_Question::kTrueFalse: element(at, s + c - 1, c == 1 ? "True" : "False"); break;
            case qf6_Question::kMultipleSelection: element(at, s + c - 1, GetCorrectLettersXhtml(index)); break;
            case qf6_Question::kMatching: element(at, s + c - 1, EscapeJsString(ChoiceXhtml(index, 1))); break;
            case qf6_Question::kMultipleChoice:
                // A question without choices still fills its one slot, so later slots keep their
                // offsets.
                if (choices == 0) element(at, s, "");
                break;
            default: element(at, s + c - 1, GetChoicesXhtmlEscaped(index)); break;
            }
            // A response for slot c exists only when the question has element c; the review finds
            // it at re[first slot + picked answer - 1].
            if (c <= choices && HasPlainText(ElementFeedback(question, c))) {
                element(re, s + c - 1, EscapeJsString(ConvertXhtml(ElementFeedback(question, c))));
                feedback = true;
            }
        }
        // Advances by the same count that the review's AnsPtr steps over.
        s += n;
    }
    // Field names end in the number label. The reading code strips the prefix and looks up "_"
    // plus the label, the same key written here.
    for (const auto& [label, k] : positions)
        line("Positions[\"_" + EscapeJsString(label) + "\"] = " + std::to_string(k) + ";");

    // References are numbered from 1; the review reads rt and rd at RefPtr - 1.
    for (uint32_t ref = 1; ref <= references; ++ref) {
        q6::qf6_Reference& record = file->GetReference(ref);
        preparePictures('r', ref, record);
        record.GetAlgorithmContext(errlog, true, std::string());
        element(rt, ref - 1, EscapeJsString(ConvertXhtml(record.body.GetText())));
        // The description is plain text: it is markup-escaped first, then escaped for the script
        // string.
        element(rd, ref - 1, EscapeJsString(EscapeXmlW(record.description)));
    }

    // Lengths are filled in first so substring cuts off the prefix: a 3-character prefix gives
    // substring(0, 3). The reading code counts consecutive radio fields with the same label as one
    // question and numbers its buttons from 1 as AnsNum. It takes value 1 as the correct button
    // and stores the picked and correct numbers in UA and CA at the question's position.
    std::string reading = kReadForm;
    Replace(reading, "{ASLEN}", std::to_string(as.size()));
    Replace(reading, "{TALEN}", std::to_string(ta.size()));
    Replace(reading, "{AS}", EscapeJsString(as));
    Replace(reading, "{TA}", EscapeJsString(ta));
    line(reading);
    // After document.open the results page replaces the form, so it needs its own head.
    for (const std::string& start : PageStartLines()) writeln(start);
    writeln("<title>" + EscapeXmlW(file->fileInfo.GetTitle()) + " Results</title></head>");
    writeln("<body bgcolor=\"#FFFFFF\">");

    // The score shows only when there are radio questions, which also keeps the percentage of a
    // division by zero out of sight.
    line("if (NumRadio != 0) {");
    writeln("<table width=\"100%\" border=\"0\"><tr><td align=\"left\">");
    // Built by hand because it mixes constant markup with runtime values; 3 of 4 correct prints
    // "75% (3 out of 4 correct)".
    line("document.writeln(\"" + EscapeJsString("<font size=\"+2\"><b>") + "\" + Results_As_Percentage + \"" +
         EscapeJsString("%</b></font> (") + "\" + NumRadioCorrect + \" out of \" + NumRadio + \"" +
         EscapeJsString(" correct)<br />") + "\");");
    writeln("</td><td align=\"right\">");
    // The legend table is written only when one of its lines applies.
    if (ungraded || feedback) {
        writeln("<table border=\"0\"><tr><td><small>");
        if (ungraded)
            writeln("The questions marked with " + text_tag + " symbol have <b>not</b> been graded.<br />");
        if (feedback)
            writeln("<b>Responses</b> to questions are indicated by the " + response_tag + " symbol.<br />");
        writeln("</small></td></tr></table>");
    }
    writeln("</td></tr></table><br /><br />");
    line("}");

    // Array names are identifiers and go in as they are, while the picture tags are escaped for
    // script strings. The review gives a question with more than one slot the radio layout with
    // marks and letters. Any other question gets its typed answer beside the suggested one.
    std::string review = kReview;
    Replace(review, "{QT}", qt);
    Replace(review, "{AT}", at);
    Replace(review, "{RT}", rt);
    Replace(review, "{RD}", rd);
    Replace(review, "{RE}", re);
    Replace(review, "{GRE}", gre);
    Replace(review, "{UA}", ua);
    Replace(review, "{CA}", ca);
    Replace(review, "{CORRECT}", EscapeJsString(correct_tag));
    Replace(review, "{WRONG}", EscapeJsString(wrong_tag));
    Replace(review, "{RADIOON}", EscapeJsString(radio_on_tag));
    Replace(review, "{RADIOCRT}", EscapeJsString(radio_correct_tag));
    Replace(review, "{RADIOOFF}", EscapeJsString(radio_off_tag));
    Replace(review, "{TEXT}", EscapeJsString(text_tag));
    Replace(review, "{RESPONSE}", EscapeJsString(response_tag));
    line(review);
    line("// -->");
    line("</script>");
    line("");
    return 1;
}

}  // namespace qrv_conv
