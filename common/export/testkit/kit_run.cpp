/*
 * Runs one converter into a fresh temporary folder and gathers what it wrote for a test to
 * inspect. An export_run creates a unique folder when constructed and deletes it, with everything
 * inside, when destroyed, so the files of a run last only as long as the object. convert points
 * the converter's output at a named file in that folder, reseeds rand, runs the conversion, lists
 * the files written and checks that each PNG or JPEG among them decodes. run_result::text reads
 * the main output back.
 */
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "common/core/q_string.h"
#include "common/export/Conv_Base.h"
#include "common/export/testkit/export_testkit.h"
#include "common/picture/JPEGCodec.h"
#include "common/picture/PNGUtils.h"

namespace qrv_kit {

namespace fs = std::filesystem;

std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields the empty string, the same as an empty file.
    if (!in) return std::string();
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string run_result::text() const { return read_bytes(output); }

export_run::export_run() {
    const char* base = std::getenv("TMPDIR");
    // mkdtemp replaces the trailing XXXXXX in place, so pattern holds the created path afterwards;
    // an unset or empty TMPDIR falls back to /tmp.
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
    // Paths are relative to the folder with forward slashes, e.g. images/q1.png; an error stops
    // the walk and keeps what was found so far, and sorting makes the list independent of
    // directory order.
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
    // Reseeding before every conversion makes output that depends on rand() repeat from run to
    // run.
    std::srand(1);
    result.ok = converter.Convert(file, progress, output, options, log);
    if (!result.ok) result.error = converter.error_message;
    result.files = list_files();
    const std::string broken = picture_errors(result.files);
    // A broken picture fails the test, but the result is still returned to the caller.
    if (!broken.empty()) ADD_FAILURE() << "pictures that do not decode:\n" << broken;
    return result;
}

std::string export_run::picture_errors(const std::vector<std::string>& files) const {
    std::string errors;
    for (const std::string& name : files) {
        // Extensions compare without regard to case, so .PNG and .Jpeg are checked too; all other
        // files are skipped.
        const std::string extension = q_lib2::to_lower(fs::path(name).extension().string());
        const bool png = extension == ".png";
        if (!png && extension != ".jpg" && extension != ".jpeg") continue;
        const std::string data = read_bytes(folder_ + "/" + name);
        std::string reason;
        if (png) {
            try {
                // The PNG reader reports failure by throwing and the JPEG reader by returning
                // false; both become one reason line.
                ReadPNGIntoGWorld(data.data(), data.size(), nullptr);
            } catch (const std::exception& e) {
                reason = e.what();
            }
        } else if (!q_pict::ReadJPEGIntoGWorld(data.data(), data.size())) {
            reason = "no readable JPEG";
        }
        if (!reason.empty()) errors += name + ": " + reason + "\n";
    }
    return errors;
}

}  // namespace qrv_kit
