// A logout or a shutdown (SIGTERM), a terminal's Ctrl+C (SIGINT) or hang-up (SIGHUP) while a
// modal dialog, alert or progress window of the program runs, or a long job mid-way: the quit
// waits until that dialog or job has ended (it is ended as its Cancel would) and the command under
// it has returned, then quits as the Quit command does, the unsaved exam offered for saving. The
// sanitizer sees any window used after the quit freed it.
#include "desktop/app/QuitSignals.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPointer>
#include <QPrintDialog>
#include <QProgressDialog>
#include <QTimer>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/files/DocumentLock.h"
#include "common/model/qf6_BankDescriptor.h"
#include "common/model/qf6_File.h"
#include "desktop/app/AppDialogs.h"
#include "desktop/app/AppFileDialogs.h"
#include "desktop/app/CPreferences.h"
#include "desktop/app/CQuorvel.h"
#include "desktop/app/CQuorvelExam.h"
#include "desktop/app/CQuorvelRecordEditor.h"
#include "desktop/app/CTaskDialog.h"
#include "desktop/app/PictureSizeDialog.h"
#include "desktop/app/app_test_util.h"
#include "desktop/app/document_test_util.h"
#include "desktop/app/update/UpdateCheck.h"
#include "desktop/app/update/http/LoopbackHttpServer.h"
#include "desktop/exportrun/CExportSettingsFormat.h"
#include "desktop/items/ExamPrintHooks.h"
#include "desktop/printing/CPrintPageSetup.h"
#include "desktop/printing/PrintingHooks.h"
#include "platform/base/wait_test_util.h"
#include "platform/gui/LApplication.h"
#include "platform/gui/LControl.h"
#include "platform/gui/LException.h"
#include "platform/gui/LPeriodical.h"
#include "platform/gui/UModalAlerts.h"

namespace fs = std::filesystem;

namespace {

constexpr ResIDT kSaveChanges = 137;
constexpr ResIDT kMessage = 501;
constexpr ResIDT kExportOptions = 2010;
constexpr ResIDT kUpdateProgress = 202;
constexpr int kRTF = 6;
constexpr int kWebCT3 = 10;
// Enough questions that laying the exam out lasts well past the signal.
constexpr uint32_t kQuestions = 200;

using WindowTest = std::function<bool(QWidget*)>;

WindowTest Layout(ResIDT id) {
    return [id](QWidget* window) {
        LWindow* shown = LWindow::FindWindowOf(window);
        return shown != nullptr && shown->GetPaneID() == PaneIDT(id);
    };
}

template <class T>
WindowTest OfKind() {
    return [](QWidget* window) { return qobject_cast<T*>(window) != nullptr; };
}

WindowTest TheExportChooser() {
    return [](QWidget* window) {
        return qobject_cast<QDialog*>(window) != nullptr && window->windowTitle() == QStringLiteral("Export");
    };
}

// The progress window of the exam printer (a print or a save as RTF), shown or not yet.
QProgressDialog* PrinterProgress() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* progress = qobject_cast<QProgressDialog*>(window)) return progress;
    return nullptr;
}

// Whether a long job runs: a progress window, shown or waiting to show, or the update check.
bool AJobRuns() { return CTaskDialog::AnyOpen() || PrinterProgress() != nullptr || IsUpdateCheckRunning(); }

void SetExportTarget(int code) {
    CExportSettingsFormat format;
    format.SetCode(code);
    format.SaveCode();
}

// What the user does in a window on the way to the dialog the signal comes in.
struct Step {
    WindowTest window;
    std::function<void(QWidget*)> act;
};

void ClickIn(QWidget* window, PaneIDT button) {
    if (auto* control = dynamic_cast<LControl*>(LWindow::FindWindowOf(window)->FindPaneByID(button)))
        control->SimulateHotSpotClick();
}

// Raises the signal as the dialog shows, or once the job is mid-way, once, and takes the steps
// before it as their windows show.
class SignalAtDialog : public QObject {
public:
    SignalAtDialog(int signal, WindowTest target, std::vector<Step> steps, std::function<bool()> midway)
        : mSignal(signal), mTarget(std::move(target)), mSteps(std::move(steps)) {
        qApp->installEventFilter(this);
        if (!midway) return;
        // Looks from inside the job's polls, as the program's own timers do.
        QObject::connect(&mMidway, &QTimer::timeout, [this, midway] {
            if (raised || !midway()) return;
            raised = true;
            ::raise(mSignal);
        });
        mMidway.start(1);
    }
    ~SignalAtDialog() override { qApp->removeEventFilter(this); }
    QPointer<QWidget> raisedAt;
    bool raised = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() != QEvent::Show || widget == nullptr || !widget->isWindow()) return false;
        if (!raised && mTarget && mTarget(widget)) {
            raised = true;
            raisedAt = widget;
            ::raise(mSignal);
            return false;
        }
        for (const Step& step : mSteps)
            if (step.window(widget))
                QTimer::singleShot(0, widget, [act = step.act, widget] { CallGuarded([&] { act(widget); }); });
        return false;
    }

private:
    int mSignal;
    WindowTest mTarget;
    std::vector<Step> mSteps;
    QTimer mMidway;
};

struct Row {
    const char* name;
    int signal;
    // Runs as a command of the program does, from the event loop.
    std::function<void()> open;
    WindowTest dialog;
    std::vector<Step> steps = {};
    // What the dialog's Cancel leaves unwritten.
    const char* notWritten = nullptr;
    // Instead of a dialog: the signal comes once this holds, the job mid-way.
    std::function<bool()> midway = {};
};

class QuitOnSignalTest : public ::testing::Test {
protected:
    QuitOnSignalTest() : mSavedHooks(GetExamPrintHooks()) {
        SetFileDialogs(&dialogs);
        RegisterPrintingClasses();
        InstallPrintingHooks();
        folder = home.Path() + "/Documents";
        fs::create_directories(folder);
        dialogs.saveFolder = folder;
        dialogs.saveName = "Quiz export";
        SaveQuiz();
        // A bank in a folder that takes no lock file beside it.
        fs::create_directories(folder + "/Biology");
        q6::qf6_BankDescriptor descriptor;
        descriptor.description = L"Biology";
        descriptor.Write(Location(folder + "/Biology/Biology.qb"));
        fs::create_directory(CDocumentLock::LockPathOf(folder + "/Biology/Biology.qb"));
        // The WebCT 3 text is what the export chooser offers first.
        CExportSettingsFormat format;
        format.SetCode(kWebCT3);
        format.SaveCode();
    }
    ~QuitOnSignalTest() override {
        SetFileDialogs(nullptr);
        GetExamPrintHooks() = mSavedHooks;
    }

    static CFSObject Location(const std::string& path) {
        CFSObject location;
        EXPECT_EQ(location.SetPOSIXPath(Wide(path)), noErr);
        return location;
    }

    // The exam, saved: questions of a few lines each.
    void SaveQuiz() {
        q6::qf6_File quiz;
        quiz.InsertItems(q6::qf6_File::kItemQuestion, 0, kQuestions);
        for (uint32_t i = 1; i <= kQuestions; ++i)
            quiz.GetQuestion(i).GetChoice(0).SetText(
                "{\\rtf1 Which of the cell's parts makes the proteins the cell needs, and where in the cell does "
                "it lie? Name the part and say what it is made of, then how it gets its instructions. " +
                std::to_string(i) + "}");
        quiz.Save(Location(folder + "/Quiz.ef"), true);
    }

    // The program started, the exam open and changed (an instruction added, not saved).
    void StartWithChangedExam() {
        app = std::make_unique<CQuorvel>();
        app->SetOpenDialogAtStart(false);
        app->StartUp();
        Boolean wasOpen = false;
        CQuorvelWindow* window = nullptr;
        ASSERT_EQ(app->OpenDocumentFile(Location(folder + "/Quiz.ef"), false, wasOpen, window), noErr);
        exam = dynamic_cast<CQuorvelExam*>(window);
        ASSERT_NE(exam, nullptr);
        exam->NewInstruction(false);
        ASSERT_TRUE(exam->HasUnsavedChanges());
    }

    // Runs the program's event loop with the row's command until the program ends (bounded): the
    // signal comes while the row's dialog is up, every save question is answered with Save.
    // False when the program did not end by itself.
    bool RunUntilTheProgramEnds(const Row& row) {
        SignalAtDialog signal(row.signal, row.dialog, row.steps, row.midway);
        QTimer answers;
        QObject::connect(&answers, &QTimer::timeout, [&] {
            LWindow* question = LWindow::FindWindowByID(kSaveChanges);
            if (!signal.raised || question == nullptr || !question->IsVisible() ||
                question->GetContentWidget()->window() == signal.raisedAt)
                return;
            asked.push_back(question->GetDescriptorText().toStdString());
            if (AJobRuns()) asked.push_back("while a job runs");
            static_cast<LControl*>(question->FindPaneByID(msg_OK))->SimulateHotSpotClick();
        });
        answers.start(10);
        // A program that does not end is ended, its dialogs cancelled, so that the test goes on.
        bool timedOut = false;
        QTimer bound, unwind;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, [&] {
            timedOut = true;
            answers.stop();
            unwind.start(100);
        });
        QObject::connect(&unwind, &QTimer::timeout, [] {
            if (QWidget* modal = QApplication::activeModalWidget())
                EndModalAsCancel(modal);
            else
                QCoreApplication::exit(1);
        });
        bound.start(kTestWaitMs);
        QTimer::singleShot(0, [&] { CallGuarded(row.open); });
        QApplication::exec();
        EXPECT_TRUE(signal.raised);
        return !timedOut;
    }

    // The exam as it was saved: its questions and the instruction the quit offered to save.
    uint32_t SavedInstructions() {
        q6::qf6_File saved;
        std::wstring message;
        if (CQuorvelWindow::OpenFileChecked(&saved, Location(folder + "/Quiz.ef"), true, message) != 0) return 0;
        EXPECT_EQ(saved.GetQuestionCount(), kQuestions);
        return saved.GetInstructionCount();
    }

    TempHome home;
    FakeDialogs dialogs;
    std::string folder;
    std::unique_ptr<CQuorvel> app;
    CQuorvelExam* exam = nullptr;
    std::vector<std::string> asked;

private:
    ExamPrintHooks mSavedHooks;
};

// An embedded picture as the picture size dialog reads it.
struct Picture : styledtext::CExamWEObject {
    std::string GetTypeName() const override { return "Image"; }
    void GetSize(SInt32& outHeight, SInt32& outWidth) const override {
        outHeight = 1440;
        outWidth = 2880;
    }
};

}  // namespace

TEST_F(QuitOnSignalTest, AQuitSignalWaitsForTheDialogItCameInAndOffersTheChangedExamForSaving) {
    AppFileDialogs systemFileDialogs;
    LoopbackHttpServer silentServer({{{}, 0, false}, {{}, 0, false}});
    Picture picture;
    styledtext::PictureSettings pictureSettings;
    const UTickClock::Source savedTicks = UTickClock::SetSource(nullptr);
    UTickClock::SetSource(savedTicks);
    // Check for Updates Now, of a server that never answers.
    const auto checkNow = [&] {
        CPreferences().SetStringValue("kPrefsUpdateCheck", kPrefsUpdateCheckServer,
                                      Wide("127.0.0.1:" + std::to_string(silentServer.Port())));
        app->ProcessCommand(1502);
    };
    const auto printerMidway = [] {
        const QProgressDialog* progress = PrinterProgress();
        return progress != nullptr && progress->value() >= 20;
    };
    const std::vector<Row> rows = {
        {"the save question of Close", SIGTERM, [this] { exam->ProcessCommand(cmd_Close); }, Layout(kSaveChanges)},
        {"the alert of a bank that can only be read here", SIGTERM,
         [this] {
             Boolean wasOpen = false;
             CQuorvelWindow* bank = nullptr;
             app->OpenDocumentFile(Location(folder + "/Biology/Biology.qb"), false, wasOpen, bank);
         },
         Layout(kMessage)},
        {"the stop alert of a failed command", SIGINT,
         [] { CallGuarded([] { Throw_(err_NilPointer, "A pane is missing."); }); }, OfKind<QMessageBox>()},
        {"the export's target chooser", SIGHUP, [this] { exam->ProcessCommand(cmd_Export); }, TheExportChooser()},
        {"the export's options", SIGTERM, [this] { exam->ProcessCommand(cmd_Export); }, Layout(kExportOptions),
         {{TheExportChooser(), [](QWidget* chooser) { static_cast<QDialog*>(chooser)->accept(); }}}},
        {"the export's progress window", SIGINT,
         [&] {
             // Each poll finds a tick gone: the progress window shows at the first.
             UTickClock::SetSource([ticks = UInt32(0)]() mutable { return ++ticks; });
             exam->ProcessCommand(cmd_Export);
         },
         Layout(CTaskDialog::kLayoutID),
         {{TheExportChooser(), [](QWidget* chooser) { static_cast<QDialog*>(chooser)->accept(); }},
          {Layout(kExportOptions), [](QWidget* options) { ClickIn(options, msg_OK); }}},
         "quiz_export.webct"},
        {"Print", SIGHUP, [this] { exam->ProcessCommand(cmd_Print); }, OfKind<QPrintDialog>()},
        {"Page Setup with the printer's page setup over it", SIGTERM,
         [this] { exam->ProcessCommand(cmd_PageSetup); }, OfKind<QPageSetupDialog>(),
         {{Layout(CPrintPageSetup::kLayoutID), [](QWidget* setup) {
               dynamic_cast<LDialogBox*>(LWindow::FindWindowOf(setup))
                   ->ListenToMessage(CPrintPageSetup::msg_PageSetup, nullptr);
           }}}},
        {"the open dialog's file chooser", SIGINT,
         [&] {
             SetFileDialogs(&systemFileDialogs);
             app->ProcessCommand(3);
         },
         OfKind<QFileDialog>()},
        {"the preferences", SIGHUP, [this] { app->ProcessCommand(cmd_Preferences); }, Layout(kPreferencesDialogID)},
        {"the about box", SIGTERM, [this] { app->ProcessCommand(cmd_About); }, Layout(kAboutBoxID)},
        {"the record editor's field name", SIGINT,
         [this] {
             exam->OpenRecordEditor(1)->ListenToMessage(CQuorvelRecordEditor::kAddFieldButton, nullptr);
         },
         Layout(CQuorvelRecordEditor::kFieldNameLayout)},
        {"the picture size dialog of the record editor", SIGHUP,
         [&] { ::DoPictureSizeDialog(pictureSettings, exam->OpenRecordEditor(1), picture); },
         Layout(kPictureSizeDialogID)},
        {"the update check's progress", SIGTERM, checkNow, Layout(kUpdateProgress)},
        // A long job mid-way, its progress window not shown yet or no modal window.
        {"a save as RTF mid-way", SIGTERM,
         [this] {
             SetExportTarget(kRTF);
             exam->ProcessCommand(cmd_Export);
         },
         {}, {{TheExportChooser(), [](QWidget* chooser) { static_cast<QDialog*>(chooser)->accept(); }}},
         "Quiz export", printerMidway},
        {"a print to PDF mid-way", SIGHUP, [this] { exam->ProcessCommand(cmd_Print); }, {},
         {{OfKind<QPrintDialog>(),
           [this](QWidget* dialog) {
               auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
               printers->setCurrentIndex(printers->count() - 1);  // Print to File
               dialog->findChild<QLineEdit*>(QStringLiteral("filename"))
                   ->setText(QString::fromStdString(folder + "/Quiz.pdf"));
               static_cast<QDialog*>(dialog)->accept();
           }}},
         "Quiz.pdf", printerMidway},
        {"an export before its progress window shows", SIGINT,
         [this] {
             // No tick passes: the progress window waits to show, the options stay in front.
             UTickClock::SetSource([] { return UInt32(1); });
             SetExportTarget(kWebCT3);
             exam->ProcessCommand(cmd_Export);
         },
         {},
         {{TheExportChooser(), [](QWidget* chooser) { static_cast<QDialog*>(chooser)->accept(); }},
          {Layout(kExportOptions), [](QWidget* options) { ClickIn(options, msg_OK); }}},
         "quiz_export.webct", [] { return CTaskDialog::AnyOpen(); }},
        {"the update check before its progress shows", SIGTERM,
         [&] {
             SetUpdateCheckTimings(2 * kTestWaitMs, 2 * kTestWaitMs);
             checkNow();
         },
         {}, {}, nullptr, IsUpdateCheckRunning},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUpdateCheckTimings(0, 2 * kTestWaitMs);
        StartWithChangedExam();
        if (exam == nullptr) break;
        asked.clear();
        {
            const StQuitOnSignals quitOnSignals;
            EXPECT_TRUE(RunUntilTheProgramEnds(row));
        }
        SetFileDialogs(&dialogs);
        UTickClock::SetSource(savedTicks);
        EXPECT_TRUE(app->IsQuitting());
        EXPECT_EQ(asked, std::vector<std::string>{"\"Quiz\" not saved."});
        EXPECT_EQ(SavedInstructions(), 1u);
        EXPECT_EQ(app->CountExamWindows() + app->CountBankWindows(), 0);
        if (row.notWritten != nullptr) {
            EXPECT_FALSE(fs::exists(folder + "/" + row.notWritten));
        }
        app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The exam as it was for the next row.
        SaveQuiz();
    }
    SetUpdateCheckTimings(3000, 60000);
}
