#include "platform/gui/LApplication.h"

#include <QApplication>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <clocale>
#include <utility>

#include "platform/gui/LException.h"
#include "platform/gui/LPeriodical.h"
#include "platform/gui/LWindow.h"
#include "platform/gui/StJobCancel.h"

namespace {

// How often a waiting quit looks whether the program has come to rest.
constexpr int kQuitWaitMs = 50;

}  // namespace

LApplication* LApplication::sApplication = nullptr;

LApplication::LApplication() : mPeriodicals(new UPeriodicalDriver(6)), mQuitWait(std::make_unique<QTimer>()) {
    // Qt sets the C locale from the environment; number text must not follow it.
    std::setlocale(LC_NUMERIC, "C");
    // Windows close through our own commands; the loop ends only through DoQuit.
    QApplication::setQuitOnLastWindowClosed(false);
    sApplication = this;
    SetTopCommander(this);
    mQuitWait->setInterval(kQuitWaitMs);
    QObject::connect(mQuitWait.get(), &QTimer::timeout, [this] { QuitIfAtRest(); });
}

LApplication::~LApplication() {
    if (sApplication == this) sApplication = nullptr;
}

void LApplication::Run() {
    CallGuarded([this] { StartUp(); });
    if (!mQuitting) QApplication::exec();
}

void LApplication::DoQuit() {
    struct Running {
        Boolean& flag;
        Boolean was;
        ~Running() { flag = was; }
    } running{mQuitRuns, std::exchange(mQuitRuns, true)};
    if (!AttemptQuit()) return;
    mQuitting = true;
    QCoreApplication::quit();
}

Boolean LApplication::IsAtRest() {
    return !IsInGuardedCall() && !StJobCancel::AnyRunning() && !StDialogHandler::AnyOpen() &&
           QApplication::activeModalWidget() == nullptr &&
           QApplication::activePopupWidget() == nullptr && QThread::currentThread()->loopLevel() <= 1;
}

void LApplication::QuitWhenAtRest() {
    if (mQuitting) return;
    mQuitWaiting = true;
    mQuitWait->start();
    QuitIfAtRest();
}

void LApplication::QuitIfAtRest() {
    if (mQuitting || !mQuitWaiting) {
        mQuitWait->stop();
        mQuitWaiting = false;
        return;
    }
    // A Quit the user chose runs: its questions are the user's; this one follows if that one
    // was cancelled.
    if (mQuitRuns) return;
    if (!IsAtRest()) {
        // A long job stops first, as its Cancel would: it may run with no modal window in front.
        if (StJobCancel::CancelNextForQuit()) return;
        QWidget* modal = QApplication::activePopupWidget();
        if (modal == nullptr) modal = QApplication::activeModalWidget();
        std::erase_if(mEndedForQuit, [](const QPointer<QWidget>& ended) { return ended.isNull(); });
        if (modal == nullptr || std::find(mEndedForQuit.begin(), mEndedForQuit.end(), modal) != mEndedForQuit.end() ||
            StJobCancel::IsUnderRunningJob(modal))
            return;
        mEndedForQuit.emplace_back(modal);
        CallGuarded([modal] { EndModalAsCancel(modal); });
        return;
    }
    mQuitWait->stop();
    mQuitWaiting = false;
    mEndedForQuit.clear();
    CallGuarded([this] { ProcessCommand(cmd_Quit); });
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
