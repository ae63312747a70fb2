// The application object: the last commander of the chain. It registers the classes layouts
// name, starts up (menu bar, user folders, banks waiting to be installed, preferences, the
// default text style, the open dialog), keeps the lists of open exam and question-bank
// windows and the target exam of copy commands, and closes every window when the user quits.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/files/CFSObject.h"
#include "platform/gui/LApplication.h"
#include "platform/gui/StyleState.h"

class CPreferences;
struct SHeldDocument;

// The two texts of a file-error alert (commands 10004 and 10014): the file's path, and the
// message with " [code]".
struct SFileErrorTexts {
    std::wstring path;
    std::wstring message;
};
class QObject;
class CQuorvelWindow;
class LTooltipMouseTracker;

class CQuorvel : public LApplication {
public:
    CQuorvel();
    ~CQuorvel() override;

    Boolean ObeyCommand(CommandT command, void* ioParam) override;
    void FindCommandStatus(CommandT command, Boolean& outEnabled, Boolean& outUsesMark, UInt16& outMark,
                           Str255 outName) override;
    // Closes the exam windows, then the bank windows; false at the first refusal.
    Boolean AttemptQuitSelf() override;
    void StartUp() override;
    // Closing the last window quits, through the quit path that offers to save.
    Boolean AllowSubRemoval(LCommander* sub) override;

    void RegisterClasses();
    // Command 2: a new exam window, placed at the defaults after a bank was opened, else
    // where the last exam stood; the open dialog closes unless a bank was opened.
    CQuorvelWindow* NewExam(Boolean afterBank);
    // Opens a document in the window of its kind (an open one comes to the front); 0, or the
    // failure's code after its alert.
    OSErr OpenDocumentFile(const CFSObject& file, Boolean place, Boolean& outWasOpen, CQuorvelWindow*& outWindow);
    // Command 2000: the save dialog names the new bank's descriptor; its window opens with a
    // first chapter. False when cancelled or after the failure's alert.
    Boolean NewQuestionBank();
    // Files named on the command line, opened once start-up has run.
    void SetDocumentsToOpen(std::vector<std::wstring> paths) { mDocumentsToOpen = std::move(paths); }
    // Layout 181 (opening) or 180 (saving): the path and the message, until OK.
    void ShowFileErrorAlert(Boolean opening, const std::wstring& path, const std::wstring& message);
    // Layout 137: 5 save, 3404 don't save, 901 cancel.
    SInt32 AskSaveChanges(LCommander* super, const std::wstring& name);
    // Layout 138: the chapter name is taken, until OK.
    void ShowChapterNameInUse(LCommander* super, const std::wstring& name);
    // Layout 174 with the text (175 without): 0 cancel, 1 OK, -1 OK with the option box on
    // (the box shows only when asked).
    SInt32 AskWithOption(LCommander* super, const std::wstring& text, Boolean showOption);
    // Closes the open dialog, when it is open.
    void CloseOpenDialog();
    OSErr MakePreferencesFolders();
    void PickUpInstalledBanks();
    OSErr AddRecentDocument(const CFSObject& file, OSType fileType);

    void SetStandardFont(const std::string& fontName, SInt32 size);
    SStyleState GetDefaultTextStyle() const { return mDefaultStyle; }
    CPreferences* GetPreferences() const { return mPreferences.get(); }

    void AddExamWindow(CQuorvelWindow* window);
    void AddBankWindow(CQuorvelWindow* window);
    void RemoveExamWindow(CQuorvelWindow* window);
    void RemoveBankWindow(CQuorvelWindow* window);
    void UpdateAllWindows();
    void SetTargetExam(CQuorvelWindow* window);
    CQuorvelWindow* GetTargetExam() const { return mTargetExam; }
    SInt32 CountExamWindows() const { return SInt32(mExamWindows.size()); }
    SInt32 CountBankWindows() const { return SInt32(mBankWindows.size()); }
    CQuorvelWindow* GetExamWindow(SInt32 index) const;
    SInt32 FindExamWindow(const CQuorvelWindow* window) const;
    Boolean SelectOpenExam(const CFSObject& file, CQuorvelWindow*& outWindow);
    Boolean SelectOpenBank(const CFSObject& file, CQuorvelWindow*& outWindow);
    // A file that is a chapter of an open bank: that bank comes to the front with the chapter
    // selected.
    Boolean SelectOpenChapter(const CFSObject& file, CQuorvelWindow*& outWindow);
    // The code of a file that another window writes (the file system's "open for writing").
    static constexpr OSErr kFileOpenElsewhere = -49;
    // True when another window than `except` has the file as its document or as a chapter.
    Boolean IsFileOpenElsewhere(const CFSObject& file, const CQuorvelWindow* except);
    // The files the windows other than `except` hold (ForEachHeldFile), as native paths.
    std::vector<std::string> HeldDocumentPaths(const CQuorvelWindow* except) const;
    // Who holds a document the one guard found held, for messages: the window "title" of this
    // copy, or another copy of Quorvel and its holder.
    std::wstring DescribeHolder(const SHeldDocument& held) const;
    Boolean IsExamWindowAt(SInt16 h, SInt16 v, const CQuorvelWindow* except) const;
    Boolean IsBankWindowAt(SInt16 h, SInt16 v, const CQuorvelWindow* except) const;
    Boolean IsEditorWindowAt(SInt16 h, SInt16 v, const CQuorvelWindow* except) const;
    void ShowEditorMarks();
    void HideEditorMarks();

    // The about box (command 1), the technical-support dialog it leads to, the report that
    // dialog shows (appended to the handle) and the preferences dialog (command 27).
    void ShowAboutBox();
    void ShowSupportDialog(LCommander* super);
    void GetSystemInfoReport(Handle ioReport);
    void DoPreferences();
    // True when no exam window has this title (compared without regard to case); every call
    // counts the untitled-exam counter up.
    Boolean IsUntitledExamNameFree(const std::wstring& name);
    SInt32 GetUntitledExamCounter() const { return mUntitledExamCounter; }

    // The questions of a paste (layout 177): 0 Cancel, 1 OK leaving flagged questions out, -1
    // OK including them. A message (layout 501) until OK.
    SInt32 AskIncludeFlagged(LCommander* super);
    void ShowMessage(LCommander* super, const std::wstring& text);
    // The document is written by another copy of the program: true when the user opens it
    // read-only here (layout 503), false on Cancel.
    Boolean AskOpenReadOnly(LCommander* super, const std::wstring& text);

    SInt32 GetRandomCopyCount() const { return mRandomCopyCount; }
    void SetRandomCopyCount(SInt32 count) { mRandomCopyCount = count; }
    Boolean IsStarted() const { return mStarted; }
    // Cleared when documents are to be opened before start-up.
    void SetOpenDialogAtStart(Boolean show) { mOpenDialogAtStart = show; }

    // Set by the exam printer after it reported a failure itself.
    Boolean mPrintAborted = false;

private:
    void ShowOpenDialog();
    void OpenOtherDocument();
    void OpenDocumentsFromCommandLine();
    // The opening alert: the file's path and the message with " [code]".
    void ReportOpeningFailure(const CFSObject& file, SInt32 code, const std::wstring& message);
    // A bank just opened cannot write the chapters another window has open: they are read-only,
    // and the user is told which.
    void ReportChaptersOpenElsewhere(CQuorvelWindow& bank);
    void QueueQuitCheck();
    void QuitWhenNoWindowIsLeft();
    // Shows why the settings cannot be saved, once the store has found it and no progress
    // window is up.
    void QueueUnsavedSettingsAlert(int delayMilliseconds = 0);

    std::vector<CQuorvelWindow*> mExamWindows;
    std::vector<CQuorvelWindow*> mBankWindows;
    SInt32 mUntitledExamCounter = 1;
    std::unique_ptr<CPreferences> mPreferences;
    CQuorvelWindow* mTargetExam = nullptr;
    SStyleState mDefaultStyle;
    Boolean mStarted = false;
    Boolean mOpenDialogAtStart = true;
    SInt32 mRandomCopyCount = 10;
    std::vector<std::wstring> mDocumentsToOpen;
    Boolean mQuitCheckPending = false;
    // Context of the calls queued on the event loop: they are dropped when the application goes.
    std::unique_ptr<QObject> mQueuedCalls;
    std::unique_ptr<LTooltipMouseTracker> mTooltipTracker;
};

extern CQuorvel* gQuorvelApp;

// Opens a page of the local help ("Help Files/QuorvelMacUser/Content/<page>", the page name
// percent-encoded), or its main page without one; nothing when the URL cannot be made.
void OpenHelpFile(const char* page);

// The application's commands.
constexpr CommandT cmd_NewQuestionBank = 2000;
constexpr CommandT cmd_ShowOpenDialog = 1101;
constexpr CommandT cmd_GettingStarted = 1500;
constexpr CommandT cmd_HelpContents = 1501;
constexpr CommandT cmd_CheckForUpdate = 1502;
constexpr CommandT cmd_UpdateSettings = 1503;
constexpr CommandT cmd_FileErrorOpening = 10004;
constexpr CommandT cmd_FileErrorSaving = 10014;
constexpr SInt16 kHelpMenuID = -16490;
