/*
 * Undoable actions change their done state only after RedoSelf or UndoSelf returns, so an action
 * whose step throws keeps its old state. The undoer is an attachment over every message and owns
 * at most one action. msg_PostAction hands it a new action, which it does at once and keeps in
 * place of the last, finalizing the last only if that one was done. It also answers the status of
 * Undo and Redo and carries them out, clearing execute-host so its host does not handle those
 * messages again.
 */
#include "platform/gui/LAction.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/gui/LCommander.h"

LAction::LAction(std::string description, Boolean alreadyDone)
    : mDescription(std::move(description)), mIsDone(alreadyDone) {}

void LAction::Redo() {
    if (!CanRedo()) return;
    RedoSelf();
    // Set only once RedoSelf has returned: if it throws, the action stays undone and can be redone
    // later.
    mIsDone = true;
}

void LAction::Undo() {
    if (!CanUndo()) return;
    UndoSelf();
    mIsDone = false;
}

LUndoer::LUndoer() : LAttachment(msg_AnyMessage, true) {}

LUndoer::~LUndoer() {
    // The undoer owns its action: a done one is finalized before it is deleted, and an undone one
    // is simply deleted.
    if (mAction != nullptr && mAction->IsDone()) mAction->Finalize();
    delete mAction;
}

void LUndoer::ExecuteSelf(MessageT message, void* ioParam) {
    switch (message) {
        case msg_PostAction:
            PostAction(static_cast<LAction*>(ioParam));
            // Cleared so the host does not also handle a message the undoer has already taken.
            SetExecuteHost(false);
            break;
        case msg_CommandStatus:
            if (static_cast<SCommandStatus*>(ioParam)->command == cmd_Undo) {
                FindUndoStatus(ioParam);
                SetExecuteHost(false);
            } else if (static_cast<SCommandStatus*>(ioParam)->command == cmd_Redo) {
                *static_cast<SCommandStatus*>(ioParam)->enabled = mAction != nullptr && mAction->CanRedo();
                SetExecuteHost(false);
            }
            break;
        case cmd_Undo:
            ToggleAction();
            SetExecuteHost(false);
            break;
        case cmd_Redo:
            if (mAction != nullptr && mAction->CanRedo()) mAction->Redo();
            SetExecuteHost(false);
            break;
        default:
            break;
    }
}

void LUndoer::PostAction(LAction* action) {
    if (action == nullptr) {
        // Posting nothing forgets the last action: it can no longer be undone.
        if (mAction != nullptr && mAction->IsDone()) mAction->Finalize();
        delete std::exchange(mAction, nullptr);
        return;
    }
    // A failure while doing the action leaves the last one in place.
    try {
        action->Redo();
    } catch (...) {
        delete action;
        throw;
    }
    // A non-postable action has already been done above and is dropped, leaving the last action in
    // place and still undoable.
    if (!action->IsPostable()) {
        delete action;
        return;
    }
    if (mAction != nullptr && mAction->IsDone()) mAction->Finalize();
    delete std::exchange(mAction, action);
}

void LUndoer::FindUndoStatus(void* ioParam) {
    auto* status = static_cast<SCommandStatus*>(ioParam);
    std::string text = "Can't Undo";
    *status->enabled = false;
    if (mAction != nullptr) {
        if (mAction->CanUndo()) {
            text = "Undo " + mAction->GetDescription();
            *status->enabled = true;
        } else if (mAction->CanRedo()) {
            text = "Redo " + mAction->GetDescription();
            *status->enabled = true;
        }
    }
    if (status->name != nullptr) {
        // Pascal-style string: the first byte holds the length, so longer text is cut; a
        // 300-character text becomes 255 characters.
        size_t n = std::min<size_t>(text.size(), 255);
        status->name[0] = UInt8(n);
        std::memcpy(status->name + 1, text.data(), n);
    }
}

void LUndoer::ToggleAction() {
    if (mAction == nullptr) return;
    // Undo toggles: a done action is undone and an undone one is redone, matching the "Redo ..."
    // text that FindUndoStatus gives.
    if (mAction->CanUndo())
        mAction->Undo();
    else if (mAction->CanRedo())
        mAction->Redo();
}
