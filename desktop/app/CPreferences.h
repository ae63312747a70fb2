// Typed access to the application's settings: one dictionary per group in the application's
// preferences, each setting one entry of it. Nothing is kept here: every read goes to the
// store, and every write is made permanent before it returns. Reading a missing Boolean,
// number or string writes its default.
#pragma once

#include <string>

#include "platform/base/MacTypes.h"

// Stored dates count seconds since 1904; only those up to the end of the year 9999 are dates,
// any other stored value reads as none.
constexpr SInt64 kLatestStoredDate = 255485145599;
constexpr bool IsStoredDate(SInt64 dateTime) { return dateTime >= 0 && dateTime <= kLatestStoredDate; }

class CPreferences {
public:
    Boolean GetBoolValue(const char* group, const char* key, Boolean defaultValue);
    void SetBoolValue(const char* group, const char* key, Boolean value);
    SInt64 GetNumberValue(const char* group, const char* key, SInt64 defaultValue);
    void SetNumberValue(const char* group, const char* key, SInt64 value);
    std::wstring GetStringValue(const char* group, const char* key, const std::wstring& defaultValue);
    void SetStringValue(const char* group, const char* key, const std::wstring& value);
    // Resizes the handle to the stored bytes and copies them in; false (handle untouched)
    // when nothing is stored or the handle cannot be resized. No default is written.
    Boolean GetDataValue(const char* group, const char* key, Handle data);
    void SetDataValue(const char* group, const char* key, Handle data);

    Boolean GetUpdateCheckAutomatic();
    void SetUpdateCheckAutomatic(Boolean value);
    // A stored date that is out of range reads as none: the next check as due a week from now,
    // the last one as never.
    SInt64 GetUpdateCheckNext();
    void SetUpdateCheckNext(SInt64 value);
    SInt64 GetUpdateCheckLast();
    void SetUpdateCheckLast(SInt64 value);
    SInt64 GetUpdateCheckInterval();
    void SetUpdateCheckInterval(SInt32 value);
    Boolean GetOpenNewExamOnOpenQB();
    void SetOpenNewExamOnOpenQB(Boolean value);
    Boolean GetAddStdInstruction();
    void SetAddStdInstruction(Boolean value);
    Boolean GetAllowDuplicateQuestions();
    void SetAllowDuplicateQuestions(Boolean value);
    Boolean GetAutoSaveExam();
    void SetAutoSaveExam(Boolean value);
    Boolean GetAutoSaveBank();
    void SetAutoSaveBank(Boolean value);
    Boolean GetShowEditorMarks();
    void SetShowEditorMarks(Boolean value);
    std::wstring GetEditorStandardFont();
    void SetEditorStandardFont(const std::wstring& value);
    SInt32 GetEditorFontSize();
    void SetEditorFontSize(SInt32 value);
    Boolean GetPageFormat(Handle data);
    void SetPageFormat(Handle data);

    void GetEditorPosition(SInt32& h, SInt32& v);
    void SetEditorPosition(SInt32 h, SInt32 v);
    void GetEditorSize(SInt32& width, SInt32& height);
    void SetEditorSize(SInt32 width, SInt32 height);
    void GetExamPosition(SInt32& h, SInt32& v);
    void SetExamPosition(SInt32 h, SInt32 v);
    void GetExamSize(SInt32& width, SInt32& height);
    void SetExamSize(SInt32 width, SInt32 height);
    void GetQuestionBankPosition(SInt32& h, SInt32& v);
    void SetQuestionBankPosition(SInt32 h, SInt32 v);
    void GetQuestionBankSize(SInt32& width, SInt32& height);
    void SetQuestionBankSize(SInt32 width, SInt32 height);

private:
    void GetPair(const char* group, const char* first, const char* second, SInt32& a, SInt32& b);
    void SetPair(const char* group, const char* first, const char* second, SInt32 a, SInt32 b);
};
