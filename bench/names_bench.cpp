// Work on names and on the texts of YAX values, each against what it costs without the work
// that text does not need:
// - YAX's escaping of XHTML values (20 to 320 KB of decimal references, of "&#" without ";",
//   and of tags to strip), with the growth of each per doubling (1.0 is linear);
// - the stored form of grading settings given in ASCII, Latin-1, Greek and with decomposed accents:
//   setting them on a question against setting the same text under a key that takes it as it
//   is ("vs_plain");
// - NameFromText on names in Latin-1, Greek and with decomposed accents, against the rule names
//   were made by before they were composed ("vs_earlier").
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_growth.h"
#include "common/core/q_filenames.h"
#include "common/export/yax/YAXText.h"
#include "common/model/qf6_GradingSettings.h"
#include "common/model/qf6_Question.h"
#include "common/model/record_test_util.h"

namespace {

// --- YAX values

enum YaxText { References, Unterminated, Tags };

std::string YaxValue(YaxText kind, size_t bytes) {
    const char* piece = kind == References ? "&#945;" : kind == Unterminated ? "&#945 " : "<b>x</b>";
    std::string text;
    while (text.size() < bytes) text += piece;
    return text;
}

void BM_YaxValue(benchmark::State& state, YaxText kind) {
    const std::string text = YaxValue(kind, size_t(state.range(0)) << 10);
    double cpu = 0;
    for (auto _ : state) {
        const double start = bench::CpuSeconds();
        const std::string out = kind == Tags ? qrv_conv::yax::StripTags(text) : qrv_conv::yax::EscapeHtmlValue(text, true);
        cpu += bench::CpuSeconds() - start;
        benchmark::DoNotOptimize(out.data());
    }
    const char* family = kind == References ? "yax references" : kind == Unterminated ? "yax &# without ;" : "yax tags";
    bench::ReportGrowth(state, family, int64_t(text.size()), cpu);
}

BENCHMARK_CAPTURE(BM_YaxValue, References, References)->Arg(20)->Arg(40)->Arg(80)->Arg(160)->Arg(320)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_YaxValue, Unterminated, Unterminated)->Arg(20)->Arg(40)->Arg(80)->Arg(160)->Arg(320)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_YaxValue, Tags, Tags)->Arg(20)->Arg(40)->Arg(80)->Arg(160)->Arg(320)->Unit(benchmark::kMillisecond);

// --- Texts in three scripts

enum Script { Ascii, Latin1, Greek, Decomposed };

// Words of a teacher's text in the script.
std::wstring Words(Script script) {
    switch (script) {
        case Ascii: return L"Cafe naive Angstrom resume ";
        case Latin1: return L"Caf\x00E9 na\x00EFve \x00C5ngstr\x00F6m r\x00E9sum\x00E9 ";
        case Greek: return L"\x03A6\x03C5\x03C3\x03B9\x03BA\x03AE \x03B5\x03BE\x03AD\x03C4\x03B1\x03C3\x03B7 ";
        case Decomposed: return L"Cafe\x0301 nai\x0308ve A\x030Angstro\x0308m re\x0301sume\x0301 ";
    }
    return {};
}

const char* ScriptName(Script script) {
    static const char* const names[] = {"ASCII", "Latin-1", "Greek", "decomposed"};
    return names[script];
}

// --- Grading settings

std::wstring Settings(Script script, int answers) {
    std::wstring xml = L"<online_grading><platform name=\"yax\" current_method=\"text\"><method type=\"text\" "
                       L"grading=\"exact\">";
    for (int i = 0; i < answers; ++i) xml += L"<answer credit=\"0.5\">" + Words(script) + L"</answer>";
    return xml + L"</method></platform></online_grading>";
}

void BM_GradingSettingsStored(benchmark::State& state, Script script) {
    q6::qf6_File file;
    q6::qf6_Question& question = q6_test::add_question(file);
    // Two values in turn: a value set again unchanged is not stored again.
    const std::wstring settings[2] = {Settings(script, 8), Settings(script, 8) + L" "};
    double settingsCpu = 0, plainCpu = 0;
    size_t turn = 0;
    for (auto _ : state) {
        const std::wstring& value = settings[++turn % 2];
        double start = bench::CpuSeconds();
        question.values.SetValue(L"GradingXML", value);
        settingsCpu += bench::CpuSeconds() - start;
        start = bench::CpuSeconds();
        question.values.SetValue(L"Notes", value);
        plainCpu += bench::CpuSeconds() - start;
    }
    state.counters["us_settings"] = settingsCpu / double(state.iterations()) * 1e6;
    state.counters["vs_plain"] = plainCpu > 0 ? settingsCpu / plainCpu : 0;
    state.SetLabel(ScriptName(script));
}

BENCHMARK_CAPTURE(BM_GradingSettingsStored, Ascii, Ascii);
BENCHMARK_CAPTURE(BM_GradingSettingsStored, Latin1, Latin1);
BENCHMARK_CAPTURE(BM_GradingSettingsStored, Greek, Greek);
BENCHMARK_CAPTURE(BM_GradingSettingsStored, Decomposed, Decomposed);

// --- Names

// The rule names were made by before they were composed: controls go, those that space a line
// become a blank.
std::wstring EarlierName(const std::wstring& text) {
    std::wstring kept;
    kept.reserve(text.size());
    for (wchar_t c : text) {
        if (c >= 0x20 && (c < 0x7F || c > 0x9F))
            kept.push_back(c);
        else if (IsUnicodeSpace(c))
            kept.push_back(L' ');
    }
    return kept;
}

void BM_NameFromText(benchmark::State& state, Script script) {
    std::wstring name;
    while (name.size() < size_t(state.range(0))) name += Words(script);
    name.resize(size_t(state.range(0)));
    double nameCpu = 0, earlierCpu = 0;
    constexpr int kRounds = 64;
    for (auto _ : state) {
        double start = bench::CpuSeconds();
        for (int i = 0; i < kRounds; ++i) benchmark::DoNotOptimize(NameFromText(name).data());
        nameCpu += bench::CpuSeconds() - start;
        start = bench::CpuSeconds();
        for (int i = 0; i < kRounds; ++i) benchmark::DoNotOptimize(EarlierName(name).data());
        earlierCpu += bench::CpuSeconds() - start;
    }
    state.counters["ns_per_char"] = nameCpu / double(state.iterations()) / kRounds / double(name.size()) * 1e9;
    state.counters["vs_earlier"] = earlierCpu > 0 ? nameCpu / earlierCpu : 0;
    state.SetLabel(ScriptName(script));
}

BENCHMARK_CAPTURE(BM_NameFromText, Latin1, Latin1)->Arg(40)->Arg(4096);
BENCHMARK_CAPTURE(BM_NameFromText, Greek, Greek)->Arg(40)->Arg(4096);
BENCHMARK_CAPTURE(BM_NameFromText, Decomposed, Decomposed)->Arg(40)->Arg(4096);

}  // namespace
