/*
 * Registers the export dialogs' layout classes and builds the three steps of one Export command
 * over the same settings.
 */
#include "desktop/exportrun/CExportDialog.h"

#include "desktop/exportrun/LGroupBox.h"
#include "desktop/exportrun/LPopupGroupBox.h"

void RegisterExportDialogClasses() {
    LPopupGroupBox::RegisterClass();
    LGroupBox::RegisterClass();
}

CExportDialog::CExportDialog(CExportSettings& settings, LCommander* super, CExportServerLists* lists)
    : mFormat(settings), mAssessment(settings), mOptions(settings, super, lists) {}
