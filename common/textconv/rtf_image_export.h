// Pictures of question text become image files beside an exported document: each picture group
// of a text, and each picture resource of a record, is written by the picture writer under a
// numbered name, and an img tag naming the file takes the picture's place.
#pragma once

#include <map>
#include <string>

#include "common/files/CFSObject.h"

class CImageExporter;

namespace q_lib2 {
class q_res_resolver;
}

namespace q_parse {

class rtf_image_export {
public:
    // Prepares one record: the writer's output folder, the folder part of every image source
    // ("/" appended unless empty), the file-name prefix and the target format ("AUTO" in any
    // case: JPEG and PNG as they are, other pictures as PNG). Numbering starts again at 1.
    void setup(const CFSObject& imageFolder, const std::string& folder, const std::string& prefix,
               const std::string& mode);
    // Writes one picture (kinds of the XHTML converter: 0 BMP, 5 PNG, 6 JPEG, 7 PICT; the
    // metafile kinds 1 to 4 are not written) and returns its img tag, or "" when no file was
    // written. The scales are percentages of the natural size.
    std::string write_picture(const std::string& bytes, int kind, int goalWidth, int goalHeight, int align,
                              int scaleX, int scaleY);
    // Writes every picture resource of a record ("imgType" QHMACPICT, QHWMF, PNG or JPG) and
    // records the file written for each.
    void export_pictures(q_lib2::q_res_resolver* resources);
    // The file written for a picture resource; "" when none was.
    std::string file_name(const std::string& resource) const;
    static std::string img_tag(const std::string& source, int width, int height, int align);

    std::string folder;
    std::string prefix;
    std::string mode;
    int counter = 0;
    CImageExporter* exporter = nullptr;
    std::string last_file;
    std::map<std::string, std::string> file_names;
};

}  // namespace q_parse
