/*
 * Exercises rtf_image_export against a real CImageExporter that writes into the out directory of a
 * scratch folder. The fixture opens the writer, points the exporter field at it and calls setup
 * with folder "images", prefix "qi3" and mode AUTO. Tags therefore read images/qi3-N, and files
 * land as qi3-N with the writer's extension. Helpers build picture bytes from filled GWorlds,
 * assemble picture-set blobs by hand and hex-encode bytes for RTF \pict groups. The tests cover
 * numbering, scaling and alignment, folder slashes, target format, resource export across records,
 * and the XHTML converter's picture groups.
 */
#include "common/textconv/rtf_image_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/core/q_res.h"
#include "common/core/q_string.h"
#include "common/files/TestScratchFolder.h"
#include "common/picture/CImageExporter.h"
#include "common/picture/GWorld.h"
#include "common/picture/PICTReader.h"
#include "common/picture/PNGUtils.h"
#include "common/textconv/rtf_to_xhtml.h"

namespace {

namespace fs = std::filesystem;

// An RGB PNG of the size, every pixel one colour.
std::string Png(int width, int height, q_pict::RGB8 colour = {10, 20, 30}) {
    // The Rect takes height before width here.
    auto world = q_pict::GWorld::Create(q_pict::Rect{0, 0, height, width});
    world->fill(colour);
    std::stringbuf sink;
    WriteFullcolorPNGFromGWorld(*world, sink, 0);
    return sink.str();
}

std::string Pict(int width, int height) {
    auto world = q_pict::GWorld::Create(q_pict::Rect{0, 0, height, width});
    world->fill(q_pict::RGB8{0, 200, 0});
    // Green fill, so these bytes differ from a Png made with the default colour.
    return q_pict::RecordPictFromGWorld(*world, 72 << 16);
}

// A picture set: tag, rendition resolutions, a main picture and one rendition per resolution.
std::string PictureSet(const std::string& tag, const std::string& main,
                       const std::vector<std::pair<int, std::string>>& renditions) {
    // Layout: tag text, a 2-byte rendition count, one 2-byte resolution per rendition, the main
    // PICT entry, then for each rendition a fixed 2-byte field followed by a PNG entry.
    std::string s = tag;
    // Appends the n low bytes of v, least significant first; 300 with n = 2 gives bytes 0x2C,
    // 0x01.
    auto le = [&s](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) s += char(v >> (8 * i) & 0xFF);
    };
    auto entry = [&](const std::string& kind, const std::string& data) {
        // An entry is a 4-byte kind length, the kind, a 4-byte data length and the data.
        le(uint32_t(kind.size()), 4), s += kind, le(uint32_t(data.size()), 4), s += data;
    };
    le(uint32_t(renditions.size()), 2);
    for (const auto& r : renditions) le(uint32_t(r.first), 2);
    entry("PICT", main);
    for (const auto& r : renditions) le(0x7777, 2), entry("PNG", r.second);
    return s;
}

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Two lower-case hex digits per byte, so byte 0x89 becomes "89", as a \pict group's data
    // needs.
    for (unsigned char c : bytes) out += digits[c >> 4], out += digits[c & 15];
    return out;
}

class PictureExport : public ::testing::Test {
protected:
    // scratch_ is declared before root_ and is therefore built first, so path() is ready here.
    // writer is declared before images, so it outlives the pointer images holds.
    PictureExport() : root_(scratch_.path()) {
        writer.Open();
        images.exporter = &writer;
        Setup("images", "qi3", "AUTO");
    }
    void Setup(const std::string& folder, const std::string& prefix, const std::string& mode) {
        CFSObject out;
        out.SetPOSIXPath(q_lib2::widen(root_.string() + "/out"));
        images.setup(out, folder, prefix, mode);
    }
    // Checks the out directory, the folder setup gives to the writer.
    bool Written(const std::string& name) const { return fs::exists(root_ / "out" / name); }

    TestScratchFolder scratch_;
    fs::path root_;
    CImageExporter writer;
    q_parse::rtf_image_export images;
};

TEST_F(PictureExport, TagsNameTheNumberedFiles) {
    EXPECT_EQ(images.write_picture(Png(120, 80), 5, 1800, 1200, 0, 100, 100),
              "<img src=\"images/qi3-1.png\" width=\"120\" height=\"80\" />");
    EXPECT_TRUE(Written("qi3-1.png"));
    EXPECT_EQ(images.last_file, "qi3-1.png");
    // Scales are percentages of the natural size, rounded; align 1 and 2 add an attribute.
    EXPECT_EQ(images.write_picture(Png(101, 31), 5, -1, -1, 1, 50, 50),
              "<img src=\"images/qi3-2.png\" width=\"51\" height=\"16\" align=\"middle\" />");
    EXPECT_EQ(images.write_picture(Png(2, 2), 5, -1, -1, 2, 100, 100),
              "<img src=\"images/qi3-3.png\" width=\"2\" height=\"2\" align=\"top\" />");
    // In AUTO mode a PICT is written as PNG; align 3 adds no attribute.
    EXPECT_EQ(images.write_picture(Pict(4, 3), 7, -1, -1, 3, 100, 100),
              "<img src=\"images/qi3-4.png\" width=\"4\" height=\"3\" />");

    // Metafiles are not written and use no number; a failed picture uses one.
    for (int kind : {1, 2, 3, 4, 8}) EXPECT_EQ(images.write_picture(Png(2, 2), kind, -1, -1, 0, 100, 100), "");
    // The five unwritten kinds used no number, so the counter is still 4.
    EXPECT_EQ(images.counter, 4);
    // Bytes the writer rejects still use number 5, so the next file is qi3-6.
    EXPECT_EQ(images.write_picture("damaged", 5, -1, -1, 0, 100, 100), "");
    EXPECT_EQ(images.write_picture(Png(2, 2), 5, -1, -1, 0, 100, 100),
              "<img src=\"images/qi3-6.png\" width=\"2\" height=\"2\" />");

    // The next record starts at 1 again; the folder gets one "/" at most, none when empty.
    const std::pair<const char*, const char*> folders[] = {{"pics/", "pics/a-1.png"}, {"", "a-1.png"}};
    // Each Setup restarts numbering at 1, and lower-case "auto" counts as AUTO.
    for (const auto& [folder, source] : folders) {
        Setup(folder, "a", "auto");
        EXPECT_EQ(images.write_picture(Png(1, 1), 5, -1, -1, 0, 100, 100),
                  "<img src=\"" + std::string(source) + "\" width=\"1\" height=\"1\" />");
    }
    // Without an exporter nothing is written and the tag is empty.
    images.exporter = nullptr;
    EXPECT_EQ(images.write_picture(Png(2, 2), 5, -1, -1, 0, 100, 100), "");
}

TEST_F(PictureExport, ModeIsTheWritersTargetFormat) {
    Setup("", "j", "jpg");
    // A "jpg" mode makes the writer turn PNG input into a .jpg file.
    EXPECT_EQ(images.write_picture(Png(3, 3), 5, -1, -1, 0, 100, 100), "<img src=\"j-1.jpg\" width=\"3\" height=\"3\" />");
    Setup("", "g", "gif");  // refused by the writer: every picture fails
    EXPECT_EQ(images.write_picture(Png(3, 3), 5, -1, -1, 0, 100, 100), "");
    Setup("", "m", "Auto");
    // "Auto" is stored as an empty mode.
    EXPECT_EQ(images.mode, "");
    EXPECT_EQ(images.write_picture(Pict(3, 3), 7, -1, -1, 0, 100, 100), "<img src=\"m-1.png\" width=\"3\" height=\"3\" />");
}

TEST_F(PictureExport, PictureResourcesOfARecord) {
    q_lib2::q_res resources;
    auto add = [&](const std::string& name, const std::string& type, const std::string& data) {
        resources.set_data(name, data);
        resources.set_attribute(name, "imgType", type, true);
    };
    // The rendition is never read for a Mac set, so its "unused" bytes do no harm.
    add("a_mac", "QHMACPICT", PictureSet("QHMACPICT", Pict(5, 4), {{72, "unused"}}));
    // Of 300 and 96, 96 is nearer to 72, so the 9 x 9 PNG is written; the bytes compared below
    // prove it.
    add("b_wmf", "QHWMF", PictureSet("QHWMF_IMG", "metafile", {{300, Png(30, 30)}, {96, Png(9, 9)}}));
    add("c_png", "png", Png(2, 2));
    add("d_gif", "GIF", "gif data");
    add("e_empty", "PNG", "");
    // Bad JPEG data uses number 4 and records "".
    add("f_bad", "JPG", "not a jpeg");
    images.export_pictures(&resources);
    EXPECT_EQ(images.file_name("a_mac"), "qi3-1.png");
    EXPECT_EQ(images.file_name("b_wmf"), "qi3-2.png");
    EXPECT_EQ(images.file_name("c_png"), "qi3-3.png");
    EXPECT_EQ(images.file_name("f_bad"), "");
    // An entry exists for the failed resource, unlike for the skipped GIF and empty ones.
    EXPECT_EQ(images.file_names.count("f_bad"), 1u);
    EXPECT_EQ(images.file_names.count("d_gif") + images.file_names.count("e_empty"), 0u);
    EXPECT_EQ(images.file_name("never"), "");
    std::ifstream nearest(root_ / "out" / "qi3-2.png", std::ios::binary);
    std::stringstream bytes;
    bytes << nearest.rdbuf();
    // In AUTO mode the PNG rendition lands in the file byte for byte.
    EXPECT_EQ(bytes.str(), Png(9, 9));
    // Names stay for the converter's lifetime; a later record replaces an entry of the same name.
    Setup("", "r2", "auto");
    // With their data emptied, c_png and a_mac are skipped, so their earlier entries stay.
    resources.set_data("c_png", "");
    resources.set_data("a_mac", "");
    // A set whose only rendition is broken fails, and the entry from the first record is replaced
    // by "".
    add("b_wmf", "QHWMF", PictureSet("QHWMF_IMG", "metafile", {{72, "broken"}}));
    images.export_pictures(&resources);
    EXPECT_EQ(images.file_name("c_png"), "qi3-3.png");
    EXPECT_EQ(images.file_name("b_wmf"), "");
}

TEST_F(PictureExport, XhtmlConverterWritesEachPictureGroup) {
    q_parse::rtf_to_xhtml xhtml;
    xhtml.picture_export = &images;
    // A 40 x 20 PNG at 50% with align 1 becomes a 20 x 10 middle-aligned tag. The macpict's goals
    // do not change its 20 x 10 natural size, and the wmetafile8 group yields no output.
    const std::string rtf = "{\\rtf1 A{\\pict\\pngblip\\picscalex50\\picscaley50\\sspicalign1 " + Hex(Png(40, 20)) +
                            "}B{\\pict\\macpict\\picwgoal300\\pichgoal150\n" + Hex(Pict(20, 10)) +
                            "}{\\pict\\wmetafile8 0102}C}";
    xhtml.parse(rtf, true);
    // Pending text is flushed into output before it is compared.
    xhtml.flush_text();
    EXPECT_EQ(xhtml.output,
              "<div>A<img src=\"images/qi3-1.png\" width=\"20\" height=\"10\" align=\"middle\" />B"
              "<img src=\"images/qi3-2.png\" width=\"20\" height=\"10\" />C</div>");
    EXPECT_TRUE(Written("qi3-1.png"));
    EXPECT_TRUE(Written("qi3-2.png"));
}

}  // namespace
