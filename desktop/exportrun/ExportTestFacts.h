// A window for the export settings tests, and a fresh memory preference store per test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop/exportrun/CExportSettings.h"
#include "desktop/exportrun/CExportWindowFacts.h"
#include "platform/base/SecretStore.h"
#include "platform/gui/UPreferenceStore.h"

// A CExportWindowFacts whose answers are plain public fields: a test changes a field before
// building settings, and each getter returns that field unchanged. By default the window kind is
// 0, chapter 0 of six is selected, a document titled "Cells" is selected, and there are two user
// fields.
struct FakeExportWindow : CExportWindowFacts {
    int kind = 0;
    std::wstring bankId = L"bank-1";
    std::wstring bankDescription = L"Biology";
    std::vector<std::wstring> chapters{L"Cells", L"Genes", L"Plants", L"Animals", L"Ecology", L"Evolution"};
    int selected = 0;
    bool hasSelection = true;
    std::wstring title = L"Cells";
    std::vector<std::wstring> userFields{L"Author", L"Level"};

    int GetWindowKind() const override { return kind; }
    std::wstring GetBankIdentifier() const override { return bankId; }
    std::wstring GetBankDescription() const override { return bankDescription; }
    std::vector<std::wstring> GetChapterNames() const override { return chapters; }
    int GetSelectedChapterIndex() const override { return selected; }
    bool HasSelectedDocument() const override { return hasSelection; }
    std::wstring GetSelectedDocumentTitle() const override { return title; }
    std::vector<std::wstring> GetUserFieldNames() const override { return userFields; }
};

// Settings for the target with its stored values loaded and settled, as the export run has them
// when the options dialog opens.
inline std::unique_ptr<CExportSettings> SettledSettings(const CExportWindowFacts& window, int code) {
    // The format code is set first, so that the load, prepare and validate steps that follow work
    // on that target.
    auto settings = std::make_unique<CExportSettings>(window);
    settings->format.SetCode(code);
    settings->Load();
    settings->Prepare();
    settings->Validate();
    return settings;
}

class ExportSettingsTest : public ::testing::Test {
protected:
    // Fresh in-memory preference and secret stores are made current, so a test sees no values
    // stored by an earlier test.
    void SetUp() override {
        UPreferenceStore::SetCurrent(std::make_unique<UMemoryPreferenceStore>());
        SecretStore::SetCurrent(std::make_unique<MemorySecretStore>());
    }
    // Another fresh pair is installed instead of clearing the stores, so anything a test stored is
    // gone before other code reads the current stores.
    void TearDown() override {
        UPreferenceStore::SetCurrent(std::make_unique<UMemoryPreferenceStore>());
        SecretStore::SetCurrent(std::make_unique<MemorySecretStore>());
    }

    // The result is the bytes of a data value. A missing key, or a value that is not data, gives
    // an empty string, which looks the same as stored empty bytes.
    static std::string Stored(const std::string& key) {
        auto value = UPreferenceStore::Current().CopyValue(key);
        return value && value->AsData() ? value->AsData()->bytes : std::string();
    }
    // Writes raw bytes as a byte preference, for seeding values before the settings are built.
    static void Store(const std::string& key, const std::string& bytes) {
        UPreferenceStore::Current().SetValue(key, PrefValue::Bytes(bytes));
    }
};
