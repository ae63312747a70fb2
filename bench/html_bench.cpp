// HTML to RTF and to plain text over a generated 4 MB page: styled paragraphs, entity
// references, comments, preformatted blocks and tables with spans.
#include <benchmark/benchmark.h>

#include <string>

#include "common/textconv/html_to_rtf.h"
#include "common/textconv/html_to_txt.h"

namespace {

std::string make_page(size_t target) {
    std::string html = "<html><head><title>t</title><script>var x = 1;</script></head><body>\n";
    int n = 0;
    while (html.size() < target) {
        ++n;
        html += "<p>Question " + std::to_string(n) +
                ": the <b>caf&eacute;</b> on the <i>corner</i> sells <font face=\"Arial\" color=#ff0000 "
                "size=+1>cr&egrave;me</font> for &lt;4 &amp; &alpha;&beta; {braces} \\ dollars.</p>\n"
                "<!-- a comment > with a bracket -->\n";
        if (n % 10 == 0)
            html += "<table border=1 width=80%><caption>Table</caption><tr><th>a<th colspan=2>b</tr>"
                    "<tr><td rowspan=2 width=100>c<td>d<td bgcolor=yellow>e</tr><tr><td>f<td>g</tr></table>\n";
        if (n % 25 == 0) html += "<pre>  line one\n  line two\n</pre><hr width=50%>\n";
    }
    return html + "</body></html>";
}

void BM_HtmlToRtf(benchmark::State& state) {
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
