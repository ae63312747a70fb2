/*
 * Runs the application object: it registers the window and pane classes, sets up preferences,
 * fonts and update checks at start-up, and routes menu commands to the open dialog, new exams,
 * question banks, help pages and alerts. Open exam and bank windows are kept in two pointer lists
 * that the windows join and leave through the Add and Remove methods. Most queries walk both
 * lists: already open, held elsewhere, who holds a file, and which window sits at a position.
 * OpenDocumentFile decides between bank and exam by type code or content, brings forward a window
 * that already shows the file, and otherwise loads a new window or reports the failure. Deferred
 * work (the settings alert, closing the open dialog, quitting when no window is left) runs on
 * zero-delay Qt timers whose context is mQueuedCalls, so none of it fires after the application
 * object is gone.
 */
#include "desktop/app/CQuorvel.h"

#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/core/XMLPlatform.h"
#include "common/core/q_string.h"
#include "common/files/DocumentGuard.h"
#include "common/files/FileDialogs.h"
#include "common/files/FileNameCodec.h"
#include "common/files/ItemIdentity.h"
#include "common/model/qf6_File.h"
#include "desktop/app/COpenDialog.h"
#include "desktop/app/CPreferences.h"
#include "desktop/app/CFieldsUI.h"
#include "desktop/app/CQuorvelDBTable.h"
#include "desktop/app/CQuorvelExam.h"
#include "desktop/app/CQuorvelPreviewClick.h"
#include "desktop/app/CQuorvelQuestionBank.h"
#include "desktop/app/CQuorvelRecordEditor.h"
#include "desktop/app/CQuorvelWindow.h"
#include "desktop/app/CQuorvelWindowExport.h"
#include "desktop/app/CTaskDialog.h"
#include "desktop/app/FontDialog.h"
#include "desktop/app/PictureSizeDialog.h"
#include "desktop/app/QuorvelUtilities.h"
#include "desktop/app/controls/CIconView.h"
#include "desktop/app/controls/CURLCaption.h"
#include "desktop/styledtext/FormatDialog.h"
#include "desktop/app/update/UpdateCheck.h"
#include "platform/base/Folders.h"
#include "platform/base/WholeFile.h"
#include "platform/gui/LAppearanceControls.h"
#include "platform/gui/LControl.h"
#include "platform/gui/LMenuBar.h"
#include "platform/gui/LStream.h"
#include "platform/gui/ULaunchURL.h"
#include "platform/gui/UPreferenceStore.h"
#include "platform/gui/controls/ControlClasses.h"
#include "platform/gui/controls/LDataBrowser.h"
#include "platform/gui/controls/LTooltip.h"

// Set in StartUp rather than the constructor. The destructor clears it only while it still points
// at this object.
CQuorvel* gQuorvelApp = nullptr;

namespace {

constexpr ResIDT kMainMenuBar = 528;
constexpr SInt16 kFolderNames = 17900;
// Type code of a bank file. OpenDocumentFile also gives this type to files it recognises as banks
// by their content.
constexpr OSType kBankType = MakeOSType("Ex6B");
// An install list names a few banks; a larger file is no list of ours.
constexpr off_t kMaxInstallListSize = 1 << 20;

// Returns the item's POSIX path as UTF-8. If the path cannot be read or converted it returns an
// empty string, and callers take that as "no path".
std::string PosixPath(const CFSObject& item) {
    std::wstring path;
    if (item.GetPOSIXPath(path) != noErr) return {};
    std::string bytes;
    return WideToUTF8(path, bytes) == noErr ? bytes : std::string();
}

// True only for a regular file itself whose last path component is exactly install_file. lstat
// does not follow a symbolic link, so a link is refused. A path without '/' is taken whole as the
// name.
bool IsPlainFileNamedInstallList(const std::string& path) {
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    size_t slash = path.rfind('/');
    return path.substr(slash == std::string::npos ? 0 : slash + 1) == "install_file";
}

}  // namespace

// mQueuedCalls is built in the initialiser list, so it exists before the constructor body queues
// the first alert through it.
CQuorvel::CQuorvel() : mQueuedCalls(std::make_unique<QObject>()) {
    SetSleepTime(1);
    RegisterClasses();
    SetFontDialog(RunFontDialog);
    styledtext::SetPictureSizeDialog(::DoPictureSizeDialog);
    // The open dialog opens files through this object's OpenDocumentFile. The destructor resets
    // the hook so the dialog cannot reach a destroyed application.
    COpenDialog::SetDocumentOpener([this](const CFSObject& file, Boolean place, Boolean& wasOpen,
                                          CQuorvelWindow*& window) {
        return OpenDocumentFile(file, place, wasOpen, window);
    });
    InstallWindowExport();
    InstallDocumentGuard();
    // Settings that cannot be saved are said once, in an alert (a store may have found it already).
    UPreferenceStore::SetUnsavedListener([this] { QueueUnsavedSettingsAlert(); });
    QueueUnsavedSettingsAlert();
    // Panes hear the mouse come and go through the tracker, tooltips or not.
    mTooltipTracker = std::make_unique<LTooltipMouseTracker>();
    mTooltipTracker->StartIdling();
}

// GetSubCommanders is read again after each delete, so the loop ends only once every sub-commander
// has gone.
CQuorvel::~CQuorvel() {
    // Windows go while the application is whole: they take themselves off its lists.
    while (!GetSubCommanders().empty()) delete GetSubCommanders().back();
    // The lists are emptied only after the windows are deleted, and mTargetExam is reset with
    // them, so no stale window pointer remains.
    mExamWindows.clear();
    mBankWindows.clear();
    mTargetExam = nullptr;
    CQuorvelExam::ClearTemporaryFolder();
    COpenDialog::SetDocumentOpener({});
    UPreferenceStore::SetUnsavedListener({});
    if (gQuorvelApp == this) gQuorvelApp = nullptr;
}

// The alert runs from the event loop after delayMilliseconds. While any task dialog is open, the
// call queues itself again every 100 ms. If the reason is empty or cannot be converted to wide
// text, nothing is shown.
void CQuorvel::QueueUnsavedSettingsAlert(int delayMilliseconds) {
    QTimer::singleShot(delayMilliseconds, mQueuedCalls.get(), [this] {
        CallGuarded([this] {
            // Never behind a progress window: a job that runs says its own things first.
            if (CTaskDialog::AnyOpen()) {
                QueueUnsavedSettingsAlert(100);
                return;
            }
            const std::string reason = UPreferenceStore::Current().TakeUnsavedReason();
            std::wstring text;
            if (reason.empty() || UTF8ToWide(reason, text) != noErr) return;
            ShowMessage(nullptr, L"Quorvel cannot save its settings: " + text +
                                     L". What you change stays in effect until you quit Quorvel.");
        });
    });
}

// Each class is registered under its class_ID so layouts can build it by ID. This runs from the
// constructor, before any window is created.
void CQuorvel::RegisterClasses() {
    RegisterFrameworkClasses();
    RegisterDataBrowserClasses();
    URegistrar::RegisterClass_<COpenDialog>(COpenDialog::class_ID);
    URegistrar::RegisterClass_<COpenDialogDataBrowser>(COpenDialogDataBrowser::class_ID);
    RegisterControlClasses();
    RegisterAppearanceClasses();
    RegisterFormatDialogClasses();
    URegistrar::RegisterClass_<CQuorvelQuestionBank>(CQuorvelQuestionBank::class_ID);
    URegistrar::RegisterClass_<CQuorvelExam>(CQuorvelExam::class_ID);
    RegisterRecordEditorClass();
    URegistrar::RegisterClass_<CQuorvelPreviewClick>(CQuorvelPreviewClick::class_ID);
    URegistrar::RegisterClass_<CIconView>(CIconView::class_ID);
    URegistrar::RegisterClass_<CURLCaption>(CURLCaption::class_ID);
    URegistrar::RegisterClass_<CFieldsUIFilter>(CFieldsUIFilter::class_ID);
    RegisterListClasses();
}

// Order matters here. The preferences object is created before the font is read from it, and
// mTargetExam starts out empty.
void CQuorvel::StartUp() {
    mStarted = true;
    gQuorvelApp = this;
    LTooltipWindow::SetTooltipsEnabled(false);
    LMenuBar::SetCurrentMenuBarID(kMainMenuBar);
    // A bank holds a file open for each chapter: two large banks need more than the default.
    RaiseOpenFileLimit();
    MakePreferencesFolders();  // without them the program still runs
    PickUpInstalledBanks();
    mPreferences = std::make_unique<CPreferences>();
    std::wstring font = mPreferences->GetEditorStandardFont();
    SInt32 size = mPreferences->GetEditorFontSize();
    // SetStandardFont writes the same font and size back into mPreferences, because mPreferences
    // now exists. It also builds mDefaultStyle.
    SetStandardFont(q_lib2::narrow(font), size);
    mTargetExam = nullptr;
    XMLPlatformInit();
    StartAutomaticUpdateCheck();
    // Documents named at launch take the place of the start window. The open dialog is turned off,
    // and the documents open from the event loop once start-up has returned.
    if (!mDocumentsToOpen.empty()) {
        mOpenDialogAtStart = false;
        QTimer::singleShot(0, mQueuedCalls.get(), [this] { CallGuarded([this] { OpenDocumentsFromCommandLine(); }); });
    }
    if (mOpenDialogAtStart) ObeyCommand(cmd_ShowOpenDialog, nullptr);
}

Boolean CQuorvel::ObeyCommand(CommandT command, void* ioParam) {
    SInt16 menuID = 0, item = 0;
    // A synthetic Help-menu command from item 5 onwards becomes command item + 1495 and is
    // dispatched again; for example, item 5 becomes command 1500. Lower items and other commands
    // fall through to the switch.
    if (IsSyntheticCommand(command, menuID, item) && menuID == kHelpMenuID && item >= 5)
        return ObeyCommand(item + 1495, nullptr);
    switch (command) {
        case cmd_NewExam:
            // ioParam carries an integer, not a pointer. The value 1 sets afterBank; any other
            // value, nullptr included, asks for a plain new exam.
            NewExam(reinterpret_cast<intptr_t>(ioParam) == 1);
            return true;
        case cmd_ShowOpenDialog:
            ShowOpenDialog();
            return true;
        case cmd_CheckForUpdate:
            StartUpdateCheck(true, 0, nullptr);
            return true;
        case cmd_UpdateSettings:
            RunUpdateSettingsDialog();
            return true;
        case cmd_Open:
            OpenOtherDocument();
            return true;
        case cmd_NewQuestionBank:
            // The open dialog closes only when a bank was actually created. A cancel or a failure
            // leaves the dialog up.
            if (NewQuestionBank()) CloseOpenDialog();
            return true;
        case cmd_GettingStarted:
            // The maker's pages are the local help's.
            OpenHelpFile("Getting Started.htm");
            return true;
        case cmd_HelpContents:
            OpenHelpFile(nullptr);
            return true;
        case cmd_FileErrorOpening:
        case cmd_FileErrorSaving:
            // ioParam must point to an SFileErrorTexts. A null ioParam shows nothing, yet the
            // command still counts as handled.
            if (auto* texts = static_cast<SFileErrorTexts*>(ioParam))
                ShowFileErrorAlert(command == cmd_FileErrorOpening, texts->path, texts->message);
            return true;
        case cmd_About:
            ShowAboutBox();
            return true;
        case cmd_Preferences:
            DoPreferences();
            return true;
        default:
            return LApplication::ObeyCommand(command, ioParam);
    }
}

// The update commands stay disabled while a check is running, so a second check cannot start. The
// other commands listed here are always enabled.
void CQuorvel::FindCommandStatus(CommandT command, Boolean& outEnabled, Boolean& outUsesMark, UInt16& outMark,
                                 Str255 outName) {
    switch (command) {
        case cmd_CheckForUpdate:
        case cmd_UpdateSettings:
            outEnabled = !IsUpdateCheckRunning();
            break;
        case cmd_NewExam:
        case cmd_Open:
        case cmd_NewQuestionBank:
        case cmd_GettingStarted:
        case cmd_HelpContents:
        case cmd_ShowOpenDialog:
        case cmd_About:
        case cmd_Preferences:
            outEnabled = true;
            break;
        default:
            LApplication::FindCommandStatus(command, outEnabled, outUsesMark, outMark, outName);
            break;
    }
}

// Only one open dialog exists at a time, and an existing one is simply brought forward. If the
// created window is not a COpenDialog, it is deleted before the throw so no stray window remains.
void CQuorvel::ShowOpenDialog() {
    if (auto* open = dynamic_cast<COpenDialog*>(LWindow::FindWindowByID(COpenDialog::kLayoutID))) {
        open->Select();
        return;
    }
    LWindow* window = LWindow::CreateWindow(COpenDialog::kLayoutID, this);
    auto* open = dynamic_cast<COpenDialog*>(window);
    if (open == nullptr) {
        delete window;
        Throw_(err_NilPointer, "The open dialog could not be built.");
    }
    open->Select();
}

// afterBank is passed to PlaceWindow and also decides whether the open dialog stays. Only a plain
// new exam closes the dialog, and that close is deferred until after the current command.
CQuorvelWindow* CQuorvel::NewExam(Boolean afterBank) {
    LWindow* window = LWindow::CreateWindow(CQuorvelExam::kLayoutID, this);
    auto* exam = dynamic_cast<CQuorvelExam*>(window);
    if (exam == nullptr) {
        delete window;
        Throw_(err_NilPointer, "The exam window could not be built.");
    }
    exam->SetUpNewExam();
    exam->PlaceWindow(afterBank);
    exam->Select();
    if (!afterBank) CloseOpenDialog();
    return exam;
}

namespace {

constexpr OSType kCreator = MakeOSType("Zar6");
constexpr OSType kExamType = MakeOSType("Ex6E");
constexpr OSType kChapterType = MakeOSType("Ex6C");

// The item's device and inode (links followed); false when it is not there.
bool FileIdentity(const CFSObject& file, std::pair<dev_t, ino_t>& identity) {
    FSRef ref;
    struct stat info{};
    // stat follows links, so a link and its target get the same identity. On either failure the
    // function returns false and leaves identity as it was.
    if (file.GetFSRef(ref) != noErr || ::stat(ref.path.c_str(), &info) != 0) return false;
    identity = {info.st_dev, info.st_ino};
    return true;
}

// The dialog of the layout, shown, until one of the messages comes.
MessageT RunAlert(StDialogHandler& handler, std::initializer_list<MessageT> ends) {
    handler.GetDialog()->Select();
    for (;;) {
        // Any message not in ends keeps the loop running. The first message that matches is
        // returned to the caller.
        MessageT message = handler.DoDialog();
        for (MessageT end : ends)
            if (message == end) return message;
    }
}

}  // namespace

void CQuorvel::ShowFileErrorAlert(Boolean opening, const std::wstring& path, const std::wstring& message) {
    // Opening errors and saving errors use different alert layouts. Both layouts fill the same two
    // text panes.
    StDialogHandler handler(opening ? 181 : 180, this);
    FindPaneByID_<LStaticText>(handler.GetDialog(), 3405)->SetWideDescriptor(path);
    FindPaneByID_<LStaticText>(handler.GetDialog(), 3406)->SetWideDescriptor(message);
    RunAlert(handler, {msg_OK});
}

// Returns cmd_Save for OK; otherwise it returns the ending message as it came, either 3404 or
// msg_Cancel. The alert's parent is super when one is given, else the application.
SInt32 CQuorvel::AskSaveChanges(LCommander* super, const std::wstring& name) {
    StDialogHandler handler(137, super != nullptr ? super : this);
    FindPaneByID_<LStaticText>(handler.GetDialog(), 3405)->SetWideDescriptor(
        L"Changes made to the file \"" + name +
        L"\" will be discarded if the file is not saved. Do you want to save changes to the file before closing it?");
    handler.GetDialog()->SetWideDescriptor(L"\"" + name + L"\" not saved.");
    FindPaneByID_<LControl>(handler.GetDialog(), 3404);
    MessageT answer = RunAlert(handler, {msg_OK, 3404, msg_Cancel});
    return answer == msg_OK ? SInt32(cmd_Save) : SInt32(answer);
}

void CQuorvel::ShowChapterNameInUse(LCommander* super, const std::wstring& name) {
    StDialogHandler handler(138, super != nullptr ? super : this);
    FindPaneByID_<LStaticText>(handler.GetDialog(), 3405)
        ->SetWideDescriptor(L"The chapter name \"" + name + L"\" is already in use. Please enter a new name.");
    handler.GetDialog()->SetWideDescriptor(L"\"" + name + L"\" not saved.");
    RunAlert(handler, {msg_OK, msg_Cancel});
}

// When the text is empty, a different layout is used that carries its own text. The result is 0
// for anything but OK. On OK it is -1 when the option is shown and set, else 1. A hidden option
// therefore never yields -1, whatever value its control holds.
SInt32 CQuorvel::AskWithOption(LCommander* super, const std::wstring& text, Boolean showOption) {
    StDialogHandler handler(text.empty() ? 175 : 174, super != nullptr ? super : this);
    if (!text.empty()) FindPaneByID_<LStaticText>(handler.GetDialog(), 3405)->SetWideDescriptor(text);
    auto* option = FindPaneByID_<LControl>(handler.GetDialog(), 3404);
    if (!showOption) option->Hide();
    if (RunAlert(handler, {msg_OK, msg_Cancel}) != msg_OK) return 0;
    return showOption && option->GetValue() != 0 ? -1 : 1;
}

// Returns 0 on Cancel. On OK it returns -1 when the include control is set and 1 when it is not.
SInt32 CQuorvel::AskIncludeFlagged(LCommander* super) {
    StDialogHandler handler(177, super != nullptr ? super : this);
    auto* include = FindPaneByID_<LControl>(handler.GetDialog(), 1);
    if (RunAlert(handler, {msg_OK, msg_Cancel}) == msg_Cancel) return 0;
    return include->GetValue() != 0 ? -1 : 1;
}

void CQuorvel::ShowMessage(LCommander* super, const std::wstring& text) {
    StDialogHandler handler(501, super != nullptr ? super : this);
    FindPaneByID_<LStaticText>(handler.GetDialog(), 3)->SetWideDescriptor(text);
    RunAlert(handler, {msg_OK});
}

// True only when the user chooses OK. Cancel returns false.
Boolean CQuorvel::AskOpenReadOnly(LCommander* super, const std::wstring& text) {
    StDialogHandler handler(503, super != nullptr ? super : this);
    FindPaneByID_<LStaticText>(handler.GetDialog(), 3405)->SetWideDescriptor(text);
    return RunAlert(handler, {msg_OK, msg_Cancel}) == msg_OK;
}

// Both out parameters are reset first, so every return leaves them defined. The type comes from
// the file's type code. When that is none of the three known codes, the content decides: the bank
// check is tried first, then an exam header peek, and if neither matches, code becomes -1.
OSErr CQuorvel::OpenDocumentFile(const CFSObject& file, Boolean place, Boolean& outWasOpen,
                                 CQuorvelWindow*& outWindow) {
    outWasOpen = false;
    outWindow = nullptr;
    std::wstring message;
    OSType creator = 0, type = 0;
    // If the type cannot be read, that code and its message are kept and both loading branches are
    // skipped, so the failure goes straight to the report.
    OSErr code = file.GetTypeAndCreator(&creator, &type);
    if (code != noErr) {
        message = L"Could not determine the file type.";
    } else if (type != kExamType && type != kChapterType && type != kBankType) {
        std::wstring title, identifier;
        if (CQuorvelQuestionBank::IsQuestionBankFile(file))
            type = kBankType;
        else if (q6::qf6_File::PeekFileInfo(file, title, identifier))
            type = kExamType;
        else
            code = -1;
    }
    // Whatever its name says, a file that is neither a bank nor a question file is refused so.
    if (code == noErr && !CQuorvelQuestionBank::IsQuestionBankFile(file) && CQuorvelWindow::IsOtherKindOfFile(file))
        code = -1;
    // Only the -1 case gets the "not a question file" text. Other codes keep the message set
    // earlier or the one returned by the loader.
    if (code == -1) message = CQuorvelWindow::NotAQuestionFileText(file);
    if (code == noErr && type == kBankType) {
        // If a window already shows this bank, it is brought forward and reported through
        // outWasOpen, and no second window loads the same file.
        if (SelectOpenBank(file, outWindow)) {
            outWasOpen = true;
            return noErr;
        }
        auto* bank = dynamic_cast<CQuorvelQuestionBank*>(LWindow::CreateWindow(CQuorvelQuestionBank::kLayoutID, this));
        if (bank == nullptr) {
            message = L"Could not create a Question Bank window.";
            // No window was made, so there is nothing to close. Code -108 and this message go to
            // the report below.
            code = -108;
        } else if ((code = OSErr(bank->LoadBank(file, message))) != noErr) {
            // A failed load closes the new window. The code and message from LoadBank are then
            // reported.
            bank->DoClose();
        } else {
            AddRecentDocument(file, kBankType);
            // Only banks honour place. Exam windows opened here are never placed.
            if (place) bank->PlaceWindow(true);
            bank->Select();
            outWindow = bank;
            bank->ReportDocumentLock();
            // Once the bank is shown, chapters that another window or another running copy writes
            // are locked and listed in a message.
            ReportChaptersOpenElsewhere(*bank);
            return noErr;
        }
    } else if (code == noErr) {
        // An exam file may already be open as itself or as a chapter of an open bank. Either
        // window is selected instead of loading the file again.
        if (SelectOpenExam(file, outWindow) || SelectOpenChapter(file, outWindow)) {
            outWasOpen = true;
            return noErr;
        }
        auto* exam = dynamic_cast<CQuorvelExam*>(LWindow::CreateWindow(CQuorvelExam::kLayoutID, this));
        if (exam == nullptr) {
            message = L"Could not create a Question File window.";
            code = -108;
        } else if ((code = OSErr(exam->LoadExam(file, message))) != noErr) {
            exam->DoClose();
        } else {
            AddRecentDocument(file, kExamType);
            exam->Select();
            outWindow = exam;
            exam->ReportDocumentLock();
            return noErr;
        }
    }
    // Declined (a document another copy writes, not opened read-only): nothing to report.
    if (code != userCanceledErr) ReportOpeningFailure(file, code, message);
    return code;
}

void CQuorvel::ReportChaptersOpenElsewhere(CQuorvelWindow& bank) {
    // Builds one message per group; for example, names {A, B} give 'The chapters "A", "B" are open
    // in …'. An empty group shows nothing.
    auto report = [&](const std::vector<std::wstring>& names, const wchar_t* where, const wchar_t* closing) {
        if (names.empty()) return;
        std::wstring list;
        for (const std::wstring& name : names) list += (list.empty() ? L"\"" : L", \"") + name + L"\"";
        ShowMessage(&bank, (names.size() == 1 ? L"The chapter " : L"The chapters ") + list +
                               (names.size() == 1 ? L" is" : L" are") + L" open in " + where +
                               L" and can only be read here. To edit in this Question Bank, close " + closing +
                               L" and open the Question Bank again.");
    };
    // Each file's identity is taken once and the new bank's chapters are looked up by it: the
    // work grows with the chapters, not with chapters times chapters.
    ItemSet written;
    // Collects the paths that every other window writes. The new bank is skipped so that its own
    // chapters do not count as held elsewhere.
    for (const std::vector<CQuorvelWindow*>* list : {&mExamWindows, &mBankWindows})
        for (CQuorvelWindow* window : *list)
            if (window != nullptr && window != &bank)
                window->ForEachWrittenFile([&](const CFSObject& file) {
                    FSRef ref;
                    if (file.GetFSRef(ref) == noErr) written.Add(ref.path, std::string());
                });
    // LockChaptersOpenElsewhere gets a predicate that is asked about each chapter. The chapter
    // names it returns feed report.
    report(bank.LockChaptersOpenElsewhere([&](const CFSObject& chapter) {
               FSRef ref;
               return chapter.GetFSRef(ref) == noErr && written.Find(ref.path) != nullptr;
           }),
           L"another window", L"that window");
    // Written as exams by another running copy of the program.
    report(bank.LockChaptersOpenElsewhere([](const CFSObject& chapter) {
        FSRef ref;
        return chapter.GetFSRef(ref) == noErr && CDocumentLock::IsHeldElsewhere(ref.path);
    }),
           L"another copy of Quorvel", L"it there");
}

// True when some other window shows file, either as its document or as one of its chapters. except
// lets a window ask about a file without matching itself.
Boolean CQuorvel::IsFileOpenElsewhere(const CFSObject& file, const CQuorvelWindow* except) {
    for (const std::vector<CQuorvelWindow*>* list : {&mExamWindows, &mBankWindows})
        for (CQuorvelWindow* window : *list)
            if (window != nullptr && window != except &&
                (window->IsDocumentFile(file) || window->FindChapterFile(file) >= 0))
                return true;
    return false;
}

// Gathers UTF-8 POSIX paths of the files held by every window except except. Files whose path
// cannot be read or converted are left out, and a file held by two windows appears twice.
std::vector<std::string> CQuorvel::HeldDocumentPaths(const CQuorvelWindow* except) const {
    std::vector<std::string> paths;
    for (const std::vector<CQuorvelWindow*>* list : {&mExamWindows, &mBankWindows})
        for (CQuorvelWindow* window : *list)
            if (window != nullptr && window != except)
                window->ForEachHeldFile([&paths](const CFSObject& file) {
                    std::wstring path;
                    std::string native;
                    if (file.GetPOSIXPath(path) == noErr && WideToUTF8(path, native) == noErr) paths.push_back(native);
                });
    return paths;
}

// For a document held in this process, windows are matched by device and inode, so a different
// path to the same file is still found. The first matching window, exams before banks, names the
// holder. When the holder is elsewhere or stat fails, HeldByText gives the text instead.
std::wstring CQuorvel::DescribeHolder(const SHeldDocument& held) const {
    struct stat document{};
    if (!held.elsewhere && ::stat(held.document.c_str(), &document) == 0)
        for (const std::vector<CQuorvelWindow*>* list : {&mExamWindows, &mBankWindows})
            for (CQuorvelWindow* window : *list) {
                Boolean holds = false;
                if (window != nullptr)
                    window->ForEachHeldFile([&](const CFSObject& file) {
                        std::pair<dev_t, ino_t> identity;
                        // holds latches true. Once a file matches, the || short-circuits, so
                        // FileIdentity is not called for that window's later files.
                        holds = holds || (FileIdentity(file, identity) &&
                                          identity == std::make_pair(document.st_dev, document.st_ino));
                    });
                if (holds) return L"the window \"" + window->GetWideDescriptor() + L"\"";
            }
    return HeldByText(held);
}

// The code is appended in brackets; for example, code -1 with message M gives "M [-1]". The report
// goes through ObeyCommand, the same path other open errors take.
void CQuorvel::ReportOpeningFailure(const CFSObject& file, SInt32 code, const std::wstring& message) {
    SFileErrorTexts texts;
    file.GetPOSIXPath(texts.path);
    texts.message = message + L" [" + std::to_wstring(code) + L"]";
    ObeyCommand(cmd_FileErrorOpening, &texts);
}

// Returns true only when the bank file was created and loaded. A cancel in the save dialog returns
// false without any alert.
Boolean CQuorvel::NewQuestionBank() {
    CFSObject chosen;
    Boolean replacing = false;
    std::wstring message;
    SInt32 code = RunPutFileDialog(L"QuestionBank.qb", kCreator, kBankType, chosen, replacing);
    if (code == userCanceledErr) return false;
    if (code != noErr) {
        message = L"Navigation dialog failure.";
    } else if (CheckDestination(PosixPath(chosen), &message) != noErr) {
        // One file has one writer: an open bank's descriptor or an open exam is not replaced.
        code = kFileOpenElsewhere;
    } else if (CQuorvelWindow::IsWrittenByOtherCopy(chosen, &message)) {
        code = kFileOpenElsewhere;
        message += L" Choose another name, or close it there first.";
    } else {
        // A file of the same name is replaced by the write itself, once the new one is whole.
        LWindow* window = LWindow::CreateWindow(CQuorvelQuestionBank::kLayoutID, this);
        auto* bank = dynamic_cast<CQuorvelQuestionBank*>(window);
        if (bank == nullptr) {
            delete window;
            message = L"Could not create a new Question Bank window.";
            code = -108;
        } else if ((code = bank->CreateBankDescriptorFile(chosen)) != noErr ||
                   (code = bank->LoadBank(chosen, message)) != noErr) {
            bank->DoClose();
        } else {
            AddRecentDocument(chosen, kBankType);
            bank->Select();
            bank->ReportDocumentLock();
            // The first chapter, its name ready for typing.
            bank->ProcessCommand(cmd_NewChapter);
            return true;
        }
    }
    if (code != userCanceledErr) ReportOpeningFailure(chosen, code, message);
    return false;
}

// A cancel or an error in the dialog returns quietly. The open dialog closes only when
// OpenDocumentFile returns noErr, which includes the case where the document was already open.
void CQuorvel::OpenOtherDocument() {
    static const OSType types[] = {MakeOSType("Ex6B"), kChapterType, kExamType, MakeOSType("sxm6")};
    CFSObject chosen;
    if (RunGetFileDialog(types, 4, nullptr, nullptr, 0, kNavAllowMultipleFiles, chosen) != noErr) return;
    Boolean wasOpen = false;
    CQuorvelWindow* window = nullptr;
    if (OpenDocumentFile(chosen, false, wasOpen, window) == noErr) CloseOpenDialog();
}

// The pending list is moved out before opening starts. The member is then cleared, because a
// moved-from vector is left in an unspecified state.
void CQuorvel::OpenDocumentsFromCommandLine() {
    std::vector<std::wstring> paths = std::move(mDocumentsToOpen);
    mDocumentsToOpen.clear();
    for (const std::wstring& path : paths) {
        CFSObject file;
        // A path that cannot become an item is reported with its own code, and the remaining paths
        // are still tried.
        if (OSErr err = file.SetPOSIXPath(path); err != noErr) {
            SFileErrorTexts texts{path, L"The file could not be found. [" + std::to_wstring(err) + L"]"};
            ObeyCommand(cmd_FileErrorOpening, &texts);
            continue;
        }
        Boolean wasOpen = false;
        CQuorvelWindow* window = nullptr;
        OpenDocumentFile(file, false, wasOpen, window);
    }
    // Started on documents instead of the start window: when none of them opened (a Cancel at the
    // read-only offer, a damaged file), no window is left to quit from.
    QueueQuitCheck();
}

// Builds a URL under the resources folder's "Help Files". It gives up silently when the folder is
// unknown, longer than 1023 characters, or when the final UTF-8 URL reaches 1024 bytes. No page
// means the help's main page.
void OpenHelpFile(const char* page) {
    QString folder;
    if (GetResourcesFolderURL(folder) != noErr || folder.isEmpty() || folder.size() > 1023) return;
    QString url = folder + QStringLiteral("Help%20Files/");
    if (page == nullptr) {
        url += QStringLiteral("Quorvel%20Help.htm");
    } else {
        // Already-encoded names stay as they are; anything else is encoded.
        QByteArray name(page);
        url += QStringLiteral("QuorvelMacUser/Content/") +
               QString::fromLatin1(QUrl::toPercentEncoding(QUrl::fromPercentEncoding(name), "/"));
    }
    QByteArray text = url.toUtf8();
    if (text.size() >= 1024) return;
    LaunchURL(text.constData());
}

void CQuorvel::CloseOpenDialog() {
    // After the command: the dialog may be the commander it came from.
    QTimer::singleShot(0, mQueuedCalls.get(), [] {
        CallGuarded([] {
            // The dialog is looked up when the timer fires, so a dialog that has already closed is
            // simply not found.
            if (auto* open = dynamic_cast<COpenDialog*>(LWindow::FindWindowByID(COpenDialog::kLayoutID)))
                open->DoClose();
        });
    });
}

Boolean CQuorvel::AttemptQuitSelf() {
    // The windows that ask before they close go first, each in its turn: a Cancel there leaves
    // every window open, those that would have closed without a question too (and with them the
    // windows that go with them, as an exam's preview).
    for (const Boolean changedOnly : {true, false}) {
        for (std::vector<CQuorvelWindow*>* list : {&mExamWindows, &mBankWindows}) {
            // Null entries are dropped, and the loop runs over a copy of the list, because closing
            // a window removes it from the live list during the loop.
            list->erase(std::remove(list->begin(), list->end(), nullptr), list->end());
            const std::vector<CQuorvelWindow*> windows = *list;
            for (CQuorvelWindow* window : windows) {
                // A window that has already left the list, for example one closed along with an
                // earlier window, is skipped.
                if (std::find(list->begin(), list->end(), window) == list->end()) continue;
                if (changedOnly && !window->HasUnsavedChanges()) continue;
                window->AttemptClose();
                // The user kept it open.
                if (std::find(list->begin(), list->end(), window) != list->end()) return false;
            }
        }
    }
    return true;
}

// Every removal of a sub-commander queues a quit check, and the removal itself is never refused.
Boolean CQuorvel::AllowSubRemoval(LCommander*) {
    QueueQuitCheck();
    return true;
}

// mQuitCheckPending merges requests: several removals in one turn of the event loop queue a single
// check.
void CQuorvel::QueueQuitCheck() {
    if (!mQuitCheckPending) {
        mQuitCheckPending = true;
        QTimer::singleShot(0, mQueuedCalls.get(), [this] { CallGuarded([this] { QuitWhenNoWindowIsLeft(); }); });
    }
}

// The flag is cleared first so that a later removal can queue a fresh check. The application quits
// only when it is not already quitting and no window of any kind is left, not just exam and bank
// windows.
void CQuorvel::QuitWhenNoWindowIsLeft() {
    mQuitCheckPending = false;
    if (IsQuitting() || LWindow::GetFrontWindow() != nullptr) return;
    ProcessCommand(cmd_Quit);
}

// Creates "temp", "Recent Banks" and "Recent Exams" under "Quorvel 6 Preferences" in the user's
// preferences folder. It stops at the first error and returns that error.
OSErr CQuorvel::MakePreferencesFolders() {
    CFSObject preferences;
    OSErr err = preferences.SetSpecialFolder(kUserDomain, kPreferencesFolderType);
    for (const wchar_t* sub : {L"temp", L"Recent Banks", L"Recent Exams"}) {
        if (err != noErr) break;
        CFSObject folder;
        err = folder.SetRelative(preferences, std::wstring(L"Quorvel 6 Preferences/") + sub);
        if (err == noErr) err = folder.CreateFolder();
    }
    return err;
}

// Looks for the install list in two places under Documents, and the first one found wins; lstat is
// used, so a link counts as found. Otherwise it resolves an alias in the preferences folder, and
// the alias is deleted either way. Each usable line names a bank relative to the list's folder and
// is added to the recent banks.
void CQuorvel::PickUpInstalledBanks() {
    CFSObject documents;
    if (documents.SetSpecialFolder(kUserDomain, kDocumentsFolderType) != noErr) return;
    CFSObject list;
    bool found = false;
    bool fromAlias = false;
    for (const wchar_t* place : {L"Quorvel 6 Folder/Question Banks/install_file", L"Question Banks/install_file"}) {
        std::string path;
        struct stat info{};
        if (list.SetRelative(documents, place) == noErr && !(path = PosixPath(list)).empty() &&
            ::lstat(path.c_str(), &info) == 0) {
            found = true;
            break;
        }
    }
    if (!found) {
        CFSObject preferences, alias;
        if (preferences.SetSpecialFolder(kUserDomain, kPreferencesFolderType) != noErr ||
            alias.SetRelative(preferences, L"Quorvel 6 Preferences/install_file") != noErr || !alias.Exists())
            return;
        Boolean isAlias = false, isFolder = false;
        if (alias.IsAliasFile(isAlias, isFolder) == noErr && isAlias && alias.ResolveAliasFile(list) == noErr)
            found = fromAlias = true;
        // The alias goes whether or not it resolves.
        std::string aliasPath = PosixPath(alias);
        if (!aliasPath.empty()) ::unlink(aliasPath.c_str());
        if (!found) return;
    }

    std::string listPath = PosixPath(list);
    CFSObject folder;
    std::string text;
    if (!listPath.empty() && list.GetParent(folder) == noErr && ReadSmallFile(listPath, kMaxInstallListSize, text)) {
        size_t start = 0;
        // Lines end at CR or LF, and empty pieces, such as the one between CR and LF, are skipped.
        // For "a\r\nb" the loop yields "a", then an empty piece, then "b", and it stops at the end
        // of the text. A last line without a newline is still read.
        while (start <= text.size()) {
            size_t end = text.find_first_of("\r\n", start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            start = end + 1;
            if (line.empty()) continue;
            // Components between '/' or ':'; an empty, "." or ".." component names no bank.
            CFSObject item = folder;
            bool usable = true;
            std::string component;
            // Ends one component. A bad component marks the whole line unusable for good, while a
            // good one moves item one level down from the list's folder.
            auto take = [&] {
                if (component.empty() || component == "." || component == "..") {
                    usable = false;
                } else if (usable) {
                    CFSObject next;
                    if (next.SetRelative(item, q_lib2::widen(component)) != noErr)
                        usable = false;
                    else
                        item = next;
                }
                component.clear();
            };
            // Both '/' and ':' split components. A leading, doubled or trailing separator makes an
            // empty component, so "/Bank", "A//B" and "A/" are all refused.
            for (char c : line) {
                if (c == '/' || c == ':') {
                    take();
                } else {
                    component.push_back(c);
                    if (component.size() >= 255) component.clear();
                }
            }
            take();
            if (usable) AddRecentDocument(item, kBankType);
            if (end == text.size()) break;
        }
    }
    // The list goes once found, read or not; through a link only the link goes, and an
    // alias's target only when it is a plain file named as the list.
    if (!fromAlias)
        ::unlink(listPath.c_str());
    else if (IsPlainFileNamedInstallList(listPath))
        ::unlink(listPath.c_str());
}

// Folder names come from the kFolderNames string list: entry 13 is the preferences folder, entry
// 14 is used for banks, and entry 15 for every other type. An alias to the file is made in that
// folder.
OSErr CQuorvel::AddRecentDocument(const CFSObject& file, OSType fileType) {
    CFSObject preferences, folder;
    OSErr err = preferences.SetSpecialFolder(kUserDomain, kPreferencesFolderType);
    if (err != noErr) return err;
    std::wstring prefsName, recentName;
    LoadIndexedString(prefsName, kFolderNames, 13);
    LoadIndexedString(recentName, kFolderNames, fileType == kBankType ? 14 : 15);
    err = folder.SetRelative(preferences, prefsName + L"/" + recentName);
    if (err != noErr) return err;
    return file.CreateAliasFile(folder);
}

// mPreferences is updated only once it exists. The style is reset, then the name is stored
// length-first, capped at 255 bytes; for example, "Times" is stored as 5 followed by its five
// bytes, and longer names are cut.
void CQuorvel::SetStandardFont(const std::string& fontName, SInt32 size) {
    if (mPreferences) {
        mPreferences->SetEditorStandardFont(q_lib2::widen(fontName));
        mPreferences->SetEditorFontSize(size);
    }
    mDefaultStyle = SStyleState{};
    size_t n = std::min<size_t>(fontName.size(), 255);
    mDefaultStyle.fontName[0] = UInt8(n);
    std::memcpy(mDefaultStyle.fontName + 1, fontName.data(), n);
    mDefaultStyle.size = size;
    // Every open window is refreshed so the new default takes effect at once.
    for (CQuorvelWindow* window : mExamWindows) window->RefreshEditorOrPreview();
    for (CQuorvelWindow* window : mBankWindows) window->RefreshEditorOrPreview();
}

void CQuorvel::AddExamWindow(CQuorvelWindow* window) {
    mExamWindows.push_back(window);
    UpdateAllWindows();
}

void CQuorvel::AddBankWindow(CQuorvelWindow* window) {
    mBankWindows.push_back(window);
    UpdateAllWindows();
}

// If the target exam is the one removed, the first remaining exam becomes the target, or there is
// none.
void CQuorvel::RemoveExamWindow(CQuorvelWindow* window) {
    auto it = std::find(mExamWindows.begin(), mExamWindows.end(), window);
    if (it != mExamWindows.end()) mExamWindows.erase(it);
    if (mTargetExam == window) mTargetExam = mExamWindows.empty() ? nullptr : mExamWindows.front();
    UpdateAllWindows();
}

void CQuorvel::RemoveBankWindow(CQuorvelWindow* window) {
    auto it = std::find(mBankWindows.begin(), mBankWindows.end(), window);
    if (it != mBankWindows.end()) mBankWindows.erase(it);
    UpdateAllWindows();
}

// Called after every add, remove or change of target, so each window's exam controls are refreshed
// against the current lists.
void CQuorvel::UpdateAllWindows() {
    for (CQuorvelWindow* window : mExamWindows) window->RefreshExamControls();
    for (CQuorvelWindow* window : mBankWindows) window->RefreshExamControls();
}

void CQuorvel::SetTargetExam(CQuorvelWindow* window) {
    mTargetExam = window;
    UpdateAllWindows();
}

// An index outside the list, including a negative one, gives nullptr.
CQuorvelWindow* CQuorvel::GetExamWindow(SInt32 index) const {
    if (index < 0 || size_t(index) >= mExamWindows.size()) return nullptr;
    return mExamWindows[size_t(index)];
}

// Returns -1 when the window is not in the exam list.
SInt32 CQuorvel::FindExamWindow(const CQuorvelWindow* window) const {
    auto it = std::find(mExamWindows.begin(), mExamWindows.end(), window);
    return it == mExamWindows.end() ? -1 : SInt32(it - mExamWindows.begin());
}

namespace {

// The first window whose document is file is selected and returned. outWindow is nullptr whenever
// the result is false.
Boolean SelectOpen(const std::vector<CQuorvelWindow*>& list, const CFSObject& file, CQuorvelWindow*& outWindow) {
    outWindow = nullptr;
    for (CQuorvelWindow* window : list) {
        if (window != nullptr && window->IsDocumentFile(file)) {
            window->Select();
            outWindow = window;
            return true;
        }
    }
    return false;
}

// Compares the top-level window's position with (h, v) exactly. except is skipped so a window
// being placed does not collide with itself.
Boolean IsWindowAt(const std::vector<CQuorvelWindow*>& list, SInt16 h, SInt16 v, const CQuorvelWindow* except) {
    for (CQuorvelWindow* window : list) {
        if (window == nullptr || window == except) continue;
        QPoint corner = window->GetContentWidget()->window()->pos();
        if (corner.x() == h && corner.y() == v) return true;
    }
    return false;
}

}  // namespace

Boolean CQuorvel::SelectOpenExam(const CFSObject& file, CQuorvelWindow*& outWindow) {
    return SelectOpen(mExamWindows, file, outWindow);
}

Boolean CQuorvel::SelectOpenBank(const CFSObject& file, CQuorvelWindow*& outWindow) {
    return SelectOpen(mBankWindows, file, outWindow);
}

// A bank that has file as a chapter is brought forward, and that chapter is selected alone unless
// it is already selected. A bank without a chapter list is only brought forward.
Boolean CQuorvel::SelectOpenChapter(const CFSObject& file, CQuorvelWindow*& outWindow) {
    outWindow = nullptr;
    for (CQuorvelWindow* bank : mBankWindows) {
        const SInt32 chapter = bank != nullptr ? bank->FindChapterFile(file) : -1;
        if (chapter < 0) continue;
        bank->Select();
        if (bank->GetSelectedChapterIndex() != chapter && bank->GetChapterList() != nullptr)
            bank->GetChapterList()->SelectOnlyRow(chapter);
        outWindow = bank;
        return true;
    }
    return false;
}

Boolean CQuorvel::IsExamWindowAt(SInt16 h, SInt16 v, const CQuorvelWindow* except) const {
    return IsWindowAt(mExamWindows, h, v, except);
}

Boolean CQuorvel::IsBankWindowAt(SInt16 h, SInt16 v, const CQuorvelWindow* except) const {
    return IsWindowAt(mBankWindows, h, v, except);
}

// Windows whose GetEditorPosition returns false never match. Banks are checked before exams.
Boolean CQuorvel::IsEditorWindowAt(SInt16 h, SInt16 v, const CQuorvelWindow* except) const {
    for (const std::vector<CQuorvelWindow*>* list : {&mBankWindows, &mExamWindows}) {
        for (CQuorvelWindow* window : *list) {
            SInt16 eh = 0, ev = 0;
            if (window != nullptr && window != except && window->GetEditorPosition(eh, ev) && eh == h && ev == v)
                return true;
        }
    }
    return false;
}

// Show and Hide apply alike to every window in both lists.
void CQuorvel::ShowEditorMarks() {
    for (CQuorvelWindow* window : mExamWindows) window->ShowInvisiblesInEditor();
    for (CQuorvelWindow* window : mBankWindows) window->ShowInvisiblesInEditor();
}

void CQuorvel::HideEditorMarks() {
    for (CQuorvelWindow* window : mExamWindows) window->HideInvisiblesInEditor();
    for (CQuorvelWindow* window : mBankWindows) window->HideInvisiblesInEditor();
}

// Titles are compared without regard to case. mUntitledExamCounter advances on every call, whether
// or not the name is free.
Boolean CQuorvel::IsUntitledExamNameFree(const std::wstring& name) {
    ++mUntitledExamCounter;
    for (CQuorvelWindow* window : mExamWindows)
        if (window != nullptr && SameTextIgnoringCase(window->GetFileTitle(-1), name)) return false;
    return true;
}
