#include <gtest/gtest.h>

#include "common/export/HTMLConv_Base.h"
#include "common/export/export_test_util.h"
#include "common/model/qf6_File.h"
#include "common/model/record_test_util.h"

namespace {

using qrv_conv::HTMLConv_Base;

class TextHelpers : public ::testing::Test {
protected:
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

TEST_F(TextHelpers, EscapeXml) {
    // Named references only where the entity table marks the name for writing.
    EXPECT_EQ(conv.EscapeXmlW(L"a<b>&\"c' \t\u00e9\u20ac\u03b1\U0001D400"),
              "a&lt;b&gt;&amp;&quot;c' \t&eacute;&#8364;&#945;&#119808;");
    // Byte by byte: the byte value, whatever character it stands for.
    EXPECT_EQ(conv.EscapeXml("<\xe9\x80>", false), "&lt;&#233;&#128;&gt;");
    // Through the wide form: 0x80 is the euro sign of the 8-bit set.
    EXPECT_EQ(conv.EscapeXml("<\xe9\x80>", true), "&lt;&eacute;&#8364;&gt;");
}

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

TEST_F(TextHelpers, FieldsXhtml) {
    q6::qf6_Question& q = question("{\\rtf1 x}");
    q.userFields[L"Topic"]->insert(L"Membranes");
    q.userFields[L"Topic"]->insert(L" Cells ");
    q.userFields[L"Blank"]->insert(L"  ");
    q.userFields[L"A&B"]->insert(L"<1>");
    EXPECT_EQ(conv.GetFieldsXhtml(q), "<div><b>A&amp;B:</b> &lt;1&gt;</div><div><b>Topic:</b> Cells, Membranes</div>");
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

TEST_F(TextHelpers, TitleCutAndWideNumbers) {
    for (int i = 1; i < 1200; ++i) q6_test::add_question(*file);
    q6::qf6_Question& q = question("{\\rtf1 " + std::string(300, 'x') + "}");
    q.numberLabel = L"7";
    conv.options.FromQueryString(L"title_incl_quesnum=1");
    EXPECT_EQ(conv.GetQuestionTitle(q), L"(0007) " + std::wstring(256, L'x'));
    q.GetChoice(0).SetText("{\\rtf1 \\u8364?uro}");
    conv.options.FromQueryString(L"narrow_title=1");
    // The euro sign has an 8-bit form, which is widened back byte by byte.
    EXPECT_EQ(conv.GetQuestionTitle(q), L"\u0080uro");
}

TEST_F(TextHelpers, TrueFalseAnswer) {
    q6::qf6_Question& q = question("{\\rtf1 Sky is blue}");
    q.SetType(q6::qf6_Question::kTrueFalse);
    const std::pair<int32_t, const char*> cases[] = {{0, ""}, {1, "True"}, {2, "False"}, {3, ""}};
    for (const auto& [answer, expected] : cases) {
        q.body.correctAnswer = static_cast<int16_t>(answer);
        EXPECT_EQ(conv.GetAnswerXhtml(q), expected) << answer;
    }
}

}  // namespace
