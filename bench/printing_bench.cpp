// The exam printer: a 500-question exam of every type laid out with its answer key and every
// page drawn into a PDF file; five scrambled versions of a 200-question exam with their keys
// printed as one PDF document; and turning a page of the preview of a 100-page exam (goal: under
// 50 ms a page in a release build). Reports pages per second.
#include <benchmark/benchmark.h>

#include "bench/bench_app.h"
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include "common/export/testkit/export_testkit.h"
#include "desktop/printing/CExamPrinter.h"
#include "desktop/printing/CPrintDialog.h"
#include "desktop/printing/CPrintPreview.h"
#include "desktop/printing/CPrintRange.h"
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

void BM_PrintExamToPdf(benchmark::State& state)
{
    bench::EnsureApplication();
    printing_test::TestHost host;
    CPrintHost* previous = CPrintHost::Install(&host);
    const std::unique_ptr<qrv_kit::kit_file> exam = MakeExam(int(state.range(0)));
    QTemporaryDir dir;
    SInt32 pages = 0;
    for (auto _ : state) {
        CExamPrinter printer(exam->file.get(), L"Bench.ef", Rect{0, 0, 792, 612}, CExamPrinter::kExamTargetPrint,
                             "", 1, false, 0, true);
        if (printer.Run() != 0) {
            state.SkipWithError("the layout failed");
            break;
        }
        PrintSpec printJob;
        PdfPrintSession session(printJob, dir.filePath("bench.pdf"));
        session.BeginDocument();
        for (SInt32 i = 0; i < printer.GetPageCount(); ++i) {
            session.BeginPage();
            printer.DrawPage(i, *session.GetPainter());
            session.EndPage();
        }
        session.EndDocument();
        pages += printer.GetPageCount();
    }
    state.counters["pages/s"] = benchmark::Counter(double(pages), benchmark::Counter::kIsRate);
    CPrintHost::Install(previous);
}
BENCHMARK(BM_PrintExamToPdf)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PrintFiveVersionsToPdf(benchmark::State& state)
{
    bench::EnsureApplication();
    printing_test::TestHost host;
    CPrintHost* previous = CPrintHost::Install(&host);
    const std::unique_ptr<qrv_kit::kit_file> exam = MakeExam(200);
    QTemporaryDir dir;
    sPrintScrambleItems = true;
    sPrintScrambleAnswers = true;
    sPrintAnswerKey = true;
    sPrintVersionCount = 5;
    sPrintCopyCount = 1;
    gPrintRange.SetFromText(std::string());
    const QString path = dir.filePath("versions.pdf");
    int pages = 0;
    for (auto _ : state) {
        {
            CPrintDialog dialog(exam->file.get(), L"Bench");
            PdfPrintSession session(dialog.GetPrintSpec(), path);
            dialog.PrintJob(session);
        }
        state.PauseTiming();
        const std::string info = printing_test::RunCommand("pdfinfo '" + path.toStdString() + "'");
        const size_t at = info.find("Pages:");
        if (at != std::string::npos)
            pages += std::stoi(info.substr(at + 6));
        state.ResumeTiming();
    }
    state.counters["pages/s"] = benchmark::Counter(double(pages), benchmark::Counter::kIsRate);
    CPrintHost::Install(previous);
}
BENCHMARK(BM_PrintFiveVersionsToPdf)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TurnPreviewPage(benchmark::State& state)
{
    bench::EnsureApplication();
    RegisterFrameworkClasses();
    InstallPrintingHooks();
    printing_test::TestHost host;
    CPrintHost* previous = CPrintHost::Install(&host);
    const std::unique_ptr<qrv_kit::kit_file> exam = MakeExam(500);  // about 100 pages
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
