// Pictures of question text are decoded, drawn and encoded on every export: the codecs and the
// PICT drawing must keep up with large pictures. Counters give megapixels per second.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "common/picture/GWorld.h"
#include "common/picture/PICTReader.h"
#include "common/picture/PNGUtils.h"
#include "common/picture/picture_test_util.h"

namespace {

std::unique_ptr<q_pict::GWorld> Gradient(int width, int height) {
    // The rectangle is passed as {0, 0, height, width}. uint8_t(x) wraps every 256 pixels, so the
    // pattern repeats across the picture.
    auto world = q_pict::GWorld::Create(q_pict::Rect{0, 0, height, width});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) world->set_pixel(x, y, q_pict::RGB8{uint8_t(x), uint8_t(y), uint8_t(x ^ y)});
    return world;
}

void BM_PngDecodeAndEncode(benchmark::State& state) {
    std::stringbuf source;
    // The PNG is encoded once outside the loop, so each iteration times one decode and one encode.
    // 96 << 16 is 96 in 16.16 fixed point.
    WriteFullcolorPNGFromGWorld(*Gradient(2000, 1500), source, 96 << 16);
    const std::string png = source.str();
    for (auto _ : state) {
        auto world = ReadPNGIntoGWorld(png.data(), png.size(), nullptr);
        std::stringbuf sink;
        WriteFullcolorPNGFromGWorld(*world, sink, 96 << 16);
        benchmark::DoNotOptimize(sink.str().size());
    }
    // 2000 × 1500 / 1e6 gives 3 Mpixel per iteration; kIsRate divides the total by the elapsed
    // time.
    state.counters["Mpixel/s"] =
        benchmark::Counter(2000.0 * 1500 / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PngDecodeAndEncode)->Unit(benchmark::kMillisecond);

void BM_DrawRasterPict(benchmark::State& state) {
    // The picture is 1000 × 1000, one megapixel, so each iteration counts 1.0 below.
    const std::string pict = q_pict::RecordPictFromGWorld(*Gradient(1000, 1000), 72 << 16);
    for (auto _ : state) benchmark::DoNotOptimize(q_pict::DrawPictAtFrame(pict.data(), pict.size()));
    state.counters["Mpixel/s"] = benchmark::Counter(1.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawRasterPict)->Unit(benchmark::kMillisecond);

void BM_DrawShapesPict(benchmark::State& state) {
    // A full-frame oval, a framed rectangle and a polygon: every pixel is tested against a shape.
    q_pict_test::PictBuilder p(q_pict::Rect{0, 0, 1000, 1000});
    p.op(0x0051).rect(q_pict::Rect{0, 0, 1000, 1000});
    p.op(0x0007).u16(4).u16(4).op(0x0030).rect(q_pict::Rect{100, 100, 900, 900});
    // 22 is the number of bytes in this call's data: the count itself 2, the rect 8 and six 16-bit
    // values 12.
    p.op(0x0071).u16(22).rect(q_pict::Rect{0, 0, 1000, 1000}).u16(0).u16(500).u16(1000).u16(0).u16(1000).u16(1000);
    // The picture is built once outside the loop, so only DrawPictAtFrame is timed.
    const std::string pict = p.End();
    for (auto _ : state) benchmark::DoNotOptimize(q_pict::DrawPictAtFrame(pict.data(), pict.size()));
    state.counters["Mpixel/s"] = benchmark::Counter(1.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawShapesPict)->Unit(benchmark::kMillisecond);

}  // namespace
