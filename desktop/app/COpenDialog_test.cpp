/*
 * Tests the open dialog against a started application in a temporary home: recent documents are
 * added through the application, the dialog is shown by its command, and its rows, size, stored
 * settings and answers to questions are checked. The fixture swaps in a document opener that only
 * records what it is asked to open, and a Shift source read from a plain flag; TearDown puts the
 * previous ones back. Questions and alerts raised inside a call are answered by step lambdas
 * handed to RunWithSteps together with that call. The last test keeps the application's own opener
 * instead of the recording one.
 */
#include "desktop/app/COpenDialog.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QPointer>
#include <QTreeView>
#include <filesystem>
#include <fstream>

#include "desktop/app/CPreferences.h"
#include "desktop/app/CQuorvel.h"
#include "desktop/app/app_test_util.h"
#include "desktop/app/dialog_test_util.h"
#include "platform/gui/LAttachment.h"
#include "platform/gui/UPreferenceStore.h"
#include "platform/gui/controls/LDataBrowserImp.h"

namespace fs = std::filesystem;

namespace {

// The file types under which AddRecent files a document as a recent bank or exam; the type chooses
// the container the row appears under.
constexpr OSType kBank = MakeOSType("Ex6B");
constexpr OSType kExam = MakeOSType("Ex6E");

// Hears the commands the application is asked to obey.
struct CommandSpy : LAttachment {
    // Each record pairs the message with ioParam as an integer. Only message 2 is kept: the bank
    // test expects a single {2, 1}, and an empty list means no new exam was asked for.
    std::vector<std::pair<CommandT, intptr_t>> seen;
    void ExecuteSelf(MessageT message, void* ioParam) override {
        if (message == 2) seen.emplace_back(message, reinterpret_cast<intptr_t>(ioParam));
    }
};

class COpenDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The dialog is kept from appearing at start-up, so each test shows it itself through
        // Show.
        app = std::make_unique<CQuorvel>();
        app->SetOpenDialogAtStart(false);
        app->StartUp();
        // The previous opener is kept in mOpener for TearDown. The fake records each file's name
        // and place flag, reports the document as not open before and gives no window. It returns
        // a nonzero error for any path containing "fails", so a folder name alone can make an open
        // fail.
        mOpener = COpenDialog::SetDocumentOpener([this](const CFSObject& file, Boolean place, Boolean& wasOpen,
                                                        CQuorvelWindow*& window) {
            std::wstring name, path;
            file.GetName(name);
            file.GetPOSIXPath(path);
            opened.push_back(name);
            placed.push_back(place);
            wasOpen = false;
            window = nullptr;
            return path.find(L"fails") == std::wstring::npos ? OSErr(0) : OSErr(-39);
        });
        // Tests set shift to choose whether opening keeps the dialog; the keyboard's source is
        // saved for TearDown.
        mShift = COpenDialog::SetShiftKeySource([this] { return shift; });
        // Attached to the application so it hears the command that opening a bank with the box on
        // sends there.
        app->AddAttachment(&spy);
    }
    void TearDown() override {
        // A test may end with the dialog still open; it is closed here, before the spy is detached
        // and the hooks are restored, so the next test starts without it.
        if (COpenDialog* dialog = Dialog()) dialog->DoClose();
        app->RemoveAttachment(&spy);
        COpenDialog::SetDocumentOpener(mOpener);
        COpenDialog::SetShiftKeySource(mShift);
    }
    // A document in the Documents folder, made a recent one.
    std::string AddRecent(const std::string& name, OSType type) {
        // A name may include a folder, as in "Chapter Bank/QuestionBank.qb", so the parent folder
        // is made first; the file gets one byte of content.
        std::string path = home.Documents() + "/" + name;
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << "x";
        CFSObject document;
        // EXPECT rather than ASSERT, since gtest's ASSERT cannot be used in a function that
        // returns a value; a failure is reported and the path is still returned.
        EXPECT_EQ(document.SetPOSIXPath(QString::fromStdString(path).toStdWString()), 0);
        EXPECT_EQ(app->AddRecentDocument(document, type), 0);
        return path;
    }
    std::vector<std::string> RecentFiles(const char* folder) {
        std::vector<std::string> names;
        // Iterates the alias files in a recent folder of the preferences folder;
        // directory_iterator throws if that folder does not exist. The names are sorted so that
        // counts and searches never depend on directory order.
        for (const auto& entry : fs::directory_iterator(home.Preferences() + "/" + folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    COpenDialog* Show() {
        // Looks the dialog up by its layout ID after the command, so a null result means the
        // command showed nothing.
        app->ProcessCommand(cmd_ShowOpenDialog);
        return Dialog();
    }
    static COpenDialog* Dialog() { return dynamic_cast<COpenDialog*>(LWindow::FindWindowByID(COpenDialog::kLayoutID)); }
    // The names of the rows below the container, as shown.
    static std::vector<std::wstring> Rows(COpenDialog* dialog, UInt8 kind) {
        std::vector<std::wstring> names;
        std::vector<LDataBrowserItem*> rows;
        dialog->GetList()->GetBrowserControl()->CollectItems(dialog->GetContainer(kind)->GetItemID(), false, rows);
        for (LDataBrowserItem* row : rows) names.push_back(static_cast<COpenItem*>(row)->GetName());
        return names;
    }
    static COpenItem* Row(COpenDialog* dialog, UInt8 kind, size_t index) {
        std::vector<LDataBrowserItem*> rows;
        dialog->GetList()->GetBrowserControl()->CollectItems(dialog->GetContainer(kind)->GetItemID(), false, rows);
        // Null when the container has no row at index, which the tests' ASSERT_NE checks catch
        // before any use.
        return index < rows.size() ? static_cast<COpenItem*>(rows[index]) : nullptr;
    }
    static SDimension16 Size(COpenDialog* dialog) {
        SDimension16 size;
        dialog->GetFrameSize(size);
        return size;
    }

    // Declared before app, so it is destroyed after it: the application is torn down while its
    // temporary home still exists.
    TempHome home;
    std::unique_ptr<CQuorvel> app;
    std::vector<std::wstring> opened;
    std::vector<Boolean> placed;
    bool shift = false;
    CommandSpy spy;
    COpenDialog::DocumentOpener mOpener;
    std::function<bool()> mShift;
};

TEST(COpenDialogGrowth, GrowsByItsEntriesWithinTheScreen) {
    struct Case {
        SInt32 entries, height, standard, growth;
    };
    // Worked through: 0, 1 and 2 entries all give 46, the last being 2 × 23. Twenty entries give
    // 460, and 400 + 460 stays under 1000. Against a standard of 600 the growth stops at 600 − 400
    // = 200, and a 700-high window over a 600 standard gets −100, a shrink.
    const Case cases[] = {{0, 400, 1000, 46}, {1, 400, 1000, 46}, {2, 400, 1000, 46},
                          {20, 400, 1000, 460}, {20, 400, 600, 200}, {0, 700, 600, -100}};
    for (const Case& c : cases)
        EXPECT_EQ(COpenDialog::GrowthFor(c.entries, c.height, c.standard), c.growth) << c.entries << " " << c.standard;
}

TEST_F(COpenDialogTest, ListsTheRecentDocumentsUnderTheirKinds) {
    AddRecent("Chapter Bank/QuestionBank.qb", kBank);
    std::string exam = AddRecent("Midterm.ef", kExam);
    AddRecent("Final.ef", kExam);
    COpenDialog* dialog = Show();
    ASSERT_NE(dialog, nullptr);
    // Final.ef comes first in the default order, though it was added after Midterm.ef; the
    // location is the document's full POSIX path.
    EXPECT_EQ(Rows(dialog, COpenItem::kExams), (std::vector<std::wstring>{L"Final.ef", L"Midterm.ef"}));
    EXPECT_EQ(Rows(dialog, COpenItem::kQuestionBanks), (std::vector<std::wstring>{L"QuestionBank.qb"}));
    COpenItem* midterm = Row(dialog, COpenItem::kExams, 1);
    ASSERT_NE(midterm, nullptr);
    EXPECT_EQ(midterm->GetLocation(), QString::fromStdString(exam).toStdWString());
    EXPECT_GT(midterm->GetDate(), 2082844800u);  // seconds since 1904, after 1970
    // The containers stay in their order when the list sorts the other way.
    dialog->GetList()->GetTreeView()->sortByColumn(0, Qt::DescendingOrder);
    std::vector<LDataBrowserItem*> top;
    dialog->GetList()->GetBrowserControl()->CollectItems(kDataBrowserNoItem, false, top);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0], dialog->GetContainer(COpenItem::kQuestionBanks));
    EXPECT_EQ(Rows(dialog, COpenItem::kExams), (std::vector<std::wstring>{L"Midterm.ef", L"Final.ef"}));
}

TEST_F(COpenDialogTest, ForgetsDocumentsInTheTrashAndPassesOverBrokenAliases) {
    // An alias that finds its document in the trash (where the user moved it).
    std::string trash = home.Path() + "/.local/share/Trash/files";
    fs::create_directories(trash);
    std::ofstream(trash + "/Old.ef") << "x";
    CFSObject trashed;
    ASSERT_EQ(trashed.SetPOSIXPath(QString::fromStdString(trash + "/Old.ef").toStdWString()), 0);
    ASSERT_EQ(app->AddRecentDocument(trashed, kExam), 0);
    std::string gone = AddRecent("Gone.ef", kExam);
    AddRecent("Kept.ef", kExam);
    fs::remove(gone);
    // All three aliases exist before the dialog is shown, so the later count of two shows a
    // deletion made by the dialog's scan itself.
    ASSERT_EQ(RecentFiles("Recent Exams").size(), 3u);
    COpenDialog* dialog = Show();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Rows(dialog, COpenItem::kExams), (std::vector<std::wstring>{L"Kept.ef"}));
    // The trashed document's alias is gone; the broken one stays, never followed.
    std::vector<std::string> aliases = RecentFiles("Recent Exams");
    EXPECT_EQ(aliases.size(), 2u);
    for (const std::string& alias : aliases) EXPECT_EQ(alias.find("Old"), std::string::npos) << alias;
}

TEST_F(COpenDialogTest, GrowsForItsEntriesAndRemembersItsWidthAndColumns) {
    COpenDialog* dialog = Show();
    ASSERT_NE(dialog, nullptr);
    // Even with no entries the window grows by GrowthFor's minimum of 46. The frame's top sits 23
    // above 80, half of that growth.
    EXPECT_EQ(Size(dialog).height, 400 + 46);  // no recent documents
    SPoint32 where;
    dialog->GetFrameLocation(where);
    EXPECT_EQ(where.v, 80 - 23);
    // Section 1 is the second column; closing stores it as kPrefColumn2Width, which each pass
    // below reads back.
    dialog->GetList()->GetTreeView()->header()->resizeSection(1, 333);
    dialog->DoClose();

    // Widths out of range are ignored, each on its own.
    for (SInt64 width : {99, 3000, 700}) {
        // The dictionary is read afresh each pass, because the previous pass's close wrote it
        // back.
        std::optional<PrefValue> stored = UPreferenceStore::Current().CopyValue("kPrefOpenDialogSettings");
        ASSERT_TRUE(stored && stored->AsDictionary());
        PrefValue::Dictionary settings = *stored->AsDictionary();
        EXPECT_EQ(settings["kPrefColumn2Width"], PrefValue::Integer(333));
        settings["kPrefWidth"] = PrefValue::Integer(width);
        settings["kPrefColumn1Width"] = PrefValue::Integer(width == 700 ? 19 : 250);
        UPreferenceStore::Current().SetValue("kPrefOpenDialogSettings", PrefValue::MakeDictionary(settings));
        dialog = Show();
        ASSERT_NE(dialog, nullptr);
        QHeaderView* header = dialog->GetList()->GetTreeView()->header();
        EXPECT_EQ(Size(dialog).width, width == 700 ? 700 : 620) << width;
        EXPECT_EQ(header->sectionSize(1), 333);
        if (width != 700) {
            EXPECT_EQ(header->sectionSize(0), 250);
        }
        dialog->GetFrameLocation(where);
        EXPECT_EQ(where.h, width == 700 ? 80 - 40 : 80) << width;
        dialog->DoClose();
    }
}

TEST_F(COpenDialogTest, OpeningClosesTheDialogUnlessShiftIsHeld) {
    AddRecent("Midterm.ef", kExam);
    AddRecent("Other.ef", kExam);
    COpenDialog* dialog = Show();
    ASSERT_NE(dialog, nullptr);
    // With shift held the dialog stays after opening, while the opener still runs once.
    shift = true;
    dialog->GetList()->SelectItem(Row(dialog, COpenItem::kExams, 0));
    dialog->OpenSelection();
    ASSERT_EQ(Dialog(), dialog);
    EXPECT_EQ(opened, std::vector<std::wstring>{L"Midterm.ef"});
    EXPECT_TRUE(spy.seen.empty());  // only exams: no new exam
    shift = false;
    dialog->GetList()->SelectItem(Row(dialog, COpenItem::kExams, 1));
    // The Open button takes the same path as OpenSelection; with Shift released, the dialog closes
    // after opening.
    Click(COpenDialog::kLayoutID, COpenDialog::kOpenButton);
    EXPECT_EQ(Dialog(), nullptr);
    EXPECT_EQ(opened.back(), L"Other.ef");
}

TEST_F(COpenDialogTest, OpeningABankWithTheBoxOnMakesANewExamToo) {
    AddRecent("Bank/QuestionBank.qb", kBank);
    AddRecent("Bank fails/QuestionBank.qb", kBank);
    app->GetPreferences()->SetOpenNewExamOnOpenQB(false);  // the box on
    COpenDialog* dialog = Show();
    ASSERT_NE(dialog, nullptr);
    // The inverted preference shows as a checked box, value 1.
    EXPECT_EQ(dialog->FindPaneByID(COpenDialog::kNewExamBox)->GetValue(), 1);
    dialog->GetList()->SelectItem(Row(dialog, COpenItem::kQuestionBanks, 0));
    dialog->OpenSelection();
    // One message 2 with parameter 1 reaches the spy, the bank was opened with place true, and the
    // dialog closed.
    EXPECT_EQ(spy.seen, (std::vector<std::pair<CommandT, intptr_t>>{{2, 1}}));
    EXPECT_EQ(placed, std::vector<Boolean>{true});
    EXPECT_EQ(Dialog(), nullptr);

    // A failed open is no open: no new exam, and the dialog stays.
    spy.seen.clear();
    dialog = Show();
    ASSERT_NE(dialog, nullptr);
    // Only the row whose location holds "fails" is selected; row order is not assumed, so both
    // rows are checked.
    for (size_t i : {0, 1}) {
        COpenItem* row = Row(dialog, COpenItem::kQuestionBanks, i);
        if (row != nullptr && row->GetLocation().find(L"fails") != std::wstring::npos) dialog->GetList()->SelectItem(row);
    }
    dialog->OpenSelection();
    // The opener was still called, so opened grows from one to two, but its error keeps the dialog
    // from making a new exam or closing.
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_TRUE(spy.seen.empty());
    EXPECT_EQ(Dialog(), dialog);
}

TEST_F(COpenDialogTest, TheOpenButtonNeedsDocumentRowsOnly) {
    AddRecent("Midterm.ef", kExam);
    COpenDialog* dialog = Show();
    ASSERT_NE(dialog, nullptr);
    LPane* open = dialog->FindPaneByID(COpenDialog::kOpenButton);
    EventRecord idle{};
    // SpendTime sets the Open button from the selection: disabled with nothing selected, enabled
    // for a document row, disabled again once the container is selected.
    dialog->SpendTime(idle);
    EXPECT_FALSE(open->IsEnabled());
    dialog->GetList()->SelectItem(Row(dialog, COpenItem::kExams, 0));
    dialog->SpendTime(idle);
    EXPECT_TRUE(open->IsEnabled());
    dialog->GetList()->SelectItem(dialog->GetContainer(COpenItem::kQuestionBanks));
    dialog->SpendTime(idle);
    EXPECT_FALSE(open->IsEnabled());
    // The start window does not offer itself again while it is open.
    Boolean enabled = true, usesMark = false;
    UInt16 mark = 0;
    Str255 name;
    dialog->FindCommandStatus(cmd_ShowOpenDialog, enabled, usesMark, mark, name);
    EXPECT_FALSE(enabled);
}

TEST_F(COpenDialogTest, DeleteRemovesEntriesAndOnAskDeletesTheDocument) {
    std::string kept = AddRecent("Forget me.ef", kExam);
    std::string deleted = AddRecent("Delete me.ef", kExam);
    // A link to a document that is no recent one itself.
    std::string target = home.Documents() + "/Target.ef";
    std::ofstream(target) << "x";
    std::string link = home.Documents() + "/Link.ef";
    fs::create_symlink(target, link);
    CFSObject linkDocument;
    linkDocument.SetPOSIXPath(QString::fromStdString(link).toStdWString());
    app->AddRecentDocument(linkDocument, kExam);
    AddRecent("Stay.ef", kExam);
    COpenDialog* dialog = Show();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(Rows(dialog, COpenItem::kExams),
              (std::vector<std::wstring>{L"Delete me.ef", L"Forget me.ef", L"Link.ef", L"Stay.ef"}));
    // All four rows are selected, and HandleKeyPress takes this key event, raising one remove
    // question per row in list order.
    for (size_t i : {0, 1, 2, 3}) dialog->GetList()->SelectItem(Row(dialog, COpenItem::kExams, i));
    EventRecord key{};
    key.message = 8;
    std::wstring told;
    // The answers go in row order: Delete me.ef is removed with its document, and Forget me.ef
    // loses only its entry. The document deletion asked for Link.ef brings up alert 501, whose
    // pane 3 text is kept before OK. Cancel then leaves Stay.ef's row in place.
    RunWithSteps({[] { Click(COpenDialog::kRemoveDialogID, COpenDialog::msg_DeleteDocument); },
                  [] { Click(COpenDialog::kRemoveDialogID, msg_OK); },
                  [] { Click(COpenDialog::kRemoveDialogID, COpenDialog::msg_DeleteDocument); },
                  [&] {
                      if (LPane* text = PaneOf(501, 3)) told = text->GetWideDescriptor();
                      Click(501, msg_OK);
                  },
                  [] { Click(COpenDialog::kRemoveDialogID, msg_Cancel); }},
                 [&] { EXPECT_TRUE(dialog->HandleKeyPress(key)); });
    EXPECT_FALSE(fs::exists(deleted));
    EXPECT_TRUE(fs::exists(kept));
    // A link named by the alias is no regular file: neither it nor its target is deleted, and
    // its entry stays with a word of why.
    EXPECT_EQ(Rows(dialog, COpenItem::kExams), (std::vector<std::wstring>{L"Link.ef", L"Stay.ef"}));
    EXPECT_EQ(told, L"Could not delete \"Link.ef\": it is a link to \"" +
                        QString::fromStdString(target).toStdWString() + L"\"; its entry stays in the list.");
    EXPECT_TRUE(fs::exists(fs::symlink_status(link)));
    EXPECT_TRUE(fs::exists(target));
    // Two aliases remain, for Link.ef and Stay.ef, and after the removals nothing is selected.
    EXPECT_EQ(RecentFiles("Recent Exams").size(), 2u);
    EXPECT_EQ(dialog->GetList()->CountItems(kDataBrowserItemIsSelected, true), 0u);
}

// A close that comes while the remove question is up (the application's, queued) waits for the
// question: the answer is carried out on the start window, which closes only afterwards.
TEST_F(COpenDialogTest, ACloseThatComesWhileTheQuestionIsUpWaitsForIt) {
    const std::string document = AddRecent("Forget me.ef", kExam);
    COpenDialog* dialog = Show();
    ASSERT_NE(dialog, nullptr);
    dialog->GetList()->SelectItem(Row(dialog, COpenItem::kExams, 0));
    // The QPointer turns null when the dialog's lifetime object is destroyed, so the test can tell
    // when the queued close has run without touching a freed dialog.
    const QPointer<QObject> alive(dialog->GetLifetime());
    bool stillThere = false;
    EventRecord key{};
    key.message = 8;
    // The first step asks the application to close the dialog while the question is up. The second
    // checks that the dialog and the question are both still there, then answers OK, which removes
    // the entry only.
    RunWithSteps({[this] { app->CloseOpenDialog(); },
                  [&] {
                      stillThere = !alive.isNull() && LWindow::FindWindowByID(COpenDialog::kRemoveDialogID) != nullptr;
                      Click(COpenDialog::kRemoveDialogID, msg_OK);
                  }},
                 [&] { EXPECT_TRUE(dialog->HandleKeyPress(key)); });
    EXPECT_TRUE(stillThere);
    ASSERT_FALSE(alive.isNull());
    EXPECT_TRUE(Rows(dialog, COpenItem::kExams).empty());
    EXPECT_TRUE(RecentFiles("Recent Exams").empty());
    // OK removed the alias file but left the document on disk.
    EXPECT_TRUE(fs::exists(document));
    QElapsedTimer waited;
    waited.start();
    while (!alive.isNull() && waited.elapsed() < 60000) QCoreApplication::processEvents();
    EXPECT_TRUE(alive.isNull());
    EXPECT_EQ(Dialog(), nullptr);
}

// The application's own opener: a recent "exam" that is no question file is reported with the
// file-error alert, and the start window stays.
TEST(COpenDialogWithTheApplication, OpensThroughTheApplicationsDocuments) {
    // There is no fixture here, so the application's own opener and Shift source stay in place.
    // Notes.ef has the exam extension but content that is no question file.
    TempHome home;
    CQuorvel app;
    app.SetOpenDialogAtStart(false);
    app.StartUp();
    std::string path = home.Documents() + "/Notes.ef";
    fs::create_directories(home.Documents());
    std::ofstream(path) << "not an exam";
    CFSObject document;
    ASSERT_EQ(document.SetPOSIXPath(QString::fromStdString(path).toStdWString()), 0);
    ASSERT_EQ(app.AddRecentDocument(document, kExam), 0);
    app.ProcessCommand(cmd_ShowOpenDialog);
    auto* dialog = dynamic_cast<COpenDialog*>(LWindow::FindWindowByID(COpenDialog::kLayoutID));
    ASSERT_NE(dialog, nullptr);
    std::vector<LDataBrowserItem*> rows;
    dialog->GetList()->GetBrowserControl()->CollectItems(dialog->GetContainer(COpenItem::kExams)->GetItemID(), false, rows);
    ASSERT_EQ(rows.size(), 1u);
    dialog->GetList()->SelectItem(rows[0]);
    bool alerted = false;
    RunWithSteps({[&] {
                     // Alert 181 must be up when this step runs; clicking its OK lets
                     // OpenSelection return.
                     alerted = LWindow::FindWindowByID(181) != nullptr;
                     Click(181, msg_OK);
                 }},
                 [&] { dialog->OpenSelection(); });
    EXPECT_TRUE(alerted);
    // The failed open leaves the dialog open and makes no exam window.
    EXPECT_EQ(LWindow::FindWindowByID(COpenDialog::kLayoutID), dialog);
    EXPECT_EQ(app.CountExamWindows(), 0);
}

}  // namespace
