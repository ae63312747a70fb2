/*
 * Writes a static test page and, if asked, its answer key. WriteDocument reads the XHTML option
 * first, since WriteHead and WriteMatchingTable pick their markup by it. It then writes the head,
 * the records and any matching group still open. Matching questions are not written as they come:
 * WriteRecord collects their labels, stems and choices in three vectors shared with
 * WriteMatchingTable, and the table is flushed when a question of another type arrives or the
 * records end. The key is either appended to the page or written to a separate file beside it.
 */
#include "common/export/html/HTMLConv.h"

#include <algorithm>

#include "common/core/q_exception.h"
#include "common/core/q_number.h"
#include "common/core/q_path.h"
#include "common/core/q_string.h"
#include "common/export/ExportElements.h"
#include "common/export/export_options.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_Question.h"
#include "common/model/qf6_replace_file.h"
#include "common/textconv/rtf_to_xhtml.h"
#include "platform/base/FileErrorText.h"
#include "platform/base/MacErrors.h"

namespace qrv_conv {

namespace {

using q6::qf6_Question;

// These go into the Generator meta tag of the test page and of the key file.
const char kPageGenerator[] = "Quorvel 6 static test page";
const char kKeyGenerator[] = "Quorvel 6 answer key page";
const char kTableStart[] = "<table border=\"0\" cellpadding=\"5\">";
// A fixed seed makes the shuffled Column B come out in the same order on every export.
const uint32_t kShuffleSeed = 6502;

std::string Label(const qf6_Question& question) { return q_lib2::narrow(question.numberLabel); }

}  // namespace

// Inserts "_key" before the last dot: "test.html" gives "test_key.html" and "a.b.html" gives
// "a.b_key.html". A name without a dot gets the suffix at its end.
std::wstring HTMLConv::KeyFileName(const std::wstring& pageName) {
    const size_t dot = pageName.rfind(L'.');
    if (dot == std::wstring::npos) return pageName + L"_key";
    return pageName.substr(0, dot) + L"_key" + pageName.substr(dot);
}

// Entry 0 is a placeholder and stays put; entries 1 to size - 1 are swapped with random positions
// in that range. With 4 entries, count is 3 and j falls in 1 to 3. A column of 2 has one real
// entry, and j always equals i.
void HTMLConv::ShuffleColumn(std::vector<std::string>& column) {
    if (column.size() < 2) return;
    // A generator of our own: the order is the same on every machine, and no other user of the
    // process's generator sees its sequence restarted.
    std::minstd_rand generator(kShuffleSeed);
    const size_t count = column.size() - 1;
    for (size_t i = 1; i <= count; ++i) {
        const size_t j = generator() % count + 1;
        if (j != i) std::swap(column[i], column[j]);
    }
}

// Sets only options that are still empty, so values already given survive, then lets the base
// class fill its own.
void HTMLConv::SetDefaultOptions() {
    if (GetOption(kOptEquTarget).empty()) SetOptionW(kOptEquTarget, kEquImages);
    if (GetOption(kOptNarrowTitle).empty()) SetOptionW(kOptNarrowTitle, kFalse);
    HTMLConv_Base::SetDefaultOptions();
}

// Used for both the page and the key file, which differ only in stream and generator text.
void HTMLConv::WriteHead(q_lib2::q_stream& stream, const char* generator) {
    for (const std::string& line : PageStartLines()) PutPage(stream, line);
    if (pageXhtml) xhtml.xhtml_styles = true;
    // The title may hold markup characters: escaped in all three places. An XML reader of the
    // page knows no named entities without the DTD, so the XHTML form takes numeric ones.
    const std::string title = pageXhtml ? q_parse::xml_escape(file->fileInfo.GetTitle(), false, false)
                                        : EscapeXmlW(file->fileInfo.GetTitle());
    PutPage(stream, std::string("<meta name=\"Generator\" content=\"") + generator + "\" />");
    PutPage(stream, "<meta name=\"Description\" content=\"" + title + "\" />");
    PutPage(stream, "<meta name=\"Keywords\" content=\"" + title + "\" />");
    // The charset is fixed whatever the title holds.
    PutPage(stream, "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\" />");
    PutPage(stream, "<title>" + title + "</title>");
    PutPage(stream, "</head>");
    PutPage(stream, "<body bgcolor=\"#FFFFFF\">");
}

bool HTMLConv::WriteDocument() {
    // Read before anything is written, as every later writer chooses markup by it.
    pageXhtml = GetBoolOption(kOptUseXhtml, false);
    WriteHead(out, kPageGenerator);
    // No matching group is open at the start.
    matchingOpen = false;
    // A cancelled export is no success, and its page is not finished.
    if (!WriteRecords()) return false;
    // A matching group at the very end is written before the key and the closing tags.
    if (matchingOpen) WriteMatchingTable();
    if (GetOptionW(kOptAnswerKey) != kAnswerKeyNone && !WriteAnswerKey()) return false;
    PutPage(out, "</body>");
    PutPage(out, "</html>");
    return true;
}

bool HTMLConv::WriteInstruction(uint32_t index) {
    file->LoadStructure();
    q6::qf6_Instruction& instruction = file->GetInstruction(index);
    instruction.GetAlgorithmContext(errlog, true, std::string());
    const std::string& text = instruction.body.GetText();
    // An instruction with no plain text adds nothing to the page, not even the spacing.
    if (!HasPlainText(text)) return true;
    PutPage(out, ConvertXhtml(text));
    PutPage(out, "<br /><br />");
    return true;
}

std::string HTMLConv::ElementXhtml(qf6_Question& question, int32_t i) {
    // Nothing converted for a missing element: the writer would make an empty paragraph of it.
    if (i > question.body.GetChoiceCount()) return std::string();
    // Element 0 is the stem, and elements 1 onward are the choices.
    return ConvertXhtml(question.GetChoice(static_cast<uint32_t>(i)).GetText());
}

// Writes a non-blank label, then the question; index 0 stands for a record with only a label. A
// matching question is only collected. Any other question first flushes an open matching group so
// that the table stands before it on the page.
bool HTMLConv::WriteRecord(uint32_t index, const std::string& label) {
    if (!q_lib2::trim(label).empty()) {
        PutPage(out, label);
        PutPage(out, "<br />");
    }
    if (index == 0) return true;
    file->LoadStructure();
    qf6_Question& question = file->GetQuestion(index);
    question.GetAlgorithmContext(errlog, true, std::string());
    const int32_t n = question.body.GetChoiceCount();

    if (question.type == qf6_Question::kMatching) {
        if (!matchingOpen) {
            matchingOpen = true;
            // Each vector starts with an empty entry 0 so rows are numbered from 1, as
            // WriteMatchingTable and ShuffleColumn expect.
            matchLabels.assign(1, std::string());
            matchStems.assign(1, std::string());
            matchChoices.assign(1, std::string());
        }
        matchLabels.push_back(Label(question));
        matchStems.push_back(ElementXhtml(question, 0));
        for (int32_t c = 1; c <= n; ++c) {
            const std::string& text = question.GetChoice(static_cast<uint32_t>(c)).GetText();
            // Choices without plain text are skipped, so Column B can hold fewer entries than
            // there are choices.
            if (HasPlainText(text)) matchChoices.push_back(ConvertXhtml(text));
        }
        return true;
    }

    if (matchingOpen) WriteMatchingTable();
    PutPage(out, std::string(kTableStart) + "<tr><td valign=\"baseline\"><b>" + Label(question) +
                   ".</b></td><td valign=\"baseline\">");
    PutPage(out, ElementXhtml(question, 0));
    switch (question.type) {
    case qf6_Question::kMultipleChoice:
    case qf6_Question::kMultipleSelection:
        for (int32_t c = 1; c <= n; ++c) {
            PutPage(out, "<table border=\"0\"><tr>");
            PutPage(out, "<td valign=\"baseline\" nowrap=\"nowrap\"><b>" + qf6_Question::GetChoiceLetter(c, true) +
                           ".</b></td>");
            PutPage(out, "<td valign=\"baseline\">" + ElementXhtml(question, c) + "</td>");
            PutPage(out, "</tr></table>");
        }
        break;
    case qf6_Question::kTrueFalse:
        PutPage(out, "<b>Choose: True or False</b>");
        break;
    default:
        break;
    }
    PutPage(out, "</td></tr></table>");
    PutPage(out, "<br /><br />");
    return true;
}

bool HTMLConv::WriteMatchingTable() {
    ShuffleColumn(matchChoices);
    // Counts leave out the placeholder; empty vectors count as 0.
    const size_t stems = matchStems.empty() ? 0 : matchStems.size() - 1;
    const size_t choices = matchChoices.empty() ? 0 : matchChoices.size() - 1;
    const char* lineBreak = pageXhtml ? "<br />" : "<br>";
    // Without its DTD an XML reader knows no "&nbsp;".
    const std::string space = pageXhtml ? "&#160;" : "&nbsp;";
    PutPage(out, kTableStart);
    PutPage(out, "<tr>");
    PutPage(out, "<td valign=\"top\">" + space + "</td>");
    PutPage(out, std::string("<td valign=\"top\"><b>Matching") + lineBreak + "Column A</b></td>");
    PutPage(out, "<td valign=\"top\">" + space + space + "</td>");
    PutPage(out, std::string("<td valign=\"top\"><b>Matching") + lineBreak + "Column B</b></td>");
    PutPage(out, "</tr>");
    // One row for every entry of the longer column, so no question is hidden.
    const size_t rows = std::max(stems, choices);
    // With 3 stems and 5 choices there are 5 rows, and rows 4 and 5 get blank left cells.
    for (size_t i = 1; i <= rows; ++i) {
        PutPage(out, "<tr><td valign=\"baseline\">");
        if (i <= stems) {
            PutPage(out, "<b>" + matchLabels[i] + ".</b></td><td valign=\"baseline\">");
            PutPage(out, matchStems[i]);
        } else {
            PutPage(out, space + "</td><td valign=\"baseline\">" + space);
        }
        PutPage(out, "</td>");
        PutPage(out, "<td valign=\"top\">" + space + space + "</td>");
        PutPage(out, "<td valign=\"baseline\">" + (i <= choices ? matchChoices[i] : space) +
                       "</td></tr>");
    }
    PutPage(out, "</table>");
    PutPage(out, "<br /><br />");
    // Emptied so the next group starts anew; WriteRecord puts the placeholders back.
    matchLabels.clear();
    matchStems.clear();
    matchChoices.clear();
    matchingOpen = false;
    return true;
}

// Gives the key's text for a question. A Multiple Choice question gives its letter, or nothing
// when no correct answer is set. A Multiple Selection question gives its correct letters joined as
// "A, C". True/False gives "True" or "False". A blank or short answer gives its parts, and any
// other type gives element 1.
std::string HTMLConv::KeyAnswer(qf6_Question& question) {
    const int32_t n = question.body.GetChoiceCount();
    switch (question.type) {
    case qf6_Question::kMultipleChoice: {
        const int32_t correct = question.body.GetCorrectAnswer();
        return correct > 0 ? qf6_Question::GetChoiceLetter(correct, true) : std::string();
    }
    case qf6_Question::kMultipleSelection: {
        std::string letters;
        for (int32_t c = 1; c <= n; ++c) {
            if (!question.GetChoice(static_cast<uint32_t>(c)).IsCorrect()) continue;
            if (!letters.empty()) letters += ", ";
            letters += qf6_Question::GetChoiceLetter(c, true);
        }
        return letters;
    }
    case qf6_Question::kTrueFalse:
        // Any value other than 1 counts as False.
        return question.body.GetCorrectAnswer() == 1 ? "True" : "False";
    case qf6_Question::kFillInTheBlank:
    case qf6_Question::kShortAnswer:
        question.GetAlgorithmContext(errlog, true, std::string());
        // Two or more parts become a table of lettered rows, "Part A)", "Part B)" and so on.
        if (n >= 2) {
            std::string parts = "<table>";
            for (int32_t c = 1; c <= n; ++c)
                parts += "<tr><td valign=\"top\"><b>Part " + qf6_Question::GetChoiceLetter(c, true) +
                         ")</b></td><td valign=\"top\">" + ElementXhtml(question, c) + "</td></tr>";
            return parts + "</table>";
        }
        return ElementXhtml(question, 1);
    default:
        question.GetAlgorithmContext(errlog, true, std::string());
        return ElementXhtml(question, 1);
    }
}

// Walks the same item range as the page and lists each question's label and key answer.
void HTMLConv::WriteKeyTable(q_lib2::q_stream& stream) {
    PutPage(stream, "<p><b>Answer Key</b></p>");
    PutPage(stream, "<table border=\"0\">");
    const auto [first, last] = ItemRange();
    for (int64_t p = first; p <= last; ++p) {
        // Positions below 1 name no item; the order's bounds check reports them.
        const q6::FileStructureEntry entry = file->GetItem(p < 0 ? 0 : static_cast<uint32_t>(p));
        if (entry.kind != q6::qf6_File::kItemQuestion) continue;
        qf6_Question& question = file->GetQuestion(static_cast<uint32_t>(entry.index));
        // The key's pictures get files of their own beside the page's.
        images.setup(image_folder, PictureUrl(), GetOption(kOptImgPrefix) + "qa" + std::to_string(entry.index),
                     GetOption(kOptImgType));
        images.export_pictures(&question);
        PutPage(stream, "<tr><td valign=\"top\" nowrap=\"nowrap\"><b>" + Label(question) + ".</b></td><td>");
        PutPage(stream, KeyAnswer(question));
        PutPage(stream, "</td></tr>");
    }
    PutPage(stream, "</table>");
}

// In append mode the key goes into the page's own stream. Otherwise it is written to a temporary
// file and moved onto the name KeyFileName gives, in the page's folder. On failure error_number
// and error_message are set and false is returned.
bool HTMLConv::WriteAnswerKey() {
    if (GetOptionW(kOptAnswerKey) == kAnswerKeyAppend) {
        WriteKeyTable(out);
        return true;
    }
    const q_lib2::q_path page(output);
    const q_lib2::q_path target(page.parent(), KeyFileName(page.name()));
    // Written aside and put in place only when whole: a failed export leaves an old key whole.
    const q_lib2::q_path scratch = q_lib2::q_path::make_temp_default(L"quorvel-key");
    // An empty path means no temporary file name or key path could be formed.
    if (scratch.is_empty() || target.is_empty()) {
        error_message = "The answer key file could not be created.";
        return false;
    }
    bool placed = false;
    try {
        q_lib2::q_stream key;
        key.open(scratch, q_lib2::q_stream::access_read_write, q_lib2::q_stream::create_always);
        WriteHead(key, kKeyGenerator);
        WriteKeyTable(key);
        PutPage(key, "</body></html>");
        const OSErr closed = key.close();
        // A failed close is reported and no replacement is tried. After a clean close, the
        // replacement's result becomes error_number, where 0 means success.
        error_number = closed != noErr ? ErrnoFromOSErr(closed) : q6::replace_file_safely(scratch, target.fs_object());
        placed = error_number == 0;
    } catch (...) {
        // An exception removes the temporary file and passes on.
        scratch.remove();
        throw;
    }
    // Also removed on every path without an exception, whatever the result.
    scratch.remove();
    // Why the system refused it, where it says (a full disk, a link another user planted).
    if (!placed) error_message = q_lib2::narrow(EndWithFileErrorCause(L"The answer key file could not be written", error_number));
    return placed;
}

}  // namespace qrv_conv
