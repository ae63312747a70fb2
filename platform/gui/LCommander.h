// Commanders: the chain through which menu commands and their status travel. A command starts
// at the target (the commander that has the keyboard focus) and goes up through the super
// commanders to the application; the first that takes it answers. A command nobody takes is
// disabled.
#pragma once

#include <vector>

#include "platform/gui/FrameworkTypes.h"
#include "platform/gui/LAttachment.h"

// What attachments receive with msg_CommandStatus.
struct SCommandStatus {
    CommandT command;
    Boolean* enabled;
    Boolean* usesMark;
    UInt16* mark;
    StringPtr name;
};

class LCommander : public virtual LAttachable {
public:
    explicit LCommander(LCommander* super = nullptr);
    ~LCommander() override;  // deletes the sub-commanders

    LCommander* GetSuperCommander() const { return mSuperCommander; }
    virtual void SetSuperCommander(LCommander* super);
    const std::vector<LCommander*>& GetSubCommanders() const { return mSubCommanders; }

    // The target, or the top commander (the application) when there is none.
    static LCommander* GetTarget();
    static LCommander* GetTopCommander() { return sTopCommander; }
    static void SetTopCommander(LCommander* top) { sTopCommander = top; }
    // Makes the commander the target: the commanders of the old chain that are not in the new
    // one go off duty, those of the new chain go on duty. False when the old target refuses.
    static Boolean SwitchTarget(LCommander* newTarget);

    Boolean IsTarget() const { return sTarget == this; }
    Boolean IsOnDuty() const { return mOnDuty; }
    LCommander* GetLatentSub() const { return mLatentSub; }
    void SetLatentSub(LCommander* sub);
    // Makes the deepest latent sub-commander below this one the target.
    void RestoreTarget();

    // Attachments first, then ObeyCommand; true when some commander took the command.
    Boolean ProcessCommand(CommandT command, void* ioParam = nullptr);
    // Attachments first (msg_CommandStatus), then FindCommandStatus.
    void ProcessCommandStatus(CommandT command, Boolean& outEnabled, Boolean& outUsesMark, UInt16& outMark,
                              Str255 outName);
    // The status of a command asked of the target's chain (disabled, no mark, no name first).
    static Boolean IsCommandEnabled(CommandT command);

    // Passes the command to the super commander; false at the top.
    virtual Boolean ObeyCommand(CommandT command, void* ioParam);
    // Passes the question to the super commander; disabled at the top.
    virtual void FindCommandStatus(CommandT command, Boolean& outEnabled, Boolean& outUsesMark, UInt16& outMark,
                                   Str255 outName);

    // Asks every sub-commander, then this one; false at the first refusal.
    virtual Boolean AttemptQuit();
    virtual Boolean AttemptQuitSelf() { return true; }
    virtual Boolean AllowSubRemoval(LCommander* /*sub*/) { return true; }
    virtual Boolean AllowDontBeTarget(LCommander* /*newTarget*/) { return true; }
    // Asked of the new target's super commanders before it becomes the target; each asks its
    // own super commander unless it refuses.
    virtual Boolean AllowBeTarget(LCommander* newTarget);

protected:
    virtual void BeTarget() {}
    virtual void DontBeTarget() {}
    virtual void PutOnDuty(LCommander* /*newTarget*/) {}
    virtual void TakeOffDuty() {}

private:
    void AddSubCommander(LCommander* sub);
    void RemoveSubCommander(LCommander* sub);

    LCommander* mSuperCommander = nullptr;
    std::vector<LCommander*> mSubCommanders;
    LCommander* mLatentSub = nullptr;
    Boolean mOnDuty = false;

    static LCommander* sTarget;
    static LCommander* sTopCommander;
};
