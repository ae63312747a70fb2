// A static text that opens a web page or an e-mail message when clicked: its URL, or its own
// text when no URL was given. Pressing inverts the caption while the mouse stays on it; only a
// release on the caption opens anything.
#pragma once

#include <string>

#include "platform/gui/LControl.h"

class CURLCaption : public LStaticText {
public:
    static constexpr ClassIDT class_ID = MakeOSType("CUrl");

    // Fields: those of a static text.
    explicit CURLCaption(LStream* stream);

    void SetURL(ConstStr255Param url);
    const std::string& GetURL() const { return mURL; }
    // The text handed to the URL opener: "www." gets "http://" in front; a text with a scheme of
    // its own ("https://", "file://", "mailto:") stays; anything else gets "mailto:".
    static std::string MakeLaunchText(const std::string& text);
    Boolean IsHighlighted() const { return mHighlighted; }

private:
    void SetHighlighted(Boolean on);
    void Released(Boolean inside);

    std::string mURL;  // Mac Roman, at most 255 bytes
    Boolean mHighlighted = false;
    Boolean mTracking = false;
    friend class CaptionMouse;
};
