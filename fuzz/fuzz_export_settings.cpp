// The export settings documents over any bytes: a target's settings and its course and
// institution caches load without fault, and the caches read, saved and read again are the same.
#include <memory>

#include "desktop/exportrun/CExportSettings.h"
#include "desktop/exportrun/CExportWindowFacts.h"
#include "fuzz/fuzz_checks.h"
#include "platform/base/SecretStore.h"
#include "platform/gui/UPreferenceStore.h"

namespace {

// Fixed answers for the settings objects; both loads see the same window.
struct Window : CExportWindowFacts {
    int GetWindowKind() const override { return 0; }
    std::wstring GetBankIdentifier() const override { return L"bank"; }
    std::wstring GetBankDescription() const override { return L"Bank"; }
    std::vector<std::wstring> GetChapterNames() const override { return {L"One", L"Two"}; }
    int GetSelectedChapterIndex() const override { return 0; }
    bool HasSelectedDocument() const override { return true; }
    std::wstring GetSelectedDocumentTitle() const override { return L"One"; }
    std::vector<std::wstring> GetUserFieldNames() const override { return {L"Author"}; }
};

// The WebCT Vista target: the one with caches.
constexpr int kTarget = 12;
// Key of the target's settings document in the preference store; the two caches use it plus a
// suffix.
const char* const kSettings = "kExportConv_Q6toWebCTVista";

// The format code is set before Load, and the second object below is given the same code.
std::unique_ptr<CExportSettings> Loaded(const Window& window) {
    auto settings = std::make_unique<CExportSettings>(window);
    settings->format.SetCode(kTarget);
    settings->Load();
    return settings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quorvel_fuzz;
    // Fresh in-memory stores for each input, so no values from an earlier input remain.
    UPreferenceStore::SetCurrent(std::make_unique<UMemoryPreferenceStore>());
    SecretStore::SetCurrent(std::make_unique<MemorySecretStore>());
    // The first text is the settings document; the second is offered as both caches (its root
    // element says which one reads it).
    const two_texts texts = split(data, size);
    UPreferenceStore& store = UPreferenceStore::Current();
    // A minimal settings document by default. When the first byte's low bit is set, the first text
    // replaces it; that byte also chose where split cut the input.
    store.SetValue(kSettings, PrefValue::Bytes("<preferences><kExportSettingsDestination/></preferences>"));
    if (size > 0 && (data[0] & 1) != 0) store.SetValue(kSettings, PrefValue::Bytes(texts.first));
    // The same text goes under both cache keys; the root element decides which cache accepts it.
    store.SetValue(std::string(kSettings) + "_CacheInstitutions", PrefValue::Bytes(texts.second));
    store.SetValue(std::string(kSettings) + "_CacheCourses", PrefValue::Bytes(texts.second));

    Window window;
    auto first = Loaded(window);
    const CExportSettingsDestination& read = first->destination;
    // Same as kSettings, as the wide string the cache calls take.
    const std::wstring prefix = L"kExportConv_Q6toWebCTVista";
    require(first->destination.WriteInstitutionCache(prefix) == 0, "the institutions are written");
    require(first->destination.WriteCourseCache(prefix) == 0, "the courses are written");
    // Only the caches are read, not Load, so the lists compared come from the caches just written.
    CExportSettings again(window);
    again.format.SetCode(kTarget);
    again.destination.ReadInstitutionCache(prefix);
    again.destination.ReadCourseCache(prefix);
    const CExportSettingsDestination& back = again.destination;
    require(back.institutions.size() == read.institutions.size(), "as many institutions");
    for (size_t i = 0; i < read.institutions.size(); ++i)
        require(back.institutions[i].name == read.institutions[i].name &&
                    back.institutions[i].glcID == read.institutions[i].glcID,
                "the same institutions");
    require(back.courses.size() == read.courses.size(), "as many course lists");
    // Each course list must be found under the same key, with the same courses in the same order.
    for (const auto& [key, list] : read.courses) {
        auto found = back.courses.find(key);
        require(found != back.courses.end() && found->second.size() == list.size(), "the same course lists");
        for (size_t i = 0; i < list.size(); ++i)
            require(found->second[i].name == list[i].name && found->second[i].lcID == list[i].lcID, "the same courses");
    }
    return 0;
}
