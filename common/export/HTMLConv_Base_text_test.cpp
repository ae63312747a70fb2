/*
 * Tests of the text helpers, called on a recording_conv that shares the fixture's file. Options
 * are replaced through options.FromQueryString before each case instead of running a conversion,
 * so each helper reads them as the case sets them. Questions are appended to the file with their
 * RTF text and description. The expectations trace how each option value picks the helper's
 * result.
 */
#include <gtest/gtest.h>

#include "common/core/q_exception.h"
#include "common/export/HTMLConv_Base.h"
#include "common/export/export_test_util.h"
#include "common/model/qf6_File.h"
#include "common/model/record_test_util.h"

namespace {

using qrv_conv::HTMLConv_Base;

class TextHelpers : public ::testing::Test {
protected:
    // Links the file's info back to the file and gives the converter the file, which the helpers
    // read directly.
    TextHelpers() {
        file->fileInfo.owner = file.get();
        conv.file = file;
    }

    // A question with the given text, appended to the file.
    q6::qf6_Question& question(const std::string& rtf, const std::wstring& description = L"") {
        q6::qf6_Question& q = q6_test::add_question(*file);
        q.GetChoice(0).SetText(rtf);
        q.description = description;
        return q;
    }

    CountedPtr<q6::qf6_File> file;
    qrv_test::recording_conv conv;
};

// Compares the wide path, the byte path and the byte path read through the 8-bit set.
TEST_F(TextHelpers, EscapeXml) {
    // Named references only where the entity table marks the name for writing.
    EXPECT_EQ(conv.EscapeXmlW(L"a<b>&\"c' \t\u00e9\u20ac\u03b1\U0001D400"),
              "a&lt;b&gt;&amp;&quot;c' \t&eacute;&#8364;&#945;&#119808;");
    // Byte by byte: the byte value, whatever character it stands for.
    EXPECT_EQ(conv.EscapeXml("<\xe9\x80>", false), "&lt;&#233;&#128;&gt;");
    // Through the wide form: 0x80 is the euro sign of the 8-bit set.
    EXPECT_EQ(conv.EscapeXml("<\xe9\x80>", true), "&lt;&eacute;&#8364;&gt;");
}

// Leading line ends and blanks are skipped, a trailing space stays, and an empty or all-blank text
// gives "".
TEST_F(TextHelpers, FirstLine) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"\r\n  \tFirst line \rsecond", L"First line "},
        {L"one\ttwo", L"one two"},
        {L"   ", L""},
        {L"", L""},
        {L"\n\nlast", L"last"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(HTMLConv_Base::GetFirstLine(text), expected);
}

// Fields come out in name order and values in sorted order; the blank "Blank" field is left out
// entirely.
TEST_F(TextHelpers, FieldsXhtml) {
    q6::qf6_Question& q = question("{\\rtf1 x}");
    q.userFields[L"Topic"]->insert(L"Membranes");
    q.userFields[L"Topic"]->insert(L" Cells ");
    q.userFields[L"Blank"]->insert(L"  ");
    q.userFields[L"A&B"]->insert(L"<1>");
    EXPECT_EQ(conv.GetFieldsXhtml(q), "<div><b>A&amp;B:</b> &lt;1&gt;</div><div><b>Topic:</b> Cells, Membranes</div>");
    // Record index 1 is the only question, so both forms give the same text.
    EXPECT_EQ(conv.GetRecordFieldsXhtml(1), conv.GetFieldsXhtml(q));
}

TEST_F(TextHelpers, Topic) {
    file->fileInfo.title = L"Cell Biology";
    file->fileInfo.attributes.SetValue(L"USER_Unit", L"Unit 4");
    q6::qf6_Question& q = question("{\\rtf1 x}");
    q.userFields[L"Topic"]->insert(L"Cells");
    q.userFields[L"Topic"]->insert(L"");
    q.userFields[L"Topic"]->insert(L"Membranes");
    struct Case {
        const wchar_t* options;
        const wchar_t* expected;
    };
    // Missing properties and fields fall back to the chapter title, and the empty field value is
    // skipped in the join.
    const Case cases[] = {
        {L"topic=chapter_property&topic_chapter_property=Unit", L"Unit 4"},
        {L"topic=chapter_property&topic_chapter_property=Missing", L"Cell Biology"},
        {L"topic=field&topic_field=Topic", L"Cells; Membranes"},
        {L"topic=field&topic_field=Absent", L"Cell Biology"},
        {L"topic=text&topic_text=Fixed", L"Fixed"},
        {L"topic=chapter_title&topic_text=Fixed", L"Cell Biology"},
    };
    for (const Case& c : cases) {
        conv.options.FromQueryString(c.options);
        EXPECT_EQ(conv.GetTopic(q), c.expected) << c.options;
    }
    // Reading leaves the chapter and the question as they were.
    EXPECT_FALSE(file->fileInfo.attributes.Contains(L"USER_Missing"));
    EXPECT_FALSE(q.HasField(L"Absent"));
}

// The 148 questions added here plus the two below make 150, so numbers are padded to 3 digits.
TEST_F(TextHelpers, QuestionTitles) {
    file->fileInfo.title = L"Chapter 3";
    for (int i = 1; i < 149; ++i) q6_test::add_question(*file);
    q6::qf6_Question& q = question("{\\rtf1\\ansi Which organelle\\par makes ATP?}");
    q6::qf6_Question& described = question("{\\rtf1 Which \\'e9?}", L"Energy");
    q.numberLabel = L"7";  // after the last renumbering
    struct Case {
        const wchar_t* options;
        q6::qf6_Question* question;
        const wchar_t* expected;
    };
    // "yes" and "on" count as true for the boolean options. The prefix moves to the end with
    // title_incl_at_end, the description mode with no description gives "", and narrow_title
    // leaves the title as it is.
    const Case cases[] = {
        {L"titlemode=title_auto", &q, L"Which organelle"},
        {L"titlemode=title_auto&title_incl_chapter=1&title_incl_quesnum=1", &q, L"(ch03-007) Which organelle"},
        {L"title_incl_chapter=1&title_incl_quesnum=yes&title_incl_at_end=on", &q, L"Which organelle (ch03-007)"},
        {L"title_incl_quesnum=1", &q, L"(007) Which organelle"},
        {L"titlemode=description_and_firstline", &q, L"Which organelle"},
        {L"titlemode=description_and_firstline", &described, L"Energy -- Which \u00e9?"},
        {L"titlemode=description", &q, L""},
        {L"titlemode=fulltext", &q, L"%fulltext_form%"},
        {L"titlemode=firstline_formatted", &q, L"%firstline_form%"},
        {L"titlemode=title_auto", &described, L"Energy"},
        {L"titlemode=firstline&narrow_title=1", &described, L"Which \u00e9?"},
    };
    for (const Case& c : cases) {
        conv.options.FromQueryString(c.options);
        EXPECT_EQ(conv.GetQuestionTitle(*c.question), c.expected) << c.options;
    }
}

// 1199 questions plus this one make 1200, so "7" pads to "0007", and the 300 characters are cut to
// 256.
TEST_F(TextHelpers, TitleCutAndWideNumbers) {
    for (int i = 1; i < 1200; ++i) q6_test::add_question(*file);
    q6::qf6_Question& q = question("{\\rtf1 " + std::string(300, 'x') + "}");
    q.numberLabel = L"7";
    conv.options.FromQueryString(L"title_incl_quesnum=1");
    EXPECT_EQ(conv.GetQuestionTitle(q), L"(0007) " + std::wstring(256, L'x'));
    q.GetChoice(0).SetText("{\\rtf1 \\u8364?uro \\u8220?q\\u8221?}");
    conv.options.FromQueryString(L"narrow_title=1");
    // Characters with an 8-bit form come back as themselves, not as the control codes of their bytes.
    EXPECT_EQ(conv.GetQuestionTitle(q), L"\u20acuro \u201cq\u201d");
    q.description = L"caf\u00e9 \U0001F600";
    conv.options.FromQueryString(L"narrow_title=1&titlemode=description");
    // A character the 8-bit set lacks stays too, for the writer to reference: never a "?".
    EXPECT_EQ(conv.GetQuestionTitle(q), L"caf\u00e9 \U0001F600");
}

// Three answer choices, with 1 and 3 marked correct, serve every type in turn.
TEST_F(TextHelpers, AnswerXhtmlByType) {
    q6::qf6_Question& q = question("{\\rtf1 Which?}");
    q.SetChoiceCount(3);
    for (uint32_t i = 1; i <= 3; ++i) q.GetChoice(i).SetText("{\\rtf1 c" + std::to_string(i) + "}");
    q.GetChoice(3).SetCorrect(true);
    q.GetChoice(1).SetCorrect(true);
    struct Case {
        int32_t type;
        int32_t correct;
        const char* expected;
    };
    const Case cases[] = {
        {q6::qf6_Question::kMultipleChoice, 2, "<div>c2</div>"},
        {q6::qf6_Question::kMultipleChoice, 0, ""},
        {q6::qf6_Question::kMultipleChoice, 4, ""},
        {q6::qf6_Question::kTrueFalse, 0, ""},
        {q6::qf6_Question::kTrueFalse, 1, "True"},
        {q6::qf6_Question::kTrueFalse, 2, "False"},
        {q6::qf6_Question::kEssay, 0, "<div>c1</div>"},
        {q6::qf6_Question::kMatching, 0, "<div>c1</div>"},
        {q6::qf6_Question::kMultipleSelection, 0, "<div>c1</div><div>c3</div>"},
        {q6::qf6_Question::kFillInTheBlank, 0, "<div>c1</div><div>c2</div><div>c3</div>"},
        {q6::qf6_Question::kShortAnswer, 0, "<div>c1</div><div>c2</div><div>c3</div>"},
    };
    for (const Case& c : cases) {
        q.type = c.type;  // the body stays as built
        q.body.correctAnswer = static_cast<int16_t>(c.correct);
        EXPECT_EQ(conv.GetAnswerXhtml(q), c.expected) << c.type << "/" << c.correct;
    }
    // An essay without its answer 1: the missing element reads as empty text.
    q6::qf6_Question& bare = question("{\\rtf1 Discuss.}");
    bare.type = q6::qf6_Question::kEssay;
    // Without answer choices, an essay reads the missing choice 1 as "" and short answer joins
    // nothing.
    bare.SetChoiceCount(0);
    EXPECT_EQ(conv.GetAnswerXhtml(bare), "");
    bare.type = q6::qf6_Question::kShortAnswer;
    EXPECT_EQ(conv.GetAnswerXhtml(bare), "");
}

// PrepareXhtmlWriter maps equ_target to an equation mode, gives MathPlayer the "m" prefix and
// turns XHTML styles on with use_xhtml. It reads the variables option in any case, so only dynamic
// or valuelist turn static variables off.
TEST_F(TextHelpers, WriterSettingsFromOptions) {
    struct Case {
        const wchar_t* options;
        int mode;
        const char* prefix;
        bool styles;
        bool staticVariables;
    };
    const Case cases[] = {
        {L"equ_target=images&variables=static", 0, "", false, true},
        {L"equ_target=NativeMathML&variables=Dynamic&use_xhtml=1", 1, "", true, false},
        {L"equ_target=mathplayer&variables=valuelist", 2, "m", false, false},
        {L"equ_target=webeq&variables=multistatic", 3, "", false, true},
        {L"equ_target=other&variables=other", 3, "", false, true},  // unknown values change nothing
    };
    for (const Case& c : cases) {
        conv.options.FromQueryString(c.options);
        conv.PrepareXhtmlWriter();
        EXPECT_EQ(conv.xhtml.equation_mode, c.mode) << c.options;
        EXPECT_EQ(conv.xhtml.mathml_prefix, c.prefix) << c.options;
        EXPECT_EQ(conv.xhtml.xhtml_styles, c.styles) << c.options;
        EXPECT_EQ(conv.xhtml.static_variables, c.staticVariables) << c.options;
    }
}

}  // namespace
