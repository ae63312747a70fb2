// The preferences file over any bytes: damaged text is refused, and what is read writes back to
// a text that reads and writes again to the same text.
#include "fuzz/fuzz_checks.h"
#include "platform/gui/UPreferenceStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quorvel_fuzz;
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    PrefValue::Dictionary values;
    if (!UFilePreferenceStore::Parse(text, values)) return 0;
    const QByteArray written = UFilePreferenceStore::Serialize(values);
    PrefValue::Dictionary back;
    require(UFilePreferenceStore::Parse(written, back), "written preferences read back");
    require(UFilePreferenceStore::Serialize(back) == written, "written preferences read back to the same values");
    return 0;
}
