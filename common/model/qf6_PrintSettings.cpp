/*
 * Writes the print settings record as one version-1 frame holding the settings map, then a count,
 * then each numbered map under its number in ascending order. Read fills the maps from such a
 * frame and clears modified afterwards. Any value change marks the record modified and, through
 * ownerDirty, its owner.
 */
#include "common/model/qf6_PrintSettings.h"

#include "common/core/q_stream.h"
#include "common/model/qf6_frame.h"

namespace q6 {

void qf6_PrintSettings::OnValueChanged(const std::wstring&) { SetModified(); }

void qf6_PrintSettings::SetModified() {
    modified = true;
    if (ownerDirty) *ownerDirty = true;
}

void qf6_PrintSettings::Write(q_lib2::q_stream& out) const {
    q_lib2::q_stream body;
    body.open_memory(std::string());
    settings.Write(body, modified);
    body.write_int32(static_cast<int32_t>(numberedMaps.size()));
    for (const auto& [number, map] : numberedMaps) {
        body.write_int32(number);
        map->Write(body, modified);
    }
    frame::write_frame(out, 1, body);
}

void qf6_PrintSettings::Read(q_lib2::q_stream& in) {
    q_lib2::q_stream body;
    frame::read_frame(in, body);  // the version is not tested
    settings.Read(body);
    const int32_t count = body.read_int32();
    // Every numbered map takes at least 8 bytes, so a damaged count meets the body's end.
    for (int32_t i = 0; i < count; ++i) {
        const int32_t number = body.read_int32();
        // operator[] makes the map for a number not yet held; maps held under other numbers stay
        // as they are.
        numberedMaps[number]->Read(body);
    }
    modified = false;
}

void qf6_PrintSettings::Reset() {
    settings.Clear();
    numberedMaps.clear();
    modified = false;
}

}  // namespace q6
