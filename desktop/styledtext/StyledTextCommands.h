// The commands a styled-text view takes from the menus and toolbars, and the toolbar messages it
// turns into commands.
#pragma once

#include "platform/gui/FrameworkTypes.h"

constexpr CommandT cmd_Bold = 402;
constexpr CommandT cmd_Italic = 403;
constexpr CommandT cmd_Underline = 404;
constexpr CommandT cmd_OtherStyle = 1127;  // taken by the window, not the view
constexpr CommandT cmd_PictureSize = 1130;
constexpr CommandT cmd_DefaultFont = 1136;
constexpr CommandT cmd_FormatText = 1137;
constexpr CommandT cmd_Plain = 1139;
constexpr CommandT cmd_DoubleUnderline = 1143;
constexpr CommandT cmd_Strikethrough = 1144;
constexpr CommandT cmd_Superscript = 1145;
constexpr CommandT cmd_Subscript = 1146;
// Not in menus: their callers know the parameters.
constexpr CommandT cmd_AlignLeft = 6000;
constexpr CommandT cmd_AlignCenter = 6001;
constexpr CommandT cmd_AlignRight = 6002;
constexpr CommandT cmd_SetFontName = 6003;     // ioParam: ConstStr255Param, the family name
constexpr CommandT cmd_SetFontSize = 6004;     // ioParam: SInt32*, the size in points
constexpr CommandT cmd_InsertPicture = 10003;  // ioParam: const std::string*, QuickDraw picture bytes

// Toolbar messages (and the format dialog's check boxes).
constexpr MessageT msg_BoldButton = 4611;
constexpr MessageT msg_ItalicButton = 4612;
constexpr MessageT msg_UnderlineButton = 4613;
constexpr MessageT msg_SuperscriptButton = 4614;
constexpr MessageT msg_SubscriptButton = 4615;
constexpr MessageT msg_AlignLeftButton = 4616;    // ioParam: SInt32*, acts when not 0
constexpr MessageT msg_AlignCenterButton = 4617;
constexpr MessageT msg_AlignRightButton = 4618;
constexpr MessageT msg_FontPopup = 5900;  // ioParam: SInt32*, the chosen item
constexpr MessageT msg_SizePopup = 5901;

// The mark of a menu item whose style holds over all of the selection.
constexpr UInt16 kCheckMark = 18;
