#include "platform/gui/LApplication.h"

#include <QApplication>
#include <clocale>

#include "platform/gui/LException.h"
#include "platform/gui/LPeriodical.h"

LApplication* LApplication::sApplication = nullptr;

LApplication::LApplication() : mPeriodicals(new UPeriodicalDriver(6)) {
    // Qt sets the C locale from the environment; number text must not follow it.
    std::setlocale(LC_NUMERIC, "C");
    // Windows close through our own commands; the loop ends only through DoQuit.
    QApplication::setQuitOnLastWindowClosed(false);
    sApplication = this;
    SetTopCommander(this);
}

LApplication::~LApplication() {
    if (sApplication == this) sApplication = nullptr;
}

void LApplication::Run() {
    CallGuarded([this] { StartUp(); });
    if (!mQuitting) QApplication::exec();
}

void LApplication::DoQuit() {
    if (!AttemptQuit()) return;
    mQuitting = true;
    QCoreApplication::quit();
}

Boolean LApplication::ObeyCommand(CommandT command, void* ioParam) {
    switch (command) {
        case cmd_About:
            ShowAboutBox();
            return true;
        case cmd_Preferences:
            DoPreferences();
            return true;
        case cmd_Quit:
            DoQuit();
            return true;
        default:
            return LCommander::ObeyCommand(command, ioParam);
    }
}

void LApplication::FindCommandStatus(CommandT command, Boolean& outEnabled, Boolean& outUsesMark, UInt16& outMark,
                                     Str255 outName) {
    switch (command) {
        case cmd_About:
        case cmd_Quit:
            outEnabled = true;
            break;
        default:
            LCommander::FindCommandStatus(command, outEnabled, outUsesMark, outMark, outName);
            break;
    }
}

void LApplication::SetSleepTime(UInt32 ticks) { mPeriodicals->SetSleepTime(ticks); }
