// Scalar types, command numbers and messages of the application framework.
#pragma once

#include <climits>

#include "platform/base/FourCharCode.h"
#include "platform/base/MacTypes.h"

typedef SInt32 CommandT;
typedef SInt32 MessageT;
typedef SInt32 PaneIDT;
typedef FourCharCode ClassIDT;
typedef SInt16 ResIDT;

struct SDimension16 {
    SInt16 width;
    SInt16 height;
};

struct SPoint32 {
    SInt32 h;
    SInt32 v;
};

// QuickDraw point, rectangle and colour.
struct Point {
    SInt16 v;
    SInt16 h;
};

struct Rect {
    SInt16 top;
    SInt16 left;
    SInt16 bottom;
    SInt16 right;
};

// Which edges of a pane follow the edges of its super view (see LPane::AdaptToSuperFrameSize).
struct SBooleanRect {
    Boolean left;
    Boolean top;
    Boolean right;
    Boolean bottom;
};

struct RGBColor {
    UInt16 red;
    UInt16 green;
    UInt16 blue;
};

// What a periodical receives: `when` is the tick count (1/60 s) of the pass.
struct EventRecord {
    UInt16 what;
    UInt32 message;
    UInt32 when;
    Point where;
    UInt16 modifiers;
};

constexpr UInt16 nullEvent = 0;

// Menu commands.
constexpr CommandT cmd_Nothing = 0;
constexpr CommandT cmd_About = 1;
constexpr CommandT cmd_New = 2;
constexpr CommandT cmd_Open = 3;
constexpr CommandT cmd_Close = 4;
constexpr CommandT cmd_Save = 5;
constexpr CommandT cmd_SaveAs = 6;
constexpr CommandT cmd_Revert = 7;
constexpr CommandT cmd_PageSetup = 8;
constexpr CommandT cmd_Print = 9;
constexpr CommandT cmd_Quit = 10;
constexpr CommandT cmd_Undo = 11;
constexpr CommandT cmd_Cut = 12;
constexpr CommandT cmd_Copy = 13;
constexpr CommandT cmd_Paste = 14;
constexpr CommandT cmd_Clear = 15;
constexpr CommandT cmd_SelectAll = 16;
constexpr CommandT cmd_Preferences = 27;
constexpr CommandT cmd_Redo = 28;

// Messages.
constexpr MessageT msg_Nothing = 0;
constexpr MessageT msg_OK = 900;
constexpr MessageT msg_Cancel = 901;
constexpr MessageT msg_AnyMessage = INT32_MIN + 1;
constexpr MessageT msg_BroadcasterDied = MakeOSType("bdie");
constexpr MessageT msg_CommandStatus = MakeOSType("cmds");
constexpr MessageT msg_PostAction = MakeOSType("pact");
constexpr MessageT msg_ControlClicked = MakeOSType("ccli");

constexpr PaneIDT PaneIDT_Undefined = -1;

// The mark of a checked menu item.
constexpr UInt16 checkMark = 18;
constexpr UInt16 noMark = 0;

// Menu items without a command number reach the commanders as a synthetic command that
// carries the menu id and the item number (1 to 32767).
constexpr CommandT SyntheticCommandForMenuItem(SInt16 menuID, SInt16 item) {
    return CommandT(UInt32(0x80000000u) | (UInt32(UInt16(menuID)) << 15) | (UInt32(item) & 0x7FFFu));
}

constexpr bool IsSyntheticCommand(CommandT command, SInt16& outMenuID, SInt16& outItem) {
    if (command >= 0) return false;
    UInt32 bits = UInt32(command);
    outMenuID = SInt16(UInt16((bits >> 15) & 0xFFFFu));
    outItem = SInt16(bits & 0x7FFFu);
    return outItem != 0;
}
