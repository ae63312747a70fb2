// Everything the user chooses for one export: the source, the target, the assessment settings
// and the destination. Each target's choices are kept between runs as one XML document
// (ISO-8859-1) under the target's key in the application preferences.
#pragma once

#include <xercesc/dom/DOMElement.hpp>

#include <functional>
#include <memory>
#include <string>

#include "desktop/exportrun/CExportSettingsAssessment.h"
#include "desktop/exportrun/CExportSettingsDestination.h"
#include "desktop/exportrun/CExportSettingsFormat.h"
#include "desktop/exportrun/CExportSettingsSource.h"

class CExportWindowFacts;

class CExportSettings {
public:
    explicit CExportSettings(const CExportWindowFacts& window);
    virtual ~CExportSettings();
    CExportSettings(const CExportSettings&) = delete;
    CExportSettings& operator=(const CExportSettings&) = delete;

    // 0, or 1 when the target has no preference key. Damaged stored bytes read as nothing.
    int Load();
    // 0, 1 when the target has no preference key, or the first failing section's result
    // (nothing is stored then).
    int Save();
    int Prepare();
    int Validate();

    bool UsesAssessmentSettings() const;
    bool IsPackageTarget() const;

    // The bytes stored under the key; the output is untouched when there is no data value.
    static int ReadPreferenceData(const std::wstring& key, std::string& bytes);
    static int WritePreferenceData(const std::wstring& key, const std::string& bytes);

    // A new document with the root, filled and serialised: fill's first failure, -1 when it
    // could not be written (reported), else 0.
    static int WriteDocument(const wchar_t* rootName, std::string& text,
                             const std::function<int(xercesc::DOMElement* root)>& fill);
    // Parses the value stored under the key and hands its document element on, if any; a value
    // over 1 MB is not read.
    static void ReadDocument(const std::wstring& key, const std::function<void(xercesc::DOMElement* root)>& read);

    CExportSettingsSource source;
    CExportSettingsFormat format;
    CExportSettingsAssessment assessment;
    CExportSettingsDestination destination;
};
