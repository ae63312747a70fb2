/*
 * Gives CPrintHost its default behaviour: a Qt progress dialog as the print task, a stop alert for
 * messages, the styled-text view's default style and the locale's long date. The host in use sits
 * in a file-static pointer, which Install swaps and Current reads, and it falls back to the
 * built-in default.
 */
#include "desktop/printing/CPrintHost.h"

#include <QApplication>
#include <QDate>
#include <QLocale>
#include <QProgressDialog>

#include "common/core/q_string.h"
#include "desktop/styledtext/CWasteView.h"
#include "platform/gui/StJobCancel.h"
#include "platform/gui/UModalAlerts.h"

namespace {

class ProgressTask : public CPrintTask {
public:
    ProgressTask(const std::string& line1, const std::wstring& line2, SInt32 showDelay)
        : mHead(QString::fromStdWString(q_lib2::widen(line1)) + " " + QString::fromStdWString(line2))
    {
        mDialog.setWindowTitle(mHead);
        mDialog.setMinimumDuration(showDelay * 1000);
        mDialog.setAutoClose(false);
        mDialog.setAutoReset(false);
        // A range of 0 to 0 keeps the dialog busy, with no fraction, until SetProgressMax; with
        // auto close and auto reset off, reaching the maximum neither hides the dialog nor clears
        // wasCanceled.
        mDialog.setRange(0, 0);
        mDialog.setValue(0);
    }
    void SetLine3Text(const std::string& text) override { mLine3 = QString::fromStdWString(q_lib2::widen(text)); Show(); }
    void SetLine4Text(const std::string& text) override { mLine4 = QString::fromStdWString(q_lib2::widen(text)); Show(); }
    void SetProgressMax(SInt32 max) override { mDialog.setRange(0, max); }
    void IncrementProgress(SInt32 by) override { mDialog.setValue(mDialog.value() + by); }
    SInt32 CheckCancel() override
    {
        // Layout runs on the GUI thread, so pending events are handled here for a Cancel click to
        // be seen.
        QApplication::processEvents();
        return mDialog.wasCanceled() ? kCancelHit : 0;
    }

private:
    void Show() { mDialog.setLabelText(mHead + "\n" + mLine3 + " " + mLine4); }

    QString mHead, mLine3, mLine4;
    QProgressDialog mDialog;
    // A quit stops the layout as the dialog's Cancel would, shown or not yet.
    StJobCancel mJob{[this] { mDialog.cancel(); }};
};

CPrintHost sDefaultHost;
CPrintHost* sHost = &sDefaultHost;

}  // namespace

std::unique_ptr<CPrintTask> CPrintHost::MakeTask(const std::string& line1, const std::wstring& line2,
                                                 SInt32 showDelay)
{
    return std::make_unique<ProgressTask>(line1, line2, showDelay);
}

void CPrintHost::ShowMessage(const std::string& text)
{
    UModalAlerts::StopAlert(QString::fromStdWString(q_lib2::widen(text)).toStdString());
}

StyleState CPrintHost::GetDefaultTextStyle() { return CWasteView::DefaultTextStyle(); }

std::string CPrintHost::GetTodayDate()
{
    // The program's host gives the date without the weekday; alone, the locale's long form serves.
    return q_lib2::narrow(QLocale::system().toString(QDate::currentDate(), QLocale::LongFormat).toStdWString());
}

CPrintHost& CPrintHost::Current() { return *sHost; }

CPrintHost* CPrintHost::Install(CPrintHost* host)
{
    CPrintHost* previous = sHost;
    // Null puts the default back, so sHost always points at a host.
    sHost = host ? host : &sDefaultHost;
    return previous;
}
