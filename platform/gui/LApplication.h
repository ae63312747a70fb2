// The application object: the top of the command chain over the QApplication. Run() starts
// the application and runs the event loop until the user quits.
#pragma once

#include <QPointer>
#include <memory>
#include <vector>

#include "platform/gui/LCommander.h"

class QTimer;
class QWidget;
class UPeriodicalDriver;

class LApplication : public LCommander {
public:
    // A QApplication must exist already.
    LApplication();
    ~LApplication() override;

    static LApplication* GetApplication() { return sApplication; }

    // Starts up (StartUp, guarded) and runs the event loop until the application quits.
    virtual void Run();
    // Asks every commander whether it may quit; when all agree, the event loop ends.
    void DoQuit();
    Boolean IsQuitting() const { return mQuitting; }
    // A quit asked from outside the program (the signal of a logout or a shutdown): the Quit
    // command, run once the program is at rest. Until then each long job that runs (StJobCancel)
    // is stopped, and each modal dialog, alert or menu that comes up is ended, once as its Cancel
    // would, so that the command under it returns; no window goes while its command or dialog
    // runs.
    void QuitWhenAtRest();
    Boolean IsQuitWaiting() const { return mQuitWaiting; }
    // No command, long job, dialog, alert, menu or inner event loop of the program runs: the
    // event loop waits at its top for the user.
    static Boolean IsAtRest();

    virtual void StartUp() {}
    virtual void ShowAboutBox() {}
    virtual void DoPreferences() {}
    virtual void UpdateMenus() {}

    Boolean ObeyCommand(CommandT command, void* ioParam) override;
    void FindCommandStatus(CommandT command, Boolean& outEnabled, Boolean& outUsesMark, UInt16& outMark,
                           Str255 outName) override;

    // The time between passes of the periodicals, in ticks.
    void SetSleepTime(UInt32 ticks);

private:
    void QuitIfAtRest();
    std::unique_ptr<UPeriodicalDriver> mPeriodicals;
    Boolean mQuitting = false;
    // The Quit command runs: its questions are the user's to answer.
    Boolean mQuitRuns = false;
    Boolean mQuitWaiting = false;
    // Looks again while a quit waits for the program to come to rest.
    std::unique_ptr<QTimer> mQuitWait;
    // The modal windows ended for the waiting quit: each only once, whatever its Cancel leads to.
    std::vector<QPointer<QWidget>> mEndedForQuit;
    static LApplication* sApplication;
};
