// Settings kept as one dictionary under a key of the application's preferences: read whole,
// read entry by entry (an absent or mistyped entry leaves the value as it was), and written
// over the stored entries and made permanent at once.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/gui/UPreferenceStore.h"

namespace prefdict {

inline std::optional<PrefValue::Dictionary> Read(const char* key) {
    std::optional<PrefValue> value = UPreferenceStore::Current().CopyValue(key);
    if (!value || value->AsDictionary() == nullptr) return std::nullopt;
    return *value->AsDictionary();
}

inline void ReadBool(const PrefValue::Dictionary& dict, const char* key, Boolean& ioValue) {
    auto it = dict.find(key);
    if (it != dict.end() && it->second.AsBool() != nullptr) ioValue = *it->second.AsBool();
}

inline void ReadNumber(const PrefValue::Dictionary& dict, const char* key, SInt32& ioValue) {
    auto it = dict.find(key);
    if (it != dict.end() && it->second.AsInteger() != nullptr && *it->second.AsInteger() >= INT32_MIN &&
        *it->second.AsInteger() <= INT32_MAX)
        ioValue = SInt32(*it->second.AsInteger());
}

// The entries go over the dictionary as stored now, under the store's lock: entries another
// copy of the program wrote meanwhile stay.
inline void Write(const char* key, PrefValue::Dictionary dict) {
    UPreferenceStore::Current().Update(key, [&](std::optional<PrefValue>& stored) {
        PrefValue::Dictionary merged;
        if (stored && stored->AsDictionary() != nullptr) merged = *stored->AsDictionary();
        for (auto& [entry, value] : dict) merged[entry] = std::move(value);
        stored = PrefValue::MakeDictionary(std::move(merged));
    });  // a failed write is silent
}

}  // namespace prefdict
