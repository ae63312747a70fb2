/*
 * Implements attachments, which screen a host's messages, and the host side that keeps them in
 * order and runs them. A host's ExecuteAttachments walks its list and calls each attachment's
 * Execute. Execute drops messages the attachment isn't set for, runs ExecuteSelf and reports
 * whether the host should still handle the message. Host and attachment point at each other
 * through mAttachments and mOwnerHost. Whichever side is destroyed first unlinks the other, and a
 * host deletes every attachment it still holds.
 */
#include "platform/gui/LAttachment.h"

#include <algorithm>

LAttachment::LAttachment(MessageT message, Boolean executeHost) : mMessage(message), mExecuteHost(executeHost) {}

LAttachment::~LAttachment() {
    // Without this the host would later run or delete a freed attachment.
    if (mOwnerHost != nullptr) mOwnerHost->RemoveAttachment(this);
}

Boolean LAttachment::Execute(MessageT message, void* ioParam) {
    // A message this attachment doesn't watch returns true, so it never stops the host.
    if (mMessage != msg_AnyMessage && mMessage != message) return true;
    // ExecuteSelf may change mExecuteHost for this one message.
    Boolean saved = mExecuteHost;
    ExecuteSelf(message, ioParam);
    Boolean result = mExecuteHost;
    mExecuteHost = saved;
    return result;
}

void LAttachment::ExecuteSelf(MessageT, void*) {}

LAttachable::~LAttachable() {
    std::vector<LAttachment*> attachments;
    // Swapping empties mAttachments first, and clearing the owner makes each attachment's
    // destructor skip RemoveAttachment on this half-destroyed host.
    attachments.swap(mAttachments);
    for (LAttachment* attachment : attachments) {
        attachment->SetOwnerHost(nullptr);
        delete attachment;
    }
}

void LAttachable::AddAttachment(LAttachment* attachment) {
    if (attachment == nullptr) return;
    // An attachment sits on at most one host. Adding one already on this host moves it to the end
    // rather than listing it twice.
    if (attachment->GetOwnerHost() != nullptr) attachment->GetOwnerHost()->RemoveAttachment(attachment);
    mAttachments.push_back(attachment);
    attachment->SetOwnerHost(this);
}

void LAttachable::RemoveAttachment(LAttachment* attachment) {
    auto it = std::find(mAttachments.begin(), mAttachments.end(), attachment);
    if (it == mAttachments.end()) return;
    mAttachments.erase(it);
    attachment->SetOwnerHost(nullptr);
}

Boolean LAttachable::ExecuteAttachments(MessageT message, void* ioParam) {
    Boolean executeHost = true;
    // An attachment may remove (or delete) another while it runs: walk a copy and skip the gone.
    std::vector<LAttachment*> attachments = mAttachments;
    for (LAttachment* attachment : attachments) {
        if (std::find(mAttachments.begin(), mAttachments.end(), attachment) == mAttachments.end()) continue;
        // A single false keeps the host from handling the message, but the attachments after it
        // still run.
        if (!attachment->Execute(message, ioParam)) executeHost = false;
    }
    return executeHost;
}
