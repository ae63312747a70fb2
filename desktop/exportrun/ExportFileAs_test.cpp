/*
 * Tests the two window exports with a faked save dialog and a test print host, both installed for
 * each test and removed after it. Each test builds an exam of a multiple-choice question, an
 * instruction, a true/false question and an essay holding a picture. The tests check the offered
 * name and file type, what the saved RTF and web page hold, and the reasons given on failure. They
 * also check that a failed or refused save leaves the earlier file as it was, that links are
 * followed only where allowed, and in what order the files and folders are flushed.
 */
#include "desktop/exportrun/ExportFileAs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <sys/xattr.h>

#include <algorithm>
#include <filesystem>

#include <string>
#include <vector>

#include "common/export/testkit/export_testkit.h"
#include "common/files/FileDialogs.h"
#include "common/model/qf6_File.h"
#include "desktop/printing/printing_test_util.h"
#include "desktop/styledtext/CWasteView.h"
#include "platform/base/MacErrors.h"
#include "platform/base/test_disk_util.h"
#include "platform/base/test_flush_util.h"
#include "platform/base/test_user_util.h"

namespace {

using q6::qf6_Question;
using qrv_kit::question_plan;

// The save dialog, faked: it answers with a folder and a name of the test's choice, or cancels.
class SaveDialog : public CFileDialogs {
public:
    // Any open request is answered as a cancel.
    OSErr ChooseFile(const FileOpenRequest&, CFSObject&) override { return userCanceledErr; }
    OSErr ChooseSaveLocation(const FileSaveRequest& request, CFSObject& folder, std::wstring& name,
                             Boolean& replacing) override
    {
        // Every request is kept, a cancelled one too, so a test can check the default name, type
        // and creator that were offered.
        offered.push_back(request);
        if (cancel)
            return userCanceledErr;
        folder.SetPOSIXPath(folderPath);
        name = chosenName;
        // The answer says the file is being replaced, which lets the export write over the "old
        // contents" files the tests plant.
        replacing = true;
        return noErr;
    }
    std::vector<FileSaveRequest> offered;
    bool cancel = false;
    std::wstring folderPath, chosenName;
};

// A file that cannot be opened reads as an empty array, so a missing file compares unequal to any
// expected contents rather than stopping the test.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads one extended attribute. A missing attribute, or a value longer than the 15 bytes the
// buffer leaves room for, makes getxattr fail and gives an empty string; callers treat empty as a
// file system that keeps no attributes and skip the check.
std::string Attribute(const QString& path, const char* name)
{
    char value[16] = {};
    const ssize_t n = getxattr(path.toUtf8().constData(), name, value, sizeof value - 1);
    return n < 0 ? std::string() : std::string(value, size_t(n));
}

class ExportFileAsTest : public ::testing::Test {
protected:
    // One QApplication serves the whole process. argc and argv are static because Qt keeps
    // referring to them for as long as the application lives.
    static void SetUpTestSuite()
    {
        if (!QApplication::instance()) {
            static int argc = 1;
            static char name[] = "quorvel_exportrun_tests";
            static char* argv[] = {name, nullptr};
            static QApplication app(argc, argv);
        }
    }
    void SetUp() override
    {
        // Every round's dialog answers with this temporary folder unless a test points it
        // elsewhere.
        ASSERT_TRUE(dir.isValid());
        dialogs.folderPath = dir.path().toStdWString();
        SetFileDialogs(&dialogs);
        // The host in place before is kept so that TearDown can put it back.
        previous = CPrintHost::Install(&host);
        question_plan mc{qf6_Question::kMultipleChoice, "Which colour is the sky?", {{"red"}, {"blue"}}};
        // The second choice, "blue", is correct, so the answer key must show "B".
        mc.correct = 2;
        kit.add(mc);
        kit.add_instruction("Read with care.");
        question_plan tf{qf6_Question::kTrueFalse, "Grass is green."};
        // A correct value of 1 makes the key show "True".
        tf.correct = 1;
        kit.add(tf);
        // The essay's RTF holds a picture, giving the RTF an embedded object and the web page an
        // image file to write.
        kit.add(question_plan{qf6_Question::kEssay, "{\\rtf1\\ansi Draw a cat. " + qrv_kit::picture_rtf() + "}"});
    }
    void TearDown() override
    {
        // Clearing the dialog and restoring the host keeps this fixture's fakes out of later
        // suites.
        SetFileDialogs(nullptr);
        CPrintHost::Install(previous);
    }
    QString Path(const char* name) const { return dir.filePath(name); }
    // Plants a file whose known contents show afterwards that a failed export did not touch it.
    void Old(const char* name)
    {
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old contents");
    }

    QTemporaryDir dir;
    SaveDialog dialogs;
    printing_test::TestHost host;
    CPrintHost* previous = nullptr;
    qrv_kit::kit_file kit;
};

}  // namespace

// Traced through the cases: ".ef" is dropped; ":" and "/" become ","; leading blanks and dots and
// the trailing blank are trimmed; ".QB" stays, because only ".qb" is stripped; and each control or
// break character becomes one space.
TEST(ExportNames, TheTitleBecomesASafeFileName)
{
    const struct {
        const wchar_t* title;
        const wchar_t* rtf;
    } cases[] = {{L"Final.ef", L"Final.rtf"}, {L"A:B/C", L"A,B,C.rtf"}, {L"  ..Quiz ", L"Quiz.rtf"},
                 {L"Bank.QB", L"Bank.QB.rtf"},
                 // a chapter's name typed with a tab, a break, a C1 control and a direction override
                 {L"Unit\tOne\x0085Two\x2029\x90\x202E" L"Three", L"Unit One Two Three.rtf"}};
    for (const auto& c : cases)
        EXPECT_EQ(DefaultExportName(c.title, L".rtf"), c.rtf);
    EXPECT_EQ(DefaultExportName(L"Final.ef", L".html"), L"Final.html");
}

TEST_F(ExportFileAsTest, RtfHoldsTheExamAndReplacesOnlyWhenComplete)
{
    // A cancelled dialog returns -128, offers the request once and creates no file.
    dialogs.cancel = true;
    EXPECT_EQ(ExportFileAsRTF(kit.file.get(), L"Final.ef"), userCanceledErr);
    ASSERT_EQ(dialogs.offered.size(), 1u);
    EXPECT_EQ(dialogs.offered[0].defaultName, L"Final.rtf");
    EXPECT_EQ(dialogs.offered[0].type, MakeOSType("RTF "));
    EXPECT_EQ(dialogs.offered[0].creator, MakeOSType("MSWD"));
    EXPECT_FALSE(QFile::exists(Path("Final.rtf")));

    dialogs.cancel = false;
    dialogs.chosenName = L"Final.rtf";
    ASSERT_EQ(ExportFileAsRTF(kit.file.get(), L"Final.ef"), noErr);
    const QByteArray rtf = ReadAll(Path("Final.rtf"));
    ASSERT_TRUE(rtf.startsWith("{\\rtf1"));
    const Rect frame{0, 0, 1000, 500};
    // The saved RTF is read back into a styled-text view so the test can compare plain words
    // instead of RTF markup.
    CWasteView view(true, true, &frame, nullptr, nullptr, nullptr);
    view.InsertRTF(rtf.toStdString());
    const std::string& text = view.GetTextHandle();
    size_t at = 0;
    for (const char* word : {"Which colour is the sky?", "red", "blue", "Read with care.", "Grass is green.",
                             "Draw a cat.", "Answer Key - Final", "B", "True"}) {
        // The search starts just past the previous match, so the words must appear in this order:
        // the questions first, then the answer key with "B" and "True".
        const size_t found = text.find(word, at);
        ASSERT_NE(found, std::string::npos) << word;
        at = found + 1;
    }
    // The test expects the picture to show in the view's text as a '\x01' object character.
    EXPECT_NE(text.find('\x01'), std::string::npos) << "the picture is an object of the text";
    const std::string type = Attribute(Path("Final.rtf"), "user.quorvel.type");
    // The type and creator are checked only where the file system keeps extended attributes.
    if (!type.empty()) {
        EXPECT_EQ(type, "RTF ");
        EXPECT_EQ(Attribute(Path("Final.rtf"), "user.quorvel.creator"), "MSWD");
    }

    // An item that cannot be laid out: -128, the file chosen for replacing left as it was.
    Old("Broken.rtf");
    dialogs.chosenName = L"Broken.rtf";
    // An essay with one empty text cannot be laid out. The export returns -128, yet the host's
    // cancel flag stays clear, so no user cancel caused it.
    kit.file->GetQuestion(2).type = qf6_Question::kEssay;
    kit.file->GetQuestion(2).body.texts.resize(1, 0);
    EXPECT_EQ(ExportFileAsRTF(kit.file.get(), L"Final.ef"), userCanceledErr);
    EXPECT_FALSE(host.GetCancelFlag());
    EXPECT_EQ(ReadAll(Path("Broken.rtf")), QByteArray("old contents"));
}

TEST_F(ExportFileAsTest, TheWebPageHoldsTheExamAndAFailedOneLeavesTheOldPage)
{
    dialogs.chosenName = L"Final.html";
    ASSERT_EQ(ExportFileAsDHTML(kit.file, L"Final.ef"), noErr);
    EXPECT_EQ(dialogs.offered.back().defaultName, L"Final.html");
    const QByteArray page = ReadAll(Path("Final.html"));
    for (const char* word : {"Which colour is the sky?", "Read with care.", "Grass is green.", "Draw a cat."})
        EXPECT_TRUE(page.contains(word)) << word;
    EXPECT_TRUE(page.contains("<img")) << "the picture is written beside the page";
    const std::string type = Attribute(Path("Final.html"), "user.quorvel.type");
    if (!type.empty()) {
        EXPECT_EQ(type, "HTML");
    }

    Old("Broken.html");
    dialogs.chosenName = L"Broken.html";
    // An empty text makes the conversion fail with -1, and the page already under that name must
    // keep its old bytes.
    kit.file->GetQuestion(1).body.texts.resize(1, 0);
    EXPECT_EQ(ExportFileAsDHTML(kit.file, L"Final.ef"), -1);
    EXPECT_EQ(ReadAll(Path("Broken.html")), QByteArray("old contents"));
}

// A save that cannot write says why, naming the file; a cancel says nothing.
TEST_F(ExportFileAsTest, AFailedSaveSaysWhy)
{
    std::wstring why;
    // The chosen folder does not exist, so the save fails and the reason names both the file and
    // the missing folder.
    dialogs.folderPath = (dir.path() + "/Gone").toStdWString();
    dialogs.chosenName = L"Final.rtf";
    EXPECT_NE(ExportFileAsRTF(kit.file.get(), L"Final.ef", &why), noErr);
    EXPECT_EQ(why, L"Could not save file Final.rtf: the folder is not there.");

    // A folder stands where the page would go.
    why.clear();
    dialogs.folderPath = dir.path().toStdWString();
    // A directory with the page's name blocks the write. The export returns -1 and the directory
    // is left in place.
    ASSERT_TRUE(QDir(dir.path()).mkdir("Final.html"));
    dialogs.chosenName = L"Final.html";
    EXPECT_EQ(ExportFileAsDHTML(kit.file, L"Final.ef", &why), -1);
    EXPECT_EQ(why, L"Could not save file Final.html: the page could not be written.");
    EXPECT_TRUE(QFileInfo(Path("Final.html")).isDir());

    why.clear();
    // A cancel is not reported as a failure, so outWhy stays empty.
    dialogs.cancel = true;
    EXPECT_EQ(ExportFileAsRTF(kit.file.get(), L"Final.ef", &why), userCanceledErr);
    EXPECT_TRUE(why.empty());
}

// Under a name another user planted as a link in a shared folder (sticky, anyone may make items
// in it), the RTF and the web page are refused with the link named, and the file it names stays
// as it was. This user's own link there, and the shared folder's owner's, are followed.
TEST_F(ExportFileAsTest, APlantedLinkIsNotFollowedAndIsNamed)
{
    // Making links as another user needs setpriv, which only root can run, so the test is skipped
    // otherwise.
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's links are made through setpriv, as root";
    const std::string folder = dir.path().toStdString(), secret = folder + "/secret", shared = folder + "/shared",
                      theirs = folder + "/theirs";
    // The temporary folder is opened to others so the second user can reach the shared folders
    // inside it.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_TRUE(MakeSharedFolder(shared, 0));
    ASSERT_TRUE(MakeSharedFolder(theirs, kOtherTestUser));
    if (!UserCanWriteIn(kOtherTestUser, shared))
        GTEST_SKIP() << "a second user cannot reach the folder here";
    const auto keepSecret = [&] {
        Old("secret");
        // The secret is rewritten before each round so that a write through a link would show in
        // its contents.
        ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    };
    dialogs.folderPath = QString::fromStdString(shared).toStdWString();
    for (const std::string name : {"Out.rtf", "Out.html"}) {
        SCOPED_TRACE(name);
        keepSecret();
        // The other user plants the link under exactly the name the dialog will choose.
        ASSERT_TRUE(LinkAsUser(kOtherTestUser, secret, shared + "/" + name));
        dialogs.chosenName = QString::fromStdString(name).toStdWString();
        std::wstring why;
        EXPECT_NE(name == "Out.rtf" ? ExportFileAsRTF(kit.file.get(), L"Final.ef", &why)
                                    : ExportFileAsDHTML(kit.file, L"Final.ef", &why),
                  noErr);
        EXPECT_EQ(why, L"Could not save file " + dialogs.chosenName + L": the link \"" +
                           QString::fromStdString(shared + "/" + name).toStdWString() +
                           L"\" was made by another user in a shared folder, and such a link is not followed.");
        EXPECT_EQ(ReadAll(Path("secret")), QByteArray("old contents"));
    }
    // Links that are followed: this user's own link in the shared folder, and the other user's
    // link in a folder the other user owns. Each time the secret receives the RTF, and the link
    // stays a link.
    for (const std::string& link : {shared + "/Mine.rtf", theirs + "/Out.rtf"}) {
        SCOPED_TRACE(link);
        keepSecret();
        if (link == theirs + "/Out.rtf")
            ASSERT_TRUE(LinkAsUser(kOtherTestUser, secret, link));
        else
            ASSERT_EQ(::symlink(secret.c_str(), link.c_str()), 0);
        dialogs.folderPath = QString::fromStdString(link.substr(0, link.rfind('/'))).toStdWString();
        dialogs.chosenName = QString::fromStdString(link.substr(link.rfind('/') + 1)).toStdWString();
        ASSERT_EQ(ExportFileAsRTF(kit.file.get(), L"Final.ef"), noErr);
        EXPECT_TRUE(ReadAll(Path("secret")).startsWith("{\\rtf1"));
        EXPECT_TRUE(QFileInfo(QString::fromStdString(link)).isSymLink());
    }
}

// The exam saved as RTF and as a web page on a disk that is full before the save, fills up in
// the middle of it, meets a quota, or has room: written whole, or refused with the reason the
// teacher reads and the earlier file as it was, nothing left beside it. An RTF of a few KB on a
// full disk is refused too (a buffered write would take it and commit an empty file).
TEST_F(ExportFileAsTest, ASaveIsWholeOrTheEarlierFileStaysAndTheTeacherIsTold)
{
    // A 512 KB disk of its own, so full disks, disks filling midway and quotas can be made; the
    // test is skipped where such a disk cannot be mounted.
    TestDisk disk(dir.path().toStdString() + "/disk", 512 * 1024);
    if (!disk.Ready())
        GTEST_SKIP() << disk.Why();
    dialogs.folderPath = QString::fromStdString(disk.Path()).toStdWString();
    qrv_kit::kit_file large;
    // Forty essays of 500 letters each make about 20 KB of text, much more than the small exam.
    for (int i = 0; i < 40; ++i)
        large.add(question_plan{qf6_Question::kEssay, "{\\rtf1\\ansi " + std::string(500, 'e') + "}"});
    const struct {
        const char* name;
        TestDiskKind kind;
        bool large;
        const wchar_t* why;
    } rows[] = {
        {"room", TestDiskKind::kRoom, true, L""},
        {"a few KB, full", TestDiskKind::kFullBefore, false, L"the disk is full."},
        {"large, full", TestDiskKind::kFullBefore, true, L"the disk is full."},
        {"large, fills", TestDiskKind::kFillsMidway, true, L"the disk is full."},
        {"large, quota", TestDiskKind::kQuota, true, L"the file is larger than the file-size limit allows."},
    };
    for (const bool rtf : {true, false}) {
        const std::wstring name = rtf ? L"Final.rtf" : L"Final.html";
        const std::string path = disk.Path() + (rtf ? "/Final.rtf" : "/Final.html");
        dialogs.chosenName = name;
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(rtf ? "RTF, " : "web page, ") + row.name);
            // Outputs left by the previous row are removed so they cannot be mistaken for this
            // row's.
            QDir(QString::fromStdString(disk.Path() + "/Final_files")).removeRecursively();
            QFile::remove(QString::fromStdString(disk.Path() + "/Final.rtf"));
            QFile::remove(QString::fromStdString(disk.Path() + "/Final.html"));
            {
                QFile earlier(QString::fromStdString(path));
                ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
                earlier.write("the earlier file");
            }
            std::wstring why;
            OSErr err = noErr;
            {
                // The state lasts only for the export; the earlier file is read after it ends.
                TestDiskState state(disk, row.kind, 8192);
                ASSERT_TRUE(state.Ready());
                const CountedPtr<q6::qf6_File>& file = row.large ? large.file : kit.file;
                err = rtf ? ExportFileAsRTF(file.get(), L"Final.ef", &why) : ExportFileAsDHTML(file, L"Final.ef", &why);
            }
            const QByteArray now = ReadAll(QString::fromStdString(path));
            if (row.kind == TestDiskKind::kRoom) {
                EXPECT_EQ(err, noErr);
                EXPECT_TRUE(why.empty());
                // On a disk with room the file must be complete from its first byte to its closing
                // brace or closing html tag.
                EXPECT_TRUE(now.startsWith(rtf ? "{\\rtf1" : "<")) << now.left(40).toStdString();
                EXPECT_TRUE(now.trimmed().endsWith(rtf ? "}" : "</html>")) << now.right(40).toStdString();
                continue;
            }
            EXPECT_NE(err, noErr);
            EXPECT_EQ(why, L"Could not save file " + name + L": " + row.why);
            EXPECT_EQ(now, QByteArray("the earlier file"));
            // Hidden files are listed too, so a temporary file left behind would appear. Only the
            // filler the disk state makes is ignored, and only the earlier file may remain.
            QStringList beside = QDir(QString::fromStdString(disk.Path())).entryList(QDir::Files | QDir::Hidden);
            beside.removeAll(".filler");
            EXPECT_EQ(beside, QStringList{QString::fromStdWString(name)});
        }
    }
}

// A web page and its pictures reach the disk together: each file's bytes by its own flush, once
// (each picture is written once), and nothing else, then their names, then the page's folder and
// the pictures' folder once each. A flush that fails leaves the earlier page and nothing new
// beside it.
TEST_F(ExportFileAsTest, AWebPageFlushesItsFilesOnceAndEachFolderOnce)
{
    // Runs in a plain folder and, where it can be made, in a view of that folder under a foreign
    // owner.
    const std::string real = dir.path().toStdString() + "/real";
    std::filesystem::create_directories(real);
    TestForeignOwnerView view(real, dir.path().toStdString() + "/view");
    std::vector<std::string> folders{real};
    if (view.Ready())
        folders.push_back(view.Path());
    else
        std::printf("note: %s\n", view.Why().c_str());
    dialogs.chosenName = L"Final.html";
    for (const std::string& folder : folders) {
        SCOPED_TRACE(folder);
        // Emptying the folder before each round stops files from the previous round being counted.
        for (const auto& entry : std::filesystem::directory_iterator(real))
            std::filesystem::remove_all(entry.path());
        dialogs.folderPath = QString::fromStdString(folder).toStdWString();
        // Records every flush made while it lives.
        TestFlushes flushes;
        ASSERT_EQ(ExportFileAsDHTML(kit.file, L"Final.ef"), noErr);
        size_t kept = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            kept += entry.is_regular_file();
        ASSERT_GT(kept, 2u) << "the page, its picture and its icons";
        // Folder flushes: exactly two, first the page's folder, then its "_files" picture folder.
        EXPECT_EQ(flushes.Paths(FlushKind::kFolder), (std::vector<std::string>{folder, folder + "/Final_files"}));
        const std::vector<std::string> files = flushes.Paths(FlushKind::kFile);
        // There must be one file flush for each regular file written.
        EXPECT_EQ(files.size(), kept);
        // adjacent_find only catches the same path flushed twice in a row.
        EXPECT_EQ(std::adjacent_find(files.begin(), files.end()), files.end()) << "a file flushed twice";
    }

    for (const auto& entry : std::filesystem::directory_iterator(real))
        std::filesystem::remove_all(entry.path());
    dialogs.folderPath = dir.path().toStdWString();
    Old("Final.html");
    TestFlushes failing;
    // Every file flush now fails with EIO.
    failing.Fail(FlushKind::kFile, EIO);
    EXPECT_EQ(ExportFileAsDHTML(kit.file, L"Final.ef"), -1);
    EXPECT_EQ(ReadAll(Path("Final.html")), QByteArray("old contents"));
    // After the failure only directories and the earlier Final.html may remain.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path().toStdString()))
        EXPECT_TRUE(entry.is_directory() || entry.path().filename() == "Final.html") << entry.path();
}
