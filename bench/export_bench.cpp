// Generated chapters of 1,000, 10,000 and 40,000 questions exported through the target table:
// every question type, one question in ten algorithmic, with feedback, hints and grading
// settings. Reports the time per question, which should stay flat as the chapter grows (an
// export that looks elements up through the whole document grows with the square of it).
// Further exporters add their format name as one more BENCHMARK_CAPTURE.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/export/targets/RunConversion.h"
#include "common/export/testkit/export_testkit.h"

namespace {

using q6::qf6_Question;
using qrv_kit::question_plan;

// Builds the plan for question n, cycling the seven types by n % 7: for example n = 5 picks kEssay
// and n = 7 wraps back to kMultipleChoice. Each type therefore makes up about a seventh of any
// chapter.
question_plan make_question(int n) {
    const std::string number = std::to_string(n);
    static const int kTypes[] = {qf6_Question::kMultipleChoice, qf6_Question::kTrueFalse,
                                 qf6_Question::kMultipleSelection, qf6_Question::kFillInTheBlank,
                                 qf6_Question::kShortAnswer, qf6_Question::kEssay, qf6_Question::kMatching};
    const int type = kTypes[n % 7];
    // The text mixes bytes outside ASCII with a literal & and <, so every exporter's escaping and
    // encoding runs on every question.
    question_plan q{type, "Question " + number + ": which value fits the blank ____ caf\xc3\xa9 & <b>?"};
    // Short-answer and fill-in questions get two answers, the number n % 50 and a word. They also
    // get numeric grading with an absolute tolerance.
    if (type == qf6_Question::kShortAnswer || type == qf6_Question::kFillInTheBlank) {
        q.choices = {{std::to_string(n % 50)}, {"word " + number}};
        q.grading = L"<online_grading><platform name=\"ims1p2\" partid=\"{id1}\" current_method=\"numeric\">"
                    L"<method type=\"numeric\" grading=\"toler_abs\"><grading_params grading=\"toler_abs\" "
                    L"err=\"0.5\"/></method></platform></online_grading>";
    } else if (type != qf6_Question::kTrueFalse) {
        for (int c = 0; c < 4; ++c) q.choices.push_back({"Choice " + std::to_string(c) + " of " + number,
                                                         c == 1 ? "Because it is." : "", c % 2 == 0});
    }
    // True/false alternates: an odd n gives 2 and an even n gives 1. Multiple choice always gives
    // 2, and every other type gives 0.
    q.correct = type == qf6_Question::kTrueFalse ? 1 + n % 2 : type == qf6_Question::kMultipleChoice ? 2 : 0;
    q.feedback = "General feedback " + number;
    q.hints = {"A hint for " + number};
    q.fields = {{L"Topic", {L"Unit " + std::to_wstring(n % 10)}}};
    // Every tenth question (n = 10, 20, ...) has its text replaced by RTF naming the variable x.
    // It also gets an algorithm ranging x from 1 to 9 in steps of 1, which makes one question in
    // ten algorithmic.
    if (n % 10 == 0) {
        q.text = "{\\rtf1\\ansi What is {\\QHVAR{\\*\\QHVARNAME x}{\\QHVARVALUE 3}} plus one?}";
        q.algorithm = L"<algorithm><var_range><name>x</name><low>1</low><high>9</high><increment>1</increment>"
                      L"</var_range></algorithm>";
    }
    return q;
}

// Built once per size and shared by every target, in one insert: numbering the chapter on
// every add would take longer than the exports.
const CountedPtr<q6::qf6_File>& chapter_of(int count) {
    // The map is keyed by question count. chapters[count] inserts an empty pointer on first use,
    // and that empty pointer is what triggers the build below.
    static std::map<int, std::unique_ptr<qrv_kit::kit_file>> chapters;
    std::unique_ptr<qrv_kit::kit_file>& chapter = chapters[count];
    if (!chapter) {
        std::vector<question_plan> plans;
        plans.reserve(static_cast<size_t>(count));
        // Numbering starts at 1, so question 10 is the first algorithmic one.
        for (int n = 1; n <= count; ++n) plans.push_back(make_question(n));
        chapter = std::make_unique<qrv_kit::kit_file>();
        chapter->add_all(plans);
    }
    // The reference stays valid while the map grows, because each kit_file lives behind its own
    // unique_ptr.
    return chapter->file;
}

void BM_ExportChapter(benchmark::State& state, const char* format) {
    const int count = static_cast<int>(state.range(0));
    // The chapter is fetched before the timed loop, so building it is never part of a measured
    // time.
    const CountedPtr<q6::qf6_File>& chapter = chapter_of(count);
    qrv_kit::export_run run;
    CFSObject output;
    // Every iteration writes the same output path and overwrites the export before it.
    output.SetPOSIXPath(qrv_kit::wide(run.folder() + "/chapter.xml"));
    for (auto _ : state) {
        std::string message;
        // On failure the run is marked with the converter's message rather than reporting a time
        // for a failed export.
        if (!qrv_conv::RunConversion(chapter, nullptr, output, format, L"", message, nullptr))
            state.SkipWithError(message.c_str());
    }
    // The rate flag gives count × iterations / time, and the invert flag turns it into seconds per
    // question. For example, 10,000 questions in 50 ms shows 5 µs.
    state.counters["per_question"] = benchmark::Counter(
        static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Sizes(benchmark::internal::Benchmark* b) {
    // Three chapter sizes, so a per-question time that grows with size stands out.
    b->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
}

// The second argument is only the benchmark's label. The string is the format code handed to
// RunConversion.
BENCHMARK_CAPTURE(BM_ExportChapter, ims1p2, "IMS1P2")->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ExportChapter, angel6p2, "ANGEL6P2")->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ExportChapter, umx, "UMX")->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ExportChapter, umx2, "UMX2")->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ExportChapter, bb, "BB")->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ExportChapter, bb6, "BB6")->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ExportChapter, bbqti, "BBQTI")->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ExportChapter, moodle, "MOODLE")->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ExportChapter, yax, "YAX")->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ExportChapter, yax2, "YAX2")->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ExportChapter, html, "HTML")->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ExportChapter, pageout, "PAGEOUT")->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ExportChapter, webct, "WEBCT")->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ExportChapter, webct4, "WEBCT4")->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ExportChapter, dhtml, "DHTML")->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ExportChapter, webctvista, "WEBCTVISTA")->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ExportChapter, d2l, "D2L")->Apply(Sizes);

}  // namespace
