// The export factory: the one table that ties format names to converter classes.
#pragma once

#include <memory>
#include <string>

#include "common/core/CountedPtr.h"
#include "common/model/qf6_File.h"
#include "common/files/CFSObject.h"

namespace q_lib2 {
class q_errlog;
class q_update2;
}  // namespace q_lib2

namespace qrv_conv {

class Conv_Base;
class PageFolderIndex;

// The text handed back for a format name that names no available converter.
inline constexpr char kUnsupportedConversion[] = "Conversion type is not supported.";

// The converter for a format name (compared upper-cased), built with its default constructor;
// null when the name is no target or its converter is not part of this build.
std::unique_ptr<Conv_Base> MakeConverter(const std::string& formatName);

// Builds the converter of the format, runs Convert once with the other arguments and destroys
// it. On failure errorMessage receives the converter's message (or kUnsupportedConversion);
// it is left alone on success. Exceptions of the conversion pass to the caller. The pages of
// one run choose their picture folders through one pageFolders, which reads each folder's
// pages once (none: this page reads the pages beside it).
bool RunConversion(const CountedPtr<q6::qf6_File>& file, q_lib2::q_update2* progress, const CFSObject& output,
                   const std::string& formatName, const std::wstring& options, std::string& errorMessage,
                   q_lib2::q_errlog* errlog, PageFolderIndex* pageFolders = nullptr);

}  // namespace qrv_conv
