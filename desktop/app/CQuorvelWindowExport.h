// The document window's Export command: the window as the export run sees it, handed to the
// export command hook.
#pragma once

class CQuorvelWindow;

// Registers the export run for the Export command and gives it the application's progress
// dialog; called at start-up.
void InstallWindowExport();
// Runs the Export command over the window; the result is the run's, which the command ignores.
int RunWindowExport(CQuorvelWindow& window);
