// The exam printer, at 100, 250, 500 and 1,000 questions of every type: one exam laid out with
// its answer key, and two scrambled versions with their keys printed as one PDF document, each
// reported as time per question (goal: the time per question at 1,000 within 1.3x of that at
// 100); and turning a page of the preview of a 1,000-question exam (goal: under 50 ms a page in a
// release build); and the layout's instructions per question under callgrind at 100 and 1,000
// questions (goal: within 1.05x). QUORVEL_BENCH_PDF_DIR, when set, keeps each size's PDF there for a look.
#include <benchmark/benchmark.h>

#include "bench/bench_app.h"
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/export/testkit/export_testkit.h"
#include "desktop/printing/CExamPrinter.h"
#include "desktop/printing/CPrintDialog.h"
#include "desktop/printing/CPrintPreview.h"
#include "desktop/printing/CPrintRange.h"
#include "desktop/printing/ExamRTFSave.h"
#include "desktop/printing/PrintingHooks.h"
#include "desktop/printing/CPrintHost.h"
#include "desktop/printing/PrintSession.h"
#include "desktop/printing/printing_test_util.h"
#include "platform/gui/LControl.h"
#include "platform/gui/UTextConvert.h"

namespace {

using q6::qf6_Question;
using qrv_kit::question_plan;


std::unique_ptr<qrv_kit::kit_file> MakeExam(int count)
{
    static const int kTypes[] = {qf6_Question::kMultipleChoice, qf6_Question::kTrueFalse,
                                 qf6_Question::kMultipleSelection, qf6_Question::kFillInTheBlank,
                                 qf6_Question::kShortAnswer, qf6_Question::kEssay, qf6_Question::kMatching};
    std::vector<question_plan> plans;
    for (int n = 1; n <= count; ++n) {
        const int type = kTypes[n % 7];
        question_plan q{type, "Question " + std::to_string(n) +
                                  ": which of the values below fits the blank ____ in the sentence best?"};
        if (type != qf6_Question::kTrueFalse)
            for (int c = 0; c < 4; ++c)
                q.choices.push_back({"Choice " + std::to_string(c) + " of question " + std::to_string(n), "", c == 1});
        q.correct = type == qf6_Question::kTrueFalse ? 1 : 2;
        plans.push_back(q);
    }
    auto exam = std::make_unique<qrv_kit::kit_file>();
    exam->add_all(plans);
    return exam;
}

// Seconds per question, from the questions laid out in all iterations.
benchmark::Counter PerQuestion(double questions)
{
    return benchmark::Counter(questions, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LayOutExamWithKey(benchmark::State& state)
{
    bench::EnsureApplication();
    printing_test::TestHost host;
    CPrintHost* previous = CPrintHost::Install(&host);
    const std::unique_ptr<qrv_kit::kit_file> exam = MakeExam(int(state.range(0)));
    SInt32 pages = 0;
    for (auto _ : state) {
        CExamPrinter printer(exam->file.get(), L"Bench.ef", Rect{0, 0, 792, 612}, CExamPrinter::kExamTargetPrint,
                             "", 1, false, 0, true);
        if (printer.Run() != 0) {
            state.SkipWithError("the layout failed");
            break;
        }
        pages = printer.GetPageCount();
    }
    state.counters["pages"] = double(pages);
    state.counters["s/question"] = PerQuestion(double(state.range(0)) * double(state.iterations()));
    CPrintHost::Install(previous);
}
BENCHMARK(BM_LayOutExamWithKey)->Arg(100)->Arg(250)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Instructions per question of the layout (CExamPrinter::Run alone), counted by callgrind in a
// run of BM_LayOutExamWithKey at 100 and at 1,000 questions in a child process (goal: the
// ratio at 1,000 to 100 within 1.05). Counts, unlike times, do not depend on a busy machine.
// Skipped without valgrind.
double LayoutInstructions(int questions, const QString& folder)
{
    const QString out = folder + QStringLiteral("/callgrind.%1").arg(questions);
    const QStringList arguments{QStringLiteral("--tool=callgrind"), QStringLiteral("--callgrind-out-file=") + out,
                                QStringLiteral("--toggle-collect=CExamPrinter::Run()"),
                                QCoreApplication::applicationFilePath(),
                                QStringLiteral("--benchmark_filter=^BM_LayOutExamWithKey/%1(/|$)").arg(questions)};
    QProcess valgrind;
    valgrind.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    valgrind.start(QStringLiteral("valgrind"), arguments);
    if (!valgrind.waitForFinished(-1) || valgrind.exitCode() != 0)
        return 0;
    QFile file(out);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // "summary: N" (or "totals: N"): the instructions counted.
    for (QByteArray line = file.readLine(); !line.isEmpty(); line = file.readLine())
        if (line.startsWith("summary:") || line.startsWith("totals:"))
            return line.mid(line.indexOf(':') + 1).trimmed().toDouble();
    return 0;
}

void BM_LayOutInstructionsPerQuestion(benchmark::State& state)
{
    bench::EnsureApplication();
    if (QStandardPaths::findExecutable(QStringLiteral("valgrind")).isEmpty()) {
        state.SkipWithError("valgrind is not installed");
        return;
    }
    QTemporaryDir dir;
    double small = 0, large = 0;
    for (auto _ : state) {
        small = LayoutInstructions(100, dir.path()) / 100;
        large = LayoutInstructions(1000, dir.path()) / 1000;
    }
    if (small <= 0 || large <= 0) {
        state.SkipWithError("callgrind gave no count");
        return;
    }
    state.counters["Ir/question@100"] = small;
    state.counters["Ir/question@1000"] = large;
    state.counters["ratio"] = large / small;
}
BENCHMARK(BM_LayOutInstructionsPerQuestion)->Iterations(1)->Unit(benchmark::kSecond);

void BM_PrintTwoVersionsToPdf(benchmark::State& state)
{
    bench::EnsureApplication();
    printing_test::TestHost host;
    CPrintHost* previous = CPrintHost::Install(&host);
    const int questions = int(state.range(0));
    const std::unique_ptr<qrv_kit::kit_file> exam = MakeExam(questions);
    QTemporaryDir dir;
    sPrintScrambleItems = true;
    sPrintScrambleAnswers = true;
    sPrintAnswerKey = true;
    sPrintVersionCount = 2;
    sPrintCopyCount = 1;
    gPrintRange.SetFromText(std::string());
    const QString path = dir.filePath("versions.pdf");
    for (auto _ : state) {
        CPrintDialog dialog(exam->file.get(), L"Bench");
        PdfPrintSession session(dialog.GetPrintSpec(), path);
        dialog.PrintJob(session);
    }
    const std::string info = printing_test::RunCommand("pdfinfo '" + path.toStdString() + "'");
    const size_t at = info.find("Pages:");
    if (at != std::string::npos)
        state.counters["pages"] = double(std::stoi(info.substr(at + 6)));
    if (const char* keep = std::getenv("QUORVEL_BENCH_PDF_DIR")) {
        // The PDF, and the same exam saved as RTF for a word processor to compare with.
        const std::string stem = std::string(keep) + "/versions-" + std::to_string(questions);
        QFile::copy(path, QString::fromStdString(stem + ".pdf"));
        SaveExamAsRTF(*exam->file, L"Bench", stem + ".rtf");
    }
    state.counters["s/question"] = PerQuestion(double(questions) * double(state.iterations()));
    CPrintHost::Install(previous);
}
BENCHMARK(BM_PrintTwoVersionsToPdf)->Arg(100)->Arg(250)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_TurnPreviewPage(benchmark::State& state)
{
    bench::EnsureApplication();
    RegisterFrameworkClasses();
    InstallPrintingHooks();
    printing_test::TestHost host;
    CPrintHost* previous = CPrintHost::Install(&host);
    const std::unique_ptr<qrv_kit::kit_file> exam = MakeExam(1000);  // about 200 pages
    std::unique_ptr<LWindow> window(LWindow::CreateWindow(kPrintPreviewLayoutID, nullptr));
    auto* preview = dynamic_cast<CPrintPreview*>(window.get());
    const Rect page{0, 0, 792, 612};
    auto printer = std::make_unique<CExamPrinter>(exam->file.get(), L"Bench", page, CExamPrinter::kExamTargetPreview,
                                                  "", 1, false, 0, true);
    if (!preview || printer->Run() != 0) {
        state.SkipWithError("no preview");
        CPrintHost::Install(previous);
        return;
    }
    const SInt32 count = printer->GetPageCount();
    preview->Setup(exam->file.get(), L"Bench", page, printer.release(), nullptr);
    QImage image(612, 792, QImage::Format_RGB32);
    SInt32 turned = 0;
    for (auto _ : state) {
        preview->ListenToMessage(CPrintPreview::msg_NextPage, nullptr);
        if (preview->GetCurrentPage() == count - 1)
            preview->ListenToMessage(CPrintPreview::msg_FirstPage, nullptr);
        QPainter painter(&image);
        preview->GetPreviewView()->DrawSelf(painter);
        ++turned;
    }
    state.counters["pages"] = double(count);
    state.counters["pages/s"] = benchmark::Counter(double(turned), benchmark::Counter::kIsRate);
    window.reset();
    CPrintHost::Install(previous);
}
BENCHMARK(BM_TurnPreviewPage)->Unit(benchmark::kMillisecond);

}  // namespace
