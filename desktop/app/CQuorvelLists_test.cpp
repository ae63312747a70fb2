/*
 * Drives the app's list views through a fixture that starts the app and builds an exam window over
 * a small hand-made file. The fixture keeps pointers to that window, its first file and its item
 * list. Each test acts on the window or a list: it selects rows, sends commands, drops data, turns
 * the wheel or clicks a header. It then reads the result back through cell texts, the status line,
 * the row string built by Rows() and the messages a MessageLog captured.
 */
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTreeView>

#include "common/model/qf6_BasicRecord.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_Question.h"
#include "desktop/app/CFieldsUI.h"
#include "desktop/app/CPreferences.h"
#include "desktop/app/CQuorvel.h"
#include "desktop/app/CQuorvelDBTable.h"
#include "desktop/app/CQuorvelQuestionBank.h"
#include "desktop/app/CQuorvelWindow.h"
#include "desktop/app/app_test_util.h"
#include "desktop/styledtext/CMasterTable.h"
#include "platform/gui/LAppearanceControls.h"
#include "platform/gui/LControl.h"
#include "platform/gui/UTextConvert.h"
#include "platform/gui/controls/UDragData.h"

namespace {

using q6::qf6_File;

// Hears what a list or the filter bar broadcasts.
class MessageLog : public LListener {
public:
    // One broadcast as received: the message, plus the move record for move messages, or the
    // insertion row or column ID packed into value for drops and header double clicks; other
    // messages keep the defaults.
    struct Heard {
        MessageT message;
        SRowMove move{};
        SInt32 value = 0;
    };
    void ListenToMessage(MessageT message, void* param) override {
        Heard heard{message};
        // The param's type depends on the message, so each cast is guarded by its message; a
        // message not listed here is logged with no payload.
        if (message == msg_MoveItems || message == msg_MoveChapters) heard.move = *static_cast<SRowMove*>(param);
        if (message == msg_DropItems) heard.value = static_cast<SItemDrop*>(param)->insertionRow;
        if (message == msg_HeaderDoubleClicked) heard.value = SInt32(*static_cast<DataBrowserPropertyID*>(param));
        log.push_back(heard);
    }
    // Counts log entries of one message; e.g. with two msg_MoveItems and one msg_DropItems logged,
    // asking for msg_MoveItems gives 2.
    SInt32 Count(MessageT message) const {
        return SInt32(std::count_if(log.begin(), log.end(), [&](const Heard& h) { return h.message == message; }));
    }
    std::vector<Heard> log;
};

// An exam over a small file: I1, then R1 (no sub-numbering) with Q1 (flagged) and Q2, then Q3
// of no reference (true/false, the field "Topic" with two values), then R2 (grouped,
// sub-numbered) with Q4 and Q5.
class ListsTest : public ::testing::Test {
protected:
    // The open dialog and the standard instruction are turned off so that the file holds only the
    // items inserted here.
    ListsTest() {
        app = std::make_unique<CQuorvel>();
        app->SetOpenDialogAtStart(false);
        app->StartUp();
        app->GetPreferences()->SetAddStdInstruction(false);
        exam = app->NewExam(false);
        file = exam->GetFile(0);
        file->InsertReferences(0, 2);
        file->InsertItems(qf6_File::kItemInstruction, 0, 1);
        // Reference index of each new question in turn, with 0 for none; the question record is
        // found through the item at the returned position p, so Q1 to Q5 get 1, 1, 0, 2, 2.
        const int references[] = {1, 1, 0, 2, 2};
        for (int reference : references) {
            uint32_t p = file->InsertItems(qf6_File::kItemQuestion, 0, 1);
            file->GetQuestion(uint32_t(file->GetItem(p).index)).referenceIndex = reference;
        }
        file->GetReference(2).separateGroup = true;
        file->GetReference(2).subNumbering = true;
        file->GetQuestion(1).flag = true;
        file->GetQuestion(1).description = L"Cells";
        file->GetQuestion(1).title = L"  What is a cell?\tmore";
        file->GetQuestion(3).type = q6::qf6_Question::kTrueFalse;
        file->GetQuestion(3).userFields[L"Topic"]->insert(L"Biology");
        file->GetQuestion(3).userFields[L"Topic"]->insert(L"Chemistry");
        file->GetQuestion(4).userFields[L"Topic"]->insert(L"Physics");
        file->GetInstruction(1).title = L"Answer all.";
        // Field indexes are rebuilt after the user fields are set and before the item list is
        // rebuilt, so the rebuilt list can show the Topic column.
        file->RebuildFieldIndexes();
        exam->UpdateCurrentFile();
        exam->RebuildItemList(false);
        list = exam->GetItemList();
    }

    // Text of one cell as the window gives it to the list; a row past the end gives an empty
    // string (row 99 in the first test).
    std::wstring Cell(SInt32 row, DataBrowserPropertyID property) { return exam->GetColumnText(row, property); }
    std::wstring Status() {
        return FindPaneByID_<LStaticText>(exam, CQuorvelWindow::kStatusLine)->GetWideDescriptor();
    }
    // Encodes the listed rows as a kind letter plus a record index, e.g. "I1 R1 Q1"; the letter
    // table assumes GetKind returns 0 for a reference, 1 for a question and 2 for an instruction.
    std::string Rows() {
        std::string out;
        for (SInt32 r = 0; r < exam->GetItemRowCount(); ++r) {
            const char kind[] = {'R', 'Q', 'I'};
            out += std::string(out.empty() ? "" : " ") + kind[exam->GetItemRows().GetKind(r)] +
                   std::to_string(exam->GetItemRows().GetRecordIndex(r));
        }
        return out;
    }

    // Declared before app, so it is constructed first and destroyed last, around the app's whole
    // lifetime.
    TempHome home;
    std::unique_ptr<CQuorvel> app;
    // Raw pointers set in the constructor and not deleted here.
    CQuorvelWindow* exam = nullptr;
    qf6_File* file = nullptr;
    CQuorvelItemTable* list = nullptr;
};

TEST_F(ListsTest, CellTextsOfEveryKindOfRow) {
    ASSERT_EQ(Rows(), "I1 R1 Q1 Q2 Q3 R2 Q4 Q5");
    std::wstring editorNumber;
    // The editor form of row 2's number is taken before the table and checked at the end: "*1",
    // without the angle brackets the list shows.
    exam->GetNumberText(2, editorNumber, true);
    struct Case {
        SInt32 row;
        DataBrowserPropertyID column;
        std::wstring text;
    };
    const Case cases[] = {
        {0, kNumberColumn, L"Inst:"},
        {0, kDescriptionColumn, L"Answer all."},
        {1, kNumberColumn, L"*Ref:"},
        {2, kNumberColumn, L"<*1>"},  // flagged, of a reference without sub-numbering
        {2, kDescriptionColumn, L"Cells: What is a cell?"},
        {2, kFormatColumn, L"Multiple Choice"},
        {3, kNumberColumn, L"*2"},
        {4, kNumberColumn, L"3"},
        {4, kFormatColumn, L"True/False"},
        {4, kFirstUserFieldColumn, L"Biology, Chemistry"},
        {5, kNumberColumn, file->GetQuestion(4).mainNumberLabel},  // the group's label
        {0, kFormatColumn, L""},
        {99, kNumberColumn, L""},
    };
    // The row and the column's four-letter code are printed on failure, so the failing case can be
    // found.
    for (const Case& c : cases)
        EXPECT_EQ(Cell(c.row, c.column), c.text) << c.row << " " << OSTypeToString(c.column);
    EXPECT_EQ(editorNumber, L"*1");
    EXPECT_EQ(exam->GetFieldsView()->GetFieldCount(), 1);
}

TEST_F(ListsTest, TheStatusLineCountsListedAndSelectedRows) {
    EXPECT_EQ(Status(), L"5 Questions, 2 References, 1 Instruction");
    list->SelectRows({2, 3, 4});
    EXPECT_EQ(Status(), L"5 Questions, 2 References, 1 Instruction (3 Questions Selected)");
    list->SelectRows({0, 1});
    EXPECT_EQ(Status(), L"5 Questions, 2 References, 1 Instruction (1 Reference, 1 Instruction Selected)");

    // Deleting from item 1 through the item count empties the file; with three instructions
    // inserted and the references deleted, the status names instructions only.
    file->DeleteItems(1, file->GetItemCount());
    file->InsertItems(qf6_File::kItemInstruction, 0, 3);
    file->DeleteReferences(1, 2);
    exam->RebuildItemList(false);
    EXPECT_EQ(Status(), L"3 Instructions");
    file->DeleteItems(1, 3);
    exam->RebuildItemList(false);
    // An empty list reads "No Items." rather than zero counts.
    EXPECT_EQ(Status(), L"No Items.");
}

TEST_F(ListsTest, RowSetsCountGroupsAsOneAndKeepTheSelectionByNumber) {
    std::set<SInt32> rows;
    list->SelectRows({2, 6});
    // With only the first flag on, the selected question rows 2 and 6 are not collected.
    exam->CollectRows(rows, true, false, false, false, false);
    EXPECT_TRUE(rows.empty());
    // Q4 of the grouped reference brings Q5 with it; Q1 stays alone.
    exam->CollectRows(rows, true, true, true, true, true);
    EXPECT_EQ(rows, (std::set<SInt32>{2, 6, 7}));
    // Three rows of one group and an instruction travel as two units.
    EXPECT_EQ(exam->CountTransferUnits({0, 6, 7}, true), 2);
    // Without grouping each row is its own unit: 3.
    EXPECT_EQ(exam->CountTransferUnits({0, 6, 7}, false), 3);
    // A group's rows above the selection come too.
    list->SelectRows({7});
    rows.clear();
    exam->CollectRows(rows, true, true, false, false, true);
    EXPECT_EQ(rows, (std::set<SInt32>{6, 7}));

    // Rebuilding with true keeps the selection by row number, 3 and 4, even though two
    // instructions were inserted at position 1.
    list->SelectRows({3, 4});
    file->InsertItems(qf6_File::kItemInstruction, 1, 2);
    exam->RebuildItemList(true);
    std::set<SInt32> selected;
    list->GetSelectedRows(selected);
    EXPECT_EQ(selected, (std::set<SInt32>{3, 4}));

    // A mark is taken once: the second take gives -1.
    exam->MarkRow(5);
    EXPECT_EQ(exam->TakeMarkedRow(), 5);
    EXPECT_EQ(exam->TakeMarkedRow(), -1);
    // After the insertion, rows 0 and 2 are instructions numbered 1 and 3.
    EXPECT_EQ(exam->DescribeRow(0), L"instruction 1");
    EXPECT_EQ(exam->DescribeRow(2), L"instruction 3");
}

TEST_F(ListsTest, ThePreviewShowsTheOneSelectedItem) {
    CMasterTable* preview = exam->GetPreview();
    list->SelectOnlyRow(2);
    EXPECT_EQ(preview->GetQuestion(), &file->GetQuestion(1));
    EXPECT_EQ(preview->GetLabel(), L"*1");
    // Two selected rows leave no question in the preview.
    list->SelectRows({2, 3});
    EXPECT_EQ(preview->GetQuestion(), nullptr);
    list->SelectOnlyRow(0);
    EXPECT_EQ(preview->GetInstruction(), &file->GetInstruction(1));
    // Hidden, it keeps what it showed.
    exam->ProcessCommand(cmd_TogglePreview);
    list->SelectOnlyRow(2);
    EXPECT_EQ(preview->GetInstruction(), &file->GetInstruction(1));
    // Shown again, the preview catches up with the row selected while it was hidden.
    exam->ProcessCommand(cmd_TogglePreview);
    EXPECT_EQ(preview->GetQuestion(), &file->GetQuestion(1));
}

TEST_F(ListsTest, ListsTurnDropsKeysWheelAndHeaderClicksIntoMessages) {
    MessageLog heard;
    list->AddListener(&heard);

    // Two selected rows dropped within the list: one message per row, one insertion row.
    list->SelectRows({2, 3});
    // Marks the drag as begun in this list, which turns the drop into move messages rather than a
    // paste.
    list->mDragStartedHere = true;
    EXPECT_TRUE(list->ReceiveDropData("items", 6));
    ASSERT_EQ(heard.Count(msg_MoveItems), 2);
    std::vector<SRowMove> moves;
    for (const auto& h : heard.log)
        if (h.message == msg_MoveItems) moves.push_back(h.move);
    // Each move names its place in the selection and shares the count and insertion row: positions
    // 0 and 1 of 2, into row 6.
    EXPECT_EQ(moves[0].position, 0);
    EXPECT_EQ(moves[1].position, 1);
    EXPECT_EQ(moves[0].count, 2);
    EXPECT_EQ(moves[1].insertionRow, 6);
    // From another window: the window pastes, once.
    list->mDragStartedHere = false;
    // A drop from elsewhere returns false and broadcasts a single msg_DropItems.
    EXPECT_FALSE(list->ReceiveDropData("items", 1));
    EXPECT_EQ(heard.Count(msg_DropItems), 1);

    // Insertion rows by the middles of the rows.
    QRect first = list->GetRowBounds(0), last = list->GetRowBounds(list->CountRows() - 1);
    ASSERT_FALSE(first.isEmpty());
    // A point in the top half of row 0 gives insertion row 0, the bottom half gives 1; far below
    // the last row gives the row count, or -1 with the flags reversed.
    EXPECT_EQ(list->RowAtPoint(first.top() + 1, true, false), 0);
    EXPECT_EQ(list->RowAtPoint(first.bottom() - 1, true, false), 1);
    EXPECT_EQ(list->RowAtPoint(last.bottom() + 40, true, false), list->CountRows());
    EXPECT_EQ(list->RowAtPoint(last.bottom() + 40, false, true), -1);

    // Delete with a row selected.
    EventRecord key{};
    key.message = 8;
    // The key is handled and broadcast as one msg_DeleteItems.
    EXPECT_TRUE(list->HandleKeyPress(key));
    EXPECT_EQ(heard.Count(msg_DeleteItems), 1);

    // The header: message 7505, selection and order as they were (the window has moved and
    // deleted rows by now: it hears the list too).
    std::set<SInt32> before, after;
    const std::string rows = Rows();
    list->GetSelectedRows(before);
    // The double click on the Format column broadcasts its column ID; the selection and row order
    // are compared before and after it.
    list->HeaderDoubleClicked(kFormatColumn);
    list->GetSelectedRows(after);
    EXPECT_EQ(heard.Count(msg_HeaderDoubleClicked), 1);
    EXPECT_EQ(heard.log.back().value, SInt32(kFormatColumn));
    EXPECT_EQ(before, after);
    EXPECT_EQ(Rows(), rows);
    list->RemoveListener(&heard);
}

TEST_F(ListsTest, TheWheelWithTheOptionKeyScrollsTenRows) {
    // Sixty extra instructions make the list tall enough to scroll.
    file->InsertItems(qf6_File::kItemInstruction, 0, 60);
    exam->RebuildItemList(false);
    QTreeView* view = list->GetTreeView();
    SInt32 rowHeight = list->GetRowBounds(0).height();
    ASSERT_GT(rowHeight, 0);
    // Scroll values are in pixels: a plain step of -1 moves one row down, the option key moves ten
    // rows more (11 * rowHeight), and +5 with the option key moves back past the top and stops at
    // 0.
    list->ScrollByWheel(0, 1, -1);
    EXPECT_EQ(view->verticalScrollBar()->value(), rowHeight);
    list->ScrollByWheel(optionKey, 1, -1);
    EXPECT_EQ(view->verticalScrollBar()->value(), 11 * rowHeight);
    list->ScrollByWheel(optionKey, 1, 5);
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
}

TEST_F(ListsTest, ChaptersFromAnotherBankAreRefused) {
    auto* bank = dynamic_cast<CQuorvelWindow*>(LWindow::CreateWindow(CQuorvelQuestionBank::kLayoutID, app.get()));
    MessageLog heard;
    bank->GetChapterList()->AddListener(&heard);
    // A chapter drop that did not start in this bank is refused and broadcasts nothing.
    bank->GetChapterList()->mDragStartedHere = false;
    EXPECT_FALSE(bank->GetChapterList()->ReceiveDropData("chapters", 0));
    EXPECT_TRUE(heard.log.empty());
    UDragData drag;
    // A drag carrying only this flavor is refused by the chapter list but accepted by the exam's
    // item list.
    drag.AddFlavor(1, MakeOSType("FItm"), "x", 1);
    EXPECT_FALSE(bank->GetChapterList()->AcceptDrag(&drag, nullptr));
    EXPECT_TRUE(list->AcceptDrag(&drag, nullptr));
    bank->GetChapterList()->RemoveListener(&heard);
}

TEST_F(ListsTest, UserFieldsMergeWithoutRegardToCase) {
    qf6_File other;
    other.InsertItems(qf6_File::kItemQuestion, 0, 1);
    other.GetQuestion(1).userFields[L"TOPIC"]->insert(L"Geology");
    other.GetQuestion(1).userFields[L"\u0422\u0435\u043c\u0430"]->insert(L"\u0424\u0438\u0437\u0438\u043a\u0430");
    other.RebuildFieldIndexes();
    // Cleared first, so the final check shows that merging the fields does not mark the file
    // modified.
    file->modified = false;
    UserFieldMap map;
    // TOPIC from the other file joins Topic from this one, so the map has two names, and the
    // values of both files come out in sorted order.
    SynchronizeUserFields(map, {file, &other});
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.begin()->first, L"Topic");  // the first spelling
    EXPECT_EQ(map.begin()->second, (std::vector<std::wstring>{L"Biology", L"Chemistry", L"Geology", L"Physics"}));
    EXPECT_EQ(map.count(L"\u0442\u0435\u043c\u0430"), 1u);  // Cyrillic, lower case
    EXPECT_FALSE(file->modified);
}

TEST_F(ListsTest, UserFieldColumnsKeepTheirStateAcrossNewFields) {
    CFieldsUIView* columns = exam->GetFieldsView();
    const DataBrowserPropertyID topic = kFirstUserFieldColumn;
    EXPECT_EQ(list->CountColumns(), 5u);  // four fixed, one field
    // Hidden, with its width remembered.
    list->SetColumnWidth(topic, 140);
    exam->ProcessCommand(cmd_FirstFieldColumn);
    EXPECT_EQ(list->GetColumnWidth(topic), 0);
    // "Area" sorts before "Topic": it takes G000, Topic moves to G001 and stays hidden.
    file->GetQuestion(2).userFields[L"Area"]->insert(L"Cells");
    file->RebuildFieldIndexes();
    exam->RebuildItemList(false);
    ASSERT_EQ(columns->GetFieldCount(), 2);
    std::wstring name;
    columns->GetFieldName(0, name);
    EXPECT_EQ(name, L"Area");
    EXPECT_GT(list->GetColumnWidth(kFirstUserFieldColumn), 0);
    EXPECT_EQ(list->GetColumnWidth(kFirstUserFieldColumn + 1), 0);
    ASSERT_NE(columns->FindEntryByProperty(kFirstUserFieldColumn + 1), nullptr);
    EXPECT_EQ(columns->FindEntryByProperty(kFirstUserFieldColumn + 1)->width, 140);
    // The toggle shows the column again at its remembered 140.
    exam->ProcessCommand(cmd_FirstFieldColumn + 1);
    EXPECT_EQ(list->GetColumnWidth(kFirstUserFieldColumn + 1), 140);

    // A header double click: the widest value + 20, at least the title + 20 and 52.
    SInt32 values = 0, header = 0;
    list->MeasureColumnValues(kFirstUserFieldColumn + 1, {L"Biology", L"Chemistry", L"Physics"}, values);
    list->MeasureHeaderWidth(kFirstUserFieldColumn + 1, header);
    list->HeaderDoubleClicked(kFirstUserFieldColumn + 1);
    // The fitted width is the largest of the measured values, the measured header and 52.
    EXPECT_EQ(list->GetColumnWidth(kFirstUserFieldColumn + 1), std::max({values, header, SInt32(52)}));
    EXPECT_GE(header, 52);

    // The View menu's fixed columns.
    exam->ProcessCommand(cmd_ToggleFormatColumn);
    EXPECT_EQ(list->GetColumnWidth(kFormatColumn), 0);
    exam->ProcessCommand(cmd_ToggleFormatColumn);
    // Shown again, the Format column comes back at 123.
    EXPECT_EQ(list->GetColumnWidth(kFormatColumn), 123);
}

TEST_F(ListsTest, FiltersByFieldAndFormatWhileTheBarIsShown) {
    CFieldsUIFilter* bar = exam->GetFilterBar();
    MessageLog heard;
    bar->AddListener(&heard);
    // Shows the bar only if it is hidden, since the command toggles it.
    if (!exam->IsStripShown(CQuorvelWindow::kStripFilters)) exam->ProcessCommand(cmd_ToggleFiltersStrip);
    LBevelButton* fields = bar->GetFieldsButton();
    ASSERT_EQ(fields->GetMenuItemText(1), "Question Format");
    ASSERT_EQ(fields->GetMenuItemText(2), "Topic");
    // Menu item 1 is the question format, then one item per user field, and the last item resets
    // the filters.
    ASSERT_EQ(fields->GetMenuItemText(fields->CountMenuItems()), "Reset Filters");

    // A new popup shows "Any Topic" and filters nothing yet.
    fields->ChooseMenuItem(2);
    LPopupButton* popup = bar->FindPopup(L"Topic");
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->GetMenuItemText(1), "Any Topic");
    EXPECT_EQ(fields->GetMenuItemMark(2), LBevelButton::kCheckMark);
    EXPECT_TRUE(heard.log.empty());
    fields->ChooseMenuItem(fields->CountMenuItems());  // Reset with nothing chosen
    EXPECT_TRUE(heard.log.empty());

    // Choosing "Chemistry" lists Q3 alone.
    SInt16 chemistry = 0;
    // Chemistry is found by its text rather than a fixed item number; menu items count from 1.
    for (SInt16 item = 1; item <= popup->CountMenuItems(); ++item)
        if (popup->GetMenuItemText(item) == "Chemistry") chemistry = item;
    ASSERT_GT(chemistry, 2);
    popup->SetValue(chemistry);
    EXPECT_EQ(heard.log.size(), 1u);
    EXPECT_EQ(Rows(), "Q3");
    EXPECT_EQ(Status(), L"1 Question");

    // Hidden, the bar filters nothing; shown again, it filters again (one message each).
    exam->ProcessCommand(cmd_ToggleFiltersStrip);
    EXPECT_EQ(Rows(), "I1 R1 Q1 Q2 Q3 R2 Q4 Q5");
    exam->ProcessCommand(cmd_ToggleFiltersStrip);
    // Hiding and showing the bar each broadcast one message: 1 + 2 = 3.
    EXPECT_EQ(heard.log.size(), 3u);
    EXPECT_EQ(Rows(), "Q3");

    // Reset: all rows, one message.
    fields->ChooseMenuItem(fields->CountMenuItems());
    EXPECT_EQ(heard.log.size(), 4u);
    EXPECT_EQ(Rows(), "I1 R1 Q1 Q2 Q3 R2 Q4 Q5");

    // The format popup: item 5 is True/False.
    fields->ChooseMenuItem(1);
    LPopupButton* format = bar->FindPopup(CFieldsUIFilter::kQuestionFormat);
    ASSERT_NE(format, nullptr);
    // Item 5 of the format popup gives filter value 2, and item 1 gives 0.
    format->SetValue(5);
    EXPECT_EQ(bar->GetQuestionFormatFilter(), 2);
    EXPECT_EQ(Rows(), "Q3");
    format->SetValue(1);
    EXPECT_EQ(bar->GetQuestionFormatFilter(), 0);

    // Selecting rows after filtering by a value: the status line follows.
    popup->SetValue(chemistry);
    format->SetValue(1);
    list->SelectAll();
    EXPECT_EQ(Status(), L"1 Question (1 Question Selected)");
    bar->RemoveListener(&heard);
}

TEST_F(ListsTest, ChapterNamesAndIcons) {
    auto* bank = dynamic_cast<CQuorvelWindow*>(LWindow::CreateWindow(CQuorvelQuestionBank::kLayoutID, app.get()));
    // A bank with no chapters throws for chapter 0.
    EXPECT_THROW(bank->GetChapterName(0), q_lib2::q_x_outofbounds);
    CountedPtr<qf6_File> chapter;
    chapter->modified = true;
    chapter->readOnly = true;
    bank->AppendFileEntry(chapter);
    EXPECT_EQ(bank->GetChapterIcon(0, kChapterColumn), MakeOSType("cclo"));  // read-only wins
    chapter->readOnly = false;
    // Modified and writable gives one icon and neither gives another, so read-only is checked
    // before modified.
    EXPECT_EQ(bank->GetChapterIcon(0, kChapterColumn), MakeOSType("chdi"));
    chapter->modified = false;
    EXPECT_EQ(bank->GetChapterIcon(0, kChapterColumn), MakeOSType("chcl"));
}

}  // namespace
