// Undoable actions and the undoer, an attachment that keeps the last posted action and
// answers the Undo command (its status text says "Undo ..." or "Redo ...") and the Redo command.
#pragma once

#include <string>

#include "platform/gui/LAttachment.h"

class LAction {
public:
    // The description names the action in the Edit menu ("Typing", "Cut", ...).
    explicit LAction(std::string description = {}, Boolean alreadyDone = false);
    virtual ~LAction() = default;
    LAction(const LAction&) = delete;
    LAction& operator=(const LAction&) = delete;

    void Redo();
    void Undo();
    virtual Boolean CanRedo() const { return !mIsDone; }
    virtual Boolean CanUndo() const { return mIsDone; }
    Boolean IsDone() const { return mIsDone; }
    // An action that is not postable is done at once and forgotten.
    virtual Boolean IsPostable() const { return true; }
    // Called before a done action is replaced by the next one.
    virtual void Finalize() {}
    const std::string& GetDescription() const { return mDescription; }

protected:
    virtual void RedoSelf() {}
    virtual void UndoSelf() {}

private:
    std::string mDescription;
    Boolean mIsDone;
};

class LStream;

class LUndoer : public LAttachment {
public:
    LUndoer();
    // An undoer attached in a layout ('undo'): no fields.
    explicit LUndoer(LStream*) : LUndoer() {}
    ~LUndoer() override;

    LAction* GetAction() const { return mAction; }

protected:
    void ExecuteSelf(MessageT message, void* ioParam) override;

private:
    void PostAction(LAction* action);
    void FindUndoStatus(void* ioParam);
    void ToggleAction();

    LAction* mAction = nullptr;
};
