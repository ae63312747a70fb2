// The dialogs of one Export command, in order: the target chooser, the assessment step and the
// export options dialog. They live as long as the command, so the options dialog can come back
// after a failed export run.
#pragma once

#include "desktop/exportrun/CExportDialogFormat.h"
#include "desktop/exportrun/CExportDialogOptions.h"

class CExportSettings;
class LCommander;

// Registers the layout classes of the export dialogs ('pgbx', 'gbox'); the dialogs do it
// themselves, and a program that checks every layout calls it first.
void RegisterExportDialogClasses();

// The assessment settings of an online test have no dialog of their own: the step shows nothing.
class CExportDialogAssessment {
public:
    explicit CExportDialogAssessment(CExportSettings& settings) : mSettings(&settings) {}
    virtual ~CExportDialogAssessment() = default;
    OSStatus Run() { return noErr; }

private:
    [[maybe_unused]] CExportSettings* mSettings;
};

class CExportDialog {
public:
    // The options dialog's window is built (hidden) under the super commander.
    CExportDialog(CExportSettings& settings, LCommander* super, CExportServerLists* lists);
    virtual ~CExportDialog() = default;

    // 0 when a target was chosen and stored, -128 when cancelled, else a failure.
    OSStatus RunFormatDialog() { return mFormat.Run(); }
    OSStatus RunAssessmentDialog() { return mAssessment.Run(); }
    // 0 after OK (the settings saved), -128 after Cancel.
    OSStatus RunOptionsDialog() { return mOptions.Run(); }

    CExportDialogFormat& GetFormatDialog() { return mFormat; }
    CExportDialogOptions& GetOptionsDialog() { return mOptions; }

private:
    CExportDialogFormat mFormat;
    CExportDialogAssessment mAssessment;
    CExportDialogOptions mOptions;
};
