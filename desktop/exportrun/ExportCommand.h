// The document window's Export command reaches the export run through this hook: the program
// registers the run at start-up (RegisterExportCommand); the window's tests may put their own
// handler in its place.
#pragma once

#include <functional>

class CExportSource;

using ExportCommandHandler = std::function<int(CExportSource& window)>;

// Installs the handler; an empty one removes it. Returns the previous handler.
ExportCommandHandler SetExportCommandHandler(ExportCommandHandler handler);
bool HasExportCommandHandler();
// The handler's result; -4 (not available) without one.
int RunExportCommand(CExportSource& window);
// Installs the export run: one CExportJob over the window, run once.
void RegisterExportCommand();
