// What a question file is as a whole: its bank identifier, file-level algorithm definition,
// chapter properties and title.
#pragma once

#include <string>

#include "common/model/qf6_KeyValueMap.h"
#include "common/files/CFSObject.h"

namespace q_lib2 {
class q_stream;
}

namespace q6 {

class qf6_File;

class qf6_FileInfo final : public qf6_KeyValueContainer {
public:
    qf6_FileInfo();
    qf6_FileInfo(const qf6_FileInfo&) = delete;
    qf6_FileInfo& operator=(const qf6_FileInfo&) = delete;

    void OnValueChanged(const std::wstring& key) override;

    void SetModified();
    std::wstring GetTitle() const;
    void SetName(const std::wstring& text, bool isOverride);
    void SetIdentifier(const std::wstring& text);
    void GetProperties(CFSObject& file, std::wstring& title, std::wstring& titleOverride) const;
    void SetProperties(const CFSObject& file, const std::wstring& title, const std::wstring& titleOverride);

    void Write(q_lib2::q_stream& out) const;
    void Read(q_lib2::q_stream& in);
    // Empties every text, the display-title override included, and the attributes.
    void Reset();

    std::wstring identifier;
    std::wstring extraText;
    std::wstring algorithmDefinition;
    qf6_KeyValueMap attributes;
    std::wstring title;
    std::wstring titleOverride;
    bool modified = false;
    qf6_File* owner = nullptr;
};

}  // namespace q6
