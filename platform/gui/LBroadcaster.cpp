/*
 * Links broadcasters and listeners both ways: each broadcaster lists its listeners and each
 * listener lists its broadcasters. AddListener and RemoveListener always edit both lists together.
 * Destroying either side unlinks it from the other, and a dying broadcaster also sends
 * msg_BroadcasterDied to its former listeners. BroadcastMessage walks a snapshot of its listeners
 * and checks a shared flag, so a listener may unlink or delete other listeners, or the broadcaster
 * itself, while it is being called.
 */
#include "platform/gui/LBroadcaster.h"

#include <algorithm>

namespace {

template <class T>
bool Contains(const std::vector<T*>& list, const T* item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

template <class T>
void Erase(std::vector<T*>& list, const T* item) {
    // Removes every copy of the item; a missing item leaves the list unchanged.
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

}  // namespace

LListener::~LListener() {
    // RemoveListener erases from mBroadcasters during the loop, so the loop walks a copy.
    std::vector<LBroadcaster*> broadcasters = mBroadcasters;
    for (LBroadcaster* broadcaster : broadcasters) broadcaster->RemoveListener(this);
}

Boolean LListener::HasBroadcaster(const LBroadcaster* broadcaster) const { return Contains(mBroadcasters, broadcaster); }

LBroadcaster::~LBroadcaster() {
    *mAlive = false;
    std::vector<LListener*> listeners = mListeners;
    // Every link is cut before any listener hears msg_BroadcasterDied, so a listener handling it
    // no longer finds this broadcaster in its list.
    for (LListener* listener : listeners) Erase(listener->mBroadcasters, static_cast<const LBroadcaster*>(this));
    mListeners.clear();
    for (LListener* listener : listeners) {
        if (listener->IsListening()) listener->ListenToMessage(msg_BroadcasterDied, this);
    }
}

void LBroadcaster::AddListener(LListener* listener) {
    if (listener == nullptr || Contains(mListeners, listener)) return;
    mListeners.push_back(listener);
    listener->mBroadcasters.push_back(this);
}

void LBroadcaster::RemoveListener(LListener* listener) {
    if (listener == nullptr) return;
    Erase(mListeners, listener);
    Erase(listener->mBroadcasters, static_cast<const LBroadcaster*>(this));
}

Boolean LBroadcaster::HasListener(const LListener* listener) const { return Contains(mListeners, listener); }

void LBroadcaster::BroadcastMessage(MessageT message, void* ioParam) {
    if (!mIsBroadcasting) return;
    // A listener may unlink (or delete) others while it listens: walk a copy, skip the gone.
    std::shared_ptr<bool> alive = mAlive;
    std::vector<LListener*> listeners = mListeners;
    for (LListener* listener : listeners) {
        // The broadcaster was deleted by a listener, so mListeners no longer exists and nothing
        // more may be read from this object.
        if (!*alive) return;
        if (!Contains(mListeners, listener)) continue;
        if (listener->IsListening()) listener->ListenToMessage(message, ioParam);
    }
}

StBroadcastingOff::StBroadcastingOff(LBroadcaster* broadcaster)
    : mBroadcaster(broadcaster), mWasBroadcasting(broadcaster != nullptr && broadcaster->IsBroadcasting()) {
    if (mBroadcaster != nullptr) mBroadcaster->StopBroadcasting();
}

StBroadcastingOff::~StBroadcastingOff() {
    if (mBroadcaster != nullptr && mWasBroadcasting) mBroadcaster->StartBroadcasting();
}
