// The exam's layout and print settings record: a keyed settings map plus numbered maps that
// are carried from reading to writing unchanged.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "common/core/CountedPtr.h"
#include "common/model/qf6_KeyValueMap.h"

namespace q_lib2 {
class q_stream;
}

namespace q6 {

class qf6_PrintSettings final : public qf6_KeyValueContainer {
public:
    qf6_PrintSettings() { settings.owner = this; }
    qf6_PrintSettings(const qf6_PrintSettings&) = delete;
    qf6_PrintSettings& operator=(const qf6_PrintSettings&) = delete;

    void OnValueChanged(const std::wstring& key) override;
    void SetModified();
    void Write(q_lib2::q_stream& out) const;
    void Read(q_lib2::q_stream& in);
    // Empties both kinds of map and clears modified; the owner's flag stays pointed.
    void Reset();

    qf6_KeyValueMap settings;
    std::map<int32_t, CountedPtr<qf6_KeyValueMap>> numberedMaps;
    bool modified = false;
    bool* ownerDirty = nullptr;
};

}  // namespace q6
