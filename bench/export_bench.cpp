// A generated 1,000-question chapter exported through the target table: every question type,
// one question in ten algorithmic, with feedback, hints and grading settings. Reports items
// per second. Further exporters add their format name as one more BENCHMARK_CAPTURE.
#include <benchmark/benchmark.h>

#include <string>

#include "common/export/targets/RunConversion.h"
#include "common/export/testkit/export_testkit.h"

namespace {

using q6::qf6_Question;
using qrv_kit::question_plan;

question_plan make_question(int n) {
    const std::string number = std::to_string(n);
    static const int kTypes[] = {qf6_Question::kMultipleChoice, qf6_Question::kTrueFalse,
                                 qf6_Question::kMultipleSelection, qf6_Question::kFillInTheBlank,
                                 qf6_Question::kShortAnswer, qf6_Question::kEssay, qf6_Question::kMatching};
    const int type = kTypes[n % 7];
    question_plan q{type, "Question " + number + ": which value fits the blank ____ caf\xc3\xa9 & <b>?"};
    if (type == qf6_Question::kShortAnswer || type == qf6_Question::kFillInTheBlank) {
        q.choices = {{std::to_string(n % 50)}, {"word " + number}};
        q.grading = L"<online_grading><platform name=\"ims1p2\" partid=\"{id1}\" current_method=\"numeric\">"
                    L"<method type=\"numeric\" grading=\"toler_abs\"><grading_params grading=\"toler_abs\" "
                    L"err=\"0.5\"/></method></platform></online_grading>";
    } else if (type != qf6_Question::kTrueFalse) {
        for (int c = 0; c < 4; ++c) q.choices.push_back({"Choice " + std::to_string(c) + " of " + number,
                                                         c == 1 ? "Because it is." : "", c % 2 == 0});
    }
    q.correct = type == qf6_Question::kTrueFalse ? 1 + n % 2 : type == qf6_Question::kMultipleChoice ? 2 : 0;
    q.feedback = "General feedback " + number;
    q.hints = {"A hint for " + number};
    q.fields = {{L"Topic", {L"Unit " + std::to_wstring(n % 10)}}};
    if (n % 10 == 0) {
        q.text = "{\\rtf1\\ansi What is {\\QHVAR{\\*\\QHVARNAME x}{\\QHVARVALUE 3}} plus one?}";
        q.algorithm = L"<algorithm><var_range><name>x</name><low>1</low><high>9</high><increment>1</increment>"
                      L"</var_range></algorithm>";
    }
    return q;
}

void BM_ExportChapter(benchmark::State& state, const char* format) {
    qrv_kit::kit_file chapter;
    const int count = 1000;
    for (int n = 1; n <= count; ++n) chapter.add(make_question(n));
    qrv_kit::export_run run;
    CFSObject output;
    output.SetPOSIXPath(qrv_kit::wide(run.folder() + "/chapter.xml"));
    for (auto _ : state) {
        std::string message;
        if (!qrv_conv::RunConversion(chapter.file, nullptr, output, format, L"", message, nullptr))
            state.SkipWithError(message.c_str());
    }
    state.counters["items_per_second"] =
        benchmark::Counter(static_cast<double>(count) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(BM_ExportChapter, ims1p2, "IMS1P2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportChapter, angel6p2, "ANGEL6P2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportChapter, umx, "UMX")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportChapter, umx2, "UMX2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportChapter, bb, "BB")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportChapter, bb6, "BB6")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportChapter, bbqti, "BBQTI")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportChapter, moodle, "MOODLE")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportChapter, yax, "YAX")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportChapter, yax2, "YAX2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportChapter, html, "HTML")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportChapter, pageout, "PAGEOUT")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportChapter, webct, "WEBCT")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportChapter, webct4, "WEBCT4")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportChapter, dhtml, "DHTML")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportChapter, webctvista, "WEBCTVISTA")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportChapter, d2l, "D2L")->Unit(benchmark::kMillisecond);

}  // namespace
