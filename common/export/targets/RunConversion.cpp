/*
 * Maps export format names to converter classes and runs one conversion. MakeConverter upper-cases
 * the name, scans kTargets in order for an equal entry and builds through that entry's function
 * pointer. RunConversion opens a local picture writer, hands it and the page-folder index to
 * converters derived from HTMLConv_Base, and calls Convert once. It then copies the converter's
 * error text on failure and destroys the converter before the picture writer goes out of scope.
 */
#include "common/export/targets/RunConversion.h"

#include "common/core/q_string.h"
#include "common/export/Conv_Base.h"
#include "common/export/HTMLConv_Base.h"
#include "common/export/blackboard/BBConv.h"
#include "common/export/blackboard/BBQTIConv.h"
#include "common/export/d2l/D2LConv.h"
#include "common/export/html/DHTMLConv.h"
#include "common/export/html/HTMLConv.h"
#include "common/export/moodle/MoodleConv.h"
#include "common/export/qti/Agl62Conv.h"
#include "common/export/qti/WebCT4Conv.h"
#include "common/export/qti/WebCTVistaConv.h"
#include "common/export/qti/IMSConv.h"
#include "common/export/text/PageOutConv.h"
#include "common/export/text/WebCTConv.h"
#include "common/export/umx/UMX2Conv.h"
#include "common/export/umx/UMXConv.h"
#include "common/export/yax/YAXConv.h"
#include "common/export/yax/YAXConv2.h"
#include "common/picture/CImageExporter.h"

namespace qrv_conv {

namespace {

using Builder = std::unique_ptr<Conv_Base> (*)();

// Each instantiation is a function without captures, so its address converts to Builder and the
// table can be a constant array; the converter is default-constructed.
template <class Converter>
std::unique_ptr<Conv_Base> Build() {
    return std::make_unique<Converter>();
}

struct Target {
    const char* name;  // as compared: upper case
    Builder build;     // null while the target's converter is not built into the library
};

// Target codes of the export run in the comments; UMX and UMX2 are reached by name only.
const Target kTargets[] = {
    {"DHTML", Build<DHTMLConv>},  // 9
    {"HTML", Build<HTMLConv>},    // 8
    {"WEBCT", Build<WebCTConv>},  // 10
    {"WEBCT4", Build<WebCT4Conv>},  // 11
    {"WEBCTVISTA", Build<WebCTVistaConv>},  // 12
    {"UMX", Build<UMXConv>},
    {"UMX2", Build<UMX2Conv>},
    {"PAGEOUT", Build<PageOutConv>},  // 13
    {"BB", Build<BBConv>},        // 14
    {"BB6", Build<BB6Conv>},       // 15
    {"BBQTI", Build<BBQTIConv>},  // 16, 17
    {"YAX", Build<YAXConv>},       // 18
    {"YAX2", Build<YAXConv2>},      // 19
    {"IMS1P2", Build<IMSConv>},  // 20
    {"ANGEL6P2", Build<Agl62Conv>},  // 21
    {"D2L", Build<D2LConv>},       // 22
    {"MOODLE", Build<MoodleConv>},    // 23
};

}  // namespace

// Matching is on the whole string after upper-casing, so "umx" and "Umx" find UMX, while "WebCT 4"
// becomes "WEBCT 4" and matches nothing; an empty name matches nothing either.
std::unique_ptr<Conv_Base> MakeConverter(const std::string& formatName) {
    const std::string name = q_lib2::to_upper(formatName);
    for (const Target& target : kTargets)
        if (name == target.name) return target.build != nullptr ? target.build() : nullptr;
    return nullptr;
}

bool RunConversion(const CountedPtr<q6::qf6_File>& file, q_lib2::q_update2* progress, const CFSObject& output,
                   const std::string& formatName, const std::wstring& options, std::string& errorMessage,
                   q_lib2::q_errlog* errlog, PageFolderIndex* pageFolders) {
    // An unknown name fails here, before any picture writer is opened.
    std::unique_ptr<Conv_Base> converter = MakeConverter(formatName);
    if (!converter) {
        errorMessage = kUnsupportedConversion;
        return false;
    }
    // The picture writer lives for this conversion; the converter only points to it.
    CImageExporter pictures;
    pictures.Open();
    // Only converters derived from HTMLConv_Base receive the picture writer and the page folders;
    // the others convert without them.
    if (auto* html = dynamic_cast<HTMLConv_Base*>(converter.get())) {
        html->images.exporter = &pictures;
        html->page_folders = pageFolders;
    }
    const bool result = converter->Convert(file, progress, output, options, errlog);
    if (!result) errorMessage = converter->error_message;
    // Locals are destroyed in reverse order, so without this reset pictures would go first and the
    // converter's destructor would run while images.exporter still points at it; error_message has
    // already been copied.
    converter.reset();
    return result;
}

}  // namespace qrv_conv
