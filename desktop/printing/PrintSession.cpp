/*
 * Runs a print job as a small state machine over a paged paint device. The constructor claims the
 * print settings. BeginDocument asks the derived session for its device, and each BeginPage opens
 * a page and sets the painter to point units. EndDocument ends the painter and tells the derived
 * session whether to keep the output. One error code is shared by every step: once it is set,
 * later steps return it unchanged. EndDocument turns it into an abort of the device and, unless it
 * is userCanceledErr, into one printing alert.
 */
#include "desktop/printing/PrintSession.h"

#include <QFile>
#include <QFileInfo>
#include <QPagedPaintDevice>

#include "common/files/DocumentGuard.h"
#include "platform/base/FileErrorText.h"
#include "platform/base/MacErrors.h"
#include "platform/gui/LException.h"
#include "platform/gui/UModalAlerts.h"
#include "platform/gui/UWholeFileDevice.h"

PrintSession::PrintSession(PrintSpec& printSpec) : mSpec(printSpec) {
    // The settings hold a single session pointer, which the destructor clears, so a second session
    // while the first is alive throws rather than silently taking over the hook.
    if (printSpec.mSession != nullptr) Throw_(paramErr, "A print session is already open.");
    // Settings without a page format get the default, Letter portrait at full page, so the paper
    // rect becomes 612 wide by 792 tall.
    if (!printSpec.HasPageFormat()) printSpec.SetPageLayout(PrintSpec::DefaultLayout());
    printSpec.mSession = this;
}

PrintSession::~PrintSession() {
    // A derived session has already ended its document; this only unhooks the print settings.
    mSpec.mSession = nullptr;
}

OSStatus PrintSession::BeginDocument() {
    // A repeated call while a document is open, or any call after an error, changes nothing and
    // returns the stored error.
    if (mError != noErr || mInDocument) return mError;
    mDevice = OpenDevice();
    if (mDevice == nullptr) {
        // OpenDevice usually sets a more specific error itself, for a held target or a file that
        // could not begin; ioErr covers a device that failed without one.
        if (mError == noErr) mError = ioErr;
        return mError;
    }
    mInDocument = true;
    mPagesBegun = 0;
    return mError;
}

OSStatus PrintSession::BeginPage() {
    if (mError != noErr) return mError;
    if (!mInDocument || mInPage) return mError = paramErr;
    // QPainter::begin on a paged device opens its first page, so only later pages call newPage;
    // mPagesBegun tells the two cases apart.
    if (mPagesBegun == 0) {
        // The painter starts the first page itself.
        if (!mPainter.begin(mDevice)) return mError = ioErr;
    } else if (!mDevice->newPage()) {
        return mError = ioErr;
    }
    ++mPagesBegun;
    mInPage = true;
    // The transform is reset before scaling so that the scale does not compound from page to page.
    // At a logical 1200 dpi the factor is 1200 / 72 ≈ 16.67, so x = 72 lands 1200 device pixels,
    // one inch, from the edge.
    mPainter.resetTransform();
    const double scale = mDevice->logicalDpiX() / 72.0;
    mPainter.scale(scale, scale);
    return mError;
}

OSStatus PrintSession::EndPage() {
    // An EndPage outside a page becomes paramErr only when no earlier error is stored, so the
    // first failure keeps its code.
    if (!mInPage) return mError == noErr ? (mError = paramErr) : mError;
    mInPage = false;
    return mError;
}

void PrintSession::CancelOpenDocument() {
    if (!mInDocument) return;
    // userCanceledErr makes EndDocument throw the output away without an alert; an error already
    // set is kept and still shown.
    if (mError == noErr) mError = userCanceledErr;
    EndDocument();
}

bool PrintSession::RefuseHeldTarget(const QString& path) {
    std::wstring why;
    // CheckDestination fills why with the sentence the alert shows; the path is passed in the file
    // system's encoding.
    if (CheckDestination(QFile::encodeName(path).toStdString(), &why) == noErr) return false;
    SetError(kDocumentHeldErr, QString::fromStdWString(why).toStdString());
    return true;
}

OSStatus PrintSession::FileNotWritten(const QString& path, int error) {
    const OSErr code = OSErrFromErrno(error);
    // The errno becomes an OSErr, and the sentence names only the file's last component, e.g.
    // "Could not save file exam.pdf: the disk is full."
    if (const std::wstring cause = FileErrorCause(error); !cause.empty())
        SetError(code, "Could not save file " + QFileInfo(path).fileName().toStdString() + ": " +
                           QString::fromStdWString(cause).toStdString() + ".");
    else
        SetError(code);
    return code;
}

void PrintSession::FileNotBegun(const QString& path, int error) {
    // Said with its cause where the system gives one (a link another user planted, a full disk);
    // any other failure stops the job as an I/O error.
    if (FileErrorCause(error).empty()) SetError(ioErr);
    else FileNotWritten(path, error);
}

// Null both outside a page and when the painter failed to start, so callers need only one null
// check.
QPainter* PrintSession::GetPainter() { return mInPage && mPainter.isActive() ? &mPainter : nullptr; }

OSStatus PrintSession::EndDocument() {
    // A second call skips the device work and, with mErrorShown set, shows no second alert; it
    // returns the same error.
    if (mInDocument) {
        mInPage = false;
        mInDocument = false;
        // The abort comes before the painter ends, because ending the painter finishes the
        // device's job.
        if (mError != noErr) AbortDevice();
        if (mPainter.isActive() && !mPainter.end() && mError == noErr) mError = ioErr;
        // A document without pages has nothing to print: no output, and no failure either.
        const OSStatus closed = CloseDevice(mError == noErr && mPagesBegun > 0);
        if (mError == noErr) mError = closed;
        mDevice = nullptr;
    }
    if (mError != noErr && mError != userCanceledErr && !mErrorShown) {
        mErrorShown = true;
        ShowPrintingAlert(mError, mErrorText);
    }
    return mError;
}

// --- PDF file ---

PdfPrintSession::PdfPrintSession(PrintSpec& printSpec, const QString& path) : PrintSession(printSpec), mPath(path) {}

// Runs in the derived destructor while CloseDevice is still this class's override; the base
// destructor could no longer reach it. A dropped, still-open session therefore leaves no file and
// shows no alert.
PdfPrintSession::~PdfPrintSession() { CancelOpenDocument(); }

QPagedPaintDevice* PdfPrintSession::OpenDevice() {
    // A held target is refused before any temporary file exists, so nothing is left beside it.
    if (RefuseHeldTarget(mPath)) return nullptr;
    mFile = std::make_unique<UWholeFileDevice>();
    if (const int error = mFile->Begin(QFile::encodeName(mPath).toStdString())) {
        mFile.reset();
        FileNotBegun(mPath, error);
        return nullptr;
    }
    // The writer draws into the whole-file device, never into the target, so the target changes
    // only at Commit.
    mWriter = std::make_unique<QPdfWriter>(mFile.get());
    mWriter->setPageLayout(GetSpec().GetPageLayout());
    mWriter->setTitle(GetSpec().GetJobName());
    mWriter->setCreator(QStringLiteral("Quorvel"));
    return mWriter.get();
}

OSStatus PdfPrintSession::CloseDevice(bool ok) {
    // The writer goes before the file device it writes into, so it never outlives its device.
    mWriter.reset();
    OSStatus result = noErr;
    if (!ok) {
        // Reached only after a successful OpenDevice, since EndDocument closes only an open
        // document, so mFile is set here.
        mFile->Cancel();
    } else if (const int error = mFile->Commit()) {
        result = FileNotWritten(mPath, error);
    }
    mFile.reset();
    return result;
}

// --- Printer ---

PrinterPrintSession::PrinterPrintSession(PrintSpec& printSpec) : PrintSession(printSpec) {
    // OpenDevice applies the layout and name again, because the settings can change between
    // construction and BeginDocument.
    mPrinter.setFullPage(true);
    mPrinter.setPageLayout(printSpec.GetPageLayout());
    mPrinter.setDocName(printSpec.GetJobName());
}

PrinterPrintSession::~PrinterPrintSession() { CancelOpenDocument(); }

UInt32 PrinterPrintSession::GetFirstPage() const {
    // A chosen range whose first page is 0 counts as no choice. With setFromTo(2, 3) this returns
    // 2, and GetLastPage returns 3.
    return mPrinter.printRange() == QPrinter::PageRange && mPrinter.fromPage() > 0 ? UInt32(mPrinter.fromPage())
                                                                                   : PrintSession::GetFirstPage();
}

UInt32 PrinterPrintSession::GetLastPage() const {
    return mPrinter.printRange() == QPrinter::PageRange && mPrinter.fromPage() > 0 ? UInt32(mPrinter.toPage())
                                                                                   : PrintSession::GetLastPage();
}

QPagedPaintDevice* PrinterPrintSession::OpenDevice() {
    // The paper comes from the print settings (page setup chooses it); the page stays the full sheet.
    mPrinter.setFullPage(true);
    mPrinter.setPageLayout(GetSpec().GetPageLayout());
    if (!GetSpec().GetJobName().isEmpty()) mPrinter.setDocName(GetSpec().GetJobName());
    // The user's file name is kept in mTarget and then replaced by the pipe's write path, so the
    // printer's bytes pass through the checked writer.
    mTarget = mPrinter.outputFileName();
    if (!mTarget.isEmpty() && RefuseHeldTarget(mTarget)) return nullptr;
    if (!mTarget.isEmpty()) {
        if (const int error = mFile.Begin(QFile::encodeName(mTarget).toStdString())) {
            FileNotBegun(mTarget, error);
            return nullptr;
        }
        mToFile = true;
        mPrinter.setOutputFileName(QFile::decodeName(QByteArray::fromStdString(mFile.WritePath())));
    }
    return &mPrinter;
}

void PrinterPrintSession::AbortDevice() {
    // A queue's job must be withdrawn while it is still open; a file is simply not kept.
    if (!mToFile) mPrinter.abort();
}

OSStatus PrinterPrintSession::CloseDevice(bool ok) {
    OSStatus result = noErr;
    if (mToFile) {
        // The printer has closed its end of the pipe with the document.
        if (const int error = mFile.End(ok)) result = FileNotWritten(mTarget, error);
        // The user's file name is put back whether or not the file was kept, so the printer again
        // shows the name that was chosen.
        mPrinter.setOutputFileName(mTarget);
        mToFile = false;
    }
    return result;
}

void ShowPrintingAlert(OSStatus error, const std::string& why) {
    // Without a sentence from the session, the explanation carries the formatted error code
    // instead.
    UModalAlerts::StopAlert("The document could not be printed.",
                            why.empty() ? "The print job was stopped (error " + FormatErrorCode(error) + ")." : why);
}
