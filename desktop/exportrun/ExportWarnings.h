// The do-not-show-again choice of the export's Moodle notice.
#pragma once

inline constexpr char kMoodleNoticePreference[] = "kPrefDialogWarningsMoodleExportSuccessful";

// Removes the preference, so that the notice is shown again.
void ResetMoodleExportSuccessfulWarning();
