// Long styled question texts: reading their RTF into the text engine, printing ten questions
// with such stems to a PDF, and opening a one-question bank whose five texts are that long (its
// preview lays them out). Stems of 4 to 64 KB of RTF with a style change about every six words,
// and plain stems of 32 and 64 KB beside them.
// Goals: each doubling of the stem at most doubles the time (the counter "us/KB" stays flat
// across the sizes of one run; BM_StyledStemGrowth reports the largest ratio of two doublings
// measured in one iteration as "doubling"), and styled text costs within a small factor of
// plain text of the same length.
#include <benchmark/benchmark.h>

#include "bench/bench_app.h"
#include "bench/bench_program.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/core/CountedPtr.h"
#include "common/export/testkit/export_testkit.h"
#include "common/model/qf6_BankDescriptor.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_Question.h"
#include "desktop/app/CQuorvel.h"
#include "desktop/app/CQuorvelWindow.h"
#include "desktop/printing/CPrintDialog.h"
#include "desktop/printing/CPrintHost.h"
#include "desktop/printing/CPrintRange.h"
#include "desktop/printing/PrintSession.h"
#include "desktop/printing/printing_test_util.h"
#include "desktop/styledtext/RTFParser.h"
#include "platform/gui/textengine/TextEngine.h"

namespace {

constexpr int kQuestions = 10;

// RTF of about `kilobytes` KB in one paragraph, in the program's own dialect: words of varied
// length, bold switched on or off about every six words (or never, for plain text).
std::string StemRTF(int kilobytes, bool styled)
{
    static const char* const kWords[] = {"the",    "enzyme",  "binds",  "its",     "substrate", "at",
                                         "an",     "active",  "site",   "whose",   "shape",     "fits",
                                         "only",   "certain", "molecules", "and", "lowers",    "energy"};
    std::string rtf = "{\\rtf1\\mac\\deff0{\\fonttbl{\\f0\\froman Times;}}\\f0\\fs24 ";
    const size_t target = size_t(kilobytes) * 1024;
    bool bold = false;
    for (size_t w = 0; rtf.size() < target; ++w) {
        if (styled && w % 6 == 5) {
            bold = !bold;
            rtf += bold ? "\\b " : "\\b0 ";
        }
        rtf += kWords[(w * 7 + w / 18) % (sizeof kWords / sizeof *kWords)];
        rtf += ' ';
    }
    return rtf + "}";
}

std::unique_ptr<qrv_kit::kit_file> ExamOfStems(int kilobytes, bool styled)
{
    const std::string stem = StemRTF(kilobytes, styled);
    std::vector<qrv_kit::question_plan> plans;
    for (int n = 0; n < kQuestions; ++n) {
        qrv_kit::question_plan q{q6::qf6_Question::kMultipleChoice, stem};
        for (int c = 0; c < 4; ++c)
            q.choices.push_back({"Choice " + std::to_string(c), "", c == 1});
        q.correct = 2;
        plans.push_back(q);
    }
    auto exam = std::make_unique<qrv_kit::kit_file>();
    exam->add_all(plans);
    return exam;
}

// Prints the exam and its key to a PDF file, as File > Print to a PDF does.
void PrintToPdf(const qrv_kit::kit_file& exam, const QString& path)
{
    sPrintScrambleItems = false;
    sPrintScrambleAnswers = false;
    sPrintAnswerKey = true;
    sPrintVersionCount = 1;
    sPrintCopyCount = 1;
    gPrintRange.SetFromText(std::string());
    CPrintDialog dialog(exam.file.get(), L"Bench");
    PdfPrintSession session(dialog.GetPrintSpec(), path);
    dialog.PrintJob(session);
}

void ReadInto(textengine::TextEngine& engine, const std::string& rtf)
{
    styledtext::RTFParser parser(engine);
    styledtext::RTFInputFromHand in(rtf);
    parser.Parse(in);
    parser.Finish();
}

std::unique_ptr<textengine::TextEngine> LayoutEngine()
{
    const textengine::LongRect r{0, 0, 792, 468};
    return std::make_unique<textengine::TextEngine>(r, r, 0x1600);
}

void SetPerKB(benchmark::State& state, int kilobytes, double items)
{
    state.counters["us/KB"] = benchmark::Counter(double(kilobytes) * items * double(state.iterations()) / 1e6,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One stem read from RTF and laid out.
void BM_ReadAndLayOutStem(benchmark::State& state)
{
    bench::EnsureApplication();
    const int kilobytes = int(state.range(0));
    const std::string rtf = StemRTF(kilobytes, state.range(1) != 0);
    for (auto _ : state) {
        auto engine = LayoutEngine();
        ReadInto(*engine, rtf);
        engine->Recalc();
        benchmark::DoNotOptimize(engine->CountLines());
    }
    SetPerKB(state, kilobytes, 1);
}
BENCHMARK(BM_ReadAndLayOutStem)
    ->ArgNames({"KB", "styled"})
    ->Args({4, 1})->Args({8, 1})->Args({16, 1})->Args({32, 1})->Args({64, 1})
    ->Args({32, 0})->Args({64, 0})
    ->Unit(benchmark::kMillisecond);

// Ten questions with such stems printed with their key to a PDF.
void BM_PrintStyledStems(benchmark::State& state)
{
    bench::EnsureApplication();
    printing_test::TestHost host;
    CPrintHost* previous = CPrintHost::Install(&host);
    const int kilobytes = int(state.range(0));
    const std::unique_ptr<qrv_kit::kit_file> exam = ExamOfStems(kilobytes, state.range(1) != 0);
    QTemporaryDir dir;
    for (auto _ : state)
        PrintToPdf(*exam, dir.filePath("stems.pdf"));
    SetPerKB(state, kilobytes, kQuestions);
    CPrintHost::Install(previous);
}
BENCHMARK(BM_PrintStyledStems)
    ->ArgNames({"KB", "styled"})
    ->Args({4, 1})->Args({8, 1})->Args({16, 1})->Args({32, 1})->Args({64, 1})
    ->Args({32, 0})->Args({64, 0})
    ->Unit(benchmark::kMillisecond)->Iterations(1);

// The largest ratio of the time at 2S to the time at S, S from 4 to 32 KB, all measured in one
// iteration: near 2 when the cost is linear, near 4 when it is quadratic.
void BM_StyledStemGrowth(benchmark::State& state)
{
    bench::EnsureApplication();
    printing_test::TestHost host;
    CPrintHost* previous = CPrintHost::Install(&host);
    QTemporaryDir dir;
    std::vector<std::unique_ptr<qrv_kit::kit_file>> exams;
    for (int kb = 4; kb <= 64; kb *= 2)
        exams.push_back(ExamOfStems(kb, true));
    double worst = 0;
    for (auto _ : state) {
        std::vector<double> seconds;
        for (const auto& exam : exams) {
            QElapsedTimer timer;
            timer.start();
            PrintToPdf(*exam, dir.filePath("growth.pdf"));
            seconds.push_back(double(timer.nsecsElapsed()) / 1e9);
        }
        for (size_t i = 1; i < seconds.size(); ++i)
            worst = std::max(worst, seconds[i] / seconds[i - 1]);
    }
    state.counters["doubling"] = worst;
    CPrintHost::Install(previous);
}
BENCHMARK(BM_StyledStemGrowth)->Unit(benchmark::kMillisecond)->Iterations(1);

// A bank of one chapter holding one question whose text and four choices are stems of S KB.
struct StemBank {
    StemBank(int kilobytes, bool styled)
    {
        CFSObject folder;
        app = bench::StartProgram(home, folder);
        q6::qf6_BankDescriptor descriptor;
        descriptor.identifier = L"stem bank";
        descriptor.description = L"Stems";
        CountedPtr<q6::qf6_File> file;
        file->InsertItems(q6::qf6_File::kItemQuestion, 1, 1);
        q6::qf6_Question& question = file->GetQuestion(1);
        question.SetChoiceCount(4);
        const std::string stem = StemRTF(kilobytes, styled);
        for (uint32_t i = 0; i <= 4; ++i)
            question.GetChoice(i).SetText(stem);
        file->SetSource(descriptor.identifier);
        file->fileInfo.SetName(L"Enzymes", false);
        CFSObject chapter;
        chapter.SetRelative(folder, L"Enzymes.qf");
        file->Save(chapter, true);
        descriptor.AddFile(L"Enzymes", L"Enzymes.qf");
        location.SetRelative(folder, L"Stems.qb");
        descriptor.Write(location);
    }
    QTemporaryDir home;
    std::unique_ptr<CQuorvel> app;
    CFSObject location;
};

void BM_OpenStemBank(benchmark::State& state)
{
    bench::EnsureApplication();
    const int kilobytes = int(state.range(0));
    StemBank bank(kilobytes, state.range(1) != 0);
    for (auto _ : state) {
        Boolean wasOpen = false;
        CQuorvelWindow* window = nullptr;
        if (bank.app->OpenDocumentFile(bank.location, false, wasOpen, window) != noErr || window == nullptr)
            return state.SkipWithError("the bank did not open");
        QCoreApplication::processEvents();  // the window and its preview are on the screen
        state.PauseTiming();
        window->DoClose();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    SetPerKB(state, kilobytes, 5);
}
BENCHMARK(BM_OpenStemBank)
    ->ArgNames({"KB", "styled"})
    ->Args({4, 1})->Args({8, 1})->Args({16, 1})->Args({32, 1})->Args({64, 1})
    ->Args({32, 0})->Args({64, 0})
    ->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
