// The font dialog (layout 132): a font and a size chosen on a sample text. The application
// installs it as the dialog behind DoFontDialog (platform/gui/UFontDialog.h).
#pragma once

#include "platform/gui/UFontDialog.h"

constexpr ResIDT kFontDialogID = 132;
enum : PaneIDT { kFontDialogSample = 9876, kFontDialogFontPopup = 5900, kFontDialogSizePopup = 5901 };

// OK writes the chosen font and size into the record; Cancel leaves it as it was. A missing
// pane throws the nil-pointer exception before the dialog shows.
void RunFontDialog(LCommander* super, SFontRecord& ioFont);
