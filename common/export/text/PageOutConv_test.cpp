/*
 * Exercises PageOutConv by exporting kit files and reading the bytes back with read_pageout, which
 * parses the record layout without sharing the writer's logic. pageout_file supplies one question
 * of every kind, plus an instruction and a reference. The main test compares the output with a
 * byte golden, then checks the kinds, the answer lines and the feedback entries record by record.
 * The other tests cover dropping ungradable questions, stored fields, picture answers, questions
 * missing their elements, and files with no question at all.
 */
#include "common/export/text/PageOutConv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/export/export_test_util.h"
#include "common/export/testkit/export_testkit.h"
#include "common/export/text/text_records_test_util.h"
#include "common/model/qf6_Question.h"

namespace {

using q6::qf6_Question;
using qrv_kit::question_plan;
using qrv_test::bare_rtf;

// One question of every kind the format tells apart.
qrv_kit::kit_file pageout_file() {
    qrv_kit::kit_file f;
    // True/false, answer true, feedback on the true choice only.
    question_plan tf{qf6_Question::kTrueFalse, bare_rtf("The sun is a star."), {{"True", bare_rtf("Yes, a star.")}, {"False"}}};
    // Choice 1 is True, so the answer line reads "T"; the referenced question below sets 2 and
    // gets "F".
    tf.correct = 1;
    f.add(tf);
    // The instruction makes no record: eleven questions give eleven expected kinds.
    f.add_instruction("Instructions are not written.");
    f.add({qf6_Question::kShortAnswer, bare_rtf("Capital of France?"), {{bare_rtf("  Paris ")}}});
    // The RTF line break makes this short answer come out as \ESSAY, the third expected kind.
    f.add({qf6_Question::kShortAnswer, bare_rtf("Two lines?"), {{bare_rtf("one\\line two")}}});
    // With two blanks this fill-in-the-blank also comes out as \ESSAY, the fourth expected kind.
    f.add({qf6_Question::kFillInTheBlank, bare_rtf("____ and ____"), {{bare_rtf("salt")}, {bare_rtf("pepper")}}});
    // Matching is written as \SHORTANSWER, with its first choice, water, as the answer.
    f.add({qf6_Question::kMatching, bare_rtf("H2O"), {{bare_rtf("water")}}});
    // Multiple choice without a correct answer, general feedback only.
    question_plan mc{qf6_Question::kMultipleChoice, bare_rtf("Pick one."), {{bare_rtf("red")}, {bare_rtf("blue")}}};
    mc.feedback = bare_rtf("Both are colours.");
    f.add(mc);
    // Multiple choice with feedback on one choice, and a blank one elsewhere.
    question_plan mc2{qf6_Question::kMultipleChoice, bare_rtf("Largest planet?"),
                      {{bare_rtf("Jupiter"), bare_rtf("Right.")}, {bare_rtf("Mars"), bare_rtf("  ")}}};
    mc2.correct = 1;
    f.add(mc2);
    f.add({qf6_Question::kEssay, bare_rtf("Explain tides."), {{bare_rtf("The moon pulls.")}}});
    // The third field marks a choice correct; the record is an \ESSAY whose answer lists 2 and 3.
    f.add({qf6_Question::kMultipleSelection, bare_rtf("Primes?"), {{bare_rtf("2"), "", true}, {bare_rtf("4")}, {bare_rtf("3"), "", true}}});
    // The reference gets no record of its own; its text opens the text of the question that names
    // it.
    const int reference = f.add_reference(bare_rtf("A passage."), L"Passage");
    question_plan referenced{qf6_Question::kTrueFalse, bare_rtf("The passage is short."), {{"True"}, {"False"}}};
    referenced.reference = reference;
    referenced.correct = 2;
    f.add(referenced);
    // Type 9 is no kind the format knows: the record has an empty kind line, an empty answer and
    // no feedback part.
    f.add({qf6_Question::kEssay, bare_rtf("A type code of no kind.")}).type = 9;
    return f;
}

std::string export_text(const qrv_kit::kit_file& f, const std::wstring& options) {
    qrv_kit::export_run run;
    qrv_conv::PageOutConv conv;
    const qrv_kit::run_result r = run.convert(conv, f.file, options, "questions.txt");
    // EXPECT does not abort, so the text is still returned and the caller's checks show what went
    // wrong.
    EXPECT_TRUE(r.ok) << r.error;
    return r.text();
}

std::vector<std::string> kinds(const std::vector<qrv_test::pageout_record>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.kind);
    return out;
}

TEST(PageOut, RecordsOfEveryKind) {
    // These options ask for MathML and dynamic variables, but the converter keeps images and
    // static variables (see TextTargets), so the golden reflects those forced values.
    const std::string text = export_text(pageout_file(), L"equ_target=nativemathml&variables=dynamic");
    qrv_test::expect_bytes_golden(text, QUORVEL_TESTDATA "/pageout.txt");

    const std::vector<qrv_test::pageout_record> records = qrv_test::read_pageout(text);
    ASSERT_EQ(kinds(records), (std::vector<std::string>{"\\TF", "\\SHORTANSWER", "\\ESSAY", "\\ESSAY", "\\SHORTANSWER",
                                                        "\\MC", "\\MC", "\\ESSAY", "\\ESSAY", "\\TF", ""}));
    // A record closes with a blank line when it has no feedback part, and a true/false record
    // always does.
    for (const auto& r : records) EXPECT_EQ(r.ends_in_blank_line, !r.feedback || r.kind == "\\TF") << r.text;
    // The last record, of no kind, has no feedback, so the file ends in LF LF and then that
    // record's CR LF.
    EXPECT_TRUE(text.ends_with("\n\n\r\n"));

    // The true/false record of the example: one entry, on the true choice.
    EXPECT_EQ(records[0].answer, "T");
    ASSERT_EQ(records[0].entries.size(), 1u);
    EXPECT_EQ(records[0].entries[0].first, "FT");
    // The short answer normalised; the matching answer too.
    EXPECT_EQ(records[1].answer, "Paris");
    EXPECT_EQ(records[4].answer, "water");
    // Without a correct answer: an empty answer line; general feedback in every entry.
    EXPECT_EQ(records[5].answer, "");
    ASSERT_EQ(records[5].entries.size(), 2u);
    // Without choice feedback each choice still gets an entry, holding the general feedback; FB is
    // the second of two.
    EXPECT_EQ(records[5].entries[1], std::make_pair(std::string("FB"), std::string("<div>Both are colours.</div>")));
    EXPECT_EQ(records[5].choices.size(), 2u);
    // A blank choice feedback gives no entry.
    EXPECT_EQ(records[6].entries.size(), 1u);
    // The essay class answers with its answer text; the reference stands before the text.
    EXPECT_EQ(records[7].answer, "<div>The moon pulls.</div>");
    // The answer is the XHTML of the correct choices, one div each, in choice order.
    EXPECT_EQ(records[8].answer, "<div>2</div><div>3</div>");
    EXPECT_EQ(records[9].answer, "F");
    EXPECT_EQ(records[9].text.find("<div>A passage.</div>"), 0u);
    // The reference's label ends its div, and a <br> separates it from the question text.
    EXPECT_NE(records[9].text.find("Passage</div>\n<br><div>The passage is short.</div>"), std::string::npos);
    // No kind: nothing after the tag but the closing line.
    EXPECT_EQ(records[10].answer, "");
    EXPECT_FALSE(records[10].feedback);
}

// export_ungradable=0 drops the four \ESSAY records; the record of no kind stays.
TEST(PageOut, UngradableQuestionsLeftOut) {
    const std::vector<qrv_test::pageout_record> records =
        qrv_test::read_pageout(export_text(pageout_file(), L"export_ungradable=0"));
    EXPECT_EQ(kinds(records), (std::vector<std::string>{"\\TF", "\\SHORTANSWER", "\\SHORTANSWER", "\\MC", "\\MC", "\\TF", ""}));
}

TEST(PageOut, StoredFieldsAloneMakeEntries) {
    qrv_kit::kit_file f;
    question_plan withFields{qf6_Question::kMultipleChoice, bare_rtf("With fields"), {{bare_rtf("a")}, {bare_rtf("b")}}};
    withFields.fields = {{L"Level", {L"2"}}};
    f.add(withFields);
    f.add({qf6_Question::kMultipleChoice, bare_rtf("Without fields"), {{bare_rtf("a")}}});
    question_plan tf{qf6_Question::kTrueFalse, bare_rtf("True or false"), {{"True", bare_rtf("Yes.")}, {"False"}}};
    tf.fields = {{L"Level", {L"3"}}};
    f.add(tf);
    // Fields are written only with storefields=1.
    const std::vector<qrv_test::pageout_record> records = qrv_test::read_pageout(export_text(f, L"storefields=1"));
    ASSERT_EQ(records.size(), 3u);
    // Fields alone make an entry for each of the two choices, while the question without fields
    // has no feedback part.
    ASSERT_EQ(records[0].entries.size(), 2u);
    EXPECT_EQ(records[0].entries[0].second, "<div><b>Level:</b> 2</div>");
    EXPECT_FALSE(records[1].feedback);
    // A true/false choice feedback ends in LF before the fields.
    ASSERT_EQ(records[2].entries.size(), 2u);
    // The fields follow the True choice's feedback after an LF; False, having no feedback, gets
    // the fields alone.
    EXPECT_EQ(records[2].entries[0].second, "<div>Yes.</div>\n<div><b>Level:</b> 3</div>");
    EXPECT_EQ(records[2].entries[1].second, "<div><b>Level:</b> 3</div>");
}

TEST(PageOut, PictureAnswerIsAnEssay) {
    const qrv_kit::kit_file f = qrv_kit::one_question(
        {qf6_Question::kShortAnswer, bare_rtf("Which shape?"), {{bare_rtf(qrv_kit::picture_rtf())}}});
    qrv_kit::export_run run;
    qrv_conv::PageOutConv conv;
    const qrv_test::attached_pictures pictures(conv);
    const qrv_kit::run_result r = run.convert(conv, f.file, L"", "questions.txt");
    ASSERT_TRUE(r.ok) << r.error;
    const std::vector<qrv_test::pageout_record> records = qrv_test::read_pageout(r.text());
    ASSERT_EQ(records.size(), 1u);
    // The picture turns the short answer into an \ESSAY, whose answer is an img pointing under
    // questions_files with a q1- prefix.
    EXPECT_EQ(records[0].kind, "\\ESSAY");
    EXPECT_EQ(records[0].answer.find("<div><img src=\"questions_files/q1-"), 0u) << records[0].answer;
}

TEST(PageOut, MissingElementsAndEmptyFiles) {
    // Questions without their answer element are written, not thrown out of the export.
    qrv_kit::kit_file f;
    f.add({qf6_Question::kEssay, bare_rtf("No answer")});
    f.add({qf6_Question::kShortAnswer, bare_rtf("No parts")});
    f.add({qf6_Question::kMatching, bare_rtf("No choices")});
    const std::vector<qrv_test::pageout_record> records = qrv_test::read_pageout(export_text(f, L""));
    // Each question lacks the element its kind answers from, yet each is written, as an \ESSAY
    // with an empty answer.
    ASSERT_EQ(kinds(records), (std::vector<std::string>{"\\ESSAY", "\\ESSAY", "\\ESSAY"}));
    for (const auto& r : records) EXPECT_EQ(r.answer, "");

    // Only an instruction and a reference: an empty file.
    qrv_kit::kit_file none;
    none.add_instruction("Read.");
    none.add_reference("A passage.", L"Passage");
    // Neither the instruction nor a lone reference makes a record, so the output is empty, with or
    // without single_ref.
    EXPECT_EQ(export_text(none, L""), "");
    EXPECT_EQ(export_text(none, L"single_ref=1"), "");
}

}  // namespace
