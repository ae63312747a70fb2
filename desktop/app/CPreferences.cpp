/*
 * Gives typed reads and writes of the application's settings on top of the process-wide preference
 * store, where each group is one dictionary value and each setting one entry of it. Reads go
 * through Find, which copies the whole group and looks up the key. Writes go through Write, which
 * rebuilds the group inside the store's Update callback. A Boolean, number or string getter that
 * finds nothing usable writes its default back, so a first read also creates the entry. The named
 * accessors only bind fixed group and key names and defaults, and window geometry goes through
 * GetPair and SetPair.
 */
#include "desktop/app/CPreferences.h"

#include <cstring>
#include <optional>

#include "platform/base/MacMemory.h"
#include "platform/gui/UPreferenceStore.h"

namespace {

// Seven days in seconds, 7 × 86400, added to the current date to place the first update check.
constexpr SInt64 kSevenDays = 604800;

// The setting, when its group is a dictionary that holds it.
std::optional<PrefValue> Find(const char* group, const char* key) {
    // A null group or key reads as missing. The getter's follow-up write then also returns early,
    // so only the default comes back.
    if (group == nullptr || key == nullptr) return std::nullopt;
    std::optional<PrefValue> dict = UPreferenceStore::Current().CopyValue(group);
    // A group stored as something other than a dictionary, such as a plain Integer, reads as
    // missing, the same as an absent group.
    if (!dict || dict->AsDictionary() == nullptr) return std::nullopt;
    auto it = dict->AsDictionary()->find(key);
    if (it == dict->AsDictionary()->end()) return std::nullopt;
    return it->second;
}

// Reads the group as stored now, sets the key and writes the group back at once, under the
// store's lock: what another copy of the program wrote into the group meanwhile stays.
void Write(const char* group, const char* key, const PrefValue& value) {
    // Same guard as Find, so a null name never creates a group.
    if (group == nullptr || key == nullptr) return;
    // A failed write is silent: the setting lives on for this run.
    UPreferenceStore::Current().Update(group, [&](std::optional<PrefValue>& stored) {
        PrefValue::Dictionary dict;
        // A group that is not a dictionary is dropped and replaced by a dictionary holding only
        // this key. For example, "kPrefsSave" holding Integer 3 becomes {kPrefsSaveAutoSaveExam:
        // false}.
        if (stored && stored->AsDictionary() != nullptr) dict = *stored->AsDictionary();
        // Overwrites any existing entry of any type under this key; the group's other keys are
        // kept as read inside the lock.
        dict[key] = value;
        stored = PrefValue::MakeDictionary(std::move(dict));
    });
}

}  // namespace

// A setting of another type than its table gives counts as missing.

Boolean CPreferences::GetBoolValue(const char* group, const char* key, Boolean defaultValue) {
    std::optional<PrefValue> value = Find(group, key);
    // The stored value must be exactly a Bool. An Integer or String under this key fails AsBool
    // and is overwritten by the default.
    if (value && value->AsBool() != nullptr) return *value->AsBool();
    // Writing the default means every first read of a setting costs a store write.
    SetBoolValue(group, key, defaultValue);
    return defaultValue;
}

void CPreferences::SetBoolValue(const char* group, const char* key, Boolean value) {
    // Any nonzero Boolean byte is stored as true.
    Write(group, key, PrefValue::Bool(value != 0));
}

SInt64 CPreferences::GetNumberValue(const char* group, const char* key, SInt64 defaultValue) {
    std::optional<PrefValue> value = Find(group, key);
    // A String such as L"12" fails AsInteger and is replaced by the Integer default, as the
    // type-mismatch test checks.
    if (value && value->AsInteger() != nullptr) return *value->AsInteger();
    SetNumberValue(group, key, defaultValue);
    return defaultValue;
}

void CPreferences::SetNumberValue(const char* group, const char* key, SInt64 value) {
    Write(group, key, PrefValue::Integer(value));
}

std::wstring CPreferences::GetStringValue(const char* group, const char* key, const std::wstring& defaultValue) {
    std::optional<PrefValue> value = Find(group, key);
    if (value && value->AsString() != nullptr) return *value->AsString();
    SetStringValue(group, key, defaultValue);
    return defaultValue;
}

void CPreferences::SetStringValue(const char* group, const char* key, const std::wstring& value) {
    Write(group, key, PrefValue::String(value));
}

Boolean CPreferences::GetDataValue(const char* group, const char* key, Handle data) {
    std::optional<PrefValue> value = Find(group, key);
    // Unlike the other getters, a missing or non-data setting writes no default. A null handle
    // also fails without touching the store.
    if (!value || value->AsData() == nullptr || data == nullptr) return false;
    const std::string& bytes = value->AsData()->bytes;
    // The handle is resized before anything is copied. If the resize fails, nothing is copied in;
    // empty bytes resize it to zero and skip the copy.
    if (!SetHandleSize(data, Size(bytes.size()))) return false;
    if (!bytes.empty()) std::memcpy(*data, bytes.data(), bytes.size());
    return true;
}

void CPreferences::SetDataValue(const char* group, const char* key, Handle data) {
    if (data == nullptr) return;
    // Saves the caller's handle state and locks the handle so *data cannot move during the copy.
    // Restoring the saved state afterward leaves a caller's own lock in place.
    SInt8 state = HGetState(data);
    HLock(data);
    // Built with an explicit length, so zero bytes inside the data are kept.
    std::string bytes(*data, size_t(GetHandleSize(data)));
    HSetState(data, state);
    Write(group, key, PrefValue::Bytes(std::move(bytes)));
}

Boolean CPreferences::GetUpdateCheckAutomatic() {
    return GetBoolValue("kPrefsUpdateCheck", "kPrefsUpdateCheckAutomatic", true);
}
void CPreferences::SetUpdateCheckAutomatic(Boolean value) {
    SetBoolValue("kPrefsUpdateCheck", "kPrefsUpdateCheckAutomatic", value);
}
SInt64 CPreferences::GetUpdateCheckNext() {
    // On a first read, now plus seven days is stored, so later reads return that stored date even
    // as the clock moves on.
    SInt64 next = GetNumberValue("kPrefsUpdateCheck", "kPrefsUpdateCheckNext", GetDateTime() + kSevenDays);
    // An out-of-range stored value stays in the store, but each read then computes a fresh date a
    // week from the current time. For example, a stored -5 reads as GetDateTime() + 604800.
    return IsStoredDate(next) ? next : GetDateTime() + kSevenDays;
}
void CPreferences::SetUpdateCheckNext(SInt64 value) { SetNumberValue("kPrefsUpdateCheck", "kPrefsUpdateCheckNext", value); }
SInt64 CPreferences::GetUpdateCheckLast() {
    SInt64 last = GetNumberValue("kPrefsUpdateCheck", "kPrefsUpdateCheckLast", 0);
    // An out-of-range value reads as 0, which the header describes as never checked.
    return IsStoredDate(last) ? last : 0;
}
void CPreferences::SetUpdateCheckLast(SInt64 value) { SetNumberValue("kPrefsUpdateCheck", "kPrefsUpdateCheckLast", value); }
SInt64 CPreferences::GetUpdateCheckInterval() {
    return GetNumberValue("kPrefsUpdateCheck", "kPrefsUpdateCheckInterval", 2);
}
void CPreferences::SetUpdateCheckInterval(SInt32 value) {
    SetNumberValue("kPrefsUpdateCheck", "kPrefsUpdateCheckInterval", value);
}
Boolean CPreferences::GetOpenNewExamOnOpenQB() { return GetBoolValue("kPrefsOpen", "kPrefsOpenNewExamOnOpenQB", false); }
void CPreferences::SetOpenNewExamOnOpenQB(Boolean value) { SetBoolValue("kPrefsOpen", "kPrefsOpenNewExamOnOpenQB", value); }
Boolean CPreferences::GetAddStdInstruction() { return GetBoolValue("kPrefsExam", "kPrefsAddStdInstruction", true); }
void CPreferences::SetAddStdInstruction(Boolean value) { SetBoolValue("kPrefsExam", "kPrefsAddStdInstruction", value); }
Boolean CPreferences::GetAllowDuplicateQuestions() {
    return GetBoolValue("kPrefsDuplication", "kPrefsDuplicationAllowDuplicateQuestions", false);
}
void CPreferences::SetAllowDuplicateQuestions(Boolean value) {
    SetBoolValue("kPrefsDuplication", "kPrefsDuplicationAllowDuplicateQuestions", value);
}
Boolean CPreferences::GetAutoSaveExam() { return GetBoolValue("kPrefsSave", "kPrefsSaveAutoSaveExam", false); }
void CPreferences::SetAutoSaveExam(Boolean value) { SetBoolValue("kPrefsSave", "kPrefsSaveAutoSaveExam", value); }
Boolean CPreferences::GetAutoSaveBank() { return GetBoolValue("kPrefsSave", "kPrefsSaveAutoSaveBank", false); }
void CPreferences::SetAutoSaveBank(Boolean value) { SetBoolValue("kPrefsSave", "kPrefsSaveAutoSaveBank", value); }
Boolean CPreferences::GetShowEditorMarks() { return GetBoolValue("kPrefsEditor", "kPrefsEditorShowEditorMarks", false); }
void CPreferences::SetShowEditorMarks(Boolean value) { SetBoolValue("kPrefsEditor", "kPrefsEditorShowEditorMarks", value); }
std::wstring CPreferences::GetEditorStandardFont() {
    return GetStringValue("kPrefsEditor", "kPrefsEditorStandardFont", L"Times New Roman");
}
void CPreferences::SetEditorStandardFont(const std::wstring& value) {
    SetStringValue("kPrefsEditor", "kPrefsEditorStandardFont", value);
}
SInt32 CPreferences::GetEditorFontSize() { return SInt32(GetNumberValue("kPrefsEditor", "kPrefsEditorFontSize", 12)); }
void CPreferences::SetEditorFontSize(SInt32 value) { SetNumberValue("kPrefsEditor", "kPrefsEditorFontSize", value); }
// Page format is kept as raw handle bytes, so a missing format leaves the caller's handle as it
// was.
Boolean CPreferences::GetPageFormat(Handle data) { return GetDataValue("kPrefsPrinting", "kPrefsPrintingPageFormat", data); }
void CPreferences::SetPageFormat(Handle data) { SetDataValue("kPrefsPrinting", "kPrefsPrintingPageFormat", data); }

// Each half is read on its own with default 0, so a missing half is stored as 0 by its own write.
void CPreferences::GetPair(const char* group, const char* first, const char* second, SInt32& a, SInt32& b) {
    a = SInt32(GetNumberValue(group, first, 0));
    b = SInt32(GetNumberValue(group, second, 0));
}

// Two separate writes, each with its own Update on the store. Another copy of the program can read
// the group between them and see only the first.
void CPreferences::SetPair(const char* group, const char* first, const char* second, SInt32 a, SInt32 b) {
    SetNumberValue(group, first, a);
    SetNumberValue(group, second, b);
}

// Position and size use the same key names in every group; only the group tells the windows apart.
// The exam group also holds kPrefsAddStdInstruction.
void CPreferences::GetEditorPosition(SInt32& h, SInt32& v) { GetPair("kPrefsEditor", "kPrefsPosHorizontal", "kPrefsPosVertical", h, v); }
void CPreferences::SetEditorPosition(SInt32 h, SInt32 v) { SetPair("kPrefsEditor", "kPrefsPosHorizontal", "kPrefsPosVertical", h, v); }
void CPreferences::GetEditorSize(SInt32& w, SInt32& hh) { GetPair("kPrefsEditor", "kPrefsPosWidth", "kPrefsPosHeight", w, hh); }
void CPreferences::SetEditorSize(SInt32 w, SInt32 hh) { SetPair("kPrefsEditor", "kPrefsPosWidth", "kPrefsPosHeight", w, hh); }
void CPreferences::GetExamPosition(SInt32& h, SInt32& v) { GetPair("kPrefsExam", "kPrefsPosHorizontal", "kPrefsPosVertical", h, v); }
void CPreferences::SetExamPosition(SInt32 h, SInt32 v) { SetPair("kPrefsExam", "kPrefsPosHorizontal", "kPrefsPosVertical", h, v); }
void CPreferences::GetExamSize(SInt32& w, SInt32& hh) { GetPair("kPrefsExam", "kPrefsPosWidth", "kPrefsPosHeight", w, hh); }
void CPreferences::SetExamSize(SInt32 w, SInt32 hh) { SetPair("kPrefsExam", "kPrefsPosWidth", "kPrefsPosHeight", w, hh); }
// The question bank window keeps its geometry under its own group, kPrefsQuestionBank, with the
// same four key names as the editor and exam windows.
void CPreferences::GetQuestionBankPosition(SInt32& h, SInt32& v) {
    GetPair("kPrefsQuestionBank", "kPrefsPosHorizontal", "kPrefsPosVertical", h, v);
}
void CPreferences::SetQuestionBankPosition(SInt32 h, SInt32 v) {
    SetPair("kPrefsQuestionBank", "kPrefsPosHorizontal", "kPrefsPosVertical", h, v);
}
void CPreferences::GetQuestionBankSize(SInt32& w, SInt32& hh) {
    GetPair("kPrefsQuestionBank", "kPrefsPosWidth", "kPrefsPosHeight", w, hh);
}
void CPreferences::SetQuestionBankSize(SInt32 w, SInt32 hh) {
    SetPair("kPrefsQuestionBank", "kPrefsPosWidth", "kPrefsPosHeight", w, hh);
}
