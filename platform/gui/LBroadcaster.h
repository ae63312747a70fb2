// Broadcasters send messages to the listeners linked to them. Either side may go first: each
// unlinks itself from the other when it is destroyed.
#pragma once

#include <memory>
#include <vector>

#include "platform/gui/FrameworkTypes.h"

class LBroadcaster;

class LListener {
public:
    LListener() = default;
    virtual ~LListener();
    LListener(const LListener&) = delete;
    LListener& operator=(const LListener&) = delete;

    virtual void ListenToMessage(MessageT message, void* ioParam) = 0;

    void StartListening() { mIsListening = true; }
    void StopListening() { mIsListening = false; }
    Boolean IsListening() const { return mIsListening; }
    Boolean HasBroadcaster(const LBroadcaster* broadcaster) const;

private:
    friend class LBroadcaster;
    std::vector<LBroadcaster*> mBroadcasters;
    Boolean mIsListening = true;
};

class LBroadcaster {
public:
    LBroadcaster() = default;
    virtual ~LBroadcaster();
    LBroadcaster(const LBroadcaster&) = delete;
    LBroadcaster& operator=(const LBroadcaster&) = delete;

    // A listener is linked at most once.
    void AddListener(LListener* listener);
    void RemoveListener(LListener* listener);
    Boolean HasListener(const LListener* listener) const;

    // Every listening listener hears the message, in the order they were added; nothing is
    // sent while broadcasting is switched off.
    void BroadcastMessage(MessageT message, void* ioParam = nullptr);

    void StartBroadcasting() { mIsBroadcasting = true; }
    void StopBroadcasting() { mIsBroadcasting = false; }
    Boolean IsBroadcasting() const { return mIsBroadcasting; }

private:
    std::vector<LListener*> mListeners;
    Boolean mIsBroadcasting = true;
    // Cleared by the destructor: a listener may delete the broadcaster while it listens.
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

// Switches a broadcaster's broadcasting off for the life of the object and then restores it.
class StBroadcastingOff {
public:
    explicit StBroadcastingOff(LBroadcaster* broadcaster);
    ~StBroadcastingOff();
    StBroadcastingOff(const StBroadcastingOff&) = delete;
    StBroadcastingOff& operator=(const StBroadcastingOff&) = delete;

private:
    LBroadcaster* mBroadcaster;
    Boolean mWasBroadcasting;
};
