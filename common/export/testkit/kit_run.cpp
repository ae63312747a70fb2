#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/export/Conv_Base.h"
#include "common/export/testkit/export_testkit.h"

namespace qrv_kit {

namespace fs = std::filesystem;

std::string run_result::text() const {
    std::ifstream in(output, std::ios::binary);
    if (!in) return std::string();
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

export_run::export_run() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/quorvel-export-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder for the export test");
    folder_ = pattern;
}

export_run::~export_run() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

std::vector<std::string> export_run::list_files() const {
    std::vector<std::string> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder_, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file()) files.push_back(fs::relative(it->path(), folder_).generic_string());
    std::sort(files.begin(), files.end());
    return files;
}

run_result export_run::convert(qrv_conv::Conv_Base& converter, const CountedPtr<q6::qf6_File>& file,
                               const std::wstring& options, const std::string& outputName,
                               q_lib2::q_update2* progress, q_lib2::q_errlog* log) {
    run_result result;
    result.output = folder_ + "/" + outputName;
    CFSObject output;
    output.SetPOSIXPath(wide(result.output));
    std::srand(1);
    result.ok = converter.Convert(file, progress, output, options, log);
    if (!result.ok) result.error = converter.error_message;
    result.files = list_files();
    return result;
}

}  // namespace qrv_kit
