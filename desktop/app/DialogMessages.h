// The messages of a modal dialog in the order they came: a control may broadcast more than one
// while the event loop runs once, and none of them may be lost.
#pragma once

#include <deque>

#include "platform/gui/LBroadcaster.h"
#include "platform/gui/LWindow.h"

class StDialogMessages : public LListener {
public:
    explicit StDialogMessages(StDialogHandler& handler) : mHandler(handler) {
        handler.GetDialog()->AddListener(this);
    }
    void ListenToMessage(MessageT message, void*) override {
        if (message != msg_BroadcasterDied) mMessages.push_back(message);
    }
    // Runs the event loop until a message comes, and answers the first that came.
    MessageT Next() {
        while (mMessages.empty()) mHandler.DoDialog();
        MessageT message = mMessages.front();
        mMessages.pop_front();
        return message;
    }

private:
    StDialogHandler& mHandler;
    std::deque<MessageT> mMessages;
};
