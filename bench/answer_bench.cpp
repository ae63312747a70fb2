// A course server's SOAP answer read whole (scan, parse and conversion) at 1, 2 and 4 MB, the
// SOAP client's cap: as RPC/encoded stacks write it (a prefix declared on each record), with a
// prefix of its own on every element, and with an element name of its own for every field. Each
// should grow linearly with the answer's size whatever its names.
#include <benchmark/benchmark.h>

#include <string>

#include "desktop/exportrun/upload/ContextServiceService.h"

namespace {

enum Names { Records, Prefixes, Elements };

std::string Answer(Names names, size_t bytes) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope"
        " xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\""
        " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soapenv:Body>"
        "<ns1:getRolesResponse xmlns:ns1=\"http://context.webservice.webct.com\"><getRolesReturn>";
    const std::string value(64, 'v');
    for (int i = 0; out.size() < bytes; ++i) {
        const std::string n = std::to_string(i);
        switch (names) {
            case Records:
                out += "<item xsi:type=\"ns" + n + ":Role\" xmlns:ns" + n +
                       "=\"http://context.webservice.webct.com\"><roleLabel>SDES</roleLabel><courseId>" + value +
                       "</courseId></item>";
                break;
            case Prefixes:
                out += "<p" + n + ":item xmlns:p" + n + "=\"http://context.webservice.webct.com\"><p" + n +
                       ":courseId>" + value + value + value + "</p" + n + ":courseId></p" + n + ":item>";
                break;
            case Elements:
                out += "<field" + n + ">" + value + "</field" + n + ">";
                break;
        }
    }
    return out + "</getRolesReturn></ns1:getRolesResponse></soapenv:Body></soapenv:Envelope>";
}

void BM_ReadAnswer(benchmark::State& state, Names names) {
    const std::string answer = Answer(names, size_t(state.range(0)) << 20);
    for (auto _ : state) {
        const bridge::BridgeValue value = ContextServiceService::ReadAnswer(answer, true);
        if (!value.Find("/Result")) state.SkipWithError("the answer was not read");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(answer.size()));
    state.SetComplexityN(int64_t(answer.size()));
}

BENCHMARK_CAPTURE(BM_ReadAnswer, Records, Records)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(BM_ReadAnswer, Prefixes, Prefixes)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(BM_ReadAnswer, Elements, Elements)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
