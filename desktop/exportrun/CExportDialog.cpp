#include "desktop/exportrun/CExportDialog.h"

CExportDialog::CExportDialog(CExportSettings& settings, LCommander* super, CExportServerLists* lists)
    : mFormat(settings), mAssessment(settings), mOptions(settings, super, lists) {}
