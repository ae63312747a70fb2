// A print session over print settings: a document of pages, each drawn through a painter
// scaled so that code draws in points with the sheet's top-left corner at 0,0. A session error
// set by the caller (or by a failing step) aborts the job when the document ends: -128 (the user
// cancelled) silently, any other code with the printing alert, since nothing else would tell the
// user. One session per set of print settings at a time; the print settings get the default page format
// when it has none.
#pragma once

#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QString>
#include <memory>

#include "desktop/printing/PrintSpec.h"
#include "platform/base/MacTypes.h"
#include "platform/base/WholeFile.h"

class QPagedPaintDevice;
class UWholeFileDevice;

class PrintSession {
public:
    // Throws the framework's exception when the print settings already have a session.
    explicit PrintSession(PrintSpec& printSpec);
    PrintSession(const PrintSession&) = delete;
    PrintSession& operator=(const PrintSession&) = delete;
    virtual ~PrintSession();

    PrintSpec& GetSpec() const { return mSpec; }

    // Each returns the session error afterwards; nothing happens once the error is set.
    OSStatus BeginDocument();
    OSStatus BeginPage();
    OSStatus EndPage();
    // Ends the document on every path; with an error the job is aborted (see above), also when
    // the document could not begin.
    OSStatus EndDocument();

    // The page's painter, in points (a font's pixel size is its size in points); null outside a
    // page.
    QPainter* GetPainter();

    OSStatus GetError() const { return mError; }
    void SetError(OSStatus error) { mError = error; }
    // An error with the sentence the alert shows in place of its code.
    void SetError(OSStatus error, const std::string& why) {
        mError = error;
        mErrorText = why;
    }

    // The pages to print, 1-based; a last page of 0 means no limit.
    virtual UInt32 GetFirstPage() const { return mSpec.GetFirstPage(); }
    virtual UInt32 GetLastPage() const { return mSpec.GetLastPage(); }
    void SetJobName(const QString& name) { mSpec.SetJobName(name); }
    const QString& GetJobName() const { return mSpec.GetJobName(); }

protected:
    // The device, prepared with the page format and job name; null (error set) when none.
    virtual QPagedPaintDevice* OpenDevice() = 0;
    // Before the painter ends a failed document: stop output that cannot be taken back later.
    virtual void AbortDevice() {}
    // After the painter has ended: keep the output when ok, else throw it away.
    virtual OSStatus CloseDevice(bool ok) = 0;
    // For the destructors of derived sessions: a document still open ends as cancelled.
    void CancelOpenDocument();
    // Sets the error when the file printed to is a document open here or in another copy,
    // which no print replaces; true when it is.
    bool RefuseHeldTarget(const QString& path);
    // The error of a file printed to that could not be written whole (errno), with why.
    OSStatus FileNotWritten(const QString& path, int error);
    // The error of a file printed to whose writing could not begin (errno): with why where the
    // system says, else an I/O error.
    void FileNotBegun(const QString& path, int error);

private:
    PrintSpec& mSpec;
    QPagedPaintDevice* mDevice = nullptr;
    QPainter mPainter;
    bool mInDocument = false;
    bool mInPage = false;
    SInt32 mPagesBegun = 0;
    OSStatus mError = noErr;
    std::string mErrorText;
    bool mErrorShown = false;
};

// A session that writes a PDF file: into a temporary file beside the target, every write and the
// flush checked, moved into place only when the document ends without error, so a failed or
// cancelled job (a full disk among the failures) leaves the old file whole and no half PDF.
class PdfPrintSession : public PrintSession {
public:
    PdfPrintSession(PrintSpec& printSpec, const QString& path);
    ~PdfPrintSession() override;

protected:
    QPagedPaintDevice* OpenDevice() override;
    OSStatus CloseDevice(bool ok) override;

private:
    QString mPath;
    std::unique_ptr<UWholeFileDevice> mFile;
    std::unique_ptr<QPdfWriter> mWriter;
};

// A session on the printer: a print queue, or a file when the printer has an output file name
// (written beside the target and moved into place only on success, as above: the printer writes
// into a pipe and the bytes reach the file through a writer that checks each). The print dialog
// configures GetPrinter() before the document begins.
class PrinterPrintSession : public PrintSession {
public:
    explicit PrinterPrintSession(PrintSpec& printSpec);
    ~PrinterPrintSession() override;

    QPrinter& GetPrinter() { return mPrinter; }

    // The printer's page range when the user chose one, else the print settings' own.
    UInt32 GetFirstPage() const override;
    UInt32 GetLastPage() const override;

protected:
    QPagedPaintDevice* OpenDevice() override;
    void AbortDevice() override;
    OSStatus CloseDevice(bool ok) override;

private:
    QPrinter mPrinter{QPrinter::HighResolution};
    QString mTarget;  // the output file the user chose, when printing to a file
    WholeFilePipe mFile;
    bool mToFile = false;
};

// The alert of a failed print job: names the failure and its code, or says why, until OK.
void ShowPrintingAlert(OSStatus error, const std::string& why = {});
