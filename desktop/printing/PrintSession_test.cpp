/*
 * Tests the print sessions end to end by drawing pages of text into real PDF files in a temporary
 * folder and inspecting them with pdfinfo and pdftotext. A replaced alert presenter records each
 * alert as its message and explanation joined by a space. The cases cover page sizes and point
 * units, old files surviving cancelled or failed jobs, an unwritable folder, and the one-session
 * rule. They also cover the printer's Print to File path, targets held by open documents, and
 * disks that are full, fill up or meet a quota. Leftovers checks that no temporary file stays
 * beside a target.
 */
#include "desktop/printing/PrintSession.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <string>
#include <vector>

#include "common/files/DocumentGuard.h"
#include "platform/base/MacErrors.h"
#include "platform/gui/LException.h"
#include "platform/gui/UModalAlerts.h"
#include "platform/base/test_disk_util.h"

namespace {

std::string Command(const std::string& command) {
    std::string out;
    // A missing tool or a non-zero exit fails the test through EXPECT rather than aborting it, and
    // the caller still gets whatever output was read.
    FILE* p = popen(command.c_str(), "r");
    EXPECT_TRUE(p);
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << command;
    return out;
}

// Single quotes let paths with spaces, such as "cells link.qf", pass through the shell as one
// argument.
std::string Quoted(const QString& path) { return "'" + path.toStdString() + "'"; }

std::string PageText(const QString& pdf, int page) {
    const std::string n = std::to_string(page);
    // simplified folds pdftotext's line breaks and trailing form feed into single spaces, so one
    // drawn line compares as a plain string.
    return QString::fromStdString(Command("pdftotext -f " + n + " -l " + n + " " + Quoted(pdf) + " -"))
        .simplified()
        .toStdString();
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    // A missing or unreadable file reads as empty, so a comparison with an earlier file's bytes
    // fails instead of throwing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class Session : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Each alert is answered with button 1 at once, so no test blocks on a dialog; TearDown
        // restores the previous presenter.
        previous = UModalAlerts::SetPresenter([this](const SAlertRequest& request) {
            alerts.push_back(request.message + " " + request.explanation);
            return SInt16(1);
        });
    }
    void TearDown() override { UModalAlerts::SetPresenter(previous); }

    // Draws one line of text per page, in points, an inch from the left and top.
    static OSStatus DrawPages(PrintSession& session, const std::vector<const char*>& lines) {
        // The result is not checked here: after a failed begin, BeginPage returns the error, the
        // loop breaks, and the returned session error reports it.
        session.BeginDocument();
        for (const char* line : lines) {
            if (session.BeginPage() != noErr) break;
            QPainter* painter = session.GetPainter();
            // -1 marks a page that began without a painter, which no session may produce.
            if (painter == nullptr) return -1;
            QFont font("Liberation Serif");
            font.setPixelSize(12);  // pixels are points here
            painter->setFont(font);
            painter->drawText(QPointF(72, 72), QString::fromUtf8(line));
            session.EndPage();
        }
        return session.GetError();
    }

    // The folder's entries other than the named ones: no temporary file may be left behind.
    QStringList Leftovers(const QStringList& expected) const {
        // Hidden entries count too, so a temporary file whose name starts with a dot is still
        // found.
        QStringList entries = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        for (const QString& name : expected) entries.removeAll(name);
        return entries;
    }

    QTemporaryDir dir;
    std::vector<std::string> alerts;
    UModalAlerts::Presenter previous;
};

}  // namespace

TEST_F(Session, PdfPagesAreDrawnInPoints) {
    const struct {
        QPageSize::PageSizeId paper;
        const char* size;
    } cases[] = {{QPageSize::Letter, "612 x 792 pts"}, {QPageSize::A4, "595 x 842 pts (A4)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const QString pdf = dir.filePath("exam.pdf");
        PrintSpec printSpec;
        printSpec.SetPageLayout(QPageLayout(QPageSize(c.paper), QPageLayout::Portrait, QMarginsF()));
        printSpec.SetJobName("Unit 3 quiz");
        {
            PdfPrintSession session(printSpec, pdf);
            // The session hooks itself into the settings while alive; after the block the hook
            // must be gone again.
            EXPECT_EQ(printSpec.GetSession(), &session);
            EXPECT_EQ(session.GetPainter(), nullptr);
            EXPECT_EQ(DrawPages(session, {"alpha first", "beta second", "gamma third"}), noErr);
            EXPECT_EQ(session.EndDocument(), noErr);
        }
        EXPECT_EQ(printSpec.GetSession(), nullptr);

        const std::string info = Command("pdfinfo " + Quoted(pdf));
        // pdfinfo pads its labels with spaces, hence the exact spacing in the searched text.
        EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
        EXPECT_NE(info.find(std::string("Page size:       ") + c.size), std::string::npos) << info;
        EXPECT_NE(info.find("Unit 3 quiz"), std::string::npos) << info;
        EXPECT_EQ(PageText(pdf, 1), "alpha first");
        EXPECT_EQ(PageText(pdf, 2), "beta second");
        EXPECT_EQ(PageText(pdf, 3), "gamma third");

        // The text starts an inch from the sheet's left edge.
        const QString box = QString::fromStdString(Command("pdftotext -f 1 -l 1 -bbox " + Quoted(pdf) + " -"));
        // The first xMin in pdftotext's bounding-box output is the left edge of the first word;
        // being within one point of 72 shows the page is drawn in points.
        const QRegularExpressionMatch m = QRegularExpression("xMin=\"([0-9.]+)\"").match(box);
        ASSERT_TRUE(m.hasMatch()) << box.toStdString();
        EXPECT_NEAR(m.captured(1).toDouble(), 72.0, 1.0);
        EXPECT_EQ(Leftovers({"exam.pdf"}), QStringList());
    }
    EXPECT_TRUE(alerts.empty());
}

TEST_F(Session, FailedOrCancelledJobLeavesTheOldFileWhole) {
    const QString pdf = dir.filePath("old.pdf");
    {
        PrintSpec printSpec;
        PdfPrintSession session(printSpec, pdf);
        DrawPages(session, {"the old text"});
        ASSERT_EQ(session.EndDocument(), noErr);
    }
    const QByteArray old = ReadAll(pdf);
    ASSERT_FALSE(old.isEmpty());

    const struct {
        const char* name;
        OSStatus error;
        size_t alertCount;
    } cases[] = {{"cancelled", userCanceledErr, 0}, {"out of memory", memFullErr, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        alerts.clear();
        PrintSpec printSpec;
        PdfPrintSession session(printSpec, pdf);
        DrawPages(session, {"new one", "new two"});
        // The error is set while the document is still open, as a caller does on a failure it
        // finds itself.
        session.SetError(c.error);
        // Only BeginPage is checked: once the error is set, the calls return it without touching
        // the device.
        EXPECT_EQ(session.BeginPage(), c.error);  // nothing more happens once the error is set
        EXPECT_EQ(session.EndDocument(), c.error);
        EXPECT_EQ(ReadAll(pdf), old);
        EXPECT_EQ(Leftovers({"old.pdf"}), QStringList());
        ASSERT_EQ(alerts.size(), c.alertCount);
        if (c.alertCount) {
            EXPECT_NE(alerts[0].find("-108"), std::string::npos) << alerts[0];
        }
    }

    // A new target is not created by a cancelled job, nor by one dropped while still open.
    alerts.clear();
    {
        PrintSpec printSpec;
        PdfPrintSession session(printSpec, dir.filePath("new.pdf"));
        // This job ends explicitly as cancelled; the next one is only destroyed, which exercises
        // the destructor's cancel path.
        DrawPages(session, {"never"});
        session.SetError(userCanceledErr);
        session.EndDocument();
    }
    {
        PrintSpec printSpec;
        PdfPrintSession session(printSpec, dir.filePath("new.pdf"));
        DrawPages(session, {"dropped"});
    }
    // The check is on the target itself: neither job may create new.pdf.
    EXPECT_FALSE(QFile::exists(dir.filePath("new.pdf")));
    EXPECT_EQ(Leftovers({"old.pdf"}), QStringList());
    EXPECT_TRUE(alerts.empty());
}

TEST_F(Session, UnwritableTargetFailsWithAnAlert) {
    PrintSpec printSpec;
    // The folder does not exist, so the file device cannot begin and no document opens; the alert
    // carries the code, which the test finds as "-36".
    PdfPrintSession session(printSpec, dir.filePath("missing/folder/exam.pdf"));
    EXPECT_EQ(session.BeginDocument(), ioErr);
    EXPECT_EQ(session.BeginPage(), ioErr);
    EXPECT_EQ(session.GetPainter(), nullptr);
    EXPECT_EQ(session.EndDocument(), ioErr);
    // Calling EndDocument again returns the same error, and the alert count below shows there is
    // no second alert.
    EXPECT_EQ(session.EndDocument(), ioErr);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0].find("-36"), std::string::npos) << alerts[0];
}

TEST_F(Session, OneSessionPerSpecificationWithTheDefaultPaper) {
    PrintSpec printSpec;
    PdfPrintSession session(printSpec, dir.filePath("a.pdf"));
    EXPECT_TRUE(printSpec.HasPageFormat());
    // The default page format is Letter portrait, 612 points wide and 792 tall.
    EXPECT_EQ(printSpec.GetPaperRect().bottom, 792);
    EXPECT_EQ(printSpec.GetPaperRect().right, 612);
    // A temporary second session on the same settings throws, and the first keeps its hook.
    EXPECT_THROW(PdfPrintSession(printSpec, dir.filePath("b.pdf")), LException);
    EXPECT_EQ(printSpec.GetSession(), &session);
}

TEST_F(Session, PrinterToFileWritesOnlyOnSuccess) {
    const QString pdf = dir.filePath("printed.pdf");
    PrintSpec printSpec;
    // Landscape A4 checks that the orientation reaches the printer: pdfinfo must report 842 x 595.
    printSpec.SetPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF()));
    {
        PrinterPrintSession session(printSpec);
        session.GetPrinter().setOutputFormat(QPrinter::PdfFormat);
        session.GetPrinter().setOutputFileName(pdf);
        EXPECT_EQ(DrawPages(session, {"one", "two"}), noErr);
        EXPECT_EQ(session.EndDocument(), noErr);
    }
    const std::string info = Command("pdfinfo " + Quoted(pdf));
    EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
    EXPECT_NE(info.find("Page size:       842 x 595 pts (A4)"), std::string::npos) << info;
    EXPECT_EQ(PageText(pdf, 2), "two");
    const QByteArray old = ReadAll(pdf);
    {
        PrinterPrintSession session(printSpec);
        session.GetPrinter().setOutputFormat(QPrinter::PdfFormat);
        session.GetPrinter().setOutputFileName(pdf);
        // The printer's chosen range from 2 to 3 overrides the settings' pages. The job is then
        // cancelled, so the earlier file must stay byte for byte.
        session.GetPrinter().setPrintRange(QPrinter::PageRange);
        session.GetPrinter().setFromTo(2, 3);
        EXPECT_EQ(session.GetFirstPage(), 2u);
        EXPECT_EQ(session.GetLastPage(), 3u);
        DrawPages(session, {"three"});
        session.SetError(userCanceledErr);
        session.EndDocument();
    }
    EXPECT_EQ(ReadAll(pdf), old);
    EXPECT_EQ(Leftovers({"printed.pdf"}), QStringList());
    EXPECT_TRUE(alerts.empty());
}

// Printing to a file never replaces a document open in a window (nor, by the same check, in
// another copy), also reached through a link: the alert says why and the file stays.
TEST_F(Session, PrintToFileRefusesAnOpenDocument) {
    const QString chapter = dir.filePath("Cells.qf"), link = dir.filePath("cells link.qf");
    {
        QFile file(chapter);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("chapter");
    }
    ASSERT_TRUE(QFile::link(chapter, link));
    SDocumentGuardHooks hooks;
    // The hook reports the chapter as open in a window, so the check refuses it, also when it is
    // reached through the link.
    hooks.openDocuments = [&chapter](const void*) { return std::vector<std::string>{chapter.toStdString()}; };
    SetDocumentGuardHooks(std::move(hooks));
    PrintSpec printSpec;
    for (const QString& target : {chapter, link}) {
        alerts.clear();
        {
            PrinterPrintSession session(printSpec);
            session.GetPrinter().setOutputFormat(QPrinter::PdfFormat);
            session.GetPrinter().setOutputFileName(target);
            DrawPages(session, {"one"});
            // The held target is refused inside OpenDevice before any file is created, so both
            // sessions fail without drawing a page.
            EXPECT_EQ(session.EndDocument(), kDocumentHeldErr);
        }
        {
            PdfPrintSession session(printSpec, target);
            DrawPages(session, {"one"});
            EXPECT_EQ(session.EndDocument(), kDocumentHeldErr);
        }
        EXPECT_EQ(ReadAll(chapter), QByteArray("chapter"));
        // The link is still a link, so nothing was moved into its place.
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        // Each target produces two alerts, one from each session.
        ASSERT_EQ(alerts.size(), 2u);
        const std::string name = QFileInfo(target).fileName().toStdString();
        EXPECT_EQ(alerts[0], "The document could not be printed. Could not save file " + name +
                                 ": the file is open in another window. Choose another name, or close that window "
                                 "first.");
    }
    SetDocumentGuardHooks({});
    EXPECT_EQ(Leftovers({"Cells.qf", "cells link.qf"}), QStringList());
}


// A PDF printed to a file, by the PDF session and by the printer's Print to File, on a disk that
// is full before the job, fills up in the middle of it, meets a quota, or has room: the file is
// whole, or the job fails with one alert that says why, the earlier file as it was and nothing
// beside it. A one-page PDF of a few KB on a full disk fails too (a buffered write would take
// it and leave an empty file in its place).
TEST_F(Session, APrintedFileIsWholeOrTheEarlierFileStays) {
    TestDisk disk(dir.path().toStdString() + "/disk", 1024 * 1024);
    // The test is skipped, with the reason, where the test disk cannot be made.
    if (!disk.Ready()) GTEST_SKIP() << disk.Why();
    const QString pdf = QString::fromStdString(disk.Path()) + "/exam.pdf";
    std::vector<const char*> many;
    // Sixteen pages of text make the large PDF, while a single line makes the one-page one.
    for (int i = 0; i < 16; ++i) many.push_back("a page among many, each drawn with its own words and numbers");
    const struct {
        const char* name;
        TestDiskKind kind;
        bool large;
        OSStatus result;
    } rows[] = {
        {"room", TestDiskKind::kRoom, true, noErr},
        {"one page, full", TestDiskKind::kFullBefore, false, dskFulErr},
        {"many pages, full", TestDiskKind::kFullBefore, true, dskFulErr},
        {"many pages, fills", TestDiskKind::kFillsMidway, true, dskFulErr},
        {"many pages, quota", TestDiskKind::kQuota, true, fileBoundsErr},
    };
    for (const bool printer : {false, true}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(printer ? "Print to File, " : "PDF session, ") + row.name);
            alerts.clear();
            {
                QFile earlier(pdf);
                // The earlier file is written again before each row, so each failure can be
                // compared with it.
                ASSERT_TRUE(earlier.open(QIODevice::WriteOnly | QIODevice::Truncate));
                earlier.write("%PDF the earlier file");
            }
            OSStatus result = noErr;
            {
                // The disk state is scoped to this block, so the checks below run after the job
                // with the state already gone.
                TestDiskState state(disk, row.kind, 8192);
                ASSERT_TRUE(state.Ready());
                PrintSpec printSpec;
                const std::vector<const char*> lines = row.large ? many : std::vector<const char*>{"one"};
                if (printer) {
                    PrinterPrintSession session(printSpec);
                    session.GetPrinter().setOutputFormat(QPrinter::PdfFormat);
                    session.GetPrinter().setOutputFileName(pdf);
                    DrawPages(session, lines);
                    result = session.EndDocument();
                    // Whatever the outcome, the printer shows the user's file name again, not the
                    // pipe's.
                    EXPECT_EQ(session.GetPrinter().outputFileName(), pdf);
                } else {
                    PdfPrintSession session(printSpec, pdf);
                    DrawPages(session, lines);
                    result = session.EndDocument();
                }
            }
            EXPECT_EQ(result, row.result);
            QStringList beside = QDir(QString::fromStdString(disk.Path())).entryList(QDir::Files | QDir::Hidden);
            // Only the target remains on the disk, with no temporary file after success or
            // failure.
            EXPECT_EQ(beside, QStringList{"exam.pdf"});
            if (row.result == noErr) {
                EXPECT_TRUE(alerts.empty());
                const std::string info = Command("pdfinfo " + Quoted(pdf));
                EXPECT_NE(info.find("Pages:           16"), std::string::npos) << info;
                continue;
            }
            EXPECT_EQ(ReadAll(pdf), QByteArray("%PDF the earlier file"));
            EXPECT_EQ(alerts.size(), 1u);
            if (alerts.size() != 1u) continue;
            EXPECT_EQ(alerts[0], std::string("The document could not be printed. Could not save file exam.pdf: ") +
                                     (row.result == dskFulErr ? "the disk is full."
                                                              : "the file is larger than the file-size limit allows."));
        }
    }
}
