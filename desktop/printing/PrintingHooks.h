// Printing at start-up: fills the exam window's printing hooks (print, preview, RTF save, page
// setup) and registers the classes of the layouts that come with printing. The program calls it once.
#pragma once

void InstallPrintingHooks();

// Registers the classes of every layout linked with printing (the preview, the exam format dialog,
// the styled-text dialogs), so that a program that checks every layout can make this one call.
void RegisterPrintingClasses();
