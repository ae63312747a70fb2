/*
 * Base of every export converter. Convert copies the caller's file, progress sink, output and log
 * into the public members, parses the options, and lets the subclass fill defaults after the
 * caller's values are loaded. It then readies the XML library, ensures the output folder exists
 * and runs DoConvert. The option accessors convert between narrow and wide text around one
 * key-value map.
 */
#include "common/export/Conv_Base.h"

#include <algorithm>
#include <cstdint>

#include "common/core/XMLPlatform.h"
#include "common/core/q_number.h"
#include "common/core/q_path.h"
#include "common/core/q_string.h"

namespace qrv_conv {

bool Conv_Base::Convert(const CountedPtr<q6::qf6_File>& source, q_lib2::q_update2* progressSink,
                        const CFSObject& outputFile, const std::wstring& optionText, q_lib2::q_errlog* log) {
    errlog = log;
    file = source;
    progress = progressSink;
    output = outputFile;
    options.FromQueryString(optionText);
    SetDefaultOptions();
    XMLPlatformInit();

    const q_lib2::q_path folder = q_lib2::q_path(output).parent();
    // An output with no parent folder fails before DoConvert runs.
    if (folder.is_empty()) return false;
    // A folder that cannot be made shows up when the output is opened.
    if (!folder.folder_exists()) folder.create_folder();
    return DoConvert();
}

std::wstring Conv_Base::GetOptionW(const std::string& key) { return options.GetValue(q_lib2::widen(key)); }

std::string Conv_Base::GetOption(const std::string& key) { return q_lib2::narrow(GetOptionW(key)); }

void Conv_Base::SetOptionW(const std::string& key, const std::wstring& value) {
    options.SetValue(q_lib2::widen(key), value);
}

void Conv_Base::SetOption(const std::string& key, const std::string& value) {
    SetOptionW(key, q_lib2::widen(value));
}

bool Conv_Base::GetBoolOption(const std::string& key, bool fallback) {
    const std::wstring value = GetOptionW(key);
    // Digits alone (the "0" and "1" the converters set) read as the number reader reads them,
    // wrapping modulo 2^32, without the text steps below.
    if (!value.empty() && std::all_of(value.begin(), value.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; })) {
        uint32_t number = 0;
        for (wchar_t c : value) number = number * 10 + static_cast<uint32_t>(c - L'0');
        return number != 0;
    }
    const std::string text = q_lib2::to_upper(q_lib2::narrow(value));
    // Empty text, including a key that is not set, gives the fallback.
    if (text.empty()) return fallback;
    if (q_lib2::string_to_int(text) != 0) return true;
    return text == "TRUE" || text == "ON" || text == "YES";
}

}  // namespace qrv_conv
