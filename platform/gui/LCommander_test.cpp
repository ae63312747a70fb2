/*
 * Tests commanders: a command climbing from the target to the commander that takes it, target
 * switches with their duty and latent-sub bookkeeping, vetoes from super commanders, attachments
 * that block commands, the undoer, and the application's quit. TestCommander takes one command
 * number and can log its hooks as "name what". Chain builds top, window and field, with the field
 * as the target. Because the target is static, each test clears it before deleting its commanders.
 */
#include "platform/gui/LCommander.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gui/LAction.h"
#include "platform/gui/LApplication.h"

namespace {

// Takes one command and enables it; records what reached it and its duty changes.
class TestCommander : public LCommander {
public:
    TestCommander(LCommander* super, CommandT takes, std::vector<std::string>* log = nullptr, std::string name = {})
        : LCommander(super), mTakes(takes), mLog(log), mName(std::move(name)) {}

    Boolean ObeyCommand(CommandT command, void* ioParam) override {
        // Only mTakes is taken; every other command goes up through the base class.
        if (command == mTakes) {
            ++mObeyed;
            return true;
        }
        return LCommander::ObeyCommand(command, ioParam);
    }
    void FindCommandStatus(CommandT command, Boolean& enabled, Boolean& usesMark, UInt16& mark,
                           Str255 name) override {
        // The taken command reports enabled with a check mark. The name is left untouched.
        if (command == mTakes) {
            enabled = true;
            usesMark = true;
            mark = checkMark;
            return;
        }
        LCommander::FindCommandStatus(command, enabled, usesMark, mark, name);
    }
    Boolean AttemptQuitSelf() override { return mAllowQuit; }

    int mObeyed = 0;
    Boolean mAllowQuit = true;

protected:
    void PutOnDuty(LCommander*) override { Log("on"); }
    void TakeOffDuty() override { Log("off"); }
    void BeTarget() override { Log("target"); }
    void DontBeTarget() override { Log("untarget"); }

private:
    void Log(const char* what) {
        // Hooks are logged only when a log was given.
        if (mLog) mLog->push_back(mName + " " + what);
    }
    CommandT mTakes;
    std::vector<std::string>* mLog;
    std::string mName;
};

struct Chain {
    Chain() {
        LCommander::SetTopCommander(top);
        // The field becomes the target, so top, window and field go on duty.
        LCommander::SwitchTarget(field);
    }
    ~Chain() {
        // Clears the static target through the usual hooks, so no target outlives the chain into
        // the next test.
        LCommander::SwitchTarget(nullptr);
        // Because top is the top commander, its destructor also resets the top commander to null.
        delete top;  // deletes its sub-commanders
    }
    TestCommander* top = new TestCommander(nullptr, 300);
    TestCommander* window = new TestCommander(top, 200);
    TestCommander* field = new TestCommander(window, 100);
};

Boolean StatusOf(CommandT command, UInt16* markOut = nullptr) {
    Boolean enabled = false, usesMark = false;
    UInt16 mark = noMark;
    Str255 name;
    name[0] = 0;
    // GetTarget falls back to the top commander, but it returns null when neither is set, so
    // callers need a target or top commander first.
    LCommander::GetTarget()->ProcessCommandStatus(command, enabled, usesMark, mark, name);
    if (markOut) *markOut = mark;
    return enabled;
}

TEST(LCommander, CommandsTravelUpFromTheTargetToTheFirstThatTakesThem) {
    Chain chain;
    struct Case {
        CommandT command;
        TestCommander* taker;
    } cases[] = {{100, chain.field}, {200, chain.window}, {300, chain.top}};
    for (const Case& c : cases) {
        int before = c.taker->mObeyed;
        // From the field, 200 is not taken by the field and goes up to the window through
        // ObeyCommand.
        EXPECT_TRUE(LCommander::GetTarget()->ProcessCommand(c.command)) << c.command;
        EXPECT_EQ(c.taker->mObeyed, before + 1) << c.command;
        UInt16 mark = noMark;
        EXPECT_TRUE(StatusOf(c.command, &mark)) << c.command;
        EXPECT_EQ(mark, checkMark);
    }
    // Nobody takes 400: not handled, and disabled.
    EXPECT_FALSE(LCommander::GetTarget()->ProcessCommand(400));
    EXPECT_FALSE(StatusOf(400));
    // Each of the three commands was obeyed exactly once, by its own taker.
    EXPECT_EQ(chain.field->mObeyed + chain.window->mObeyed + chain.top->mObeyed, 3);

    // From the window, the field's command is not seen.
    LCommander::SwitchTarget(chain.window);
    // The window's chain is window and top; the field sits below it and is never asked.
    EXPECT_FALSE(StatusOf(100));
    EXPECT_FALSE(LCommander::GetTarget()->ProcessCommand(100));
}

TEST(LCommander, SwitchingTargetMovesDutyAndRemembersLatentSubs) {
    std::vector<std::string> log;
    TestCommander* top = new TestCommander(nullptr, 1, &log, "top");
    TestCommander* a = new TestCommander(top, 1, &log, "a");
    TestCommander* a1 = new TestCommander(a, 1, &log, "a1");
    TestCommander* b = new TestCommander(top, 1, &log, "b");
    LCommander::SwitchTarget(a1);
    // The hooks run on duty from the root down, with BeTarget last.
    EXPECT_EQ(log, (std::vector<std::string>{"top on", "a on", "a1 on", "a1 target"}));
    log.clear();
    LCommander::SwitchTarget(b);
    // The old target is untargeted first, then taken off duty upward. top is in both chains and
    // stays on duty.
    EXPECT_EQ(log, (std::vector<std::string>{"a1 untarget", "a1 off", "a off", "b on", "b target"}));
    EXPECT_TRUE(b->IsTarget());
    EXPECT_TRUE(top->IsOnDuty());
    EXPECT_FALSE(a->IsOnDuty());
    // a remembers a1: restoring a's chain makes a1 the target again.
    a->RestoreTarget();
    EXPECT_TRUE(a1->IsTarget());
    // Deleting the target hands the target to its super commander.
    delete a1;
    // The target was handed over without hooks, so the log is not checked here.
    EXPECT_EQ(LCommander::GetTarget(), a);
    LCommander::SwitchTarget(nullptr);
    delete top;
}

// Refuses the target for one of the commanders below it.
class VetoCommander : public LCommander {
public:
    explicit VetoCommander(LCommander* super) : LCommander(super) {}
    Boolean AllowBeTarget(LCommander* newTarget) override {
        // The commander refuses one newTarget, and otherwise defers to its own supers.
        return newTarget != refused && LCommander::AllowBeTarget(newTarget);
    }
    LCommander* refused = nullptr;
};

TEST(LCommander, ASuperCommanderMayRefuseTheTargetToACommanderBelowIt) {
    Chain chain;
    auto* veto = new VetoCommander(chain.window);
    auto* open = new TestCommander(veto, 1);
    auto* closed = new TestCommander(veto, 1);
    auto* deeper = new TestCommander(open, 1);
    veto->refused = closed;
    // Nothing changed: the field keeps the target and closed never goes on duty.
    EXPECT_FALSE(LCommander::SwitchTarget(closed));
    EXPECT_EQ(LCommander::GetTarget(), chain.field);
    EXPECT_FALSE(closed->IsOnDuty());
    EXPECT_TRUE(LCommander::SwitchTarget(open));
    // Asked through every super commander: a veto further up holds for those below.
    veto->refused = deeper;
    // The request starts at open, whose base AllowBeTarget asks veto, and veto refuses.
    EXPECT_FALSE(LCommander::SwitchTarget(deeper));
    EXPECT_EQ(LCommander::GetTarget(), open);
}

TEST(LCommander, AttachmentsSeeCommandsFirstAndMayKeepThemFromTheHost) {
    Chain chain;
    // Swallows command 100 before the field sees it, and disables it.
    class Blocker : public LAttachment {
    public:
        // SetExecuteHost(false) lasts for one message only, because Execute restores the setting
        // afterwards.
        Blocker() : LAttachment(msg_AnyMessage, true) {}
        int mSeen = 0;

    protected:
        void ExecuteSelf(MessageT message, void* ioParam) override {
            if (message == 100) {
                ++mSeen;
                SetExecuteHost(false);
            } else if (message == msg_CommandStatus && static_cast<SCommandStatus*>(ioParam)->command == 100) {
                *static_cast<SCommandStatus*>(ioParam)->enabled = false;
                SetExecuteHost(false);
            }
        }
    };
    auto* blocker = new Blocker;
    chain.field->AddAttachment(blocker);
    // This is true even though the field never obeyed 100: a blocked command counts as handled.
    EXPECT_TRUE(chain.field->ProcessCommand(100));
    EXPECT_EQ(blocker->mSeen, 1);
    EXPECT_EQ(chain.field->mObeyed, 0);
    // The blocker answers the status and skips FindCommandStatus, so 100 reads as disabled.
    EXPECT_FALSE(StatusOf(100));
    // For 200 the blocker sets nothing, so the field forwards the question to the window, which
    // enables it.
    EXPECT_TRUE(StatusOf(200));  // other commands pass through
    // The blocker's destructor takes it off the field, so the field won't delete it a second time.
    delete blocker;              // takes itself off its host
    EXPECT_TRUE(StatusOf(100));
}

TEST(LCommander, UndoerUndoesAndRedoesTheLastPostedAction) {
    Chain chain;
    // The window owns the undoer and deletes it along with itself.
    chain.window->AddAttachment(new LUndoer);
    struct Counter : LAction {
        Counter(int* value, Boolean postable) : LAction("Typing"), mValue(value), mPostable(postable) {}
        Boolean IsPostable() const override { return mPostable; }
        void RedoSelf() override { ++*mValue; }
        void UndoSelf() override { --*mValue; }
        int* mValue;
        Boolean mPostable;
    };
    auto undoText = [] {
        Boolean enabled = false, usesMark = false;
        UInt16 mark = 0;
        Str255 name;
        name[0] = 0;
        LCommander::GetTarget()->ProcessCommandStatus(cmd_Undo, enabled, usesMark, mark, name);
        // The name is read as a length byte followed by that many characters; " (off)" marks a
        // disabled item.
        return std::string(reinterpret_cast<char*>(name + 1), name[0]) + (enabled ? "" : " (off)");
    };
    EXPECT_EQ(undoText(), "Can't Undo (off)");
    int value = 0;
    // Posting travels up from the target to the window's undoer, which does the action.
    chain.field->ProcessCommand(msg_PostAction, new Counter(&value, true));
    EXPECT_EQ(value, 1);
    EXPECT_EQ(undoText(), "Undo Typing");
    chain.field->ProcessCommand(cmd_Undo);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(undoText(), "Redo Typing");
    chain.field->ProcessCommand(cmd_Undo);
    EXPECT_EQ(value, 1);
    // An action that cannot be posted is done and forgotten; the last one stays undoable.
    chain.field->ProcessCommand(msg_PostAction, new Counter(&value, false));
    EXPECT_EQ(value, 2);
    // The undo acts on the first counter, the last one posted, taking value from 2 back to 1.
    chain.field->ProcessCommand(cmd_Undo);
    EXPECT_EQ(value, 1);
}

TEST(LApplication, QuitStopsAtTheFirstRefusalAndAnswersItsCommands) {
    {
        LApplication app;
        auto* willing = new TestCommander(&app, 1);
        auto* refusing = new TestCommander(&app, 2);
        refusing->mAllowQuit = false;
        LCommander::SwitchTarget(willing);
        // Nobody in the target's chain but the application answers cmd_Quit, and it enables it.
        EXPECT_TRUE(StatusOf(cmd_Quit));
        EXPECT_FALSE(StatusOf(cmd_Preferences));  // nobody takes it yet
        // refusing says no, so the quit stops and the application doesn't begin quitting.
        app.ProcessCommand(cmd_Quit);
        EXPECT_FALSE(app.IsQuitting());
        refusing->mAllowQuit = true;
        LCommander::GetTarget()->ProcessCommand(cmd_Quit);
        EXPECT_TRUE(app.IsQuitting());
        LCommander::SwitchTarget(nullptr);
    }
    // Once the application is destroyed, GetApplication returns null.
    EXPECT_EQ(LApplication::GetApplication(), nullptr);
}

}  // namespace
