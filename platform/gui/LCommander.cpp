/*
 * Keeps the commander tree and the one static target, and routes commands and their status. Each
 * commander holds its super commander and its sub list, and SetSuperCommander keeps the two in
 * step. Destroying a commander deletes its subs, then unlinks itself. SwitchTarget asks for
 * permission, then moves on-duty flags along the old and new chains and records latent subs, which
 * RestoreTarget later follows. ProcessCommand and ProcessCommandStatus run attachments first, then
 * the virtual handlers, whose base versions pass the request up the chain.
 */
#include "platform/gui/LCommander.h"

#include <algorithm>

LCommander* LCommander::sTarget = nullptr;
LCommander* LCommander::sTopCommander = nullptr;

// mSuperCommander is still null here, so a non-null super is always linked.
LCommander::LCommander(LCommander* super) { SetSuperCommander(super); }

LCommander::~LCommander() {
    // Each deleted sub removes itself from mSubCommanders in its destructor, so the loop walks a
    // copy and deletes only the subs still listed.
    std::vector<LCommander*> subs = mSubCommanders;
    for (LCommander* sub : subs) {
        if (std::find(mSubCommanders.begin(), mSubCommanders.end(), sub) != mSubCommanders.end()) delete sub;
    }
    if (sTarget == this) {
        // No hooks: the super commander may itself be going away.
        sTarget = mSuperCommander;
    }
    if (sTopCommander == this) sTopCommander = nullptr;
    if (mSuperCommander != nullptr) mSuperCommander->RemoveSubCommander(this);
}

void LCommander::SetSuperCommander(LCommander* super) {
    if (super == mSuperCommander) return;
    if (mSuperCommander != nullptr) mSuperCommander->RemoveSubCommander(this);
    mSuperCommander = super;
    if (super != nullptr) super->AddSubCommander(this);
}

void LCommander::AddSubCommander(LCommander* sub) { mSubCommanders.push_back(sub); }

void LCommander::RemoveSubCommander(LCommander* sub) {
    mSubCommanders.erase(std::remove(mSubCommanders.begin(), mSubCommanders.end(), sub), mSubCommanders.end());
    // Clearing the latent sub keeps RestoreTarget from walking into a removed commander.
    if (mLatentSub == sub) mLatentSub = nullptr;
}

LCommander* LCommander::GetTarget() { return sTarget != nullptr ? sTarget : sTopCommander; }

Boolean LCommander::SwitchTarget(LCommander* newTarget) {
    LCommander* old = sTarget;
    if (newTarget == old) return true;
    // Only the direct super is asked. The base AllowBeTarget forwards upward, so every ancestor is
    // consulted unless an override stops the walk.
    if (newTarget != nullptr && newTarget->mSuperCommander != nullptr &&
        !newTarget->mSuperCommander->AllowBeTarget(newTarget))
        return false;
    if (old != nullptr) {
        // A refusal from either side returns before any state has changed.
        if (!old->AllowDontBeTarget(newTarget)) return false;
        old->DontBeTarget();
    }
    std::vector<LCommander*> newChain;
    for (LCommander* c = newTarget; c != nullptr; c = c->mSuperCommander) newChain.push_back(c);
    // Commanders found in both chains stay on duty. The others go off duty from the old target
    // upward: a1 to b gives "a1 off", then "a off", and top stays on.
    for (LCommander* c = old; c != nullptr; c = c->mSuperCommander) {
        if (c->mOnDuty && std::find(newChain.begin(), newChain.end(), c) == newChain.end()) {
            c->mOnDuty = false;
            c->TakeOffDuty();
        }
    }
    sTarget = newTarget;
    // The walk runs root first, so the hooks fire as "top on", "a on", "a1 on". Each commander
    // also becomes its super's latent sub.
    for (auto it = newChain.rbegin(); it != newChain.rend(); ++it) {
        LCommander* c = *it;
        if (c->mSuperCommander != nullptr) c->mSuperCommander->mLatentSub = c;
        if (!c->mOnDuty) {
            c->mOnDuty = true;
            c->PutOnDuty(newTarget);
        }
    }
    // BeTarget runs last, once sTarget and every duty flag are set.
    if (newTarget != nullptr) newTarget->BeTarget();
    return true;
}

Boolean LCommander::AllowBeTarget(LCommander* newTarget) {
    return mSuperCommander == nullptr || mSuperCommander->AllowBeTarget(newTarget);
}

void LCommander::SetLatentSub(LCommander* sub) {
    // Only a direct sub or null is accepted; any other commander is ignored.
    if (sub == nullptr || sub->mSuperCommander == this) mLatentSub = sub;
}

void LCommander::RestoreTarget() {
    LCommander* deepest = this;
    while (deepest->mLatentSub != nullptr) deepest = deepest->mLatentSub;
    SwitchTarget(deepest);
}

Boolean LCommander::ProcessCommand(CommandT command, void* ioParam) {
    // An attachment that blocks the command makes it count as handled: true is returned without
    // calling ObeyCommand.
    if (!ExecuteAttachments(command, ioParam)) return true;
    return ObeyCommand(command, ioParam);
}

void LCommander::ProcessCommandStatus(CommandT command, Boolean& outEnabled, Boolean& outUsesMark, UInt16& outMark,
                                      Str255 outName) {
    // Attachments get pointers to the caller's outputs, so they can answer on their own.
    SCommandStatus status{command, &outEnabled, &outUsesMark, &outMark, outName};
    // If any attachment returns false, FindCommandStatus is skipped and the outputs keep whatever
    // the attachments wrote.
    if (ExecuteAttachments(msg_CommandStatus, &status))
        FindCommandStatus(command, outEnabled, outUsesMark, outMark, outName);
}

Boolean LCommander::IsCommandEnabled(CommandT command) {
    LCommander* target = GetTarget();
    if (target == nullptr) return false;
    Boolean enabled = false, usesMark = false;
    // The answer starts as disabled, with no mark and an empty name, in case no commander writes
    // to it.
    UInt16 mark = noMark;
    Str255 name;
    name[0] = 0;
    target->ProcessCommandStatus(command, enabled, usesMark, mark, name);
    return enabled;
}

Boolean LCommander::ObeyCommand(CommandT command, void* ioParam) {
    if (mSuperCommander != nullptr) return mSuperCommander->ProcessCommand(command, ioParam);
    return false;
}

void LCommander::FindCommandStatus(CommandT command, Boolean& outEnabled, Boolean& outUsesMark, UInt16& outMark,
                                   Str255 outName) {
    if (mSuperCommander != nullptr) {
        mSuperCommander->ProcessCommandStatus(command, outEnabled, outUsesMark, outMark, outName);
    } else {
        // At the top, a command nobody took is disabled. The mark and name are left as the caller
        // set them.
        outEnabled = false;
    }
}

Boolean LCommander::AttemptQuit() {
    // Sub-commanders may be removed while being asked, so the loop walks a copy and skips subs no
    // longer listed.
    std::vector<LCommander*> subs = mSubCommanders;
    for (LCommander* sub : subs) {
        if (std::find(mSubCommanders.begin(), mSubCommanders.end(), sub) == mSubCommanders.end()) continue;
        // At the first refusal the remaining subs and this commander's own AttemptQuitSelf are
        // never asked.
        if (!sub->AttemptQuit()) return false;
    }
    return AttemptQuitSelf();
}
