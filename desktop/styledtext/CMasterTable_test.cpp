/*
 * Tests for CMasterTable, run through a gtest fixture that builds each question in its own file
 * and shows it in a table with no window. They check each question type's labels, texts and row
 * places, the reading back of RTF and answer numbers, how cells grow and wrap, how arrow keys and
 * clicks move the target, wheel and scroll bar scrolling, removing an embedded table, and the cell
 * switches. Expected positions come from the 5-pixel margin and the line height, so RowTop and the
 * row lists of each case must change if the layout does. TearDown clears the global target before
 * the table is destroyed.
 */
#include "desktop/styledtext/CMasterTable.h"

#include "platform/gui/LControl.h"
#include "platform/gui/LWindow.h"

#include "desktop/styledtext/CTextTable.h"
#include "desktop/styledtext/EmbeddedObjects.h"
#include "desktop/styledtext/ObjectTestPictures.h"
#include "desktop/styledtext/TableCommands.h"
#include "desktop/styledtext/TextDrawHooks.h"

#include "common/model/qf6_File.h"
#include "common/model/qf6_Question.h"
#include "common/model/record_test_util.h"

#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using q6::qf6_Question;

namespace {

// Wraps plain text in a minimal RTF document with one font, so SetText and InsertRTF get real RTF
// while Text still reads back only the inner words.
std::string Rtf(const std::string& text)
{
    return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times;}}\\f0\\fs24 " + text + "}";
}

// Only the plain characters, so comparisons ignore styles and any RTF around the text.
std::string Text(const CWasteView* view) { return view->GetTextHandle(); }

// The vertical frame location. The scroll tests subtract the scroll position from it to find where
// a cell shows, so it is read as a place in the image, not in the frame.
SInt32 Top(const LPane* pane)
{
    SPoint32 location;
    pane->GetFrameLocation(location);
    return location.v;
}

// Frame height, read from the pane's size.
SInt16 Height(const LPane* pane)
{
    SDimension16 size;
    pane->GetFrameSize(size);
    return size.height;
}

// A question of a type with its text and choices; `correct` is the answer number (multiple
// choice, true/false) or the correct choices (multiple selection).
struct QuestionPlan {
    SInt32 type;
    std::vector<std::string> choices;
    std::vector<int> correct;
};

// Each test starts from an empty file and a fresh table with no super commander, so nothing
// carries over but static state such as the editor-marks source.
class MasterTableTest : public ::testing::Test {
protected:
    void SetUp() override { table = std::make_unique<CMasterTable>(SPaneInfo{0, 400, 300, true, true, 0, 0, 0}, nullptr); }
    void TearDown() override
    {
        // The target goes to null first, so the global target no longer points into the table that
        // is about to be destroyed.
        LCommander::SwitchTarget(nullptr);
        table.reset();
    }

    // Choice 0 holds the question text and choices 1..n hold the plan's texts, which is how the
    // cells below read them back. The type is set only for types other than multiple choice, which
    // these tests treat as the question's starting type.
    qf6_Question& Add(const QuestionPlan& plan)
    {
        qf6_Question& q = q6_test::add_question(file);
        if (plan.type != qf6_Question::kMultipleChoice)
            q.SetType(plan.type);
        q.SetChoiceCount(SInt32(plan.choices.size()));
        q.GetChoice(0).SetText(Rtf("Question text"));
        for (size_t i = 0; i < plan.choices.size(); ++i)
            q.GetChoice(UInt32(i + 1)).SetText(Rtf(plan.choices[i]));
        // Multiple selection marks each listed choice correct. Other types take only the first
        // number as the correct answer, and an empty list leaves the answer as the question had
        // it.
        if (plan.type == qf6_Question::kMultipleSelection) {
            for (int c : plan.correct)
                q.GetChoice(UInt32(c)).SetCorrect(true);
        } else if (!plan.correct.empty()) {
            q.SetCorrectAnswer(plan.correct.front());
        }
        return q;
    }

    // Always forces a rebuild under the label "12", with no window and no select-all. That label
    // is why every label column below starts with "12.".
    void Show(const QuestionPlan& plan, SInt16 focus = 0)
    {
        table->SetQuestion(&Add(plan), L"12", nullptr, true, focus, false);
    }

    std::vector<std::string> Labels() const
    {
        std::vector<std::string> out;
        for (UInt32 i = 0; i < table->CountLabelCells(); ++i)
            out.push_back(Text(table->GetLabelCell(i)));
        return out;
    }
    std::vector<std::string> Contents() const
    {
        std::vector<std::string> out;
        for (UInt32 i = 0; i < table->CountCells(); ++i)
            out.push_back(Text(table->GetCell(i)));
        return out;
    }
    // The top of a row: the margin, then one line height plus the 5-pixel gap for each row above
    // it. For example, a line height of 16 would put row 6 at 5 + 6 * 21 = 131.
    SInt32 RowTop(SInt32 row) const { return 5 + row * (table->GetLineHeight() + 5); }
    // Replaces the whole text of the last cell, which is the answer cell. The strings given are
    // plain, not wrapped by Rtf, and InsertRTF takes them as they are, as it does elsewhere in
    // these tests.
    void SetLastCellText(const std::string& text)
    {
        CAnswerCell* last = table->GetCell(table->CountCells() - 1);
        last->SelectAll();
        last->Clear();
        last->InsertRTF(text);
    }
    // The global target as a cell; null when nothing, or something other than a cell, is the
    // target.
    CAnswerCell* Target() const { return dynamic_cast<CAnswerCell*>(LCommander::GetTarget()); }
    // Sends a key with no modifiers to whichever cell is the target. The ASSERT returns only from
    // this helper, so a test keeps running after a failure here.
    void Key(char16_t key)
    {
        ASSERT_NE(Target(), nullptr);
        Target()->HandleKeyPress(key, 0);
    }

    q6::qf6_File file;
    std::unique_ptr<CMasterTable> table;
};

// --- Rows per question type

struct RowsCase {
    // Names the instance through PrintTo and through the name generator at the end of the
    // instantiation.
    const char* name;
    QuestionPlan plan;
    std::vector<std::string> labels;
    std::vector<std::string> contents;
    std::vector<SInt32> rows;  // the row of each cell: the answers come after one blank row
};

// Lets gtest print a failing case by its name rather than by its bytes.
void PrintTo(const RowsCase& c, std::ostream* os) { *os << c.name; }

class MasterTableRows : public MasterTableTest, public ::testing::WithParamInterface<RowsCase> {};

// For every row, the content cell and its label share one top. Each content cell is one line high,
// each label fits one line of its fixed column, labels are read-only and contents are editable.
TEST_P(MasterTableRows, LabelsTextsAndRowPlaces)
{
    const RowsCase& c = GetParam();
    Show(c.plan);
    EXPECT_EQ(Labels(), c.labels);
    EXPECT_EQ(Contents(), c.contents);
    ASSERT_EQ(table->CountLabelCells(), c.rows.size());
    ASSERT_EQ(table->CountCells(), c.rows.size());
    const SInt32 lh = table->GetLineHeight();
    ASSERT_GT(lh, 0);
    for (UInt32 i = 0; i < table->CountCells(); ++i) {
        EXPECT_EQ(Top(table->GetCell(i)), RowTop(c.rows[i])) << "cell " << i;
        EXPECT_EQ(Top(table->GetLabelCell(i)), RowTop(c.rows[i])) << "label " << i;
        EXPECT_EQ(Height(table->GetCell(i)), lh);
        EXPECT_EQ(table->GetLabelCell(i)->GetEngine()->CountLines(), 1) << c.labels[i] << " fits its column";
        EXPECT_FALSE(table->GetLabelCell(i)->IsEditable());
        EXPECT_TRUE(table->GetCell(i)->IsEditable());
    }
    // The image ends one margin below the last row. For multiple choice that is RowTop(6) + lh +
    // 5.
    EXPECT_EQ(table->GetImageHeight(), RowTop(c.rows.back()) + lh + 5);
}

// The question text is on row 0. Multiple choice and multiple selection put their choices on the
// rows right under it and leave a blank row before the answer. True/false gets no choice rows; its
// answer cell shows the chosen choice's text. One fill-in blank is labelled "Ans)" but several
// become "Part A)" onwards. Matching's first choice is "Ans)" and the rest are "Dist)". Correct
// choices 1 and 3 show as "A, C".
INSTANTIATE_TEST_SUITE_P(
    Types, MasterTableRows,
    ::testing::Values(
        RowsCase{"MultipleChoice",
                 {qf6_Question::kMultipleChoice, {"one", "two", "three", "four"}, {3}},
                 {"12.", "A)", "B)", "C)", "D)", "Ans)"},
                 {"Question text", "one", "two", "three", "four", "C"},
                 {0, 1, 2, 3, 4, 6}},
        RowsCase{"TrueFalse",
                 {qf6_Question::kTrueFalse, {"True", "False"}, {2}},
                 {"12.", "Ans)"},
                 {"Question text", "False"},
                 {0, 2}},
        RowsCase{"OneBlank", {qf6_Question::kFillInTheBlank, {"x"}, {}}, {"12.", "Ans)"}, {"Question text", "x"}, {0, 2}},
        RowsCase{"ThreeBlanks",
                 {qf6_Question::kFillInTheBlank, {"x", "y", "z"}, {}},
                 {"12.", "Part A)", "Part B)", "Part C)"},
                 {"Question text", "x", "y", "z"},
                 {0, 2, 3, 4}},
        RowsCase{"ShortAnswer",
                 {qf6_Question::kShortAnswer, {"p", "q"}, {}},
                 {"12.", "Part A)", "Part B)"},
                 {"Question text", "p", "q"},
                 {0, 2, 3}},
        RowsCase{"Essay",
                 {qf6_Question::kEssay, {"model answer"}, {}},
                 {"12.", "Ans)"},
                 {"Question text", "model answer"},
                 {0, 2}},
        RowsCase{"Matching",
                 {qf6_Question::kMatching, {"match", "wrong", "worse"}, {}},
                 {"12.", "Ans)", "Dist)", "Dist)"},
                 {"Question text", "match", "wrong", "worse"},
                 {0, 2, 3, 4}},
        RowsCase{"MultipleSelection",
                 {qf6_Question::kMultipleSelection, {"a", "b", "c", "d"}, {1, 3}},
                 {"12.", "A)", "B)", "C)", "D)", "Ans)"},
                 {"Question text", "a", "b", "c", "d", "A, C"},
                 {0, 1, 2, 3, 4, 6}}),
    [](const ::testing::TestParamInfo<RowsCase>& info) { return std::string(info.param.name); });

// A reference gets one cell and no labels. It sits at the margin on both axes and is the frame
// height less two margins high, and it takes the target with no window because auto-focus starts
// on. Showing an instruction afterwards drops the reference pointer, and Clear resets cells, line
// height, image height and label.
TEST_F(MasterTableTest, ReferenceAndInstructionFillTheTableWithOneCell)
{
    q6::qf6_Reference& reference = q6_test::add_reference(file);
    reference.SetText(Rtf("Passage"));
    table->SetReference(&reference, L"R1", nullptr, true);
    EXPECT_EQ(Contents(), std::vector<std::string>{"Passage"});
    EXPECT_EQ(table->CountLabelCells(), 0u);
    SPoint32 at;
    table->GetCell(0)->GetFrameLocation(at);
    EXPECT_EQ(at.h, 5);
    EXPECT_EQ(at.v, 5);
    EXPECT_EQ(Height(table->GetCell(0)), 300 - 10);
    EXPECT_NE(table->GetReferenceRTF().find("Passage"), std::string::npos);
    EXPECT_EQ(Target(), table->GetCell(0));

    q6::qf6_Instruction& instruction = q6_test::add_instruction(file);
    instruction.SetText(Rtf("Read carefully"));
    table->SetInstruction(&instruction, L"I1", nullptr, true);
    EXPECT_EQ(Contents(), std::vector<std::string>{"Read carefully"});
    EXPECT_EQ(table->GetReference(), nullptr);
    EXPECT_EQ(table->GetInstruction(), &instruction);

    table->Clear();
    EXPECT_EQ(table->CountCells(), 0u);
    EXPECT_EQ(table->GetLineHeight(), 0);
    EXPECT_EQ(table->GetImageHeight(), 0);
    EXPECT_EQ(table->GetLabel(), L"");
}

// --- Reading back

TEST_F(MasterTableTest, AnswerRTFOnlyForTheAnswerCells)
{
    // Of the six cells, only 1..5 are answers. Index 0 is the question, 6 is one past the end, and
    // the all-ones index must not wrap round; all three fail and leave out as it was.
    Show({qf6_Question::kMultipleChoice, {"one", "two", "three", "four"}, {1}});
    ASSERT_EQ(table->CountCells(), 6u);
    std::string out = "untouched";
    EXPECT_FALSE(table->GetAnswerRTF(0, out));
    EXPECT_FALSE(table->GetAnswerRTF(6, out));
    EXPECT_FALSE(table->GetAnswerRTF(0xFFFFFFFF, out));
    EXPECT_EQ(out, "untouched");
    ASSERT_TRUE(table->GetAnswerRTF(1, out));
    EXPECT_NE(out.find("one"), std::string::npos);
    ASSERT_TRUE(table->GetAnswerRTF(5, out));
    EXPECT_NE(out.find("A"), std::string::npos);

    // What comes back reads as the same text, styles included.
    table->GetCell(2)->SelectAll();
    table->GetCell(2)->SetBold(-1, -1, true);
    ASSERT_TRUE(table->GetAnswerRTF(2, out));
    // A standalone view with false flags and null pointers reads the RTF back. This shows that
    // both the text and the bold survive the round trip.
    CWasteView copy(false, false, nullptr, nullptr, nullptr, nullptr);
    copy.InsertRTF(out);
    EXPECT_EQ(Text(&copy), "two");
    copy.SelectAll();
    EXPECT_TRUE(copy.IsSelectionBold());
    CWasteView question(false, false, nullptr, nullptr, nullptr, nullptr);
    question.InsertRTF(table->GetQuestionRTF());
    EXPECT_EQ(Text(&question), "Question text");
}

// A picture added at the end of "see" takes one character, giving length 4. The RTF read back
// rebuilds that object at offset 3.
TEST_F(MasterTableTest, PicturesInTheTextComeBackInItsRTF)
{
    Show({qf6_Question::kEssay, {"see"}, {}});
    CAnswerCell* cell = table->GetCell(1);
    cell->SetCaret(cell->GetTextLength());
    cell->InsertPicture(objects_test::Pict(20, 10));
    ASSERT_EQ(cell->GetTextLength(), 4);
    std::string out;
    ASSERT_TRUE(table->GetAnswerRTF(1, out));
    CWasteView copy(false, false, nullptr, nullptr, nullptr, nullptr);
    copy.InsertRTF(out);
    ASSERT_EQ(copy.GetTextLength(), 4);
    EXPECT_NE(copy.GetEngine()->GetObjectAt(3), nullptr);
    EXPECT_EQ(copy.GetTextHandle().substr(0, 3), "see");
}

// The question shown always has `choices` choices of "x"; only the raw type number given to
// ParseAnswerLetters changes how the last cell is read.
struct LettersCase {
    SInt32 type;
    int choices;
    const char* text;
    std::vector<int> expected;
};

void PrintTo(const LettersCase& c, std::ostream* os) { *os << c.type << " \"" << c.text << "\" of " << c.choices; }

class AnswerLetters : public MasterTableTest, public ::testing::WithParamInterface<LettersCase> {};

// Out starts as {99}, so the check also proves that parsing appends rather than replaces.
TEST_P(AnswerLetters, ReadFromTheLastCell)
{
    const LettersCase& c = GetParam();
    Show({qf6_Question::kMultipleChoice, std::vector<std::string>(size_t(c.choices), "x"), {1}});
    SetLastCellText(c.text);
    std::vector<int> out{99};
    table->ParseAnswerLetters(c.type, out);
    std::vector<int> expected{99};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(out, expected);
}

// Type 7 reads every comma-separated run regardless of case: a letter beyond the choices gives 0
// (so "B, E, d" gives 2, 0, 4) and digits give nothing. Type 2 reads "false" as 2 and " True" as
// 1, but "yes, true" gives nothing. Type 1 keeps only the first run, so "b, c" gives 2 and "E"
// gives 0. Types 5 and 0 give nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnswerLetters,
    ::testing::Values(LettersCase{7, 4, "A, c", {1, 3}}, LettersCase{7, 4, "Bob", {2}},
                      LettersCase{7, 4, "B, E, d", {2, 0, 4}}, LettersCase{7, 4, "", {}},
                      LettersCase{7, 4, " 1, 2 ", {}}, LettersCase{2, 4, "false", {2}}, LettersCase{2, 4, " True", {1}},
                      LettersCase{2, 4, "yes, true", {}}, LettersCase{1, 4, "E", {0}}, LettersCase{1, 4, "b, c", {2}},
                      LettersCase{1, 4, "", {}}, LettersCase{5, 4, "A", {}}, LettersCase{0, 4, "A", {}},
                      // The letters of choices beyond the 26th are the doubled ones.
                      LettersCase{1, 30, "AA", {27}}, LettersCase{7, 30, "ab, DD", {1, 30}},
                      LettersCase{1, 4, "AA", {0}}));

// --- Heights

TEST_F(MasterTableTest, CellsGrowAndShrinkWithTheirTextAndMoveTheRowsBelow)
{
    // Cell 1 is the one that grows. The cells and labels above it must stay where they are, and
    // everything from cell 2 down must move by the same amount.
    Show({qf6_Question::kMultipleChoice, {"one", "two", "three"}, {1}});
    const SInt16 lh = table->GetLineHeight();
    CAnswerCell* grown = table->GetCell(1);
    const SInt32 imageHeight = table->GetImageHeight();
    std::vector<SInt32> tops, labelTops;
    for (UInt32 i = 0; i < table->CountCells(); ++i) {
        tops.push_back(Top(table->GetCell(i)));
        labelTops.push_back(Top(table->GetLabelCell(i)));
    }

    // Typed text that wraps: the cell takes its text's height, the rows below move by as much.
    grown->SetCaret(grown->GetTextLength());
    std::string words;
    for (int i = 0; i < 40; ++i)
        words += " more words";
    grown->InsertRTF(words);
    // How far the cell grew past one line; the image and every lower row must move by exactly this
    // much.
    const SInt32 delta = Height(grown) - lh;
    ASSERT_GT(delta, 0);
    EXPECT_EQ(Height(grown), grown->GetTextHeight());
    EXPECT_EQ(table->GetImageHeight(), imageHeight + delta);
    for (UInt32 i = 0; i < table->CountCells(); ++i) {
        const SInt32 moved = i > 1 ? delta : 0;
        EXPECT_EQ(Top(table->GetCell(i)), tops[i] + moved) << i;
        EXPECT_EQ(Top(table->GetLabelCell(i)), labelTops[i] + moved) << i;
        EXPECT_EQ(Height(table->GetLabelCell(i)), lh) << "labels keep their height";
    }

    // Deleting the lines gives the height back, and no less than one line.
    grown->SelectAll();
    grown->Clear();
    // After the text is cleared, the cell goes back to its first one-line height, the minimum,
    // rather than to zero.
    EXPECT_EQ(Height(grown), lh);
    EXPECT_EQ(table->GetImageHeight(), imageHeight);
    for (UInt32 i = 0; i < table->CountCells(); ++i)
        EXPECT_EQ(Top(table->GetCell(i)), tops[i]) << i;
}

// Narrowing the frame by 200 narrows the content cell by exactly 200 because the label column
// stays fixed. The long answer then wraps, so the cell takes its text height while its label stays
// one line high.
TEST_F(MasterTableTest, ANarrowerTableWrapsTheContentCells)
{
    Show({qf6_Question::kEssay, {"a model answer that is long enough to wrap when the table narrows"}, {}});
    const SInt16 lh = table->GetLineHeight();
    ASSERT_EQ(Height(table->GetCell(1)), lh);
    SDimension16 before;
    table->GetCell(1)->GetFrameSize(before);
    table->ResizeFrameTo(200, 300);
    SDimension16 after;
    table->GetCell(1)->GetFrameSize(after);
    EXPECT_EQ(after.width, before.width - 200);
    EXPECT_GT(after.height, lh);
    EXPECT_EQ(after.height, table->GetCell(1)->GetTextHeight());
    SDimension16 label;
    table->GetLabelCell(1)->GetFrameSize(label);
    EXPECT_EQ(label.height, lh);
}

// --- Keys, targets and scrolling

TEST_F(MasterTableTest, ArrowKeysWalkBetweenCellsAtTheirEdges)
{
    // The keys are 28 left, 29 right, 30 up and 31 down. The cells are 0 the question, 1 "one", 2
    // "two" and 3 the answer "A". Modified flags are cleared first, so the last check proves that
    // walking between cells marks nothing modified.
    Show({qf6_Question::kMultipleChoice, {"one", "two"}, {1}});
    table->SetCellsModified(false);
    ASSERT_EQ(Target(), table->GetCell(0));
    SInt32 s, e;

    Key(28);  // left at the start of the first cell: the view's own
    EXPECT_EQ(Target(), table->GetCell(0));
    table->GetCell(0)->SetCaret(3);
    Key(29);  // right inside the text moves the caret only
    EXPECT_EQ(Target(), table->GetCell(0));
    table->GetCell(0)->SetCaret(table->GetCell(0)->GetTextLength());
    Key(29);  // right at the end: start of the next cell
    EXPECT_EQ(Target(), table->GetCell(1));
    EXPECT_EQ(table->GetTargetCellIndex(), 1u);
    table->GetCell(1)->GetSelection(s, e);
    EXPECT_EQ(s, 0);
    Key(28);  // left at the start: end of the previous cell
    EXPECT_EQ(Target(), table->GetCell(0));
    table->GetCell(0)->GetSelection(s, e);
    EXPECT_EQ(s, table->GetCell(0)->GetTextLength());

    table->GetCell(0)->SetCaret(2);
    // Caret column 2 carries over into the first line of "one".
    Key(31);  // down from the last line: same column of the next cell's first line
    EXPECT_EQ(Target(), table->GetCell(1));
    table->GetCell(1)->GetSelection(s, e);
    EXPECT_EQ(s, 2);
    Key(31);
    EXPECT_EQ(Target(), table->GetCell(2));
    // Column 2 is past the end of "A", which is one character long, so the caret stops at offset
    // 1.
    Key(31);  // "two" to the answer cell "A": the column stops at its line's end
    EXPECT_EQ(Target(), table->GetCell(3));
    table->GetCell(3)->GetSelection(s, e);
    EXPECT_EQ(s, 1);
    Key(29);  // right at the end of the last cell stays there
    EXPECT_EQ(Target(), table->GetCell(3));
    // Up from offset 1 of the answer lands at column 1 of "two".
    Key(30);  // up: the previous cell's last line
    EXPECT_EQ(Target(), table->GetCell(2));
    table->GetCell(2)->GetSelection(s, e);
    EXPECT_EQ(s, 1);

    // Through the widget as the user types.
    QTest::keyClick(table->GetCell(2)->GetWidget(), Qt::Key_Up);
    EXPECT_EQ(Target(), table->GetCell(1));
    EXPECT_FALSE(table->GetCell(1)->IsModified());
}

TEST_F(MasterTableTest, UpAndDownInsideAWrappedCellStayInIt)
{
    Show({qf6_Question::kEssay, {"start " + std::string(400, 'w') + " end"}, {}});
    CAnswerCell* cell = table->GetCell(1);
    ASSERT_GT(cell->GetEngine()->CountLines(), 1);
    cell->TakeFocus();
    Key(31);
    EXPECT_EQ(Target(), cell);
    SInt32 s, e;
    cell->GetSelection(s, e);
    EXPECT_EQ(cell->OffsetToLine(s), 1);
    Key(30);
    Key(30);
    EXPECT_EQ(Target(), table->GetCell(0));
}

// Neither SwitchTarget nor a click can give the target to a label, while a click on a content cell
// takes it. With auto-focus off, Show sets no target and SwitchTarget to a cell is refused, so the
// target index reads 0.
TEST_F(MasterTableTest, LabelsNeverTakeTheTargetNorCellsWithoutAutoFocus)
{
    Show({qf6_Question::kTrueFalse, {"True", "False"}, {1}});
    EXPECT_FALSE(LCommander::SwitchTarget(table->GetLabelCell(1)));
    EXPECT_EQ(Target(), table->GetCell(0));
    table->GetLabelCell(1)->ClickSelf(QPointF(2, 2), 0, 1);
    EXPECT_EQ(Target(), table->GetCell(0));
    table->GetCell(1)->ClickSelf(QPointF(2, 2), 0, 1);
    EXPECT_EQ(Target(), table->GetCell(1));

    LCommander::SwitchTarget(nullptr);
    table->SetAutoFocus(false);
    Show({qf6_Question::kTrueFalse, {"True", "False"}, {1}});
    EXPECT_EQ(Target(), nullptr);
    EXPECT_FALSE(LCommander::SwitchTarget(table->GetCell(1)));
    EXPECT_EQ(table->GetTargetCellIndex(), 0u);
}

// Focus index 1 with select-all selects all of "one", three characters. An unforced show of the
// same question keeps the same cell objects, the caret and the target. A forced show with a new
// label rebuilds the number label as "4.".
TEST_F(MasterTableTest, ShowingTheSameQuestionUnforcedKeepsTheCells)
{
    qf6_Question& q = Add({qf6_Question::kMultipleChoice, {"one", "two"}, {1}});
    table->SetQuestion(&q, L"3", nullptr, true, 1, true);
    CAnswerCell* cell = table->GetCell(1);
    EXPECT_EQ(Target(), cell);
    SInt32 s, e;
    cell->GetSelection(s, e);
    EXPECT_EQ(e - s, 3) << "select-all";
    cell->SetCaret(1);
    table->SetQuestion(&q, L"3", nullptr, false, 0, false);
    EXPECT_EQ(table->GetCell(1), cell);
    cell->GetSelection(s, e);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(Target(), cell);
    table->SetQuestion(&q, L"4", nullptr, true, 0, false);
    EXPECT_EQ(Text(table->GetLabelCell(0)), "4.");
    EXPECT_EQ(table->GetLabel(), L"4");
}

// Axis 0 is ignored. Positive deltas scroll up and are pinned at 0, and -2 gives 2 * 16 = 32. With
// the Option key, -10 asks for 1600 pixels and is pinned at the image height less the 300-pixel
// frame. The 200-pixel assert leaves room for the earlier steps.
TEST_F(MasterTableTest, WheelScrollsVerticallyInsideTheImage)
{
    Show({qf6_Question::kMultipleChoice, std::vector<std::string>(30, "choice"), {1}});
    const SInt32 highest = table->GetImageHeight() - 300;
    ASSERT_GT(highest, 200);
    table->ScrollByWheel(0, 0, -2);
    EXPECT_EQ(table->GetScrollPosition().v, 0);
    table->ScrollByWheel(0, 1, 2);
    EXPECT_EQ(table->GetScrollPosition().v, 0) << "pinned at the top";
    table->ScrollByWheel(0, 1, -2);
    EXPECT_EQ(table->GetScrollPosition().v, 32);
    table->ScrollByWheel(0, 1, 1);
    EXPECT_EQ(table->GetScrollPosition().v, 16);
    table->ScrollByWheel(kOptionKeyDown, 1, -10);
    EXPECT_EQ(table->GetScrollPosition().v, highest) << "pinned at the bottom";
}

// There are 22 cells: the question, 20 choices and the answer at index 21. After walking down, the
// answer's bottom must show inside the frame and within one row and gap of its bottom, so the view
// scrolls only as far as needed. Walking back up scrolls to the first cell's top.
TEST_F(MasterTableTest, WalkingDownScrollsTheCaretIntoView)
{
    Show({qf6_Question::kMultipleChoice, std::vector<std::string>(20, "choice"), {1}});
    for (int i = 0; i < 21; ++i)
        Key(31);
    ASSERT_EQ(Target(), table->GetCell(21));
    const SInt32 bottom = Top(table->GetCell(21)) + table->GetLineHeight() - table->GetScrollPosition().v;
    EXPECT_LE(bottom, 300);
    EXPECT_GT(bottom, 300 - table->GetLineHeight() - 5);
    for (int i = 0; i < 21; ++i)
        Key(30);
    ASSERT_EQ(Target(), table->GetCell(0));
    EXPECT_EQ(table->GetScrollPosition().v, Top(table->GetCell(0)));
}

// A record editor window in small: it hears the cells, and holds one control of the style toolbar.
struct EditorWindow : LWindow, LListener {
    EditorWindow() : LWindow(SPaneInfo{1, 600, 400, true, true, 0, 0, 0}, nullptr, "Editor") {}
    void ListenToMessage(MessageT message, void*) override { messages.push_back(message); }
    std::vector<MessageT> messages;
};

// The table's super commander is the window, and a bold control with pane ID 4611 stands in for
// the toolbar. Every content cell is attached as a listener of that control, but only the target
// is listening. Any cell's edit reaches the window as msg_TextModified, and moving the target down
// moves the listening with it. The target is cleared before the window goes out of scope.
TEST_F(MasterTableTest, TheWindowHearsTheCellsAndTheToolbarReachesOnlyTheTarget)
{
    EditorWindow window;
    auto* bold = new LControl(SPaneInfo{4611, 20, 20, true, true, 0, 0, 0}, 4611, 0, 0, 1);
    bold->PutInside(&window);
    auto* inWindow = new CMasterTable(SPaneInfo{6710, 400, 300, true, true, 0, 30, 0}, &window);
    inWindow->PutInside(&window);
    window.Show();
    inWindow->SetQuestion(&Add({qf6_Question::kMultipleChoice, {"one", "two"}, {1}}), L"1", &window, true, 1, false);
    CAnswerCell* first = inWindow->GetCell(1);
    CAnswerCell* second = inWindow->GetCell(2);
    EXPECT_EQ(Target(), first);
    EXPECT_TRUE(bold->HasListener(first));
    EXPECT_TRUE(bold->HasListener(second));
    EXPECT_TRUE(first->IsListening());
    EXPECT_FALSE(second->IsListening());

    window.messages.clear();
    second->InsertRTF("x");
    EXPECT_NE(std::find(window.messages.begin(), window.messages.end(), msg_TextModified), window.messages.end());

    first->HandleKeyPress(31, 0);
    EXPECT_EQ(Target(), second);
    EXPECT_FALSE(first->IsListening());
    EXPECT_TRUE(second->IsListening());
    LCommander::SwitchTarget(nullptr);
}

// The scroll bar is a child of the table's widget, with its maximum at the image height less 300.
// Three wheel steps give 48, and setting the bar moves the image. A short question resets the
// scroll to 0 and disables the bar.
TEST_F(MasterTableTest, TheScrollBarFollowsTheImage)
{
    Show({qf6_Question::kMultipleChoice, std::vector<std::string>(30, "choice"), {1}});
    auto* bar = table->GetWidget()->findChild<QScrollBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isEnabled());
    EXPECT_EQ(bar->maximum(), table->GetImageHeight() - 300);
    table->ScrollByWheel(0, 1, -3);
    EXPECT_EQ(bar->value(), 48);
    bar->setValue(100);
    EXPECT_EQ(table->GetScrollPosition().v, 100);
    Show({qf6_Question::kTrueFalse, {"True", "False"}, {1}});
    EXPECT_EQ(table->GetScrollPosition().v, 0);
    EXPECT_FALSE(bar->isEnabled());
}

// --- Tables in the cells

CWasteTable* TableIn(const CWasteView& view)
{
    // The first embedded table among the view's subpanes, or null when there is none.
    for (LPane* pane : view.GetSubPanes())
        if (auto* table = dynamic_cast<CWasteTable*>(pane))
            return table;
    return nullptr;
}

// The inserted RTF table takes one object character and makes the cell taller. With the cell
// itself as the target, the delete command is taken but removes nothing. Sent from a table cell,
// it removes the table, hands the target back to the answer cell and shortens the text by one. It
// also leaves the cell shorter and modified, and its RTF without rows.
TEST_F(MasterTableTest, TheDeleteTableCommandTakesTheTableOutOfTheCell)
{
    Show({qf6_Question::kEssay, {"see"}, {}});
    CAnswerCell* cell = table->GetCell(1);
    cell->SetCaret(cell->GetTextLength());
    cell->InsertRTF("{\\rtf1 \\trowd\\cellx1000\\cellx2000\\pard\\intbl a\\cell\\pard\\intbl b\\cell\\intbl\\row}");
    CWasteTable* inText = TableIn(*cell);
    ASSERT_NE(inText, nullptr);
    const SInt32 length = cell->GetTextLength();
    ASSERT_GE(cell->GetEngine()->FindNextObject(0), 0);
    const SInt16 grown = Height(cell);

    // Without a table as the target nothing happens, and the command is still taken.
    cell->TakeFocus();
    EXPECT_TRUE(cell->ProcessCommand(cmd_TableDelete));
    EXPECT_EQ(cell->GetTextLength(), length);

    // The cell switches go to the table too.
    table->EnableRedraw(false, false);
    table->EnableRedraw(true, false);

    // From a cell of the table, as the menu sends it.
    CWasteCell* inner = inText->Rows().at(0)->cells.at(0);
    ASSERT_TRUE(LCommander::SwitchTarget(inner));
    EXPECT_TRUE(inner->ProcessCommand(cmd_TableDelete));
    EXPECT_EQ(Target(), cell);
    EXPECT_EQ(TableIn(*cell), nullptr);
    EXPECT_EQ(cell->GetTextLength(), length - 1);
    EXPECT_LT(cell->GetEngine()->FindNextObject(0), 0);
    EXPECT_LT(Height(cell), grown);
    EXPECT_TRUE(cell->IsModified());
    std::string rtf;
    ASSERT_TRUE(table->GetAnswerRTF(1, rtf));
    EXPECT_EQ(rtf.find("\\trowd"), std::string::npos);
}

// --- Cell state

TEST_F(MasterTableTest, EditableModifiedAndMarksReachEveryContentCell)
{
    // Modified reflects an edit in any content cell. Not editable survives a new Show. Invisibles
    // reach content cells only, and the marks source makes new cells draw them.
    Show({qf6_Question::kMatching, {"a", "b"}, {}});
    table->SetCellsModified(false);
    EXPECT_FALSE(table->IsModified());
    table->GetCell(2)->InsertRTF("x");
    EXPECT_TRUE(table->IsModified());
    table->SetCellsModified(false);
    EXPECT_FALSE(table->IsModified());

    table->SetEditable(false);
    for (UInt32 i = 0; i < table->CountCells(); ++i)
        EXPECT_FALSE(table->GetCell(i)->IsEditable());
    Show({qf6_Question::kMatching, {"a", "b"}, {}});
    EXPECT_FALSE(table->GetCell(1)->IsEditable()) << "a new record keeps the flag";

    table->ShowInvisibles();
    EXPECT_TRUE(table->GetCell(1)->InvisiblesShown());
    EXPECT_FALSE(table->GetLabelCell(1)->InvisiblesShown());
    table->HideInvisibles();
    EXPECT_FALSE(table->GetCell(1)->InvisiblesShown());

    CMasterTable::SetShowEditorMarksSource([] { return true; });
    Show({qf6_Question::kMatching, {"a", "b"}, {}});
    // The source is static, so it is reset straight after the Show that needs it to keep it out of
    // later tests.
    CMasterTable::SetShowEditorMarksSource(nullptr);
    EXPECT_TRUE(table->GetCell(1)->InvisiblesShown());
    EXPECT_TRUE(textengine::DrawsInvisibles(*table->GetCell(1)->GetEngine()));
}

// Plain text fills one cell in the given style, and the image is exactly as tall as that cell's
// text. Select-all covers all 18 characters of "About this program".
TEST_F(MasterTableTest, PlainTextFillsOneCellInTheStyle)
{
    StyleState style = CWasteView::DefaultTextStyle();
    style.size = 18;
    style.bold = 1;
    table->SetPlainText("About this program", style);
    ASSERT_EQ(table->CountCells(), 1u);
    EXPECT_EQ(Text(table->GetCell(0)), "About this program");
    StyleState read;
    table->GetStyleState(read);
    EXPECT_EQ(read.size, 18);
    EXPECT_EQ(read.bold, 1);
    EXPECT_EQ(table->GetImageHeight(), table->GetCell(0)->GetTextHeight());
    table->SelectAll();
    SInt32 s, e;
    table->GetCell(0)->GetSelection(s, e);
    EXPECT_EQ(e - s, 18);
}

}  // namespace
