// The exam printer: a 500-question exam of every type laid out with its answer key and every
// page drawn into a PDF file. Reports pages per second.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include "common/export/testkit/export_testkit.h"
#include "desktop/printing/CExamPrinter.h"
#include "desktop/printing/CPrintHost.h"
#include "desktop/printing/PrintSession.h"
#include "desktop/printing/printing_test_util.h"
#include "platform/gui/UTextConvert.h"

namespace {

using q6::qf6_Question;
using qrv_kit::question_plan;

void EnsureApplication()
{
    if (QApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("FONTCONFIG_FILE"))
        qputenv("FONTCONFIG_FILE", QUORVEL_SOURCE_DIR "/platform/gui/textengine/fonts.conf");
    static int argc = 1;
    static char name[] = "quorvel_bench";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
}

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
    EnsureApplication();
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
        PrintSpec spec;
        PdfPrintSession session(spec, dir.filePath("bench.pdf"));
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

}  // namespace
