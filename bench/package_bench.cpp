// Packaging throughput: the manifest and the zip of a package folder of 1,000 question files
// with two pictures each; items are files, so items_per_second is files per second.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "common/export/package/ContentPackage.h"
#include "common/export/package/PackageManifests.h"
#include "common/files/FileNameCodec.h"

namespace {

// Each question file comes with two pictures, so SetItemsProcessed counts 1,000 × (1 + 2) = 3,000
// files per iteration.
constexpr int kQuestionFiles = 1000;
constexpr int kPicturesPerFile = 2;

// The folder is made once and removed at exit.
struct PackageFolder {
    PackageFolder() {
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern has to be a writable
        // std::string buffer and not a literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-bench-XXXXXX").string();
        root = mkdtemp(pattern.data());
        folder = root + "/package";
        // The fixed seed gives every run the same picture bytes, so runs can be compared.
        std::mt19937 random(7);
        std::string picture(4096, '\0');
        const std::string question(1024, 'q');
        for (int i = 0; i < kQuestionFiles; ++i) {
            // Five-digit zero-padded names: for i = 7, "100007" loses its first digit and becomes
            // "qhn00007".
            const std::string base = "qhn" + std::to_string(100000 + i).substr(1);
            std::ofstream(folder + "/" + base + ".xml", std::ios::binary) << "<questestinterop>" << question
                                                                          << "</questestinterop>";
            std::filesystem::create_directories(folder + "/resources/" + base);
            for (int p = 0; p < kPicturesPerFile; ++p) {
                // The buffer is refilled for each picture, so no two pictures share content.
                for (char& c : picture) c = char(random());
                std::ofstream(folder + "/resources/" + base + "/pic" + std::to_string(p) + ".png", std::ios::binary)
                    << picture;
            }
        }
        std::wstring wide;
        // CFSObject takes the folder as a wide POSIX path, converted here from UTF-8.
        UTF8ToWide(folder, wide);
        object.SetPOSIXPath(wide);
    }
    ~PackageFolder() { std::filesystem::remove_all(root); }

    std::string root, folder;
    CFSObject object;
};

PackageFolder& Folder() {
    // As a function-local static, the folder is built on the first call, shared by both
    // benchmarks, and removed by its destructor at exit.
    static PackageFolder made;
    return made;
}

void BM_ImsManifestOfPackage(benchmark::State& state) {
    PackageFolder& f = Folder();
    qrv_conv::ExportFacts facts;
    for (auto _ : state) benchmark::DoNotOptimize(qrv_conv::WriteIMSQTI12Manifest(facts, f.object));
    state.SetItemsProcessed(state.iterations() * kQuestionFiles * (1 + kPicturesPerFile));
}
BENCHMARK(BM_ImsManifestOfPackage)->Unit(benchmark::kMillisecond);

void BM_ZipOfPackage(benchmark::State& state) {
    PackageFolder& f = Folder();
    // The zip goes in root, beside the package folder and not inside it, so it is never zipped
    // itself and is removed with root.
    const std::string zip = f.root + "/package.zip";
    for (auto _ : state) benchmark::DoNotOptimize(qrv_conv::ZipFolder(f.folder, zip));
    state.SetItemsProcessed(state.iterations() * kQuestionFiles * (1 + kPicturesPerFile));
}
BENCHMARK(BM_ZipOfPackage)->Unit(benchmark::kMillisecond);

}  // namespace
