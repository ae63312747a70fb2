// Text conversion readers not covered elsewhere: the filter that upgrades version-5 question
// RTF, and picture sets with their renditions. Each at three sizes, so growth shows.
#include <benchmark/benchmark.h>

#include <string>

#include "common/textconv/picture_set.h"
#include "common/textconv/rtf_q5toq6_filter.h"

namespace {

// A version-5 question text of about `size` bytes: old font and size words, variables,
// superscripts, fields and paragraphs laid out with tab stops (each with its own paragraph
// format: tab stops that are never reset add up, and every row then writes all of them).
std::string version5_question(size_t size) {
    std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times;}{\\f1 Symbol;}}{\\colortbl;\\red255;}\\f0\\ZS ";
    for (int n = 0; rtf.size() < size; ++n) {
        rtf += "{\\ZF Question " + std::to_string(n) + ":} the value of {\\VAR x" + std::to_string(n % 7) +
               "} is {\\ZS-4\\up 2} times {\\b \\'e9t\\'e9} a\\{b\\\\c\\par";
        rtf += "\\pard\\tx2000\\tqr\\tx5000 Mass\\tab 12 kg\\tab 3.5\\par\\pard ";
        if (n % 5 == 0) rtf += "{\\field{\\*\\fldinst PAGE}{\\fldrslt 7}} {\\*\\bkmkstart q}{\\ZS2 larger}\\par";
    }
    return rtf + "}";
}

void BM_Version5Filter(benchmark::State& state) {
    const std::string rtf = version5_question(size_t(state.range(0)));
    for (auto _ : state) {
        q_parse::rtf_q5toq6_filter filter;  // one filter converts one text
        filter.parse(rtf);
        benchmark::DoNotOptimize(filter.output.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rtf.size()));
}
BENCHMARK(BM_Version5Filter)->Arg(16 << 10)->Arg(256 << 10)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

void put16(std::string& s, int v) {
    s.push_back(char(v & 0xFF));
    s.push_back(char((v >> 8) & 0xFF));
}

void put_string32(std::string& s, const std::string& text) {
    for (int k = 0; k < 4; ++k) s.push_back(char((text.size() >> (8 * k)) & 0xFF));
    s += text;
}

// A metafile picture set: the main picture and renditions at 72, 144, ... dpi, each of
// `bytes` bytes.
std::string picture_set_bytes(int renditions, size_t bytes) {
    std::string s = "QHWMF_IMG";
    put16(s, renditions);
    for (int r = 1; r <= renditions; ++r) put16(s, 72 * r);
    put_string32(s, "WMF");
    put_string32(s, std::string(bytes, 'm'));
    for (int r = 1; r <= renditions; ++r) {
        put16(s, 0);
        put_string32(s, "PNG");
        put_string32(s, std::string(bytes, char('a' + r % 26)));
    }
    return s;
}

// Loading a set and taking its main picture and the rendition nearest 300 dpi, as an export
// does for every picture of a question.
void BM_PictureSet(benchmark::State& state) {
    const int renditions = int(state.range(0));
    const std::string bytes = picture_set_bytes(renditions, size_t(state.range(1)));
    q_parse::picture_set set;
    std::string data, kind;
    for (auto _ : state) {
        set.Load(bytes);
        set.ReadEntry(data, kind);
        set.SelectNearest(300, data, kind);
        benchmark::DoNotOptimize(data.data());
    }
    if (kind != "PNG") state.SkipWithError("no rendition chosen");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_PictureSet)
    ->Args({4, 16 << 10})
    ->Args({4, 256 << 10})
    ->Args({4, 4 << 20})
    ->Args({1000, 1 << 10})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
