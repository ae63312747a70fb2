// The style of a text selection: seven three-valued style flags (0 off, 1 on, 2 mixed when
// read, leave unchanged when applied), the font name, the size, the text and background
// colours and the alignment. Kept by the application as the default text style and broadcast
// by the styled-text views with 'STAC'.
#pragma once

#include "platform/gui/FrameworkTypes.h"

struct StyleState {
    SInt16 bold = 0;
    SInt16 italic = 0;
    SInt16 underline = 0;        // 'STMU'
    SInt16 doubleUnderline = 0;  // 'STDU'
    SInt16 superscript = 0;      // 'spsc'
    SInt16 subscript = 0;        // 'sbsc'
    SInt16 strikethrough = 0;    // 'strk'
    Str255 fontName = {0};
    SInt32 size = 0;
    RGBColor foreColor = {0, 0, 0};
    RGBColor backColor = {65535, 65535, 65535};
    Boolean alignLeft = true;
    Boolean alignCenter = false;
    Boolean alignRight = false;
};

// The application's callers name the record so.
typedef StyleState SStyleState;
