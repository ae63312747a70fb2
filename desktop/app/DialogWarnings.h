// The do-not-show-again choices of the warnings, cleared by the preferences dialog so that
// every warning is shown again.
#pragma once

// The export's notice of success: ResetMoodleExportSuccessfulWarning.
#include "desktop/exportrun/ExportWarnings.h"

// The four item warnings of the question-bank window (cut, delete, add, move).
void ResetItemsWarnings();
