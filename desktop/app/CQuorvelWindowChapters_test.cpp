// The chapters of a bank window: new, rename, attach, remove and drag. The bank is built in
// memory over a temporary bank folder; file choosers and alerts are answered by the test.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTreeView>
#include <QTest>
#include <QTimer>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>

#include "common/files/DocumentLock.h"
#include "common/files/FileDialogs.h"
#include "common/files/TestScratchFolder.h"
#include "common/files/testing/CaseFoldingView.h"
#include "common/files/testing/FoldPairs.h"
#include "common/model/model_test_util.h"
#include "common/core/q_filenames.h"
#include "common/model/qf6_File.h"
#include "desktop/app/CQuorvel.h"
#include "desktop/app/CQuorvelDBTable.h"
#include "desktop/app/CQuorvelExam.h"
#include "desktop/app/CQuorvelQuestionBank.h"
#include "desktop/app/CQuorvelWindow.h"
#include "desktop/app/app_test_util.h"
#include "platform/base/test_disk_util.h"
#include "platform/base/wait_test_util.h"
#include "platform/gui/LControl.h"
#include "platform/gui/UTextConvert.h"

namespace fs = std::filesystem;

namespace {

std::wstring Wide(const std::string& utf8) { return QString::fromStdString(utf8).toStdWString(); }

CFSObject Location(const std::string& path) {
    CFSObject item;
    item.SetPOSIXPath(Wide(path));
    return item;
}

// A question file on disk with its title, as it stands, bank identifier and questions.
void WriteQuestionFile(const std::string& path, const std::wstring& title, const std::wstring& identifier,
                       UInt32 questions = 0) {
    q6::qf6_File file;
    if (questions > 0) file.InsertItems(q6::qf6_File::kItemQuestion, 1, questions);
    file.fileInfo.title = title;
    file.fileInfo.SetIdentifier(identifier);
    file.Save(Location(path), true);
}

// The names in the folder, lock files aside.
std::set<std::string> Listing(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (!CDocumentLock::IsLockFileName(entry.path().filename().string())) names.insert(entry.path().filename().string());
    return names;
}

// A file the tests' user cannot write: read-only, and for root (whom permissions do not bind)
// immutable too where the file system has the flag. Made changeable again when it goes.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(std::string path) : mPath(std::move(path)) {
        mMade = ::chmod(mPath.c_str(), 0444) == 0;
        if (mMade && ::geteuid() == 0) mMade = mImmutable = TestScratchFolder::setImmutable(mPath, true);
    }
    ~ReadOnlyFile() {
        if (mImmutable) TestScratchFolder::setImmutable(mPath, false);
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    bool Made() const { return mMade; }

private:
    std::string mPath;
    bool mMade = false, mImmutable = false;
};

// The file chooser answers with one path, or cancels.
class ChooserAnswer : public CFileDialogs {
public:
    OSErr ChooseFile(const FileOpenRequest&, CFSObject& chosen) override {
        if (path.empty()) return userCanceledErr;
        return chosen.SetPOSIXPath(Wide(path));
    }
    OSErr ChooseSaveLocation(const FileSaveRequest&, CFSObject& folder, std::wstring& name, Boolean& replacing) override {
        if (saveName.empty()) return userCanceledErr;
        name = Wide(saveName);
        replacing = fs::exists(saveFolder + "/" + saveName);
        return folder.SetPOSIXPath(Wide(saveFolder));
    }
    std::string path, saveFolder, saveName;
};

// Answers every dialog of the given layouts with its button (the option box set first when
// asked) and notes which came, with the texts of panes 3405 and 3406.
class DialogAnswers {
public:
    struct Seen {
        ResIDT layout;
        std::wstring text;
        std::wstring message;
        Boolean optionShown;
    };
    DialogAnswers() {
        QObject::connect(&mTimer, &QTimer::timeout, [this] {
            for (auto& [layout, answer] : mAnswers) {
                LWindow* dialog = LWindow::FindWindowByID(layout);
                if (dialog == nullptr || !dialog->IsVisible()) continue;
                // A message (layout 501) has its text in pane 3.
                Seen seen{layout, Text(dialog, dialog->FindPaneByID(3405) != nullptr ? 3405 : 3), Text(dialog, 3406),
                          false};
                if (auto* option = dynamic_cast<LControl*>(dialog->FindPaneByID(3404))) {
                    seen.optionShown = option->IsVisibleFlag();
                    option->SetValue(answer.second ? 1 : 0);
                }
                shown.push_back(seen);
                static_cast<LControl*>(dialog->FindPaneByID(answer.first))->SimulateHotSpotClick();
            }
        });
        mTimer.start(5);
    }
    void Answer(ResIDT layout, PaneIDT button, Boolean option = false) { mAnswers[layout] = {button, option}; }
    std::vector<ResIDT> Layouts() const {
        std::vector<ResIDT> layouts;
        for (const Seen& seen : shown) layouts.push_back(seen.layout);
        return layouts;
    }
    std::vector<Seen> shown;

private:
    static std::wstring Text(LWindow* dialog, PaneIDT id) {
        LPane* pane = dialog->FindPaneByID(id);
        return pane != nullptr ? pane->GetWideDescriptor() : std::wstring();
    }
    std::map<ResIDT, std::pair<PaneIDT, Boolean>> mAnswers;
    QTimer mTimer;
};

class ChaptersTest : public ::testing::Test {
protected:
    ChaptersTest() {
        SetFileDialogs(&chooser);
        app = std::make_unique<CQuorvel>();
        app->SetOpenDialogAtStart(false);
        app->StartUp();
        folder = home.Path() + "/Bank";
        fs::create_directories(folder);
        for (ResIDT layout : {138, 139, 180, 181, 501, 502}) answers.Answer(layout, msg_OK);
        answers.Answer(137, 3404);  // closing without saving
    }
    ~ChaptersTest() override {
        app.reset();
        SetFileDialogs(nullptr);
    }

    // A bank window over the folder with these chapters ("<name>.qf"); on disk and open when
    // asked, else only in memory.
    CQuorvelWindow* MakeBank(const std::vector<std::wstring>& names, Boolean onDisk = false) {
        auto* bank = dynamic_cast<CQuorvelWindow*>(LWindow::CreateWindow(CQuorvelQuestionBank::kLayoutID, app.get()));
        bank->SetDescriptorLocation(Location(folder + "/QuestionBank.qb"));
        q6::qf6_BankDescriptor& descriptor = bank->GetBankDescriptor();
        descriptor.identifier = kBankID;
        descriptor.description = L"Biology";
        for (const std::wstring& name : names) {
            CountedPtr<q6::qf6_File> file;
            std::string path = folder + "/" + QString::fromStdWString(name).toStdString() + ".qf";
            if (onDisk) {
                WriteQuestionFile(path, name, kBankID);
                file->Open(Location(path));
            } else {
                file->fileInfo.SetName(name, false);
            }
            descriptor.AddFile(name, name + L".qf");
            bank->AppendFileEntry(file);
        }
        bank->RebuildChapterList(false);
        bank->SetModified(false, true);
        bank->Show();
        return bank;
    }
    static std::vector<std::wstring> Names(CQuorvelWindow* bank) {
        std::vector<std::wstring> names;
        for (UInt32 i = 1; i <= bank->GetBankDescriptor().entries.count; ++i)
            names.push_back(bank->GetBankDescriptor().entries[i]->description);
        return names;
    }
    static const q6::PackageFileEntry& Entry(CQuorvelWindow* bank, UInt32 i) {
        return *bank->GetBankDescriptor().entries[i];
    }
    static std::set<SInt32> SelectedChapters(CQuorvelWindow* bank) {
        std::set<SInt32> rows;
        bank->GetChapterList()->GetSelectedRows(rows);
        return rows;
    }

    // The open in-place editor of the chapter list.
    static QWidget* CellEditor(CQuorvelWindow* bank) {
        for (auto* edit : bank->GetChapterList()->GetTreeView()->findChildren<QLineEdit*>())
            if (edit->isVisible()) return edit;
        return nullptr;
    }
    // A bank of one empty chapter, Cells, in a folder of its own.
    CQuorvelQuestionBank* MakeCellsBank(int n) {
        folder = home.Path() + "/Bank" + std::to_string(n);
        fs::create_directories(folder);
        return dynamic_cast<CQuorvelQuestionBank*>(MakeBank({L"Cells"}, true));
    }
    // Attaches the file; the alert's message (empty when none came).
    std::wstring Attach(CQuorvelWindow* bank, const std::string& path) {
        answers.shown.clear();
        chooser.path = path;
        bank->ObeyCommand(cmd_AttachQuestionFile, nullptr);
        return answers.shown.empty() ? std::wstring() : answers.shown.back().message;
    }
    // The saved bank opened in a new window, as File > Open opens it; null when it cannot be.
    CQuorvelQuestionBank* Opened() {
        auto* bank = dynamic_cast<CQuorvelQuestionBank*>(LWindow::CreateWindow(CQuorvelQuestionBank::kLayoutID, app.get()));
        std::wstring message;
        return bank != nullptr && bank->LoadBank(Location(folder + "/QuestionBank.qb"), message) == 0 ? bank : nullptr;
    }
    // The saved bank opened in a new window: each chapter's name with its number of items, or
    // -1 when its file was not found or could not be read.
    std::vector<std::pair<std::wstring, SInt32>> Reopened() {
        CQuorvelQuestionBank* bank = Opened();
        std::vector<std::pair<std::wstring, SInt32>> chapters;
        if (bank == nullptr) return chapters;
        for (UInt32 i = 1; i <= bank->GetBankDescriptor().entries.count; ++i)
            chapters.emplace_back(Entry(bank, i).description,
                                  Entry(bank, i).unreadable ? -1 : SInt32(bank->GetFile(SInt32(i) - 1)->GetItemCount()));
        bank->ProcessCommand(cmd_Close);
        return chapters;
    }
    static inline const std::wstring kBankID = L"BANK-7";
    TempHome home;
    ChooserAnswer chooser;
    DialogAnswers answers;
    std::unique_ptr<CQuorvel> app;
    std::string folder;
};

TEST_F(ChaptersTest, NewChaptersSkipNumbersTakenInTheFolderAndGetQuestionFileNames) {
    CQuorvelWindow* bank = MakeBank({L"Cells"});
    std::ofstream(folder + "/New Chapter 1.qf") << "x";
    bank->ObeyCommand(cmd_NewChapter, nullptr);
    ASSERT_EQ(Names(bank), (std::vector<std::wstring>{L"Cells", L"New Chapter 2"}));
    EXPECT_EQ(Entry(bank, 2).fileName, L"New Chapter 2.qf");
    q6::qf6_File* file = bank->GetFile(1);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->fileInfo.GetTitle(), L"New Chapter 2");
    EXPECT_EQ(file->fileInfo.identifier, kBankID);
    EXPECT_TRUE(bank->IsChapterModified(1));
    EXPECT_TRUE(bank->IsBankModified());
    EXPECT_EQ(bank->GetChapterList()->CountRows(), 2);
    EXPECT_EQ(SelectedChapters(bank), (std::set<SInt32>{1}));

    // Numbers are not reused, even when the chapter was renamed since.
    ASSERT_EQ(bank->RenameChapter(1, L"Tissues"), noErr);
    // Never written, it has no former file name that a save would delete.
    EXPECT_EQ(Entry(bank, 2).fileName, L"Tissues.qf");
    EXPECT_TRUE(Entry(bank, 2).diskName.empty());
    bank->NewChapter();
    EXPECT_EQ(Names(bank).back(), L"New Chapter 3");
    EXPECT_EQ(Entry(bank, 3).fileName, L"New Chapter 3.qf");
    EXPECT_TRUE(answers.shown.empty());
}

TEST_F(ChaptersTest, RenamingInPlace) {
    CQuorvelWindow* bank = MakeBank({L"Cells", L"Genes"}, true);

    // Its own name: nothing changes.
    EXPECT_EQ(bank->RenameChapter(0, L"Cells"), noErr);
    EXPECT_FALSE(bank->IsBankModified());
    EXPECT_EQ(Entry(bank, 1).fileName, L"Cells.qf");

    // Another chapter's name, none, or one longer than a file name holds (300 letters, 100
    // characters of three bytes each): refused with an alert that says why, the editing to be
    // opened again.
    struct Refusal {
        std::wstring name;
        ResIDT alert;
        std::wstring says;
    };
    const std::wstring water(100, L'\u6C34');
    for (const Refusal& refusal : {Refusal{L"Genes", 138, L"already in use"}, Refusal{L"", 139, L""},
                                   Refusal{std::wstring(300, L'a'), 501, L"too long"},
                                   Refusal{water, 501, L"too long"}}) {
        answers.shown.clear();
        EXPECT_EQ(bank->RenameChapter(0, refusal.name), userCanceledErr);
        EXPECT_EQ(answers.Layouts(), std::vector<ResIDT>{refusal.alert});
        if (!answers.shown.empty()) {
            EXPECT_NE(answers.shown.back().text.find(refusal.says), std::wstring::npos) << answers.shown.back().text;
        }
        EXPECT_TRUE(bank->IsRenamePending());
        EXPECT_EQ(Names(bank), (std::vector<std::wstring>{L"Cells", L"Genes"}));
        EXPECT_FALSE(bank->IsBankModified());
    }
    bank->RenameChapter(0, L"Genes");
    ASSERT_FALSE(answers.shown.empty());
    EXPECT_EQ(answers.shown.back().text, L"The chapter name \"Genes\" is already in use. Please enter a new name.");
    // The longest name whose file name fits is taken.
    ASSERT_EQ(bank->RenameChapter(1, water.substr(0, 82)), noErr);
    EXPECT_EQ(Entry(bank, 2).fileName, water.substr(0, 82) + L".qf");
    ASSERT_EQ(bank->RenameChapter(1, L"Genes"), noErr);

    // Forbidden file-name characters stay in the name and leave the file name.
    ASSERT_EQ(bank->RenameChapter(0, L"a/b:c?"), noErr);
    EXPECT_EQ(Entry(bank, 1).description, L"a/b:c?");
    EXPECT_EQ(Entry(bank, 1).fileName, L"abc.qf");
    EXPECT_EQ(Entry(bank, 1).diskName, L"Cells.qf");
    EXPECT_EQ(bank->GetFile(0)->fileInfo.GetTitle(), L"a/b:c?");
    EXPECT_EQ(bank->GetChapterRow(0)->GetName(), L"a/b:c?");
    EXPECT_TRUE(bank->IsBankModified());

    // A file of that name on disk, or one another chapter is still to write, is passed over.
    std::ofstream(folder + "/abd.qf") << "x";
    ASSERT_EQ(bank->RenameChapter(1, L"abd?"), noErr);
    EXPECT_EQ(Entry(bank, 2).fileName, L"abd-1.qf");
    ASSERT_EQ(bank->RenameChapter(1, L"abc"), noErr);
    EXPECT_EQ(Entry(bank, 2).fileName, L"abc-1.qf");
    EXPECT_EQ(Entry(bank, 2).diskName, L"Genes.qf");
}

// Names typed with combining accents (as some keyboards and pasted text give them) and with
// accented letters are one name: compared composed, and the chapter name and its file's name
// are written composed, so that a file system or share that composes names never finds two
// chapters or two files in one.
TEST_F(ChaptersTest, NamesThatAreOneTextOnceComposedAreOneName) {
    auto* bank = dynamic_cast<CQuorvelQuestionBank*>(MakeBank({L"Cells", L"Genes"}, true));
    ASSERT_NE(bank, nullptr);
    const std::wstring decomposed = L"Ge\x0301ne\x0301tique", composed = L"G\x00E9n\x00E9tique";
    const auto utf8 = [](const std::wstring& name) { return QString::fromStdWString(name).toStdString(); };

    ASSERT_EQ(bank->RenameChapter(0, decomposed), noErr);
    EXPECT_EQ(Entry(bank, 1).description, composed);
    EXPECT_EQ(Entry(bank, 1).fileName, composed + L".qf");
    EXPECT_EQ(bank->GetFile(0)->fileInfo.GetTitle(), composed);
    // Typed the other way, by another chapter: in use. By its own chapter: its name again.
    for (const std::wstring& typed : {composed, decomposed}) {
        answers.shown.clear();
        EXPECT_EQ(bank->RenameChapter(1, typed), userCanceledErr);
        EXPECT_EQ(answers.Layouts(), std::vector<ResIDT>{138});
        EXPECT_EQ(Names(bank), (std::vector<std::wstring>{composed, L"Genes"}));
        EXPECT_EQ(bank->RenameChapter(0, typed), noErr);
    }
    // A name an earlier version stored as typed is the same name too.
    bank->GetBankDescriptor().entries[2]->description = L"Prote\x0301ines";
    answers.shown.clear();
    EXPECT_EQ(bank->RenameChapter(0, L"Prot\x00E9ines"), userCanceledErr);
    EXPECT_EQ(answers.Layouts(), std::vector<ResIDT>{138});
    bank->GetBankDescriptor().entries[2]->description = L"Genes";

    // An attached file titled with combining accents: a chapter name of its own, composed.
    fs::create_directories(home.Path() + "/Elsewhere");
    const std::string outside = home.Path() + "/Elsewhere/" + utf8(decomposed) + ".qf";
    WriteQuestionFile(outside, decomposed, L"OTHER", 2);
    EXPECT_EQ(Attach(bank, outside), L"");
    ASSERT_EQ(Names(bank), (std::vector<std::wstring>{composed, L"Genes", composed + L"-1"}));
    EXPECT_EQ(Entry(bank, 3).fileName, composed + L"-1.qf");

    ASSERT_TRUE(bank->SaveBank());
    const std::set<std::string> listed = Listing(folder);
    EXPECT_EQ(listed.count(utf8(composed) + ".qf"), 1u);
    EXPECT_EQ(listed.count(utf8(composed) + "-1.qf"), 1u);
    for (const std::string& name : listed) EXPECT_EQ(name.find("\xCC\x81"), std::string::npos) << name;
    EXPECT_EQ(Reopened(), (std::vector<std::pair<std::wstring, SInt32>>{{composed, 0}, {L"Genes", 0}, {composed + L"-1", 2}}));
}

// A chapter's file is a file of its own on every disk a bank travels on: memory sticks and
// shares take names alike but for letter case (by Unicode's rules) or composition for one file,
// so a new chapter's file is numbered beside a chapter's file, or a kept file, named so. A
// chapter renamed in other letters keeps its own file.
TEST_F(ChaptersTest, AChaptersFileIsNoOtherFileWhereLetterCaseOrCompositionDoNotCount) {
    struct Case {
        std::vector<std::wstring> chapters;
        Boolean saved;
        std::vector<std::wstring> kept;  // files of removed chapters, left in the folder
        SInt32 renamed;                  // a chapter renamed, or -1: a new chapter named
        std::wstring typed, file;
    };
    const std::wstring composed = L"G\x00E9n\x00E9tique", decomposed = L"Ge\x0301ne\x0301tique";
    const Case cases[] = {
        {{L"Cells"}, true, {}, -1, L"CELLS", L"CELLS-1.qf"},
        {{L"Caf\x00E9"}, true, {}, -1, L"CAF\x00C9", L"CAF\x00C9-1.qf"},
        {{L"Caf\x00E9"}, false, {}, -1, L"CAF\x00C9", L"CAF\x00C9-1.qf"},  // not saved yet
        {{L"\x03A9mega"}, true, {}, -1, L"\x03C9mega", L"\x03C9mega-1.qf"},
        {{L"\x00C9mile"}, true, {}, -1, L"\x00C9MILE", L"\x00C9MILE-1.qf"},
        {{L"\x039B\x03CC\x03B3\x03BF\x03C2"}, true, {}, -1, L"\x039B\x038C\x0393\x039F\x03A3",
         L"\x039B\x038C\x0393\x039F\x03A3-1.qf"},  // a final sigma is a sigma
        {{L"Cells"}, true, {decomposed + L".qf"}, -1, composed, composed + L"-1.qf"},
        {{L"Cells"}, true, {composed + L".qf"}, -1, decomposed, composed + L"-1.qf"},
        {{L"Cells"}, true, {L"E\x0301MILE.qf"}, -1, L"\x00E9mile", L"\x00E9mile-1.qf"},
        {{L"Cells"}, true, {L"tissues.qf"}, -1, L"Tissues", L"Tissues-1.qf"},
        {{L"Cells"}, true, {}, -1, L"Tissues", L"Tissues.qf"},
        {{L"Caf\x00E9", L"Cells"}, true, {}, 0, L"CAF\x00C9", L"CAF\x00C9.qf"},
        {{L"Cells", L"Genes"}, true, {L"cafe\x0301.qf"}, 1, L"CAF\x00C9", L"CAF\x00C9-1.qf"},
    };
    const auto utf8 = [](const std::wstring& name) { return QString::fromStdWString(name).toStdString(); };
    const auto key = [](const std::string& name) {
        return QString::fromStdString(name).normalized(QString::NormalizationForm_C).toCaseFolded().toStdString();
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.typed));
        folder = home.Path() + "/Banks/" + std::to_string(++n);
        fs::create_directories(folder);
        for (const std::wstring& kept : c.kept) std::ofstream(folder + "/" + utf8(kept)) << "x";
        auto* bank = dynamic_cast<CQuorvelQuestionBank*>(MakeBank(c.chapters));
        ASSERT_NE(bank, nullptr);
        if (c.saved) {
            ASSERT_TRUE(bank->SaveBank());
        }
        // Named as the teacher names it: typed into the chapter's cell, a new chapter's at once.
        if (c.renamed < 0) {
            bank->ObeyCommand(cmd_NewChapter, nullptr);
        } else {
            LCommander::SwitchTarget(bank->GetChapterList());
            bank->GetChapterList()->SelectOnlyRow(c.renamed);
            bank->GetChapterList()->EditRowCell(c.renamed, kChapterColumn);
        }
        QLineEdit* editor = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (editor = qobject_cast<QLineEdit*>(CellEditor(bank))) != nullptr; },
                                    kTestWaitMs));
        editor->setText(QString::fromStdWString(c.typed));
        QTest::keyClick(editor, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !bank->GetChapterList()->IsEditing(); }, kTestWaitMs));
        const UInt32 entry = c.renamed < 0 ? UInt32(c.chapters.size()) + 1 : UInt32(c.renamed) + 1;
        EXPECT_EQ(Entry(bank, entry).fileName, c.file);
        ASSERT_TRUE(bank->SaveBank());
        std::map<std::string, std::string> keys;
        for (const std::string& name : Listing(folder))
            EXPECT_TRUE(keys.emplace(key(name), name).second) << name << " and " << keys[key(name)] << " are one file";
        // Every chapter's file, the kept ones and the descriptor: none lost, none left over.
        EXPECT_EQ(keys.size(), c.chapters.size() + (c.renamed < 0 ? 1 : 0) + c.kept.size() + 1);
        EXPECT_EQ(keys[key(utf8(c.file))], utf8(c.file));
        bank->ProcessCommand(cmd_Close);
    }
    EXPECT_TRUE(answers.shown.empty());
}

TEST_F(ChaptersTest, ARefusedNameReopensTheEditingOnceTheChapterListIsTheTarget) {
    CQuorvelWindow* bank = MakeBank({L"Cells", L"Genes"});
    LCommander::SwitchTarget(bank->GetChapterList());
    bank->GetChapterList()->SelectOnlyRow(1);
    bank->GetChapterList()->EditRowCell(1, kChapterColumn);
    QTest::qWait(0);
    ASSERT_TRUE(bank->GetChapterList()->IsEditing());

    // Typing another chapter's name and Return: the alert, and the editing comes back.
    QWidget* editor = CellEditor(bank);
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, "Cells");
    QTest::keyClick(editor, Qt::Key_Return);
    // The list commits on its next pass.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !answers.shown.empty(); }, kTestWaitMs));
    EXPECT_EQ(answers.Layouts(), std::vector<ResIDT>{138});
    // The alert hands the target back to the chapter list, and the window's periodical (the
    // test drives its passes) opens the editing again.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            LPeriodical::DevoteTimeToRepeaters();
            return !bank->IsRenamePending() && bank->GetChapterList()->IsEditing();
        },
        kTestWaitMs));
    EXPECT_EQ(Names(bank), (std::vector<std::wstring>{L"Cells", L"Genes"}));

    // A free name is taken.
    editor = CellEditor(bank);
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, "Proteins");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bank->GetChapterList()->IsEditing(); }, kTestWaitMs));
    EXPECT_EQ(Names(bank), (std::vector<std::wstring>{L"Cells", L"Proteins"}));
    EXPECT_EQ(bank->GetChapterRow(1)->GetName(), L"Proteins");
}

TEST_F(ChaptersTest, AttachingCopiesFromElsewhereAndRefusesWhatIsAttachedOrNoQuestionFile) {
    CQuorvelWindow* bank = MakeBank({L"Cells"}, true);
    fs::create_directories(home.Path() + "/Elsewhere");
    std::string outside = home.Path() + "/Elsewhere/mine.qf";
    WriteQuestionFile(outside, L"Cells", L"OTHER");

    // From another folder: a copy under a free chapter name.
    chooser.path = outside;
    bank->ObeyCommand(cmd_AttachQuestionFile, nullptr);
    EXPECT_TRUE(answers.shown.empty());
    ASSERT_EQ(Names(bank), (std::vector<std::wstring>{L"Cells", L"Cells-1"}));
    EXPECT_EQ(Entry(bank, 2).fileName, L"Cells-1.qf");
    ASSERT_TRUE(fs::exists(folder + "/Cells-1.qf"));
    EXPECT_TRUE(fs::exists(outside));
    q6::qf6_File* attached = bank->GetFile(1);
    EXPECT_TRUE(attached->IsFileOpen());
    EXPECT_EQ(attached->fileInfo.GetTitle(), L"Cells-1");  // the bank finds its file by it
    EXPECT_EQ(attached->fileInfo.identifier, kBankID);
    EXPECT_TRUE(bank->IsChapterModified(1));
    OSType creator = 0, type = 0;
    ASSERT_EQ(Location(folder + "/Cells-1.qf").GetTypeAndCreator(&creator, &type), noErr);
    EXPECT_EQ(type, MakeOSType("Ex6C"));
    EXPECT_EQ(SelectedChapters(bank), (std::set<SInt32>{1}));

    // The copy again, now from inside the bank folder; and a file that is no question file.
    std::ofstream(folder + "/notes.qf") << "plain text";
    struct Case {
        std::string path;
        std::vector<ResIDT> dialogs;
        std::wstring message;
    };
    for (const Case& c : {Case{folder + "/Cells-1.qf", {502, 180},
                               L"The Question File is already attached to the Question Bank. [-1]"},
                          Case{folder + "/notes.qf", {180}, L"Could not get file description. [-1]"}}) {
        answers.shown.clear();
        chooser.path = c.path;
        bank->ObeyCommand(cmd_AttachQuestionFile, nullptr);
        EXPECT_EQ(answers.Layouts(), c.dialogs) << c.path;
        ASSERT_FALSE(answers.shown.empty());
        EXPECT_EQ(answers.shown.back().text, Wide(c.path));
        EXPECT_EQ(answers.shown.back().message, c.message);
        EXPECT_EQ(Names(bank).size(), 2u);
    }

    // A file of the bank's own folder whose title a chapter has gets a name of its own too.
    WriteQuestionFile(folder + "/Extra.qf", L"Cells", kBankID);
    answers.shown.clear();
    chooser.path = folder + "/Extra.qf";
    bank->ObeyCommand(cmd_AttachQuestionFile, nullptr);
    EXPECT_TRUE(answers.shown.empty());
    ASSERT_EQ(Names(bank), (std::vector<std::wstring>{L"Cells", L"Cells-1", L"Cells-2"}));
    EXPECT_EQ(Entry(bank, 3).fileName, L"Extra.qf");
    EXPECT_EQ(bank->GetFile(2)->fileInfo.GetTitle(), L"Cells-2");
    EXPECT_TRUE(bank->IsChapterModified(2));

    // Cancelling the chooser says nothing.
    answers.shown.clear();
    chooser.path.clear();
    bank->ObeyCommand(cmd_AttachQuestionFile, nullptr);
    EXPECT_TRUE(answers.shown.empty());
}

// An attached file's title is a name entered elsewhere: cleaned as a typed one is (line breaks
// and outer blanks, what XML cannot hold), cut to what a file name holds, and written into the
// file, so that the saved bank finds the chapter's file again.
// The window's writers on a disk that is full before the write, fills up in the middle of it,
// meets a quota, or has room: the bank's save (a chapter and the bank file), the exam's save and
// the copy attaching makes. Each is whole, or it fails with one alert, the earlier files as they
// were, the window still holding its changes, and nothing left beside them.
TEST_F(ChaptersTest, EveryWriteOfTheWindowIsWholeOrSaysItFailed) {
    TestDisk disk(home.Path() + "/disk", 1024 * 1024);
    if (!disk.Ready()) GTEST_SKIP() << disk.Why();
    const auto listing = [](const std::string& where) {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(where)) names.insert(entry.path().filename().string());
        return names;
    };
    const auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Large enough to meet the disk's end, or the quota, on the way.
    const auto grow = [](q6::qf6_File& file) {
        file.InsertItems(q6::qf6_File::kItemQuestion, 0, 40);
        for (uint32_t i = 1; i <= 40; ++i)
            file.GetQuestion(i).GetChoice(0).SetText("{\\rtf1 " + std::string(600, 'q') + "}");
        file.modified = true;
    };
    // Saved whole and nothing said, or one alert, saying why, and the earlier file as it was.
    const auto expectSaved = [&](bool saved, const std::string& path, const std::string& earlier,
                                 const std::wstring& told = L"") {
        if (saved) {
            EXPECT_TRUE(answers.shown.empty());
            EXPECT_GT(read(path).size(), 20000u);
        } else {
            EXPECT_EQ(answers.Layouts(), std::vector<ResIDT>{180});
            if (!answers.shown.empty()) {
                EXPECT_EQ(answers.shown.back().message, told);
            }
            EXPECT_EQ(read(path), earlier);
        }
    };
    // The part's message and why, by what the disk did: a file-size limit is met in writing the
    // new content (beside the program's temporary files), a full disk in putting it in place.
    const auto why = [](TestDiskKind kind, const std::wstring& full, int fullCode, const std::wstring& limit) {
        return kind == TestDiskKind::kQuota ? limit + L" The file is larger than the file-size limit allows. [-10]"
                                            : full + L" The disk is full. [" + std::to_wstring(fullCode) + L"]";
    };
    fs::create_directories(home.Path() + "/Elsewhere");
    {
        q6::qf6_File mine;
        grow(mine);
        mine.fileInfo.title = L"Mine";
        mine.fileInfo.SetIdentifier(L"OTHER");
        mine.Save(Location(home.Path() + "/Elsewhere/mine.qf"), true);
    }
    const TestDiskKind kinds[] = {TestDiskKind::kRoom, TestDiskKind::kFullBefore, TestDiskKind::kFillsMidway,
                                  TestDiskKind::kQuota};
    int round = 0;
    for (const TestDiskKind kind : kinds) {
        SCOPED_TRACE(TestDiskKindName(kind));
        const bool room = kind == TestDiskKind::kRoom;
        folder = disk.Path() + "/Bank" + std::to_string(++round);
        fs::create_directories(folder);

        // The bank: written once with room, then saved with a large chapter.
        auto* bank = dynamic_cast<CQuorvelQuestionBank*>(MakeBank({L"Cells"}, true));
        ASSERT_NE(bank, nullptr);
        bank->SetModified(true, true);
        ASSERT_TRUE(bank->SaveBank());
        const std::string chapter = read(folder + "/Cells.qf");
        std::string descriptor = read(folder + "/QuestionBank.qb");
        // The bank file alone, then a chapter with it.
        bank->GetBankDescriptor().description = std::wstring(20000, L'd');
        bank->SetModified(true, true);
        answers.shown.clear();
        {
            TestDiskState state(disk, kind, 8192);
            ASSERT_TRUE(state.Ready());
            EXPECT_EQ(bank->SaveBank(), room);
        }
        expectSaved(room, folder + "/QuestionBank.qb", descriptor,
                    why(kind, L"Could not create or open the requested file.", -3, L"Unable to write to the file."));
        descriptor = read(folder + "/QuestionBank.qb");
        grow(*bank->GetFile(0));
        bank->SetModified(true, true);
        answers.shown.clear();
        {
            TestDiskState state(disk, kind, 8192);
            ASSERT_TRUE(state.Ready());
            EXPECT_EQ(bank->SaveBank(), room);
        }
        const std::wstring notReplaced =
            why(kind, L"Unable to replace existing question file.", -12, L"Unable to write to the file.");
        expectSaved(room, folder + "/Cells.qf", chapter, notReplaced);
        if (!room) {
            EXPECT_EQ(read(folder + "/QuestionBank.qb"), descriptor);
            EXPECT_TRUE(bank->CanSave());
        }

        // The exam: saved once with room, then again with large contents.
        auto* exam = dynamic_cast<CQuorvelExam*>(app->NewExam(false));
        ASSERT_NE(exam, nullptr);
        chooser.saveFolder = folder;
        chooser.saveName = "Quiz.ef";
        ASSERT_TRUE(exam->SaveExam(true));
        const std::string earlierExam = read(folder + "/Quiz.ef");
        grow(*exam->GetFile(-1));
        exam->SetModified(true, true);
        answers.shown.clear();
        {
            TestDiskState state(disk, kind, 8192);
            ASSERT_TRUE(state.Ready());
            EXPECT_EQ(exam->SaveExam(false), room);
        }
        expectSaved(room, folder + "/Quiz.ef", earlierExam, notReplaced);
        EXPECT_EQ(exam->IsChapterModified(-1), !room);
        chooser.saveName.clear();

        // The copy attaching makes of a file from elsewhere.
        std::wstring told;
        {
            TestDiskState state(disk, kind, 8192);
            ASSERT_TRUE(state.Ready());
            told = Attach(bank, home.Path() + "/Elsewhere/mine.qf");
        }
        const std::set<std::string> files = listing(folder);
        if (room) {
            EXPECT_EQ(told, L"");
            EXPECT_EQ(Names(bank).size(), 2u);
            EXPECT_EQ(read(folder + "/Mine.qf"), read(home.Path() + "/Elsewhere/mine.qf"));
        } else {
            EXPECT_EQ(answers.Layouts(), std::vector<ResIDT>{180});
            EXPECT_EQ(told, kind == TestDiskKind::kQuota
                                ? L"The Question File could not be copied to the Question Bank folder. The file is "
                                  L"larger than the file-size limit allows. [-1309]"
                                : L"The Question File could not be copied to the Question Bank folder. The disk is "
                                  L"full. [-34]");
            EXPECT_EQ(Names(bank).size(), 1u);
            EXPECT_EQ(files.count("Mine.qf"), 0u);
        }
        for (const std::string& name : files)
            EXPECT_TRUE(name == "Cells.qf" || name == "QuestionBank.qb" || name == "Quiz.ef" || name == "Mine.qf" ||
                        CDocumentLock::IsLockFileName(name))
                << name;
        answers.Answer(137, 3404);
        exam->ProcessCommand(cmd_Close);
        bank->ProcessCommand(cmd_Close);
    }
}

TEST_F(ChaptersTest, AnAttachedFilesTitleIsCleanedAndFindsItsChapterAgain) {
    auto* bank = dynamic_cast<CQuorvelQuestionBank*>(MakeBank({L"Cells"}, true));
    ASSERT_NE(bank, nullptr);
    fs::create_directories(home.Path() + "/Elsewhere");
    const std::wstring water(100, L'\u6C34');  // 300 bytes
    const struct {
        std::wstring title;
        std::wstring name;
    } cases[] = {
        {L" Rivers\nand Lakes ", L"Rivers and Lakes"},
        {L"Unit\u0001 \u001F2\uFFFE\uFFFF", L"Unit 2"},
        {water, water.substr(0, 82)},
        {water, water.substr(0, 81) + L"-1"},  // taken: the number still fits
    };
    UInt32 n = 1;
    for (const auto& c : cases) {
        const std::string outside = home.Path() + "/Elsewhere/c" + std::to_string(n) + ".qf";
        WriteQuestionFile(outside, c.title, L"OTHER");
        chooser.path = outside;
        bank->ObeyCommand(cmd_AttachQuestionFile, nullptr);
        EXPECT_TRUE(answers.shown.empty());
        ASSERT_EQ(Names(bank).size(), ++n);
        EXPECT_EQ(Names(bank).back(), c.name);
        EXPECT_EQ(bank->GetFile(SInt32(n) - 1)->fileInfo.GetTitle(), c.name);
    }
    ASSERT_TRUE(bank->SaveBank());
    EXPECT_TRUE(answers.shown.empty());
    q6::qf6_BankDescriptor saved;
    saved.Read(Location(folder + "/QuestionBank.qb"));
    ASSERT_EQ(saved.entries.high, n);
    for (UInt32 i = 2; i <= n; ++i) {
        EXPECT_EQ(saved.entries[i]->description, cases[i - 2].name);
        EXPECT_FALSE(saved.entries[i]->unreadable) << i;
        EXPECT_EQ(saved.entries[i]->fileName, Entry(bank, i).fileName);
    }
}

// A chapter's file carries the chapter's name and the bank's identifier, by which the saved
// bank finds it. An attached file is given both, and Revert Chapter, which reads the file as it
// is on disk again, keeps them to be saved. A file that cannot be written keeps what it has: it
// is attached only where the bank finds it by that, and otherwise refused and left as it was; a
// copy from elsewhere is the bank's own, writable whatever the original's mode. Saved at once or
// after a revert, the bank reopens with every chapter and its questions.
TEST_F(ChaptersTest, AnAttachedFileIsFoundAsItsChapterWhenTheBankIsReopened) {
    answers.Answer(CQuorvelQuestionBank::kRevertLayout, msg_OK);
    app->NewExam(false);  // a window stays open while the banks close: closing the last one quits
    fs::create_directories(home.Path() + "/Elsewhere");
    Boolean canMakeReadOnly = false;
    {
        const std::string probe = home.Path() + "/probe";
        std::ofstream(probe) << "x";
        canMakeReadOnly = ReadOnlyFile(probe).Made();
    }
    const struct {
        const char* what;
        Boolean inside, readOnly;
        std::wstring title, identifier;
        std::wstring name;  // empty: refused
    } cases[] = {
        {"titled like a chapter", true, false, L"Cells", kBankID, L"Cells-1"},
        {"of no bank", true, false, L"Tissues", L"", L"Tissues"},
        {"of another bank, titled like a chapter", true, false, L"Cells", L"OTHER", L"Cells-1"},
        {"read-only, titled like a chapter", true, true, L"Cells", kBankID, L""},
        {"read-only, of another bank", true, true, L"Tissues", L"OTHER", L""},
        {"read-only, the bank's as it stands", true, true, L"Tissues", kBankID, L"Tissues"},
        {"read-only, from elsewhere", false, true, L"Cells", L"OTHER", L"Cells-1"},
    };
    int n = 0;
    for (const auto& c : cases)
        for (Boolean revert : {false, true}) {
            if (c.readOnly && !canMakeReadOnly) continue;
            SCOPED_TRACE(std::string(c.what) + (revert ? ", reverted" : ""));
            CQuorvelQuestionBank* bank = MakeCellsBank(++n);
            ASSERT_NE(bank, nullptr);
            const std::string source =
                c.inside ? folder + "/Extra.qf" : home.Path() + "/Elsewhere/e" + std::to_string(n) + ".qf";
            WriteQuestionFile(source, c.title, c.identifier, 3);
            const std::string before = TestScratchFolder::read(source);
            std::optional<ReadOnlyFile> readOnly;
            if (c.readOnly) {
                ASSERT_TRUE(readOnly.emplace(source).Made());
            }
            std::vector<std::pair<std::wstring, SInt32>> expected{{L"Cells", 0}};
            const std::wstring message = Attach(bank, source);
            if (c.name.empty()) {
                ASSERT_EQ(answers.Layouts(), std::vector<ResIDT>{180});
                EXPECT_EQ(answers.shown[0].text, Wide(source));
                EXPECT_EQ(message.rfind(L"The Question File can only be read", 0), 0u) << message;
                EXPECT_EQ(message.substr(message.size() - 5), L" [-7]");
                EXPECT_EQ(Names(bank), std::vector<std::wstring>{L"Cells"});
            } else {
                EXPECT_EQ(message, L"");
                ASSERT_EQ(Names(bank), (std::vector<std::wstring>{L"Cells", c.name}));
                expected.emplace_back(c.name, 3);
                if (!c.inside) {
                    const fs::perms mode = fs::status(folder + "/Cells-1.qf").permissions();
                    EXPECT_NE(mode & fs::perms::owner_write, fs::perms::none);
                }
                // A file read only here has nothing to revert.
                EXPECT_EQ(bank->CanRevert(), !(c.inside && c.readOnly));
                if (revert && bank->CanRevert()) {
                    bank->RevertChapter();
                    EXPECT_EQ(answers.Layouts(), std::vector<ResIDT>{CQuorvelQuestionBank::kRevertLayout});
                    EXPECT_EQ(bank->GetFile(1)->GetItemCount(), 3u);
                }
            }
            answers.shown.clear();
            ASSERT_TRUE(bank->SaveBank());
            EXPECT_TRUE(answers.shown.empty());
            bank->ProcessCommand(cmd_Close);
            EXPECT_EQ(Reopened(), expected);
            if (c.readOnly) {
                EXPECT_EQ(TestScratchFolder::read(source), before);
            }
        }
    if (!canMakeReadOnly) GTEST_SKIP() << "the read-only cases: no file here can be made read-only for this user";
}

// A question file with an item that cannot be read is not attached, from the bank's folder or
// from elsewhere: the alert names the item, the bank stays as it was, no copy is left and the
// file is as it was. (Attached, it became a chapter whose save kept the file as it was, without
// the bank's name for it, so that every reopen said the file did not hold the chapter.)
TEST_F(ChaptersTest, AFileWithAnItemThatCannotBeReadIsNotAttached) {
    fs::create_directories(home.Path() + "/Elsewhere");
    for (const Boolean inside : {true, false}) {
        SCOPED_TRACE(inside ? "in the bank's folder" : "from elsewhere");
        CQuorvelQuestionBank* bank = MakeCellsBank(inside ? 1 : 2);
        ASSERT_NE(bank, nullptr);
        const std::string source = (inside ? folder : home.Path() + "/Elsewhere") + "/Extra.qf";
        {
            q6::qf6_File file;
            q6_test::fill_every_kind(file);
            file.Save(Location(source), true);
        }
        q6_test::damage_record_body(source, q6_test::kQuestionTable, 3);
        const std::string before = TestScratchFolder::read(source);
        const std::set<std::string> listed = Listing(folder);

        const std::wstring message = Attach(bank, source);
        ASSERT_EQ(answers.Layouts(), std::vector<ResIDT>{180});
        EXPECT_EQ(answers.shown[0].text, Wide(source));
        EXPECT_EQ(message.rfind(L"Unable to load question file. Question 3 (\"Question 3\") of the Question File "
                                L"\"Extra.qf\" is damaged. A file with a damaged item is not attached",
                                0),
                  0u)
            << QString::fromStdWString(message).toStdString();
        EXPECT_EQ(message.substr(message.size() - 6), L" [-11]");
        EXPECT_EQ(Names(bank), std::vector<std::wstring>{L"Cells"});
        EXPECT_FALSE(bank->IsBankModified());
        EXPECT_EQ(Listing(folder), listed);
        EXPECT_EQ(TestScratchFolder::read(source), before);
        bank->ProcessCommand(cmd_Close);
    }
}

// A copy attach made in the bank's folder goes again when the teacher does not keep it: the
// bank closed without saving, at once or after Revert Chapter. A copy changed since stays, as
// does a file attached from the bank's own folder and the copy of a saved bank.
TEST_F(ChaptersTest, ACopyAttachMadeGoesWhenTheBankClosesWithoutSaving) {
    answers.Answer(CQuorvelQuestionBank::kRevertLayout, msg_OK);
    app->NewExam(false);  // a window stays open while the banks close: closing the last one quits
    fs::create_directories(home.Path() + "/Elsewhere");
    const std::string outside = home.Path() + "/Elsewhere/Tissues.qf";
    WriteQuestionFile(outside, L"Tissues", L"OTHER", 2);
    const std::string original = TestScratchFolder::read(outside);
    enum Then { kClose, kRevert, kChanged, kInside, kSaved };
    const struct {
        const char* what;
        Then then;
        bool stays;
    } cases[] = {
        {"closed without saving", kClose, false},
        {"reverted, then closed without saving", kRevert, false},
        {"changed since, then closed without saving", kChanged, true},
        {"attached from the bank's folder, then closed without saving", kInside, true},
        {"saved, then closed", kSaved, true},
    };
    int n = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CQuorvelQuestionBank* bank = MakeCellsBank(++n);
        ASSERT_NE(bank, nullptr);
        const std::string attached = folder + "/Tissues.qf";
        if (c.then == kInside) WriteQuestionFile(attached, L"Tissues", L"OTHER", 2);
        ASSERT_EQ(Attach(bank, c.then == kInside ? attached : outside), L"");
        ASSERT_TRUE(fs::exists(attached));
        if (c.then == kRevert) {
            ASSERT_TRUE(bank->CanRevert());
            bank->RevertChapter();
        } else if (c.then == kChanged) {
            std::ofstream(attached, std::ios::binary | std::ios::app) << "changed";
        } else if (c.then == kSaved) {
            ASSERT_TRUE(bank->SaveBank());
        }
        answers.shown.clear();
        bank->ProcessCommand(cmd_Close);
        EXPECT_EQ(app->CountBankWindows(), 0);
        // A copy that stays is said to stay.
        const std::vector<ResIDT> asked = c.then == kSaved     ? std::vector<ResIDT>{}
                                          : c.then == kChanged ? std::vector<ResIDT>{137, 501}
                                                               : std::vector<ResIDT>{137};
        EXPECT_EQ(answers.Layouts(), asked);
        EXPECT_EQ(fs::exists(attached), c.stays);
        EXPECT_EQ(TestScratchFolder::read(outside), original);
    }
}

// Names a case-blind folder holds as one item (full case folding between compositions) are two
// files wherever the bank lies, on a disk that keeps letter case and on such a folder (a FUSE
// view): two new chapters saved at once, a new chapter beside a file the bank does not list, an
// attached copy and a renamed chapter, each beside a chapter or file of the other name. The
// bank opens again with every chapter's question, and no two of its files are one name there.
TEST_F(ChaptersTest, NamesACaseBlindFolderHoldsAsOneAreFilesOfTheirOwn) {
    app->NewExam(false);  // a window stays open while the banks close: closing the last one quits
    const std::string elsewhere = home.Path() + "/Elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directories(home.Path() + "/Disk");
    TestCaseFoldingView view(home.Path() + "/Disk", home.Path() + "/Folding");
    const auto utf8 = [](const std::wstring& name) { return QString::fromStdWString(name).toStdString(); };
    for (const std::string& root : {home.Path() + "/Plain", view.Path()}) {
        if (root == view.Path() && !view.Ready()) break;
        int n = 0;
        for (const FoldPair& pair : FoldPairs()) {
            const std::wstring one = pair.one + L" ", other = pair.other + L" ";
            SCOPED_TRACE(root + ": " + utf8(pair.one) + " and " + utf8(pair.other));
            folder = root + "/" + std::to_string(++n);
            ASSERT_TRUE(fs::create_directories(folder));
            const std::string kept = folder + "/" + utf8(other + L"kept.qf");
            WriteQuestionFile(kept, other + L"kept", L"OTHER", 1);
            const std::string keptBytes = TestScratchFolder::read(kept);
            const std::string outside = elsewhere + "/" + std::to_string(n) + ".qf";
            WriteQuestionFile(outside, one + L"attach", L"OTHER", 1);

            // The bank as the teacher has it: saved, and opened again.
            auto* made = dynamic_cast<CQuorvelQuestionBank*>(MakeBank({other + L"attach", other + L"rename", L"Old"}, true));
            ASSERT_TRUE(made->SaveBank());
            made->ProcessCommand(cmd_Close);
            CQuorvelQuestionBank* bank = Opened();
            ASSERT_NE(bank, nullptr);
            for (const std::wstring& name : {one + L"new", other + L"new", one + L"kept"}) {
                bank->NewChapter();
                bank->GetChapterList()->StopEditing();
                ASSERT_EQ(bank->RenameChapter(SInt32(Names(bank).size()) - 1, name), noErr);
            }
            ASSERT_EQ(Attach(bank, outside), L"");
            ASSERT_EQ(bank->RenameChapter(2, one + L"rename"), noErr);
            for (SInt32 row = 0; row < 6; ++row) bank->GetFile(row)->InsertItems(q6::qf6_File::kItemQuestion, 0, 1);
            ASSERT_TRUE(bank->SaveBank());
            EXPECT_TRUE(answers.shown.empty());
            bank->ProcessCommand(cmd_Close);

            // The names typed or taken from a title are stored composed.
            std::vector<std::pair<std::wstring, SInt32>> expected{{other + L"attach", 1}, {other + L"rename", 1}};
            for (const std::wstring& name : {one + L"rename", one + L"new", other + L"new", one + L"kept", one + L"attach"})
                expected.emplace_back(ComposedName(name), 1);
            EXPECT_EQ(Reopened(), expected);
            EXPECT_EQ(TestScratchFolder::read(kept), keptBytes);
            std::map<std::string, std::string> keys;
            for (const std::string& name : Listing(folder))
                EXPECT_TRUE(keys.emplace(CaseFoldKey(name), name).second)
                    << name << " and " << keys[CaseFoldKey(name)] << " are one file on a case-blind folder";
            // The chapters, the kept file and the descriptor: "Old" went with its rename.
            EXPECT_EQ(keys.size(), 9u);
        }
    }
    if (!view.Ready()) GTEST_SKIP() << "the case-folding folder: " << view.Why();
}

// A file a save makes new never takes another's place, whatever the disk compares: where the
// disk says its name is taken, the chapter is saved under a free name by New Chapter's rule and
// the bank lists that. Chapters whose file names a descriptor lists alike (by hand, or one the
// program's key tells apart but the disk does not), and copies attach makes.
TEST_F(ChaptersTest, AFileASaveMakesNeverTakesAnothersPlace) {
    app->NewExam(false);
    fs::create_directories(home.Path() + "/Elsewhere");
    const auto utf8 = [](const std::wstring& name) { return QString::fromStdWString(name).toStdString(); };
    // Chapters as a descriptor lists them, each with its question: new, their files not yet written.
    const auto addNew = [&](CQuorvelWindow* bank, const std::wstring& name, const std::wstring& fileName) {
        CountedPtr<q6::qf6_File> file;
        file->InsertItems(q6::qf6_File::kItemQuestion, 0, 1);
        file->SetSource(kBankID);
        file->fileInfo.SetName(name, false);
        bank->GetBankDescriptor().AddFile(name, fileName);
        bank->AppendFileEntry(file);
        bank->SetModified(true, true);
    };
    const auto saveAndReopen = [&](CQuorvelWindow* bank) {
        EXPECT_TRUE(dynamic_cast<CQuorvelQuestionBank*>(bank)->SaveBank());
        EXPECT_TRUE(answers.shown.empty());
        std::vector<std::pair<std::wstring, SInt32>> chapters;
        for (const std::wstring& name : Names(bank)) chapters.emplace_back(name, 1);
        bank->ProcessCommand(cmd_Close);
        EXPECT_EQ(Reopened(), chapters);
    };

    // One name twice, on a disk that keeps letter case.
    folder = home.Path() + "/Twice";
    fs::create_directories(folder);
    CQuorvelWindow* bank = MakeBank({});
    addNew(bank, L"Unit", L"Unit.qf");
    addNew(bank, L"Unit again", L"Unit.qf");
    saveAndReopen(bank);
    EXPECT_EQ(Listing(folder), (std::set<std::string>{"QuestionBank.qb", "Unit.qf", "Unit again.qf"}));

    // Each pair on a case-blind folder.
    fs::create_directories(home.Path() + "/Disk");
    TestCaseFoldingView folding(home.Path() + "/Disk", home.Path() + "/Folding");
    if (!folding.Ready()) GTEST_SKIP() << folding.Why();
    int n = 0;
    for (const FoldPair& pair : FoldPairs()) {
        SCOPED_TRACE(utf8(pair.one) + " and " + utf8(pair.other));
        folder = folding.Path() + "/" + std::to_string(++n);
        fs::create_directories(folder);
        bank = MakeBank({});
        addNew(bank, pair.one, pair.one + L".qf");
        addNew(bank, pair.other, pair.other + L".qf");
        saveAndReopen(bank);
        EXPECT_EQ(Listing(folder), (std::set<std::string>{"QuestionBank.qb", utf8(pair.one + L".qf"),
                                                          utf8(ComposedName(pair.other) + L"-1.qf")}));
    }

    // A disk blind to accents too, whose lookups find only a name as written: New Chapter and
    // attach name files the program's key tells apart from a kept file, and only the disk says
    // they are one.
    fs::create_directories(home.Path() + "/Other");
    TestCaseFoldingView unforeseen(home.Path() + "/Other", home.Path() + "/Unforeseen",
                                   {.blindToAccents = true, .exactLookups = true});
    ASSERT_TRUE(unforeseen.Ready()) << unforeseen.Why();
    folder = unforeseen.Path();
    const std::string kept = folder + "/Cafe.qf";
    WriteQuestionFile(kept, L"Cafe", L"OTHER", 1);
    const std::string keptBytes = TestScratchFolder::read(kept);
    const std::string outside = home.Path() + "/Elsewhere/caf.qf";
    WriteQuestionFile(outside, L"Caf\x00E9", L"OTHER", 1);
    bank = MakeBank({});
    ASSERT_EQ(Attach(bank, outside), L"");
    EXPECT_EQ(Entry(bank, 1).fileName, L"Caf\x00E9-1.qf");
    bank->NewChapter();
    bank->GetChapterList()->StopEditing();
    ASSERT_EQ(bank->RenameChapter(1, L"Caf\x00E8"), noErr);
    EXPECT_EQ(Entry(bank, 2).fileName, L"Caf\x00E8.qf");
    bank->GetFile(1)->InsertItems(q6::qf6_File::kItemQuestion, 0, 1);
    saveAndReopen(bank);
    EXPECT_EQ(Listing(folder),
              (std::set<std::string>{"QuestionBank.qb", "Cafe.qf", "Caf\xC3\xA9-1.qf", "Caf\xC3\xA8-2.qf"}));
    EXPECT_EQ(TestScratchFolder::read(kept), keptBytes);
}

TEST_F(ChaptersTest, RemovingAsksAndMarksTheFilesOnlyWhenAsked) {
    CQuorvelWindow* bank = MakeBank({L"A", L"B", L"C", L"D"}, true);
    bank->GetChapterList()->SelectRows({1, 2});
    Str255 name = {0};
    Boolean enabled = false, usesMark = false;
    UInt16 mark = 0;
    bank->FindCommandStatus(cmd_RemoveChapters, enabled, usesMark, mark, name);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(UTextConvert::FromPascal(name), QStringLiteral("Remove Chapters…"));

    // Cancel changes nothing.
    answers.Answer(175, msg_Cancel);
    bank->ObeyCommand(cmd_RemoveChapters, nullptr);
    EXPECT_EQ(answers.Layouts(), std::vector<ResIDT>{175});
    EXPECT_EQ(Names(bank).size(), 4u);
    EXPECT_FALSE(bank->IsBankModified());

    // OK with the option: both gone, their files listed for deletion, the row before selected.
    answers.shown.clear();
    answers.Answer(175, msg_OK, true);
    bank->ObeyCommand(cmd_RemoveChapters, nullptr);
    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_TRUE(answers.shown[0].optionShown);
    EXPECT_EQ(Names(bank), (std::vector<std::wstring>{L"A", L"D"}));
    EXPECT_EQ(bank->GetBankDescriptor().removedFiles, (std::vector<std::wstring>{L"C.qf", L"B.qf"}));
    EXPECT_TRUE(bank->IsBankModified());
    EXPECT_EQ(SelectedChapters(bank), (std::set<SInt32>{0}));
    EXPECT_EQ(bank->GetFile(1)->fileInfo.GetTitle(), L"D");

    // One chapter: its file's path is asked about; OK without the option keeps the file.
    answers.shown.clear();
    answers.Answer(174, msg_OK);
    bank->GetChapterList()->SelectOnlyRow(0);
    bank->RemoveSelectedChapters();
    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_EQ(answers.shown[0].text, Wide(folder + "/A.qf"));
    EXPECT_EQ(Names(bank), (std::vector<std::wstring>{L"D"}));
    EXPECT_EQ(bank->GetBankDescriptor().removedFiles.size(), 2u);
    EXPECT_EQ(SelectedChapters(bank), (std::set<SInt32>{0}));
}

TEST_F(ChaptersTest, DraggingChaptersBelowOthersReordersAndMarksModified) {
    struct Case {
        SInt32 drop;
        std::vector<std::wstring> order;
        std::set<SInt32> selected;
        Boolean modified;
    };
    for (const Case& c : {Case{4, {L"C", L"D", L"A", L"B"}, {2, 3}, true},
                          Case{2, {L"A", L"B", L"C", L"D"}, {0, 1}, false},
                          Case{0, {L"A", L"B", L"C", L"D"}, {0, 1}, false},
                          Case{3, {L"C", L"A", L"B", L"D"}, {1, 2}, true}}) {
        CQuorvelWindow* bank = MakeBank({L"A", L"B", L"C", L"D"});
        // A rename still to be written moves with its chapter.
        ASSERT_EQ(bank->RenameChapter(1, L"B"), noErr);
        bank->GetBankDescriptor().SetFileName(2, L"B2.qf");
        bank->SetModified(false, true);
        q6::qf6_File* fileOfA = bank->GetFile(0);
        CQuorvelChapterTable* list = bank->GetChapterList();
        list->SelectRows({0, 1});
        list->mDragStartedHere = true;
        std::string data;
        ASSERT_TRUE(bank->MakeChapterDragData(0, data));
        ASSERT_TRUE(list->ReceiveDropData(data, c.drop));
        EXPECT_EQ(Names(bank), c.order) << c.drop;
        EXPECT_EQ(SelectedChapters(bank), c.selected) << c.drop;
        EXPECT_EQ(bank->IsBankModified(), c.modified) << c.drop;
        SInt32 a = SInt32(std::find(c.order.begin(), c.order.end(), L"A") - c.order.begin());
        EXPECT_EQ(bank->GetFile(a), fileOfA);
        EXPECT_EQ(Entry(bank, UInt32(a) + 2).diskName, L"B.qf");
        bank->ProcessCommand(cmd_Close);
    }
}

TEST_F(ChaptersTest, ChapterCommandsBelongToWritableBanks) {
    CQuorvelWindow* bank = MakeBank({L"A", L"B"});
    CQuorvelWindow* exam = app->NewExam(false);
    auto enabled = [](CQuorvelWindow* w, CommandT command) {
        Str255 name = {0};
        Boolean on = false, usesMark = false;
        UInt16 mark = 0;
        w->FindCommandStatus(command, on, usesMark, mark, name);
        return on;
    };
    for (CommandT command : {cmd_NewChapter, cmd_AttachQuestionFile, cmd_RemoveChapters})
        EXPECT_FALSE(enabled(exam, command)) << command;
    EXPECT_TRUE(enabled(bank, cmd_NewChapter));
    EXPECT_TRUE(enabled(bank, cmd_AttachQuestionFile));
    bank->GetChapterList()->DeselectAll();
    EXPECT_FALSE(enabled(bank, cmd_RemoveChapters));
    bank->GetChapterList()->SelectOnlyRow(1);
    EXPECT_TRUE(enabled(bank, cmd_RemoveChapters));
    Str255 name = {0};
    Boolean on = false, usesMark = false;
    UInt16 mark = 0;
    bank->FindCommandStatus(cmd_RemoveChapters, on, usesMark, mark, name);
    EXPECT_EQ(name[0], 0) << "one chapter keeps the item's own text";

    // Clear with the chapter list as target removes the selected chapter.
    LCommander::SwitchTarget(bank->GetChapterList());
    bank->GetChapterList()->SelectOnlyRow(1);
    EXPECT_TRUE(enabled(bank, cmd_Clear));
    answers.Answer(174, msg_OK);
    bank->ObeyCommand(cmd_Clear, nullptr);
    EXPECT_EQ(answers.Layouts(), std::vector<ResIDT>{174});
    EXPECT_EQ(Names(bank), std::vector<std::wstring>{L"A"});
}

TEST_F(ChaptersTest, ANewEmptyChapterTakesItsFirstItemsWhereverTheFocusIs) {
    CQuorvelWindow* bank = MakeBank({L"Cells"});
    bank->ObeyCommand(cmd_NewChapter, nullptr);
    ASSERT_EQ(SelectedChapters(bank), (std::set<SInt32>{1}));
    ASSERT_EQ(bank->GetItemList()->CountRows(), 0);
    for (LCommander* target : {static_cast<LCommander*>(bank->GetChapterList()), static_cast<LCommander*>(bank)}) {
        LCommander::SwitchTarget(target);
        ASSERT_TRUE(target->IsTarget());
        for (CommandT command : {cmd_NewQuestions, cmd_NewReference, cmd_NewInstruction})
            EXPECT_TRUE(LCommander::IsCommandEnabled(command)) << command;
    }
    // The Create strip's buttons too.
    for (PaneIDT id : {5201, 5202, 5203}) EXPECT_TRUE(bank->FindPaneByID(id)->IsEnabled()) << id;
}

TEST_F(ChaptersTest, AskWithOptionAnswersCancelOkAndOkWithTheOption) {
    struct Case {
        std::wstring text;
        Boolean showOption;
        PaneIDT button;
        Boolean option;
        SInt32 answer;
    };
    for (const Case& c : {Case{L"", true, msg_Cancel, true, 0}, Case{L"/b/x.qf", true, msg_OK, false, 1},
                          Case{L"/b/x.qf", true, msg_OK, true, -1}, Case{L"", false, msg_OK, true, 1}}) {
        ResIDT layout = c.text.empty() ? 175 : 174;
        answers.shown.clear();
        answers.Answer(layout, c.button, c.option);
        EXPECT_EQ(app->AskWithOption(nullptr, c.text, c.showOption), c.answer);
        ASSERT_EQ(answers.Layouts(), std::vector<ResIDT>{layout});
        EXPECT_EQ(answers.shown[0].optionShown, c.showOption);
        if (!c.text.empty()) {
            EXPECT_EQ(answers.shown[0].text, c.text);
        }
    }
}

}  // namespace
