// The program itself, started as a user would (offscreen, with an empty home).
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QDir>
#include <QPoint>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <sys/resource.h>

#include "common/files/CFSObject.h"
#include "common/files/DocumentLock.h"
#include "common/model/qf6_BankDescriptor.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_Question.h"
#include "desktop/exportrun/CExportSettingsFormat.h"
#include "platform/base/wait_test_util.h"
#include "platform/gui/UPreferenceStore.h"

namespace {

// The program as a user starts it (offscreen, with an empty home), naming its windows on the
// standard error; Wait gathers that output until the text comes.
class RunningProgram {
public:
    // prepare runs on the home before the program starts.
    // arguments: the documents to open, as a file manager names them.
    // inChild: runs in the program's process before the program (as a shell's ulimit does).
    explicit RunningProgram(const std::function<void(const std::string& home)>& prepare = {},
                            const QStringList& arguments = {}, const QString& folder = {},
                            const std::function<void()>& inChild = {}) {
        if (prepare) prepare(home.path().toStdString());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
        env.insert("XDG_DATA_HOME", home.path() + "/.local/share");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QUORVEL_TRACE_WINDOWS", "1");
        program.setProcessEnvironment(env);
        if (!folder.isEmpty()) program.setWorkingDirectory(folder);
        if (inChild) program.setChildProcessModifier(inChild);
        program.start(QUORVEL_PROGRAM, arguments);
    }
    bool Wait(const QByteArray& text) {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!errors.contains(text) && elapsed.elapsed() < kTestWaitMs) {
            program.waitForReadyRead(200);
            errors += program.readAllStandardError();
        }
        return errors.contains(text);
    }
    // A termination request runs the Quit command.
    void Terminate() {
        ::kill(pid_t(program.processId()), SIGTERM);
        program.waitForFinished(kTestWaitMs);
        errors += program.readAllStandardError();
    }

    QTemporaryDir home;
    QProcess program;
    QByteArray errors;
};

}  // namespace

TEST(Program, StartsWithItsStartWindowAndQuitsCleanly) {
    RunningProgram run;
    ASSERT_TRUE(run.program.waitForStarted(kTestWaitMs));
    EXPECT_TRUE(run.Wait("window shown: Quorvel")) << run.errors.toStdString();
    // The start window's list shows its two containers.
    EXPECT_TRUE(run.Wait("list 2001: Question Banks | Exams")) << run.errors.toStdString();
    EXPECT_TRUE(QDir(run.home.path() + "/.config/Quorvel 6 Preferences/temp").exists());

    run.Terminate();
    EXPECT_EQ(run.program.state(), QProcess::NotRunning);
    EXPECT_EQ(run.program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.program.exitCode(), 0) << run.errors.toStdString();
}

TEST(Program, NewExamTwiceOpensTwoCascadedExams) {
    RunningProgram run;
    ASSERT_TRUE(run.program.waitForStarted(kTestWaitMs));
    ASSERT_TRUE(run.Wait("window shown: Quorvel")) << run.errors.toStdString();
    run.program.write("command 2\n");
    ASSERT_TRUE(run.Wait("window shown: Untitled Exam-1 at")) << run.errors.toStdString();
    run.program.write("command 2\n");
    ASSERT_TRUE(run.Wait("window shown: Untitled Exam-2 at")) << run.errors.toStdString();
    run.Wait("list 6670");

    auto position = [&](const char* title) {
        QByteArray marker = QByteArray("window shown: ") + title + " at ";
        QByteArray rest = run.errors.mid(run.errors.indexOf(marker) + marker.size());
        QList<QByteArray> xy = rest.left(rest.indexOf('\n')).split(',');
        return xy.size() == 2 ? QPoint(xy[0].toInt(), xy[1].toInt()) : QPoint(-1, -1);
    };
    QPoint first = position("Untitled Exam-1"), second = position("Untitled Exam-2");
    EXPECT_GT(first.x(), 0);
    EXPECT_EQ(second, first + QPoint(5, 20)) << run.errors.toStdString();

    run.Terminate();
    EXPECT_EQ(run.program.exitCode(), 0) << run.errors.toStdString();
}

TEST(Program, ItsStartWindowListsTheRecentDocuments) {
    namespace fs = std::filesystem;
    // A bank and an exam used before: the documents and their aliases in the recent folders.
    RunningProgram run([](const std::string& home) {
        const std::pair<const char*, const char*> documents[] = {{"Biology/QuestionBank.qb", "Recent Banks"},
                                                                 {"Midterm.ef", "Recent Exams"}};
        for (const auto& [name, recent] : documents) {
            std::string path = home + "/Documents/" + name;
            std::string folderPath = home + "/.config/Quorvel 6 Preferences/" + recent;
            fs::create_directories(fs::path(path).parent_path());
            fs::create_directories(folderPath);
            std::ofstream(path) << "x";
            CFSObject document, folder;
            ASSERT_EQ(document.SetPOSIXPath(QString::fromStdString(path).toStdWString()), 0);
            ASSERT_EQ(folder.SetPOSIXPath(QString::fromStdString(folderPath).toStdWString()), 0);
            ASSERT_EQ(document.CreateAliasFile(folder), 0);
        }
    });
    ASSERT_TRUE(run.program.waitForStarted(kTestWaitMs));
    EXPECT_TRUE(run.Wait("list 2001: Question Banks: QuestionBank.qb")) << run.errors.toStdString();
    EXPECT_TRUE(run.Wait("list 2001: Exams: Midterm.ef")) << run.errors.toStdString();
    run.Terminate();
    EXPECT_EQ(run.program.exitCode(), 0);
}

// Started on a document as a file manager starts it: when it does not open (Cancel at the offer to
// read a document another copy holds, OK at a damaged file's alert), no window is left and the
// program ends instead of running on unseen. A name given from a terminal is found from its folder.
TEST(Program, StartedOnADocumentThatDoesNotOpenEnds) {
    for (const char* how : {"held by another copy", "damaged", "held, named from its folder"}) {
        SCOPED_TRACE(how);
        const bool held = how[0] == 'h', relative = std::strchr(how, ',') != nullptr;
        QTemporaryDir folder;
        const std::string path = folder.path().toStdString() + "/Quiz.ef";
        CFSObject file;
        ASSERT_EQ(file.SetPOSIXPath(QString::fromStdString(path).toStdWString()), 0);
        q6::qf6_File exam;
        exam.Save(file, true);
        CDocumentLock lock;  // this test is the other copy
        if (held)
            ASSERT_EQ(lock.Lock(path), CDocumentLock::kLocked);
        else
            std::filesystem::resize_file(path, 40);
        RunningProgram run({}, {relative ? QString("Quiz.ef") : QString::fromStdString(path)},
                           relative ? folder.path() : QString());
        ASSERT_TRUE(run.program.waitForStarted(kTestWaitMs));
        ASSERT_TRUE(run.Wait(held ? "window shown: Open in another copy" : "window shown: The file could not be opened"))
            << run.errors.toStdString();
        run.program.write("dismiss\n");
        EXPECT_TRUE(run.program.waitForFinished(kTestWaitMs)) << run.errors.toStdString();
        if (run.program.state() != QProcess::NotRunning) run.Terminate();
        run.errors += run.program.readAllStandardError();
        EXPECT_EQ(run.program.exitCode(), 0) << run.errors.toStdString();
        EXPECT_EQ(run.errors.count("window shown:"), 1) << run.errors.toStdString();
    }
}

namespace {

// Every file of the folder with its bytes, hidden ones too (an open document's lock file aside).
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (CDocumentLock::IsLockFileName(entry.path().filename().string())) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        files[entry.path().filename().string()] = bytes.str();
    }
    return files;
}

// A question file of about a megabyte: 300 questions of text that hardly compresses.
void SaveLargeFile(const std::string& path) {
    q6::qf6_File file;
    file.InsertItems(q6::qf6_File::kItemQuestion, 0, 300);
    uint32_t state = 7;
    for (uint32_t i = 1; i <= file.GetQuestionCount(); ++i) {
        std::string words(3000, ' ');
        for (char& c : words) c = char('a' + (state = state * 1103515245u + 12345u) % 26);
        file.GetQuestion(i).GetChoice(0).SetText("{\\rtf1 " + words + "}");
    }
    CFSObject location;
    ASSERT_EQ(location.SetPOSIXPath(QString::fromStdString(path).toStdWString()), 0);
    file.Save(location, true);
}

}  // namespace

// Under a file-size limit (ulimit -f, as schools set one), a bank's chapter or an exam saved
// larger than the limit: the save fails with its alert, the earlier files stay whole, and the
// program goes on working.
TEST(Program, ASavePastTheFileSizeLimitFailsAndTheProgramGoesOn) {
    for (const bool bank : {true, false}) {
        SCOPED_TRACE(bank ? "a bank's chapter" : "an exam");
        QTemporaryDir folder;
        const std::string documents = folder.path().toStdString();
        std::string opened = documents + "/Midterm.ef";
        if (bank) {
            SaveLargeFile(documents + "/Cells.qf");
            q6::qf6_BankDescriptor descriptor;
            descriptor.description = L"Biology";
            descriptor.AddFile(L"Cells", L"Cells.qf");
            CFSObject location;
            opened = documents + "/Biology.qb";
            ASSERT_EQ(location.SetPOSIXPath(QString::fromStdString(opened).toStdWString()), 0);
            descriptor.Write(location);
        } else {
            SaveLargeFile(opened);
        }
        const auto earlier = Snapshot(documents);
        RunningProgram run(
            [](const std::string& home) {
                // A move in a bank goes ahead without its warning.
                UFilePreferenceStore(QString::fromStdString(home + "/.config/quorvel/preferences.xml"))
                    .Update("kPrefDialogWarningsQBMove", [](std::optional<PrefValue>& value) { value = PrefValue::Bool(false); });
            },
            {QString::fromStdString(opened)}, {}, [] {
                struct rlimit limit{};
                ::getrlimit(RLIMIT_FSIZE, &limit);
                limit.rlim_cur = 256 * 1024;
                ::setrlimit(RLIMIT_FSIZE, &limit);
                // As a login shell leaves it, whatever this test process does with the signal.
                ::signal(SIGXFSZ, SIG_DFL);
            });
        ASSERT_TRUE(run.program.waitForStarted(kTestWaitMs));
        ASSERT_TRUE(run.Wait(bank ? "window shown: Question Bank: Biology" : "window shown: Midterm"))
            << run.errors.toStdString();
        // The first item to the bottom, then Save.
        run.program.write("command 1212\ncommand 5\n");
        EXPECT_TRUE(run.Wait("window shown: The file could not be saved")) << run.errors.toStdString();
        run.program.write("dismiss\ncommand 2\n");
        EXPECT_TRUE(run.Wait("window shown: Untitled Exam-")) << run.errors.toStdString();
        EXPECT_EQ(run.program.state(), QProcess::Running);
        EXPECT_EQ(Snapshot(documents), earlier);
        ::kill(pid_t(run.program.processId()), SIGKILL);
        run.program.waitForFinished(kTestWaitMs);
    }
}

// A logout or shutdown (SIGTERM) while a dialog or alert is up over a document window: the program
// ends once the dialog has ended (as its Cancel would) and the command under it has returned,
// without a report of the sanitizer and with its documents as they were.
TEST(Program, ATerminationSignalWhileADialogIsUpEndsTheProgramCleanly) {
    struct Case {
        const char* name;
        const char* document;
        const char* command;
        const char* dialog;
    };
    const Case cases[] = {
        {"File > Export... of an exam", "Quiz.ef", "command 1103\n", "window shown: Export at"},
        {"File > Print... of an exam", "Quiz.ef", "command 9\n", "window shown: Print at"},
        {"the alert of a bank that can only be read here", "Biology.qb", "", "window shown: Quorvel at"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const std::string documents = folder.path().toStdString();
        const std::string path = documents + "/" + c.document;
        CFSObject location;
        ASSERT_EQ(location.SetPOSIXPath(QString::fromStdString(path).toStdWString()), 0);
        if (std::string(c.document).ends_with(".qb")) {
            q6::qf6_BankDescriptor descriptor;
            descriptor.description = L"Biology";
            descriptor.Write(location);
            // Nothing can be made beside it, as in a folder the teacher may only read.
            std::filesystem::create_directory(CDocumentLock::LockPathOf(path));
        } else {
            q6::qf6_File exam;
            exam.InsertItems(q6::qf6_File::kItemQuestion, 0, 2);
            exam.Save(location, true);
        }
        const auto earlier = Snapshot(documents);
        RunningProgram run({}, {QString::fromStdString(path)});
        ASSERT_TRUE(run.program.waitForStarted(kTestWaitMs));
        ASSERT_TRUE(run.Wait(c.document[0] == 'Q' ? "window shown: Quiz at" : "window shown: Question Bank: Biology"))
            << run.errors.toStdString();
        run.program.write(c.command);
        ASSERT_TRUE(run.Wait(c.dialog)) << run.errors.toStdString();
        run.Terminate();
        EXPECT_EQ(run.program.state(), QProcess::NotRunning);
        EXPECT_EQ(run.program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.program.exitCode(), 0) << run.errors.toStdString();
        EXPECT_FALSE(run.errors.contains("Sanitizer")) << run.errors.toStdString();
        EXPECT_EQ(Snapshot(documents), earlier);
        if (run.program.state() != QProcess::NotRunning) ::kill(pid_t(run.program.processId()), SIGKILL);
    }
}

// A logout (SIGTERM) while a long exam is saved as RTF, its progress window up: the layout stops
// as its Cancel would, so nothing is written, and the program asks about the changed exam as its
// Quit does, then ends.
TEST(Program, ATerminationSignalDuringALongSaveAsRTFStopsItAndAsksAsQuitDoes) {
    QTemporaryDir folder;
    const std::string path = folder.path().toStdString() + "/Quiz.ef";
    {
        // An exam of 4,000 questions: laid out, it takes many seconds.
        q6::qf6_File exam;
        exam.InsertItems(q6::qf6_File::kItemQuestion, 0, 4000);
        for (uint32_t i = 1; i <= exam.GetQuestionCount(); ++i)
            exam.GetQuestion(i).GetChoice(0).SetText("{\\rtf1 Which part of the cell makes its proteins? " +
                                                     std::to_string(i) + "}");
        CFSObject location;
        ASSERT_EQ(location.SetPOSIXPath(QString::fromStdString(path).toStdWString()), 0);
        exam.Save(location, true);
    }
    RunningProgram run(
        [](const std::string& home) {
            // RTF is the export target chosen last.
            UPreferenceStore::SetCurrent(std::make_unique<UFilePreferenceStore>(
                QString::fromStdString(home + "/.config/quorvel/preferences.xml")));
            CExportSettingsFormat format;
            format.SetCode(6);
            format.SaveCode();
            UPreferenceStore::SetCurrent(nullptr);
        },
        {QString::fromStdString(path)});
    ASSERT_TRUE(run.program.waitForStarted(kTestWaitMs));
    ASSERT_TRUE(run.Wait("window shown: Quiz at")) << run.errors.toStdString();
    // The first question to the bottom, then Export..., RTF, the name proposed, until the
    // progress window shows.
    const std::pair<const char*, const char*> steps[] = {{"command 1212\ncommand 1103\n", "window shown: Export at"},
                                                         {"accept\n", "window shown: Save as RTF at"},
                                                         {"accept\n", "window shown: Exporting: Quiz at"}};
    for (const auto& [input, window] : steps) {
        run.program.write(input);
        ASSERT_TRUE(run.Wait(window)) << run.errors.toStdString();
    }
    const qsizetype signalled = run.errors.size();
    ::kill(pid_t(run.program.processId()), SIGTERM);
    ASSERT_TRUE(run.Wait("window shown: \"Quiz\" not saved. at")) << run.errors.toStdString();
    // The question is the first window after the signal: no alert of the stopped save.
    EXPECT_EQ(run.errors.mid(signalled).count("window shown:"), 1) << run.errors.toStdString();
    // Saved, the exam goes and the program ends.
    run.program.write("accept\n");
    EXPECT_TRUE(run.program.waitForFinished(kTestWaitMs));
    run.errors += run.program.readAllStandardError();
    EXPECT_EQ(run.program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.program.exitCode(), 0) << run.errors.toStdString();
    EXPECT_FALSE(run.errors.contains("Sanitizer")) << run.errors.toStdString();
    // No RTF, whole or half, wherever the save dialog started.
    for (const QString& where : {folder.path(), run.home.path()})
        for (const auto& entry : std::filesystem::recursive_directory_iterator(where.toStdString()))
            EXPECT_NE(entry.path().extension(), ".rtf") << entry.path();
    if (run.program.state() != QProcess::NotRunning) ::kill(pid_t(run.program.processId()), SIGKILL);
}
