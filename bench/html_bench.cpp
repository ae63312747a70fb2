// The HTML reader alone, and HTML to RTF and to plain text, over a generated 4 MB page: styled paragraphs, entity
// references, comments, preformatted blocks and tables with spans.
#include <benchmark/benchmark.h>

#include <string>

#include "common/textconv/html_reader.h"
#include "common/textconv/html_to_rtf.h"
#include "common/textconv/html_to_txt.h"

namespace {

// Appends whole paragraphs until the size reaches the target, so the page overshoots by at most
// one block plus the closing tags. Each paragraph has named entities, an unquoted colour, braces
// and a backslash for RTF to escape, and a comment containing >.
std::string make_page(size_t target) {
    std::string html = "<html><head><title>t</title><script>var x = 1;</script></head><body>\n";
    int n = 0;
    while (html.size() < target) {
        ++n;
        html += "<p>Question " + std::to_string(n) +
                ": the <b>caf&eacute;</b> on the <i>corner</i> sells <font face=\"Arial\" color=#ff0000 "
                "size=+1>cr&egrave;me</font> for &lt;4 &amp; &alpha;&beta; {braces} \\ dollars.</p>\n"
                "<!-- a comment > with a bracket -->\n";
        // Every tenth paragraph adds a table whose cells are never closed and which uses colspan
        // and rowspan. Every 25th adds a preformatted block and a rule.
        if (n % 10 == 0)
            html += "<table border=1 width=80%><caption>Table</caption><tr><th>a<th colspan=2>b</tr>"
                    "<tr><td rowspan=2 width=100>c<td>d<td bgcolor=yellow>e</tr><tr><td>f<td>g</tr></table>\n";
        if (n % 25 == 0) html += "<pre>  line one\n  line two\n</pre><hr width=50%>\n";
    }
    return html + "</body></html>";
}

// Takes the reader's callbacks and only counts them, so that the reader's own cost shows.
class CountingHandler : public q_parse::html_handler {
public:
    // begin() resets these, so after each parse they count that pass alone.
    size_t texts = 0, tags = 0, bytes = 0;
    void begin() override { texts = tags = bytes = 0; }
    void on_text(const std::string& run) override {
        ++texts;
        bytes += run.size();
    }
    void on_tag(const std::string&, bool, bool, bool, q_parse::html_attributes& attributes) override {
        // Counts each tag once plus one for each of its attributes.
        tags += 1 + attributes.size();
    }
    void on_end() override {}
};

void BM_HtmlReaderAlone(benchmark::State& state) {
    const std::string html = make_page(size_t(state.range(0)));
    CountingHandler handler;
    for (auto _ : state) {
        handler.parse(html, true);
        benchmark::DoNotOptimize(handler.bytes);
    }
    // A page that yields no tags or no text fails the run instead of reporting a meaningless
    // speed.
    if (handler.tags == 0 || handler.texts == 0) state.SkipWithError("nothing read");
    // Setting bytes processed to iterations × page size makes the report show throughput.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(html.size()));
}
// Sizes of 64 KiB, 1 MiB and 4 MiB, to check the reader's cost stays proportional to input.
BENCHMARK(BM_HtmlReaderAlone)->Arg(64 << 10)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

void BM_HtmlToRtf(benchmark::State& state) {
    // Both converters run on the same fixed 4 MiB page, with one converter object reused across
    // iterations.
    const std::string html = make_page(4u << 20);
    q_parse::html_to_rtf converter;
    for (auto _ : state) {
        converter.parse(html, true);
        benchmark::DoNotOptimize(converter.output.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(html.size()));
}
BENCHMARK(BM_HtmlToRtf)->Unit(benchmark::kMillisecond);

void BM_HtmlToTxt(benchmark::State& state) {
    const std::string html = make_page(4u << 20);
    q_parse::html_to_txt converter;
    for (auto _ : state) {
        converter.parse(html, true);
        benchmark::DoNotOptimize(converter.output.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(html.size()));
}
BENCHMARK(BM_HtmlToTxt)->Unit(benchmark::kMillisecond);

}  // namespace
