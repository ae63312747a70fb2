// The settings of an online test for WebCT Vista, ANGEL 6.2 and YAX 2.5: stored as text under
// per-target keys and translated into what each target expects.
#pragma once

#include <string>

#include "common/model/qf6_KeyValueMap.h"

class CExportSettings;

class CExportSettingsAssessment {
public:
    static constexpr unsigned kCount = 43;
    // Results beyond 0.
    enum { kNoSuchSetting = -2, kNotStored = -3 };

    explicit CExportSettingsAssessment(CExportSettings& owner) : mOwner(&owner) {}

    int IsApplicable(unsigned index, bool& applicable) const;
    int GetName(unsigned index, std::wstring& name) const;
    // "ASMNT_" + the current target's version word + "_" + the name.
    int GetKey(unsigned index, std::wstring& key) const;
    // The stored text; an empty or blank title reads as the document title.
    int GetValue(unsigned index, std::wstring& value) const;
    // The stored text as the current target expects it.
    int GetTargetValue(unsigned index, std::wstring& value) const;
    std::wstring TargetBoolean(const std::wstring& value) const;

    // Nothing in the export run fills or stores the settings yet.
    int Prepare() { return 0; }
    int Validate() { return 0; }

    // Keyed by GetKey.
    q6::qf6_KeyValueMap values;

private:
    int Code() const;
    // The stored text of a setting; empty when it is not stored.
    std::wstring Stored(unsigned index) const;
    std::wstring FeedbackDisplay() const;

    CExportSettings* mOwner;
};
