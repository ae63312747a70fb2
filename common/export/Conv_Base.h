// The converter interface: one object turns one question file into one output file in the
// format of an export target. A converter lives for exactly one conversion.
#pragma once

#include <string>

#include "common/core/CountedPtr.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_KeyValueMap.h"
#include "common/files/CFSObject.h"

namespace q_lib2 {
class q_errlog;
class q_update2;
}  // namespace q_lib2

namespace qrv_conv {

class Conv_Base {
public:
    Conv_Base() = default;
    virtual ~Conv_Base() = default;
    Conv_Base(const Conv_Base&) = delete;
    Conv_Base& operator=(const Conv_Base&) = delete;

    // Takes the caller's file, options (query-string text) and output, fills the defaults and
    // converts. False when the output has no parent folder, else the result of DoConvert.
    // Exceptions of the file, the text conversion and the writers pass to the caller.
    bool Convert(const CountedPtr<q6::qf6_File>& source, q_lib2::q_update2* progressSink,
                 const CFSObject& outputFile, const std::wstring& optionText, q_lib2::q_errlog* log);

    // A missing key reads as the empty string and is left in the map with an empty value.
    std::wstring GetOptionW(const std::string& key);
    std::string GetOption(const std::string& key);
    void SetOptionW(const std::string& key, const std::wstring& value);
    void SetOption(const std::string& key, const std::string& value);
    // Empty: the fallback; a non-zero number, "TRUE", "ON" or "YES" (any case): true; else false.
    bool GetBoolOption(const std::string& key, bool fallback);

    q6::qf6_KeyValueMap options;
    CFSObject output;
    // A fresh empty file of the converter's own until Convert hands over the caller's.
    CountedPtr<q6::qf6_File> file;
    q_lib2::q_update2* progress = nullptr;
    q_lib2::q_errlog* errlog = nullptr;
    std::string error_message;
    // The system's error number (errno) of a write that failed, where it is known; 0 otherwise.
    int error_number = 0;

protected:
    virtual bool DoConvert() = 0;
    virtual void SetDefaultOptions() {}
};

}  // namespace qrv_conv
