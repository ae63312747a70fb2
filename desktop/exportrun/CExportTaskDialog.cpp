/*
 * Provides the module's own progress dialog and the hook through which MakeExportTaskDialog can
 * return another one. QtExportTaskDialog keeps the bar's maximum, value and indeterminate flag in
 * fields, so leaving the indeterminate mode restores the range. Its window shows at a CheckCancel
 * poll, once any ShowAfter delay has passed. Cancel is recorded from the button or from closing
 * the window, and CheckCancel reports it as 901. A factory installed with
 * SetExportTaskDialogFactory is used by every later MakeExportTaskDialog call in place of this
 * dialog.
 */
#include "desktop/exportrun/CExportTaskDialog.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The module's own progress window: modeless, polled by the run between its steps.
class QtExportTaskDialog : public CExportTaskDialog {
public:
    QtExportTaskDialog() {
        mWindow.setWindowTitle(QStringLiteral("Export"));
        mWindow.setModal(false);
        auto* layout = new QVBoxLayout(&mWindow);
        for (QLabel*& line : mLines) {
            line = new QLabel(&mWindow);
            line->setMinimumWidth(360);
            layout->addWidget(line);
        }
        mBar = new QProgressBar(&mWindow);
        // A range of 0 to 0 matches mMax, which starts at 0 until SetProgressMax gives a maximum.
        mBar->setRange(0, 0);
        mBar->setTextVisible(false);
        layout->addWidget(mBar);
        mCancel = new QPushButton(QStringLiteral("Cancel"), &mWindow);
        mCancel->hide();
        layout->addWidget(mCancel, 0, Qt::AlignRight);
        // Nothing ever clears mCancelled, so a Cancel stays recorded for the rest of this dialog's
        // life.
        QObject::connect(mCancel, &QPushButton::clicked, [this] { mCancelled = true; });
        // The close box cancels as the button does.
        QObject::connect(&mWindow, &QDialog::rejected, [this] { mCancelled = true; });
    }

    void SetLine1Text(const std::wstring& text) override { SetLine(0, text); }
    void SetLine2Text(const std::wstring& text) override { SetLine(1, text); }
    void SetLine3Text(const std::wstring& text) override { SetLine(2, text); }
    void SetLine4Text(const std::wstring& text) override { SetLine(3, text); }
    void ShowCancelButton(bool show) override { mCancel->setVisible(show); }
    // While the bar is indeterminate, the maximum is only remembered. For example,
    // SetProgressMax(10) keeps the range at 0–0, and SetIndeterminate(false) later applies 0–10.
    void SetProgressMax(int32_t value) override {
        mMax = value;
        if (!mIndeterminate) mBar->setRange(0, value);
    }
    int32_t GetProgressMax() const override { return mMax; }
    void SetProgress(int32_t value) override {
        mValue = value;
        mBar->setValue(value);
    }
    int32_t GetProgress() const override { return mValue; }
    void SetIndeterminate(bool indeterminate) override {
        mIndeterminate = indeterminate;
        mBar->setRange(0, indeterminate ? 0 : mMax);
    }
    // A call after the window has shown changes nothing. Otherwise the delay counts from this
    // call, and widening to qint64 before multiplying keeps large values of seconds from
    // overflowing.
    void ShowAfter(uint32_t seconds) override {
        if (mWindow.isVisible()) return;
        mDelayMs = qint64(seconds) * 1000;
        mSince.start();
    }
    int32_t CheckCancel() override {
        // Without a ShowAfter the timer is invalid, so the first poll shows the window. Processing
        // events here is what lets a Cancel click reach mCancelled.
        if (!mWindow.isVisible() && (!mSince.isValid() || mSince.elapsed() >= mDelayMs)) mWindow.show();
        QApplication::processEvents();
        return mCancelled ? 901 : 0;
    }
    bool IsCancelled() const override { return mCancelled; }

private:
    void SetLine(int index, const std::wstring& text) { mLines[index]->setText(QString::fromStdWString(text)); }

    QDialog mWindow;
    QLabel* mLines[4] = {};
    QProgressBar* mBar = nullptr;
    QPushButton* mCancel = nullptr;
    int32_t mMax = 0;
    int32_t mValue = 0;
    bool mIndeterminate = false;
    QElapsedTimer mSince;
    qint64 mDelayMs = 0;
    bool mCancelled = false;
};

// A function-local static, empty until a factory is installed.
ExportTaskDialogFactory& Factory() {
    static ExportTaskDialogFactory factory;
    return factory;
}

}  // namespace

// An installed factory's result is returned as it is, even when it is null.
std::unique_ptr<CExportTaskDialog> MakeExportTaskDialog() {
    if (Factory()) return Factory()();
    return std::make_unique<QtExportTaskDialog>();
}

// Installing an empty factory makes Factory() test false, so MakeExportTaskDialog falls back to
// the built-in dialog.
ExportTaskDialogFactory SetExportTaskDialogFactory(ExportTaskDialogFactory factory) {
    ExportTaskDialogFactory previous = std::move(Factory());
    Factory() = std::move(factory);
    return previous;
}
