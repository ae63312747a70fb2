/*
 * Writes pictures through a CImageExporter and puts an img tag naming each written file in the
 * picture's place. setup prepares one record: it gives the writer its output folder and target
 * format, adds a trailing "/" to the src folder, stores the prefix and restarts the counter.
 * write_picture names each file prefix-counter, lets the writer add the extension, and scales the
 * size the writer reports. export_pictures walks a resolver's picture resources, unpacks picture
 * sets, passes each picture to write_picture and stores the result in file_names. setup never
 * clears file_names, so file_name answers for every record handled so far.
 */
#include "common/textconv/rtf_image_export.h"

#include "common/core/BoundedArray.h"
#include "common/core/q_res_resolver.h"
#include "common/core/q_string.h"
#include "common/picture/CImageExporter.h"
#include "common/textconv/picture_set.h"

namespace q_parse {

namespace {

// The writer's input type for each picture kind of the XHTML converter; 0: not written.
int input_type(int kind) {
    // Kinds 1 to 4 and anything above 7 map to 0, so write_picture returns "" without using a
    // number.
    switch (kind) {
    case 0: return CImageExporter::kBMP;
    case 5: return CImageExporter::kPNG;
    case 6: return CImageExporter::kJPEG;
    case 7: return CImageExporter::kPICT;
    default: return 0;
    }
}

}  // namespace

void rtf_image_export::setup(const CFSObject& imageFolder, const std::string& folderText,
                             const std::string& prefixText, const std::string& modeText) {
    // With no exporter the strings and counter are still set, but every write_picture returns ""
    // until one is assigned.
    if (exporter) exporter->SetOutputFolder(imageFolder);
    folder = folderText;
    // For example "images" becomes "images/", "pics/" stays as it is, and "" stays empty, so the
    // src is then the bare file name.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    prefix = prefixText;
    // "AUTO" in any case is stored as an empty mode, and the writer is given that empty format.
    // Any other text, such as "jpg", is passed on unchanged.
    mode = q_lib2::to_upper(modeText) == "AUTO" ? std::string() : modeText;
    counter = 0;
    if (exporter) exporter->SetTargetFormat(q_lib2::widen(mode));
}

std::string rtf_image_export::write_picture(const std::string& bytes, int kind, int, int, int align, int scaleX,
                                            int scaleY) {
    const int type = input_type(kind);
    if (!exporter || type == 0) return std::string();
    // The number is used before the export, so a picture that fails still uses it. The next
    // picture after a failed 5 is numbered 6.
    ++counter;
    std::wstring name = q_lib2::widen(prefix) + L"-" + std::to_wstring(counter);
    SInt32 width = 0, height = 0;
    // A nonzero result means nothing was written. On success the writer fills width and height and
    // may extend name, for example "qi3-1" becoming "qi3-1.png", which is why last_file is taken
    // from name afterwards.
    if (exporter->ExportPicture(bytes, UInt32(type), name, width, height) != 0) return std::string();
    last_file = q_lib2::narrow(name);
    // Percent scaling rounded half up, done in 64 bits against overflow. Width 101 at 50 gives
    // (5050 + 50) / 100 = 51; height 31 gives (1550 + 50) / 100 = 16.
    const int w = int((int64_t(scaleX) * width + 50) / 100);
    const int h = int((int64_t(scaleY) * height + 50) / 100);
    return img_tag(folder + last_file, w, h, align);
}

std::string rtf_image_export::img_tag(const std::string& source, int width, int height, int align) {
    std::string tag = "<img src=\"" + source + "\" width=\"" + std::to_string(width) + "\" height=\"" +
                      std::to_string(height) + "\"";
    // Only 1 and 2 add an attribute; any other align value leaves the tag without one.
    if (align == 1) tag += " align=\"middle\"";
    if (align == 2) tag += " align=\"top\"";
    return tag + " />";
}

void rtf_image_export::export_pictures(q_lib2::q_res_resolver* resources) {
    if (!resources) return;
    BoundedArray<std::string> names;
    resources->list_names(names);
    // Slot 0 of the list is empty; the names are 1 to high.
    for (uint32_t i = 1; names.count != 0 && i <= names.high; ++i) {
        // names[0] is skipped; an empty list (count 0) skips the loop entirely.
        const std::string name = names[i];
        if (name.empty()) continue;
        // Compared in upper case, so an imgType of "png" matches "PNG".
        const std::string type = q_lib2::to_upper(resources->get_attribute(name, "imgType"));
        const std::string data = resources->get_data(name);
        // Resources with empty data, or with a type not handled below, get no file_names entry at
        // all.
        if (data.empty()) continue;
        std::string picture, tag;
        int kind = 0;
        // A Mac picture set gives its main entry, written as PICT (kind 7). A WMF set gives the
        // rendition nearest 72, written as PNG (kind 5). With renditions at 300 and 96, the one at
        // 96 is chosen.
        if (type == "QHMACPICT" || type == "QHWMF") {
            picture_set set;
            set.Load(data);
            if (type == "QHMACPICT") {
                set.ReadEntry(picture, tag);
                kind = 7;
            } else {
                set.SelectNearest(72, picture, tag);
                kind = 5;
            }
        } else if (type == "PNG") {
            picture = data, kind = 5;
        } else if (type == "JPG") {
            picture = data, kind = 6;
        } else {
            continue;
        }
        // Natural size (100%) with no alignment. A failed write stores "" rather than no entry,
        // and a later call replaces the entry for the same resource name.
        file_names[name] = write_picture(picture, kind, 0, 0, 0, 100, 100).empty() ? std::string() : last_file;
    }
}

std::string rtf_image_export::file_name(const std::string& resource) const {
    const auto found = file_names.find(resource);
    return found == file_names.end() ? std::string() : found->second;
}

}  // namespace q_parse
