/*
 * Tests CImageExporter against a scratch output folder two levels below the scratch root, so the
 * exporter has to make it. The fixture's Ready performs the required Open, SetOutputFolder and
 * SetTargetFormat sequence. Tests then check the returned codes, the names extended in place, the
 * natural sizes and the written bytes. Pictures are built in memory: PNGs with the test helpers,
 * BMPs with MakeBmp, and JPEG and PICT from a GWorld. Named-image tests change the process-wide
 * table and put it back afterwards.
 */
#include "common/picture/CImageExporter.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/core/q_res.h"
#include "common/core/q_string.h"
#include "common/files/TestScratchFolder.h"
#include "common/picture/GWorld.h"
#include "common/picture/JPEGCodec.h"
#include "common/picture/PICTReader.h"
#include "common/picture/PNGUtils.h"
#include "common/picture/picture_test_util.h"
#include "platform/base/FourCharCode.h"

using q_pict::RGB8;

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A 24-bit bitmap file of width x height, bottom row first, each pixel colour(x, y).
template <typename F>
std::string MakeBmp(int width, int height, F colour) {
    // Rows are padded to a multiple of four bytes. For example, a width of 6 gives 18 pixel bytes
    // and a stride of 20.
    const int stride = (width * 3 + 3) / 4 * 4;
    std::string s = "BM";
    auto le = [&s](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) s += char(v >> (8 * i) & 0xFF);
    };
    // The 14-byte file header and the 40-byte info header make the 54-byte offset. A 6x4 picture
    // is 54 + 20*4 = 134 bytes in all.
    le(54 + stride * height, 4), le(0, 4), le(54, 4);
    le(40, 4), le(width, 4), le(height, 4), le(1, 2), le(24, 2), le(0, 4), le(stride * height, 4);
    le(2835, 4), le(2835, 4), le(0, 4), le(0, 4);
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const RGB8 c = colour(x, y);
            s += char(c.b), s += char(c.g), s += char(c.r);
        }
        s.append(size_t(stride - width * 3), '\0');
    }
    return s;
}

RGB8 Pattern(int x, int y) { return RGB8{uint8_t(x * 20), uint8_t(y * 30), uint8_t(200)}; }

class ImageExporter : public ::testing::Test {
protected:
    // out_ is root/deep/images, which the exporter must create on the first successful write.
    ImageExporter() : root_(scratch_.path()), out_(root_ / "deep" / "images") {}

    // An exporter opened, with the output folder set and the target format given.
    void Ready(const std::wstring& format = L"same") {
        exporter.Open();
        CFSObject folder;
        folder.SetPOSIXPath(out_.wstring());
        exporter.SetOutputFolder(folder);
        ASSERT_EQ(exporter.SetTargetFormat(format), 0);
    }

    OSErr Export(const std::string& bytes, UInt32 kind, std::wstring& name) {
        // Setting -1 first lets a test see whether ExportPicture filled in the size.
        width = height = -1;
        return exporter.ExportPicture(bytes, kind, name, width, height);
    }

    // Names of the files in the output folder.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(out_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TestScratchFolder scratch_;
    fs::path root_, out_;
    CImageExporter exporter;
    SInt32 width = -1, height = -1;
};

TEST_F(ImageExporter, TargetFormatNames) {
    const std::pair<const wchar_t*, OSErr> cases[] = {
        {L"same", 0}, {L"", 0},     {L"jpg", 0},   {L"jpeg", 0}, {L"png", 0},   {L"JPG", -4},
        {L"Png", -4}, {L"best", -4}, {L"gif", -4}, {L"bmp", -4}, {L"pict", -4}, {L"tiff", -4},
    };
    // "best" is in the name table but refused, and the match is case-sensitive, so "JPG" and "Png"
    // fail.
    for (const auto& [name, result] : cases) EXPECT_EQ(exporter.SetTargetFormat(name), result) << name;
    // A refused name leaves the exporter without a target until a good one is set.
    Ready();
    exporter.SetTargetFormat(L"gif");
    std::wstring name = L"a";
    EXPECT_EQ(Export(q_pict_test::MakeRgbPng(2, 2, Pattern), CImageExporter::kPNG, name), -3);
}

TEST_F(ImageExporter, RefusalsInOrder) {
    const std::string png = q_pict_test::MakeRgbPng(2, 2, Pattern);
    std::wstring name = L"a";
    EXPECT_EQ(Export(png, CImageExporter::kPNG, name), -1);
    exporter.Open();
    EXPECT_EQ(Export(png, CImageExporter::kPNG, name), -2);
    CFSObject folder;
    folder.SetPOSIXPath(out_.wstring());
    exporter.SetOutputFolder(folder);
    EXPECT_EQ(Export(png, CImageExporter::kPNG, name), -3);
    exporter.SetTargetFormat(L"");
    // Kinds below kJPEG or above kPICT are refused before the bytes are looked at.
    for (UInt32 kind : {0u, 1u, 7u, 100u}) EXPECT_EQ(Export(png, kind, name), -7);
    EXPECT_EQ(Export("not a picture", CImageExporter::kPNG, name), kImageDataErr);
    // A GIF kind passes the range check but has no size reader, so it fails as unreadable data.
    EXPECT_EQ(Export(png, CImageExporter::kGIF, name), kImageDataErr);  // no GIF reader
    // No refusal extends the name or makes the folder.
    EXPECT_EQ(name, L"a");
    EXPECT_FALSE(fs::exists(out_));
}

TEST_F(ImageExporter, SameKeepsPngAndJpegAndConvertsTheRest) {
    Ready();
    const std::string png = q_pict_test::MakeRgbPng(6, 4, Pattern);
    std::wstring name = L"q1-1";
    ASSERT_EQ(Export(png, CImageExporter::kPNG, name), 0);
    EXPECT_EQ(name, L"q1-1.png");
    EXPECT_EQ(ReadFile(out_ / "q1-1.png"), png);
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(6, 4));

    // Rect is top, left, bottom, right, so {0,0,3,5} is 5 wide and 3 high, hence the expected (5,
    // 3).
    auto world = q_pict::GWorld::Create(q_pict::Rect{0, 0, 3, 5});
    const std::string jpeg = q_pict::WriteJPEGFromGWorld(*world, 90);
    name = L"q1-2";
    ASSERT_EQ(Export(jpeg, CImageExporter::kJPEG, name), 0);
    EXPECT_EQ(name, L"q1-2.jpg");
    EXPECT_EQ(ReadFile(out_ / "q1-2.jpg"), jpeg);
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(5, 3));

    // A bitmap and a picture become PNG files of their pixels at their natural size.
    const std::string pict = q_pict::RecordPictFromGWorld(*ReadPNGIntoGWorld(png.data(), png.size(), nullptr), 72 << 16);
    // The BMP and the PICT carry the same 6x4 pattern as the PNG, so each converted file must
    // decode to exactly those pixels.
    const std::pair<std::string, UInt32> converted[] = {{MakeBmp(6, 4, Pattern), CImageExporter::kBMP},
                                                        {pict, CImageExporter::kPICT}};
    for (const auto& [bytes, kind] : converted) {
        name = L"c" + std::to_wstring(kind);
        ASSERT_EQ(Export(bytes, kind, name), 0) << kind;
        EXPECT_EQ(name, L"c" + std::to_wstring(kind) + L".png");
        EXPECT_EQ(std::make_pair(width, height), std::make_pair(6, 4));
        const std::string written = ReadFile(out_ / name);
        auto back = ReadPNGIntoGWorld(written.data(), written.size(), nullptr);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) EXPECT_EQ(back->pixel(x, y), Pattern(x, y)) << kind << " " << x << "," << y;
    }
    OSType type = 0, creator = 0;
    CFSObject made;
    made.SetPOSIXPath((out_ / "c5.png").wstring());
    // Checks that the converted file got the PNG type of its target format, not a BMP type, along
    // with the creator.
    ASSERT_EQ(made.GetTypeAndCreator(&creator, &type), noErr);
    EXPECT_EQ(type, MakeOSType("PNGf"));
    EXPECT_EQ(creator, MakeOSType("ogle"));
}

TEST_F(ImageExporter, JpegAndPngTargetsReencode) {
    Ready(L"jpeg");
    const std::string png = q_pict_test::MakeRgbPng(8, 8, [](int, int) { return RGB8{200, 40, 40}; });
    std::wstring name = L"p";
    ASSERT_EQ(Export(png, CImageExporter::kPNG, name), 0);
    EXPECT_EQ(name, L"p.jpg");
    const std::string jpeg = ReadFile(out_ / "p.jpg");
    auto decoded = q_pict::ReadJPEGIntoGWorld(jpeg.data(), jpeg.size());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width(), 8);
    const RGB8 c = decoded->pixel(3, 3);
    EXPECT_NEAR(c.r, 200, 3);
    EXPECT_NEAR(c.g, 40, 3);

    exporter.SetTargetFormat(L"png");
    name = L"j";
    ASSERT_EQ(Export(jpeg, CImageExporter::kJPEG, name), 0);
    EXPECT_EQ(name, L"j.png");
    EXPECT_EQ(q_pict_test::ReadPngFacts(ReadFile(out_ / "j.png")).width, 8u);
}

TEST_F(ImageExporter, ReplacesAnExistingFileAndStaysInItsFolder) {
    Ready();
    // A file already at the target path is replaced by the new bytes.
    fs::create_directories(out_);
    std::ofstream(out_ / "old.png") << "an older picture";
    const std::string png = q_pict_test::MakeRgbPng(1, 1, Pattern);
    std::wstring name = L"old";
    ASSERT_EQ(Export(png, CImageExporter::kPNG, name), 0);
    EXPECT_EQ(ReadFile(out_ / "old.png"), png);

    // Each name would lead outside the folder if used as is. plain_name maps them to ".._escape",
    // "_..", "a_b" and "_etc_x", each with ".png" added.
    for (const wchar_t* hostile : {L"../escape", L"..", L"a\\b", L"/etc/x"}) {
        name = hostile;
        ASSERT_EQ(Export(png, CImageExporter::kPNG, name), 0) << hostile;
        EXPECT_EQ(name.find(L'/'), std::wstring::npos);
        EXPECT_TRUE(fs::exists(out_ / name)) << hostile;
    }
    // "_...png" is "_.." followed by ".png".
    EXPECT_EQ(Files(), (std::vector<std::string>{".._escape.png", "_...png", "_etc_x.png", "a_b.png", "old.png"}));
    EXPECT_FALSE(fs::exists(out_.parent_path() / "escape.png"));
}

// A picture a page shows twice comes to the exporter twice under one name: it is written once.
// Other bytes under that name, or the same bytes under another, are written again.
TEST_F(ImageExporter, ThePicturesOfOnePageAreWrittenOnce) {
    Ready();
    const std::string png = q_pict_test::MakeRgbPng(2, 2, Pattern);
    // Returns 0 when the file is missing, so the ASSERT_NE after the first export checks that the
    // file exists.
    auto inode = [&](const char* file) {
        struct stat info{};
        return ::stat((out_ / file).c_str(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    std::wstring name = L"q1-1";
    ASSERT_EQ(Export(png, CImageExporter::kPNG, name), 0);
    const ino_t first = inode("q1-1.png");
    ASSERT_NE(first, ino_t(0));
    name = L"q1-1";
    ASSERT_EQ(Export(png, CImageExporter::kPNG, name), 0);
    EXPECT_EQ(width, 2);
    // The test takes an unchanged inode to show that the second export of the same bytes did not
    // write the file again.
    EXPECT_EQ(inode("q1-1.png"), first) << "written again";

    name = L"q1-2";
    ASSERT_EQ(Export(png, CImageExporter::kPNG, name), 0);
    const std::string other = q_pict_test::MakeRgbPng(3, 2, Pattern);
    name = L"q1-1";
    // Different bytes under an already written name are written again, replacing the 2x2 picture
    // with the 3x2 one.
    ASSERT_EQ(Export(other, CImageExporter::kPNG, name), 0);
    EXPECT_EQ(ReadFile(out_ / "q1-1.png"), other);
    EXPECT_EQ(ReadFile(out_ / "q1-2.png"), png);
}

TEST_F(ImageExporter, FolderThatCannotBeMadeIsRefused) {
    fs::create_directories(root_);
    // A plain file at root/deep keeps the exporter from making deep/images, so CreateOutputFile
    // returns -1.
    std::ofstream(root_ / "deep") << "a file where a folder should be";
    Ready();
    std::wstring name = L"x";
    EXPECT_EQ(Export(q_pict_test::MakeRgbPng(1, 1, Pattern), CImageExporter::kPNG, name), -1);
}

TEST_F(ImageExporter, BuiltInNamedPictures) {
    // ExportNamedPicture needs only the folder, so before any setup it answers -2.
    EXPECT_EQ(exporter.ExportNamedPicture(L"radioon.png"), -2);
    Ready();
    const struct {
        const char* name;
        uint32_t width, height;
    } icons[] = {
        {"text.gif", 32, 32},     {"response.gif", 12, 15}, {"stop.png", 32, 32},     {"stop.gif", 30, 30},
        {"correct.png", 32, 32},  {"correct.gif", 32, 32},  {"x.png", 32, 32},        {"x.gif", 32, 32},
        {"radiocrt.png", 13, 15}, {"radiocrt.gif", 12, 12}, {"radioon.png", 14, 17},  {"radioon.gif", 12, 12},
        {"radiooff.png", 14, 17}, {"radiooff.gif", 12, 12},
    };
    for (const auto& icon : icons) {
        ASSERT_EQ(exporter.ExportNamedPicture(q_lib2::widen(icon.name)), 0) << icon.name;
        const std::string bytes = ReadFile(out_ / icon.name);
        if (std::string(icon.name).ends_with(".png")) {
            const q_pict_test::PngFacts facts = q_pict_test::ReadPngFacts(bytes);
            EXPECT_EQ(facts.width, icon.width) << icon.name;
            EXPECT_EQ(facts.height, icon.height) << icon.name;
            EXPECT_TRUE(q_pict_test::PngDecodes(bytes)) << icon.name;
        } else {
            // A GIF header is "GIF89a" followed by the little-endian logical screen width and
            // height at bytes 6 and 8. The file ends with the ';' trailer.
            ASSERT_GE(bytes.size(), 10u) << icon.name;
            EXPECT_EQ(bytes.substr(0, 6), "GIF89a") << icon.name;
            auto le16 = [&](size_t at) { return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8; };
            EXPECT_EQ(le16(6), icon.width) << icon.name;
            EXPECT_EQ(le16(8), icon.height) << icon.name;
            EXPECT_EQ(bytes.back(), ';') << icon.name;
        }
    }
    // The table holds exactly the 14 built-in icons, so a test that leaves extra entries behind
    // would break this count.
    EXPECT_EQ(CImageExporter::NamedImages().resources().size(), std::size(icons));
}

TEST_F(ImageExporter, NamedPicturesAddedAtRunTime) {
    Ready();
    // NamedImages is one static shared by every test, so a copy is kept and put back at the end.
    const q_lib2::q_res built_in = CImageExporter::NamedImages();
    CImageExporter::NamedImages().set_data("tick.png", "png bytes");
    CImageExporter::NamedImages().set_data("check", "gif bytes");
    CImageExporter::NamedImages().set_data("odd.tif", "tiff bytes");
    EXPECT_EQ(exporter.ExportNamedPicture(L"tick.png"), 0);
    EXPECT_EQ(exporter.ExportNamedPicture(L"check"), 0);
    // The name exists in the table, but "tif" is not in kFileTypes, so ExtensionToFileType answers
    // -5 and nothing is written.
    EXPECT_EQ(exporter.ExportNamedPicture(L"odd.tif"), -5);
    EXPECT_EQ(exporter.ExportNamedPicture(L"missing.png"), kNoNamedImageErr);
    EXPECT_EQ(ReadFile(out_ / "tick.png"), "png bytes");
    const std::pair<const char*, OSType> types[] = {{"tick.png", MakeOSType("PNGf")}, {"check", MakeOSType("GIFf")}};
    for (const auto& [file, type] : types) {
        CFSObject made;
        made.SetPOSIXPath((out_ / file).wstring());
        OSType found = 0;
        ASSERT_EQ(made.GetTypeAndCreator(nullptr, &found), noErr);
        EXPECT_EQ(found, type) << file;
    }
    CImageExporter::NamedImages() = built_in;
}

}  // namespace
