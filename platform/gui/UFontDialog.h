// The font dialog as the lower layers reach it: the application installs the dialog at start-up,
// and the printing code and the preferences ask it for a font and a size through DoFontDialog.
#pragma once

#include <functional>

#include "platform/gui/FrameworkTypes.h"

class LCommander;

// The font record the dialog edits: the font's name, then its size in points.
struct SFontRecord {
    Str255 name = {0};
    SInt32 size = 0;
};

using FontDialogProc = std::function<void(LCommander* super, SFontRecord& ioFont)>;

// Installs the dialog (an empty one removes it) and answers the one installed before.
FontDialogProc SetFontDialog(FontDialogProc dialog);
// OK writes the chosen font and size into the record; Cancel, or no dialog installed, leaves it
// as it was, so a caller compares the record to learn whether it changed.
void DoFontDialog(LCommander* super, SFontRecord& ioFont);
