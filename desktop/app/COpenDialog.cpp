#include "desktop/app/COpenDialog.h"

COpenDialog::COpenDialog(LStream* stream) : LDialogBox(stream) {}

void COpenDialog::AttemptClose() { LWindow::AttemptClose(); }

void COpenDialog::SpendTime(const EventRecord&) {}
