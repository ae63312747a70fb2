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
        // The group as stored now: another copy's settings in it stay. A failed write is
        // silent: the format lives on for this run.
        UPreferenceStore::Current().Update(kGroup, [&](std::optional<PrefValue>& stored) {
            PrefValue::Dictionary dict;
            if (stored && stored->AsDictionary() != nullptr) dict = *stored->AsDictionary();
            dict[kKey] = PrefValue::Bytes(bytes.toStdString());
            stored = PrefValue::MakeDictionary(std::move(dict));
        });
    } catch (...) {
    }
}
