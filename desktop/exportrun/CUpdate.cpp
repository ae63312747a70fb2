#include "desktop/exportrun/CUpdate.h"

#include <QElapsedTimer>

CUpdate::CUpdate() : taskDialog(MakeExportTaskDialog()) {}

CUpdate::~CUpdate() = default;

bool CUpdate::is_cancelled() {
    if (taskDialog == nullptr) return cancel;
    // Converters ask once a question; polling every time would let the dialog's events cost
    // more than the conversion.
    static QElapsedTimer sinceLastPoll;
    if (!sinceLastPoll.isValid() || sinceLastPoll.elapsed() >= 50) {
        taskDialog->CheckCancel();
        sinceLastPoll.restart();
    }
    if (taskDialog->IsCancelled()) cancel = true;
    return cancel;
}
