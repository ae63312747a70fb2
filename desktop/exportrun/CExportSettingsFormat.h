// The chosen export target, the targets the chooser offers, the per-target preference keys and
// the remembered last target.
#pragma once

#include <string>
#include <vector>

class CExportSettingsFormat {
public:
    CExportSettingsFormat();
    virtual ~CExportSettingsFormat() = default;

    void SetCode(int code) { mCode = code; }
    int GetCode() const { return mCode; }
    // The code the export runs as: WebCT Vista saved to disk (destination 1) is WebCT 4.
    int GetTargetCode(int destination) const;

    const std::vector<int>& GetTargetList() const { return mTargets; }
    // The first position of the code in the offered list; 0 when it is not offered.
    int IndexOfTarget(int code) const;
    // The offered target at a position; 6 outside the list.
    int GetTargetAt(int index) const;
    // A code that is not offered becomes 6.
    int ValidateCode();

    // 0, or 1 for a code outside 1 to 23 (key untouched).
    int GetPreferenceKey(std::wstring& key) const;
    // 0, or -1 for a target without version word (word untouched).
    int GetVersionWord(std::wstring& word) const;

    // The last chosen target, kept under "kExportConv_Format".
    int LoadCode();
    int SaveCode();

    static constexpr const wchar_t* kFormatKey = L"kExportConv_Format";

private:
    std::vector<int> mTargets;
    int mCode = 6;
};
