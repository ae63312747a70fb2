// Printing at start-up: fills the exam window's printing hooks (print, preview, RTF save, page
// setup) and registers the preview's classes with the framework's class registry. The program calls it once.
#pragma once

void InstallPrintingHooks();

// The classes of printing's layouts (preview, exam format dialog); InstallPrintingHooks calls it.
void RegisterPrintingClasses();
