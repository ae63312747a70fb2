/*
 * Writes a self-grading HTML test page: a head with a grading script, then a form with one table
 * per question and a submit button that calls ComputeGrade. WriteDocument drives the page. It
 * reads use_xhtml, lets AssignNames fix the input-name prefixes and icon tags used by all later
 * output, writes the head, and writes the form through the record loop, which hands each record to
 * WriteRecord or WriteInstruction. Radio buttons carry "1" on the correct choice, and free-answer
 * types get a text box. The icon pictures are exported last, only when a picture writer is
 * attached.
 */
#include "common/export/html/DHTMLConv.h"

#include "common/core/q_number.h"
#include "common/core/q_path.h"
#include "common/core/q_string.h"
#include "common/export/ExportElements.h"
#include "common/export/export_options.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_Question.h"
#include "common/picture/CImageExporter.h"

namespace qrv_conv {

namespace {

using q6::qf6_Question;

// Written into the Generator meta tag of every page.
const char kGenerator[] = "Quorvel 6 self-grading test page";

// File name and pixel size written into an icon's img tag.
struct Icon {
    const char* file;
    int width;
    int height;
};

struct IconSet {
    Icon stop, text, response, correct, wrong, radio_correct, radio_on, radio_off;
};

// Used when imgtype is empty, "auto" or "png"; the text and response icons are GIF files in both
// sets.
const IconSet kPngIcons = {{"stop.png", 32, 32},     {"text.gif", 32, 32},     {"response.gif", 12, 15},
                           {"correct.png", 32, 32},  {"x.png", 32, 32},        {"radiocrt.png", 13, 15},
                           {"radioon.png", 14, 17},  {"radiooff.png", 14, 17}};
// Used for any other imgtype, e.g. "jpg".
const IconSet kGifIcons = {{"stop.gif", 30, 30},     {"text.gif", 32, 32},     {"response.gif", 12, 15},
                           {"correct.gif", 32, 32},  {"x.gif", 32, 32},        {"radiocrt.gif", 12, 12},
                           {"radioon.gif", 12, 12},  {"radiooff.gif", 12, 12}};

// The question's number label, shown before the question and used as the suffix of its input
// names.
std::string Label(const qf6_Question& question) { return q_lib2::narrow(question.numberLabel); }

}  // namespace

// Escapes text for a double-quoted script string. It cuts at the first NUL, doubles backslashes,
// escapes quotes and CR/LF, and writes '<' as \x3C so that text like "</script>" cannot end the
// script element. For example, a"b<c becomes a\"b\x3Cc. The reserve leaves an eighth extra for
// escapes.
std::string DHTMLConv::EscapeJsString(const std::string& text) {
    const std::string cut = q_lib2::cut_at_nul(text);
    std::string result;
    result.reserve(cut.size() + cut.size() / 8);
    for (char ch : cut) {
        switch (ch) {
        case '\\': result += "\\\\"; break;
        case '"': result += "\\\""; break;
        case '\r': result += "\\r"; break;
        case '\n': result += "\\n"; break;
        case '<': result += "\\x3C"; break;
        default: result += ch; break;
        }
    }
    return result;
}

// variables is always forced to static, while equ_target is only filled when empty. The base
// defaults run afterwards.
void DHTMLConv::SetDefaultOptions() {
    // Algorithmic questions show the values of one evaluation made now.
    SetOptionW(kOptVariables, kVarStatic);
    if (GetOption(kOptEquTarget).empty()) SetOptionW(kOptEquTarget, kEquImages);
    HTMLConv_Base::SetDefaultOptions();
}

// When neither imgdir nor imgurl is set, both take OwnImageFolderName. Otherwise the empty one
// takes DefaultImageFolderName. The URL form is segment-encoded.
void DHTMLConv::SetDefaultResourceOptions() {
    // Each filled by itself: a caller that sets one still gets the other, named as the output.
    const bool neither = GetOption(kOptImgDir).empty() && GetOption(kOptImgUrl).empty();
    const std::wstring name = neither ? OwnImageFolderName() : DefaultImageFolderName();
    if (GetOption(kOptImgDir).empty()) SetDefaultImageDir(name);
    if (GetOption(kOptImgUrl).empty()) SetOption(kOptImgUrl, EncodeUrlSegment(name));
}

// Short prefixes for the names and ids of page elements.
void DHTMLConv::AssignNames() {
    qt = "QT", at = "AT", rt = "RT", rd = "RD", re = "Re", gre = "GRe", ua = "UA", ca = "CA";
    as = "As", ta = "TA", hd = "Hd";
    std::string url = PictureUrl(true);
    // Icon file names are appended directly, so a URL of "pics" becomes "pics/stop.png".
    if (!url.empty() && url.back() != '/') url += '/';
    const std::string type = q_lib2::to_lower(GetOption(kOptImgType));
    // Kept as a member so WriteDocument exports the same set the tags name.
    png_icons = type.empty() || type == "auto" || type == "png";
    const IconSet& set = png_icons ? kPngIcons : kGifIcons;
    auto tag = [&](const Icon& icon, const char* alt) {
        return "<img src=\"" + url + EscapeXml(icon.file, false) + "\" width=\"" + std::to_string(icon.width) +
               "\" height=\"" + std::to_string(icon.height) + "\" alt=\"" + alt + "\" />";
    };
    stop_tag = tag(set.stop, "STOP");
    text_tag = tag(set.text, "TEXT");
    response_tag = tag(set.response, "FEEDBACK");
    correct_tag = tag(set.correct, "CORRECT");
    wrong_tag = tag(set.wrong, "WRONG");
    radio_correct_tag = tag(set.radio_correct, "C");
    radio_on_tag = tag(set.radio_on, "X");
    radio_off_tag = tag(set.radio_off, "O");
}

bool DHTMLConv::WriteDocument() {
    // Read before any output because later attribute spelling, such as onclick, depends on it.
    pageXhtml = GetBoolOption(kOptUseXhtml, false);
    // Must run before the records are written, since they use the prefixes and icon tags it sets.
    AssignNames();
    PrepareXhtmlWriter();
    for (const std::string& line : PageStartLines()) PutPage(out, line);
    // Escaped once and reused in the description, keywords and title.
    const std::string title = EscapeXmlW(file->fileInfo.GetTitle());
    PutPage(out, std::string("<meta name=\"Generator\" content=\"") + kGenerator + "\" />");
    PutPage(out, "<meta name=\"Description\" content=\"" + title + "\" />");
    PutPage(out, "<meta name=\"Keywords\" content=\"" + title + "\" />");
    PutPage(out, "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\" />");
    PutPage(out, "<title>" + title + "</title>");
    WriteGradingScript();
    PutPage(out, "</head>");
    PutPage(out, "<body bgcolor=\"#FFFFFF\">");
    // A cancelled export is no success, and its page is not finished.
    if (!WriteBodyForm()) return false;
    PutPage(out, "</body>");
    PutPage(out, "</html>");
    if (images.exporter != nullptr) {
        // The same files as the chosen IconSet, chosen by png_icons. A failed export is ignored.
        const char* const png[] = {"text.gif",    "response.gif", "correct.png",  "stop.png",
                                   "radioon.png", "x.png",        "radiocrt.png", "radiooff.png"};
        const char* const gif[] = {"text.gif",    "response.gif", "correct.gif",  "stop.gif",
                                   "radioon.gif", "x.gif",        "radiocrt.gif", "radiooff.gif"};
        // A missing icon leaves a picture out, not the page.
        for (const char* name : png_icons ? png : gif) images.exporter->ExportNamedPicture(q_lib2::widen(name));
    }
    return true;
}

bool DHTMLConv::WriteBodyForm() {
    PutPage(out, "<form method=\"get\">");
    // A false result from the record loop ends the form early and is passed up.
    if (!WriteRecords()) return false;
    PutPage(out, "<hr size=\"1\" color=\"silver\" />");
    PutPage(out, "<p>" + stop_tag +
                   " This is the end of the test.  When you have completed all the questions and reviewed your "
                   "answers, press the button below to grade the test.</p>");
    // Lowercase onclick for XHTML and onClick otherwise. The handler returns ComputeGrade's
    // result, so a false result stops the form from submitting.
    PutPage(out, std::string("<p><input type=\"submit\" value=\"Grade the Test\" ") +
                   (pageXhtml ? "onclick" : "onClick") +
                   "=\"return ComputeGrade(this.form)\" /></p>");
    PutPage(out, "</form>");
    return true;
}

// Element 0 is the question text, and 1 to n are the choices.
std::string DHTMLConv::ChoiceXhtml(uint32_t index, int32_t choice) {
    return ConvertXhtml(ElementText(file->GetQuestion(index), choice));
}

// Naming every button as + label puts all of one question's buttons in one group. The value "1"
// marks the correct button and "0" the others, e.g. label "3" gives name "As3".
std::string DHTMLConv::RadioButton(const std::string& label, bool correct) {
    return "<input type=\"radio\" name=\"" + EscapeXml(as + label, false) + "\" value=\"" + (correct ? "1" : "0") +
           "\" />";
}

bool DHTMLConv::WriteRecord(uint32_t index, const std::string& label) {
    if (!q_lib2::trim(label).empty()) {
        PutPage(out, label);
        PutPage(out, "<br />");
    }
    // Index 0 carries only a label, with no question.
    if (index == 0) return true;
    file->LoadStructure();
    qf6_Question& question = file->GetQuestion(index);
    // Called before any of the question's text is converted.
    question.GetAlgorithmContext(errlog, true, std::string());
    const std::string number = Label(question);
    const int32_t n = question.body.GetChoiceCount();
    PutPage(out, "<table border=\"0\" cellpadding=\"5\"><tr><td valign=\"top\"><b>" + EscapeXml(number, false) +
                   ".</b></td><td valign=\"top\">");
    // Multiple selection shows its lettered choices inside the question text, because it is
    // answered in a text box rather than with buttons.
    PutPage(out, question.type == qf6_Question::kMultipleSelection ? GetQuestionWithChoicesXhtml(index)
                                                                      : ChoiceXhtml(index, 0));
    switch (question.type) {
    case qf6_Question::kMultipleChoice: {
        const int32_t correct = question.body.GetCorrectAnswer();
        for (int32_t c = 1; c <= n; ++c) {
            PutPage(out, "<table border=\"0\"><tr>");
            PutPage(out, "<td valign=\"top\" nowrap=\"nowrap\">" + RadioButton(number, c == correct) + "<b>" +
                           qf6_Question::GetChoiceLetter(c, true) + ".</b></td>");
            PutPage(out, "<td>" + ChoiceXhtml(index, c) + "</td>");
            PutPage(out, "</tr></table>");
        }
        break;
    }
    case qf6_Question::kTrueFalse: {
        // Answer 1 means True. With answer 2, trueIsCorrect is false, so the button at c = 1
        // (False) gets value "1".
        const bool trueIsCorrect = question.body.GetCorrectAnswer() == 1;
        const char* const texts[] = {"True", "False"};
        for (int c = 0; c < 2; ++c) {
            PutPage(out, "<table border=\"0\"><tr>");
            PutPage(out, "<td valign=\"top\" nowrap=\"nowrap\">" + RadioButton(number, (c == 0) == trueIsCorrect) +
                           "<b>" + (c == 0 ? "A" : "B") + ".</b></td>");
            PutPage(out, std::string("<td>") + texts[c] + "</td>");
            PutPage(out, "</tr></table>");
        }
        break;
    }
    // These types are answered as free text in a box named ta + label.
    case qf6_Question::kFillInTheBlank:
    case qf6_Question::kShortAnswer:
    case qf6_Question::kEssay:
    case qf6_Question::kMatching:
    case qf6_Question::kMultipleSelection:
        PutPage(out, "<br /><small>Answer:</small><br />");
        PutPage(out, "<input type=\"text\" name=\"" + EscapeXml(ta + number, false) + "\" size=\"50\" />");
        break;
    // Other types show only the question text.
    default:
        break;
    }
    PutPage(out, "</td></tr></table>");
    PutPage(out, "<br /><br />");
    return true;
}

bool DHTMLConv::WriteInstruction(uint32_t index) {
    file->LoadStructure();
    q6::qf6_Instruction& instruction = file->GetInstruction(index);
    const std::string& text = instruction.body.GetText();
    // Instructions without plain text write nothing.
    if (!HasPlainText(text)) return true;
    instruction.GetAlgorithmContext(errlog, true, std::string());
    PutPage(out, ConvertXhtml(text));
    // Named hd plus the record index, not a label.
    PutPage(out, "<input type=\"hidden\" name=\"" + hd + std::to_string(index) + "\" /> <br />");
    PutPage(out, "<br /><br />");
    return true;
}

std::string DHTMLConv::GetQuestionWithChoicesXhtml(uint32_t index) {
    qf6_Question& question = file->GetQuestion(index);
    // Question text, a blank line, then one table per choice with its letter.
    std::string result = "<div>" + ChoiceXhtml(index, 0) + "</div><div>&nbsp;</div>";
    const int32_t n = question.body.GetChoiceCount();
    for (int32_t c = 1; c <= n; ++c)
        result += "<table><tr><td><div>" + qf6_Question::GetChoiceLetter(c, true) + ".</div></td><td>" +
                  ChoiceXhtml(index, c) + "</td></tr></table>";
    return result;
}

std::string DHTMLConv::GetCorrectLettersXhtml(uint32_t index) {
    qf6_Question& question = file->GetQuestion(index);
    std::string result;
    const int32_t n = question.body.GetChoiceCount();
    // Only choices marked correct add their letter; the result is empty when no choice is marked.
    for (int32_t c = 1; c <= n; ++c)
        if (question.GetChoice(static_cast<uint32_t>(c)).IsCorrect())
            result += "<div>" + qf6_Question::GetChoiceLetter(c, true) + "</div>";
    return result;
}

std::string DHTMLConv::GetChoicesXhtmlEscaped(uint32_t index) {
    const int32_t n = file->GetQuestion(index).body.GetChoiceCount();
    std::string result;
    for (int32_t c = 1; c <= n; ++c) result += "<div>" + ChoiceXhtml(index, c) + "</div>";
    // The choices are joined first and escaped once, ready for a script string.
    return EscapeJsString(result);
}

}  // namespace qrv_conv
