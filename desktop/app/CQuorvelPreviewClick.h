// A transparent view over the document window's preview: a double click asks the window to
// open the selected item (message 15001); single clicks do nothing.
#pragma once

#include "platform/gui/LPane.h"

class CQuorvelWindow;

class CQuorvelPreviewClick : public LView {
public:
    static constexpr ClassIDT class_ID = MakeOSType("CClk");
    static constexpr MessageT msg_OpenItem = 15001;

    explicit CQuorvelPreviewClick(LStream* stream);

    void SetOwner(CQuorvelWindow* owner) { mOwner = owner; }
    // The framework's click: clickCount is 2 or more for a double click.
    void ClickSelf(SInt32 clickCount);

private:
    CQuorvelWindow* mOwner = nullptr;
};
