#include "desktop/printing/PageFormatPrefs.h"

#include <optional>

#include "desktop/printing/PrintSpec.h"
#include "platform/gui/UPreferenceStore.h"

namespace {

const char kGroup[] = "kPrefsPrinting";
const char kKey[] = "kPrefsPrintingPageFormat";

}  // namespace

void LoadPageFormatFromPreferences(PrintSpec& printSpec) {
    try {
        std::optional<PrefValue> group = UPreferenceStore::Current().CopyValue(kGroup);
        if (!group || group->AsDictionary() == nullptr) return;
        auto it = group->AsDictionary()->find(kKey);
        if (it == group->AsDictionary()->end() || it->second.AsData() == nullptr) return;
        const std::string& bytes = it->second.AsData()->bytes;
        printSpec.UnflattenPageFormat(QByteArray(bytes.data(), qsizetype(bytes.size())));
    } catch (...) {
        // Damaged or foreign data: the print settings keep their page format.
    }
}

void SavePageFormatToPreferences(PrintSpec& printSpec) {
    try {
        const QByteArray bytes = printSpec.FlattenPageFormat();
        if (bytes.isEmpty()) return;
        UPreferenceStore& store = UPreferenceStore::Current();
        PrefValue::Dictionary dict;
        std::optional<PrefValue> old = store.CopyValue(kGroup);
        if (old && old->AsDictionary() != nullptr) dict = *old->AsDictionary();
        dict[kKey] = PrefValue::Bytes(bytes.toStdString());
        store.SetValue(kGroup, PrefValue::MakeDictionary(std::move(dict)));
        store.Synchronize();  // a failed write is silent: the format lives on for this run
    } catch (...) {
    }
}
