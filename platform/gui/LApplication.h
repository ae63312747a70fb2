// The application object: the top of the command chain over the QApplication. Run() starts
// the application and runs the event loop until the user quits.
#pragma once

#include <memory>

#include "platform/gui/LCommander.h"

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
    std::unique_ptr<UPeriodicalDriver> mPeriodicals;
    Boolean mQuitting = false;
    static LApplication* sApplication;
};
