// Printing at start-up: fills the exam window's printing hooks and registers the preview's
// classes with the framework's class registry. The program calls it once.
#pragma once

void InstallPrintingHooks();
