// One preference written (a window's width, as a resize writes it) beside 1 and 4 MB of course
// caches. Goal: when no other copy of the program wrote the file, a write costs writing the file
// only (the values serialized and the file replaced), not reading and parsing it again first.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <optional>
#include <string>

#include "platform/gui/UPreferenceStore.h"

namespace {

// Course lists kept as caches: one group of entries of about 100 bytes, megabytes in all.
PrefValue::Dictionary Caches(int megabytes) {
    PrefValue::Dictionary courses;
    const int count = megabytes * 1024 * 1024 / 100;
    for (int i = 0; i < count; ++i)
        courses["course " + std::to_string(i)] =
            PrefValue::String(L"Introduction to Chemistry, section " + std::to_wstring(i) + L", spring term");
    return {{"kPrefCourseListCache", PrefValue::MakeDictionary(std::move(courses))}};
}

void BM_WriteOnePreference(benchmark::State& state) {
    QTemporaryDir dir;
    UFilePreferenceStore store(dir.path() + "/quorvel/preferences.xml");
    for (const auto& [key, value] : Caches(int(state.range(0)))) store.SetValue(key, value);
    if (!store.Synchronize()) state.SkipWithError("the caches could not be written");
    SInt64 width = 600;
    for (auto _ : state) {
        const bool written = store.Update("kPrefsQuestionBank", [&](std::optional<PrefValue>& stored) {
            PrefValue::Dictionary group;
            if (stored && stored->AsDictionary() != nullptr) group = *stored->AsDictionary();
            group["kPrefsPosWidth"] = PrefValue::Integer(++width);
            stored = PrefValue::MakeDictionary(std::move(group));
        });
        if (!written) state.SkipWithError("not written");
    }
}
BENCHMARK(BM_WriteOnePreference)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
