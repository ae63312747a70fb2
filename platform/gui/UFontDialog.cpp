/*
 * Keeps the one installed font dialog in a function-local static. DoFontDialog calls it when one
 * is set and otherwise leaves the record untouched.
 */
#include "platform/gui/UFontDialog.h"

#include <utility>

namespace {

FontDialogProc& Installed() {
    static FontDialogProc dialog;
    return dialog;
}

}  // namespace

FontDialogProc SetFontDialog(FontDialogProc dialog) { return std::exchange(Installed(), std::move(dialog)); }

void DoFontDialog(LCommander* super, SFontRecord& ioFont) {
    if (Installed()) Installed()(super, ioFont);
}
