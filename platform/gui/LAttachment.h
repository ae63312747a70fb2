// Attachments: objects added to a host that see the host's messages (commands, command status,
// posted actions) before the host does, and may stop the host from handling them.
#pragma once

#include <vector>

#include "platform/gui/FrameworkTypes.h"

class LAttachable;

class LAttachment {
public:
    explicit LAttachment(MessageT message = msg_AnyMessage, Boolean executeHost = true);
    virtual ~LAttachment();
    LAttachment(const LAttachment&) = delete;
    LAttachment& operator=(const LAttachment&) = delete;

    // Runs ExecuteSelf for the attachment's message (or every message); true when the host
    // should go on and handle the message itself.
    Boolean Execute(MessageT message, void* ioParam);

    MessageT GetMessage() const { return mMessage; }
    void SetMessage(MessageT message) { mMessage = message; }
    Boolean GetExecuteHost() const { return mExecuteHost; }
    void SetExecuteHost(Boolean executeHost) { mExecuteHost = executeHost; }
    LAttachable* GetOwnerHost() const { return mOwnerHost; }
    virtual void SetOwnerHost(LAttachable* host) { mOwnerHost = host; }

protected:
    virtual void ExecuteSelf(MessageT message, void* ioParam);

    MessageT mMessage;
    Boolean mExecuteHost;
    LAttachable* mOwnerHost = nullptr;
};

class LAttachable {
public:
    LAttachable() = default;
    virtual ~LAttachable();
    LAttachable(const LAttachable&) = delete;
    LAttachable& operator=(const LAttachable&) = delete;

    // The host owns its attachments and deletes them with itself.
    void AddAttachment(LAttachment* attachment);
    // Takes the attachment off without deleting it.
    void RemoveAttachment(LAttachment* attachment);

    // Lets every attachment see the message in the order they were added; true unless one of
    // them asked the host not to handle it.
    Boolean ExecuteAttachments(MessageT message, void* ioParam);

    const std::vector<LAttachment*>& GetAttachments() const { return mAttachments; }

private:
    std::vector<LAttachment*> mAttachments;
};
