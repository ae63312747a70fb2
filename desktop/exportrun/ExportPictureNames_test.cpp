// Names beyond Windows-1252 through every export target: a chapter titled in Greek keeps its
// characters in the names of files, folders and zip entries, and every picture reference of the
// output names a picture that is there. A WebCT 4 package of one chapter lists its questions.
// Pages whose names agree as far as their picture folders' names go keep folders of their own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/core/q_string.h"
#include "common/files/FileNameCodec.h"
#include "common/export/package/ExportNames.h"
#include "common/export/targets/RunConversion.h"
#include "common/export/testkit/export_testkit.h"
#include "common/files/TestScratchFolder.h"
#include "common/textconv/html_entities.h"
#include "desktop/exportrun/CExportJob.h"
#include "desktop/exportrun/ExportFileAs.h"
#include "desktop/exportrun/ExportRunTestFacts.h"

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

namespace {

const std::wstring kGreekChapter = L"\x03A6\x03C5\x03C3\x03B9\x03BA\x03AE Midterm";  // Φυσική Midterm

fs::path PathOf(const std::wstring& name) { return fs::path(qrv_kit::utf8(name)); }

std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Unpacks the zip into the folder. A name beyond ASCII must read the same to a reader that
// follows the format strictly (CP437 unless the entry is marked UTF-8); the ones that do not
// are returned.
Strings Unzip(const fs::path& zipFile, const fs::path& into) {
    Strings misread;
    int err = 0;
    zip_t* archive = zip_open(zipFile.c_str(), ZIP_RDONLY, &err);
    if (archive == nullptr) return {"<no zip " + zipFile.string() + ">"};
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        const std::string raw = zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        const std::string strict = zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_STRICT);
        if (raw != strict) misread.push_back(raw + " reads as " + strict);
        const fs::path target = into / strict;
        if (!strict.empty() && strict.back() == '/') {
            fs::create_directories(target);
            continue;
        }
        fs::create_directories(target.parent_path());
        zip_file_t* entry = zip_fopen_index(archive, zip_uint64_t(i), 0);
        std::ofstream out(target, std::ios::binary);
        char buffer[4096];
        for (zip_int64_t n; entry != nullptr && (n = zip_fread(entry, buffer, sizeof buffer)) > 0;)
            out.write(buffer, std::streamsize(n));
        if (entry != nullptr) zip_fclose(entry);
    }
    zip_close(archive);
    return misread;
}

// Text of a page or format that is not XML: the 8-bit text of the converters, Windows-1252.
std::string Utf8From1252(const std::string& bytes) {
    std::wstring wide;
    q_lib2::widen(wide, bytes, 2);
    return qrv_kit::utf8(wide);
}

// One level of HTML character references decoded.
std::string DecodeReferences(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const size_t end = text[i] == '&' ? text.find(';', i) : std::string::npos;
        if (end == std::string::npos || end - i > 12) {
            out += text[i];
            continue;
        }
        const std::string ref = text.substr(i, end - i + 1);
        long code = -1;
        if (ref.size() > 3 && ref[1] == '#')
            code = ref[2] == 'x' || ref[2] == 'X' ? std::strtol(ref.c_str() + 3, nullptr, 16)
                                                  : std::strtol(ref.c_str() + 2, nullptr, 10);
        else
            code = q_parse::entity_to_code(ref);
        if (code <= 0) {
            out += text[i];
            continue;
        }
        out += qrv_kit::utf8(std::wstring(1, wchar_t(code)));
        i = end;
    }
    return out;
}

std::string DecodePercent(const std::string& url) {
    std::string out;
    for (size_t i = 0; i < url.size(); ++i) {
        if (url[i] == '%' && i + 2 < url.size() && std::isxdigit(static_cast<unsigned char>(url[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(url[i + 2]))) {
            out += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += url[i];
        }
    }
    return out;
}

// The picture sources of HTML text (img tags, also inside script strings), as the browser reads them.
Strings HtmlSources(const std::string& html) {
    static const std::regex source(R"(<img[^>]*?\bsrc\s*=\s*\\?"([^"\\]*)\\?")", std::regex::icase);
    Strings urls;
    for (std::sregex_iterator it(html.begin(), html.end(), source), end; it != end; ++it)
        urls.push_back(DecodeReferences((*it)[1].str()));
    return urls;
}

// Every picture reference of one output file: src attributes of XML and the img tags of the
// HTML an XML text holds, or of the page itself.
Strings PictureUrls(const std::string& bytes) {
    const qrv_kit::xml_view xml(bytes);
    if (!xml.ok()) return HtmlSources(Utf8From1252(bytes));
    Strings urls = xml.values("//@src");
    for (const std::string& text : xml.values("//text()"))
        for (const std::string& url : HtmlSources(text)) urls.push_back(url);
    return urls;
}

struct Resolution {
    std::string prefix;  // of the URL
    // Where the importer finds what follows the prefix, relative to the output root; "{stem}"
    // stands for the name of the file holding the reference, without its extension.
    std::string folder;
};

// Whether a URL, as a page holds it, is a path relative to the page: no scheme (a ":" before
// the first "/" makes what stands before it one), no authority, nothing a browser drops or
// reads as the end of the path.
bool IsRelativePath(const std::string& url) {
    const size_t segment = url.find('/');
    if (url.substr(0, segment).find(':') != std::string::npos) return false;
    if (url.rfind("//", 0) == 0) return false;
    for (const char c : url)
        if (c == '?' || c == '#' || c == '\\' || static_cast<unsigned char>(c) <= ' ' || c == 0x7F) return false;
    return true;
}

// Checks every picture reference of every file below root; returns how many there were.
size_t ExpectReferencesResolve(const fs::path& root, const std::vector<Resolution>& bases) {
    size_t found = 0;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        const std::string name = fs::relative(e.path(), root).string();
        EXPECT_EQ(name.find('?'), std::string::npos) << name;
        const std::string ext = e.path().extension().string();
        if (ext == ".png" || ext == ".jpg" || ext == ".gif" || ext == ".zip") continue;
        for (const std::string& url : PictureUrls(Read(e.path()))) {
            const std::string decoded = DecodePercent(url);
            fs::path picture = e.path().parent_path() / decoded;
            bool relative = true;
            for (const Resolution& base : bases) {
                if (decoded.rfind(base.prefix, 0) != 0) continue;
                std::string folder = base.folder;
                if (folder.rfind("{stem}", 0) == 0) folder = e.path().stem().string() + folder.substr(6);
                picture = root / folder / decoded.substr(base.prefix.size());
                relative = false;
            }
            if (relative) {
                EXPECT_TRUE(IsRelativePath(url)) << name << ": " << url << " is no path relative to the page";
            }
            EXPECT_EQ(decoded.find('?'), std::string::npos) << name << ": " << url;
            EXPECT_TRUE(fs::is_regular_file(picture)) << name << ": " << url << " names no picture at " << picture;
            ++found;
        }
    }
    return found;
}

// A small chapter: one question whose text holds a picture.
CountedPtr<q6::qf6_File> ChapterWithPicture() {
    qrv_kit::question_plan question{q6::qf6_Question::kMultipleChoice,
                                    "{\\rtf1 Which force acts here? " + qrv_kit::picture_rtf() + "}",
                                    {{"Gravity"}, {"Friction"}}};
    question.correct = 1;
    return qrv_kit::one_question(question).file;
}

class ExportNamesTest : public ExportRunFixture {
protected:
    int Export(int code, int sourceKind, int chapter, int destination = CExportSettingsDestination::kFile) {
        CExportJob job(source);
        job.settings.format.SetCode(code);
        job.settings.source.sourceChoice = sourceKind;
        job.settings.source.chapterIndex = chapter;
        job.settings.destination.destination = destination;
        job.settings.destination.resourceURL = L"http://example.edu/pictures/";
        return job.Export();
    }
};

// The file references of a package's manifest: each names a file of the package, relative to
// the resource's "baseurl" where it has one (the Blackboard pools); returns how many pictures
// it lists.
size_t ExpectManifestFilesResolve(const fs::path& root) {
    const fs::path manifest = root / "imsmanifest.xml";
    if (!fs::exists(manifest)) return 0;
    const qrv_kit::xml_view xml(Read(manifest));
    EXPECT_TRUE(xml.ok()) << xml.error();
    size_t found = 0;
    for (size_t r = 1; r <= xml.count("//*[local-name()='resource']"); ++r) {
        const std::string resource = "(//*[local-name()='resource'])[" + std::to_string(r) + "]";
        const fs::path base = root / xml.value(resource + "/@baseurl");
        for (const std::string& href : xml.values(resource + "/*[local-name()='file']/@href")) {
            EXPECT_TRUE(fs::is_regular_file(base / href)) << "manifest lists " << href << ", not at " << base / href;
            const std::string ext = fs::path(href).extension().string();
            if (ext == ".png" || ext == ".jpg" || ext == ".gif") ++found;
        }
    }
    return found;
}

// A web page saved under a name that holds what a URL reads otherwise (":" a scheme, "#" an
// end, "%" an escape, "&" a reference in markup, a tab dropped) links its pictures
// by paths relative to it, each naming the picture in its own folder.
TEST_F(ExportNamesTest, AWebPageOfAnyNameLinksItsPicturesRelatively) {
    const std::wstring names[] = {
        L"Review: Cells unit test, version A", L"2:1", L"Quiz #3, 100% sure", L"Q&A Art&copy_1 <b>",
        L"\x041A\x043E\x043D\x0442\x0440\x043E\x043B\x044C", L"Tab\there\\too",
    };
    for (const std::wstring& name : names) {
        SCOPED_TRACE(qrv_kit::utf8(name));
        fs::remove_all(out);
        fs::create_directories(out);
        files.typedName = name + L".html";
        ASSERT_EQ(ExportFileAsDHTML(ChapterWithPicture(), L"Chapter.ef"), noErr);
        // The question's picture and the stop icon.
        EXPECT_GE(ExpectReferencesResolve(out, {}), 2u);
    }
}

// Every target, one chapter and each chapter on its own: every picture reference of every
// output names a picture inside its own zip (or beside the file), and every picture a manifest
// lists is there. The chapters' names: Greek, plain ASCII, and one with blanks and capitals.
TEST_F(ExportNamesTest, PictureReferencesResolveInEveryTargetAndEveryPackage) {
    source.titles = {kGreekChapter, L"chapter_one", L"Unit 2 Forces"};
    source.files = {ChapterWithPicture(), ChapterWithPicture(), ChapterWithPicture()};
    // Resource URLs given in the settings name the pictures' folder as uploaded beside the file.
    const std::vector<Resolution> server{{"http://example.edu/pictures/", ""}};
    const struct Case {
        const char* what;
        int code;
        std::vector<Resolution> bases;  // URLs relative to the file that holds them when none fits
        bool manifestListsPictures;
    } cases[] = {
        {"HTML", qrv_conv::kTargetHTML, {}, false},
        {"WebCT 3", qrv_conv::kTargetWebCT3, server, false},
        {"WebCT 4", qrv_conv::kTargetWebCT4, {{"resources/", "qhnman001/my_files/resources/"}}, true},
        {"PageOut", qrv_conv::kTargetPageOut, {}, false},
        {"Blackboard 5 pool", qrv_conv::kTargetBB5Pool, {{"wkt/", "{stem}/wkt/"}}, true},
        {"Blackboard 6 pool", qrv_conv::kTargetBB6Pool, {{"wkt/", "{stem}/wkt/"}}, true},
        {"Blackboard 6 QTI", qrv_conv::kTargetBB6QTI, {{"wkt/", "wkt/"}}, true},
        {"Blackboard 7 QTI", qrv_conv::kTargetBB7QTI, {{"wkt/", "wkt/"}}, true},
        {"YAX", qrv_conv::kTargetYAX, {}, false},
        {"YAX 2.5", qrv_conv::kTargetYAX25, {}, false},
        {"IMS QTI 1.2", qrv_conv::kTargetIMSQTI12, {{"resources/", "resources/"}}, true},
        {"ANGEL", qrv_conv::kTargetANGEL, {{"resources/", "resources/"}}, true},
        {"Desire2Learn", qrv_conv::kTargetD2L, {{"wkt/", "wkt/"}}, true},
        {"Moodle XML", qrv_conv::kTargetMoodle, server, false},
    };
    for (const int sourceKind : {1, 2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << (sourceKind == 2 ? ", each chapter" : ", one chapter"));
            fs::remove_all(out);
            fs::create_directories(out);
            alerts.clear();
            ASSERT_EQ(Export(c.code, sourceKind, 0), 0) << (alerts.empty() ? "" : qrv_kit::utf8(alerts.back()));
            std::vector<fs::path> zips;
            const fs::path folder = sourceKind == 2 ? out / "Biology" : out;
            if (sourceKind == 2 && qrv_conv::IsPackageTarget(c.code)) {
                for (const std::wstring& title : source.titles) zips.push_back(folder / (qrv_kit::utf8(title) + ".zip"));
            } else if (qrv_conv::IsPackageTarget(c.code)) {
                zips.push_back(out / (qrv_kit::utf8(kGreekChapter) + ".zip"));
            }
            if (zips.empty()) {
                // Plain files: each chapter's pictures beside it.
                EXPECT_GE(ExpectReferencesResolve(folder, c.bases), sourceKind == 2 ? 3u : 1u);
                continue;
            }
            for (const fs::path& zip : zips) {
                SCOPED_TRACE(zip.filename().string());
                ASSERT_TRUE(fs::exists(zip)) << "no " << zip;
                const fs::path root = out / ("unzipped " + zip.stem().string());
                EXPECT_EQ(Unzip(zip, root), Strings{});
                EXPECT_GT(ExpectReferencesResolve(root, c.bases), 0u);
                const size_t listed = ExpectManifestFilesResolve(root);
                if (c.manifestListsPictures) {
                    EXPECT_GT(listed, 0u) << "the manifest lists no picture";
                }
            }
        }
    }
}

// WebCT Vista goes to its server as a package folder, named after the chapter when each chapter
// goes on its own; the upload sees the package whole.
TEST_F(ExportNamesTest, VistaPackageOfAGreekChapterNamesItsPictures) {
    source.titles[0] = kGreekChapter;
    source.files[0] = ChapterWithPicture();
    const fs::path seen = fs::path(scratch.path()) / "uploaded";
    fs::create_directories(seen);
    int uploads = 0;
    ExportServices().runVistaUpload = [&](upload::CUploadContext&, upload::CUploadTaskDialog&,
                                          const VistaUploadRequest& request) {
        std::wstring folder;
        request.folder.GetPOSIXPath(folder);
        // The package is the folder above "<chapter>/X-WEBCT-VISTA-V0".
        fs::copy(PathOf(folder).parent_path().parent_path(), seen / std::to_string(uploads++),
                 fs::copy_options::recursive);
        return 1;
    };
    ASSERT_EQ(Export(qrv_conv::kTargetWebCTVista, 2, 0, CExportSettingsDestination::kUpload), 0);
    ASSERT_EQ(uploads, 3);
    const std::string greekName = qrv_kit::utf8(kGreekChapter);
    EXPECT_TRUE(fs::is_directory(seen / "0" / greekName));
    EXPECT_GT(ExpectReferencesResolve(seen / "0", {{"/webct/RelativeResourceManager/Template/", greekName + "/my_files/"}}),
              0u);
}

// Targets the run does not reach by itself: the self-grading page (the window's own save) and
// the UMX files (reached by name); each makes its picture folder from its output's name.
TEST(ExportPictureNames, PageAndUmxNameTheirPictureFolderAfterAGreekOutput) {
    const CountedPtr<q6::qf6_File> chapter = ChapterWithPicture();
    const struct {
        const char* format;
        std::wstring output;
        const char* folder;
    } cases[] = {
        {"DHTML", kGreekChapter + L".html", "Φυσική Midterm_files"},
        {"DHTML", L"Teacher\x2019s Quiz.html", "Teacher’s Quiz_files"},
        // Named as typed with characters that are others once composed: the folder as typed.
        {"DHTML", L"Unit 1\x0387 Tests\x037E.html", "Unit 1\xCE\x87 Tests\xCD\xBE_files"},
        {"HTML", L"\x212Bngstrom \x212A\x1FEF\x1FFD.html", "\xE2\x84\xABngstrom \xE2\x84\xAA\xE1\xBF\xAF\xE1\xBF\xBD_files"},
        {"HTML", kGreekChapter + L".html", "Φυσική Midterm_files"},
        {"UMX", L"\x03C6\x03C5\x03C3\x03B9\x03BA\x03AE_midterm.xml", "φυσική_midterm_files"},
        {"UMX2", L"\x03C6\x03C5\x03C3\x03B9\x03BA\x03AE_midterm.xml", "φυσική_midterm_files"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        TestScratchFolder scratch;
        CFSObject output;
        output.SetPOSIXPath(qrv_kit::wide(scratch.path()) + L"/" + c.output);
        std::string message;
        ASSERT_TRUE(qrv_conv::RunConversion(chapter, nullptr, output, c.format, L"", message, nullptr)) << message;
        EXPECT_TRUE(fs::is_directory(fs::path(scratch.path()) / c.folder));
        EXPECT_GT(ExpectReferencesResolve(scratch.path(), {}), 0u);
    }
}

// Each chapter on its own into WebCT 4: every package lists the chapter's questions under a
// "qhn" name, whatever the chapter's name.
TEST_F(ExportNamesTest, WebCT4PackageOfEachChapterListsItsQuestions) {
    source.titles = {kGreekChapter, L"Unit 1 a"};
    source.files = {ChapterWithPicture(), qrv_kit::one_question({q6::qf6_Question::kTrueFalse, "True?"}).file};
    for (int code : {int(qrv_conv::kTargetWebCT4), int(qrv_conv::kTargetWebCTVista)}) {
        SCOPED_TRACE(code);
        fs::remove_all(out);
        fs::create_directories(out);
        ASSERT_EQ(Export(code, 2, 0), 0) << (alerts.empty() ? "" : qrv_kit::utf8(alerts.back()));
        for (size_t i = 0; i < source.titles.size(); ++i) {
            const std::string title = qrv_kit::utf8(source.titles[i]);
            SCOPED_TRACE(title);
            const fs::path root = out / ("unzipped" + std::to_string(i));
            EXPECT_EQ(Unzip(out / "Biology" / (title + ".zip"), root), Strings{});
            const qrv_kit::xml_view manifest(Read(root / "imsmanifest.xml"));
            ASSERT_TRUE(manifest.ok()) << manifest.error();
            EXPECT_EQ(manifest.values("//organization/item/title"), Strings{title});
            const std::string quiz = manifest.value("//resource[@type='webctquiz']/@href");
            EXPECT_TRUE(fs::is_regular_file(root / quiz)) << quiz;
            const Strings data = [&] {
                Strings names;
                for (const auto& e : fs::directory_iterator(root / "qhnman001/data"))
                    names.push_back(e.path().filename().string());
                std::sort(names.begin(), names.end());
                return names;
            }();
            const std::string base = "qhn0000" + std::to_string(i + 1);
            EXPECT_EQ(data, (Strings{"properties_" + base + ".xml", "questionDB.xml", "quiz_" + base + ".xml"}));
            const qrv_kit::xml_view questions(Read(root / "qhnman001/data/questionDB.xml"));
            ASSERT_TRUE(questions.ok()) << questions.error();
            EXPECT_EQ(questions.count("//item"), 1u);
        }
    }
}

// The names of the items below the folder (zips' entries too) that pass the file systems'
// limit of 255 bytes, or are no UTF-8.
Strings NamesPastTheLimit(const fs::path& folder) {
    Strings bad;
    auto check = [&](const std::string& path) {
        std::wstring wide;
        for (const auto& part : fs::path(path))
            if (part.string().size() > 255 || UTF8ToWide(part.string(), wide) != noErr) bad.push_back(path);
    };
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        check(fs::relative(e.path(), folder).string());
        if (e.path().extension() != ".zip") continue;
        int err = 0;
        zip_t* archive = zip_open(e.path().c_str(), ZIP_RDONLY, &err);
        if (archive == nullptr) {
            bad.push_back("<unreadable zip> " + e.path().string());
            continue;
        }
        for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) check(zip_get_name(archive, zip_uint64_t(i), 0));
        zip_close(archive);
    }
    return bad;
}

// Chapter titles of 300 bytes (100 CJK characters; one with the characters of markup) export
// to every target, one chapter, each on its own and all in one package, and to a WebCT Vista
// server: every name the run makes fits the limit, cut between characters.
TEST_F(ExportNamesTest, TitlesOfThreeHundredBytesExportToEveryTarget) {
    const std::wstring cjk(100, L'\x725B');  // 牛
    const std::wstring markup = L"<b>Unit & \"1\" 'a'</b> " + std::wstring(94, L'\x9813');
    source.titles = {cjk, markup, L"Short"};
    source.files = {ChapterWithPicture(), ChapterWithPicture(), ChapterWithPicture()};
    Strings uploadedPastTheLimit;
    ExportServices().runVistaUpload = [&](upload::CUploadContext&, upload::CUploadTaskDialog&,
                                          const VistaUploadRequest& request) {
        std::wstring folder;
        request.folder.GetPOSIXPath(folder);
        // The package is the folder above "<chapter>/X-WEBCT-VISTA-V0".
        for (const std::string& bad : NamesPastTheLimit(PathOf(folder).parent_path().parent_path()))
            uploadedPastTheLimit.push_back(bad);
        return 1;
    };
    for (int code = qrv_conv::kTargetHTML; code <= qrv_conv::kTargetMoodle; ++code) {
        if (code == qrv_conv::kTargetDHTML) continue;
        const bool package = qrv_conv::IsPackageTarget(code);
        for (const int sourceKind : {1, 2, 3}) {
            if (sourceKind == 3 && (!package || code == qrv_conv::kTargetWebCTVista)) continue;
            for (const int chapter : {0, 1}) {
                if (sourceKind != 1 && chapter == 1) continue;
                SCOPED_TRACE(::testing::Message() << "target " << code << ", source kind " << sourceKind
                                                  << ", chapter " << chapter);
                fs::remove_all(out);
                fs::create_directories(out);
                alerts.clear();
                const int destination = code == qrv_conv::kTargetWebCTVista ? CExportSettingsDestination::kUpload
                                                                            : CExportSettingsDestination::kFile;
                EXPECT_EQ(Export(code, sourceKind, chapter, destination), 0)
                    << (alerts.empty() ? "" : qrv_kit::utf8(alerts.back()));
                EXPECT_EQ(NamesPastTheLimit(out), Strings{});
                EXPECT_EQ(uploadedPastTheLimit, Strings{});
                if (destination == CExportSettingsDestination::kFile) {
                    EXPECT_FALSE(fs::is_empty(out));
                }
            }
        }
    }
}

// Two 1x1 PNGs, blue and green, that pages are told apart by.
const char kBluePng[] =
    "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d4944415478da636060f8ff1f0003"
    "0201ff392919be0000000049454e44ae426082";
const char kGreenPng[] =
    "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d4944415478da6360f8cff01f0004"
    "0101ffaeb555f50000000049454e44ae426082";

std::string Unhex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// A chapter of one question whose text shows the PNG.
CountedPtr<q6::qf6_File> ChapterShowing(const char* pngHex) {
    qrv_kit::question_plan question{
        q6::qf6_Question::kMultipleChoice,
        std::string("{\\rtf1 Which force acts here? {\\pict\\pngblip\\picw1\\pich1\\picwgoal240\\pichgoal240 ") +
            pngHex + "}}",
        {{"Gravity"}, {"Friction"}}};
    question.correct = 1;
    return qrv_kit::one_question(question).file;
}

// What a page shows: the folders its pictures are taken from, and the bytes of each picture.
struct PageView {
    std::set<std::string> folders;
    Strings pictures;
};

PageView ViewPage(const fs::path& page) {
    PageView view;
    for (const std::string& url : PictureUrls(Read(page))) {
        const fs::path relative = DecodePercent(url);
        view.folders.insert(relative.begin()->string());
        view.pictures.push_back(fs::is_regular_file(page.parent_path() / relative) ? Read(page.parent_path() / relative)
                                                                                   : "<missing " + url + ">");
    }
    return view;
}

bool Shows(const PageView& view, const std::string& bytes) {
    return std::find(view.pictures.begin(), view.pictures.end(), bytes) != view.pictures.end();
}

// Each page takes its pictures from one folder of its own and shows its own picture, not the
// other page's; returns the two folders.
std::pair<std::string, std::string> ExpectOwnPictures(const fs::path& pageA, const fs::path& pageB) {
    const PageView a = ViewPage(pageA), b = ViewPage(pageB);
    EXPECT_EQ(a.folders.size(), 1u) << pageA;
    EXPECT_EQ(b.folders.size(), 1u) << pageB;
    if (a.folders.size() != 1 || b.folders.size() != 1) return {};
    EXPECT_NE(*a.folders.begin(), *b.folders.begin());
    EXPECT_TRUE(Shows(a, Unhex(kBluePng))) << pageA << " lost its picture";
    EXPECT_FALSE(Shows(a, Unhex(kGreenPng))) << pageA << " shows the other page's picture";
    EXPECT_TRUE(Shows(b, Unhex(kGreenPng))) << pageB << " lost its picture";
    EXPECT_FALSE(Shows(b, Unhex(kBluePng))) << pageB << " shows the other page's picture";
    for (const Strings* pictures : {&a.pictures, &b.pictures})
        for (const std::string& bytes : *pictures) EXPECT_EQ(bytes.find("<missing"), std::string::npos) << bytes;
    return {*a.folders.begin(), *b.folders.begin()};
}

size_t PictureFolders(const fs::path& folder) {
    size_t count = 0;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.is_directory() && e.path().filename().string().find("_files") != std::string::npos) ++count;
    return count;
}

const std::wstring kVersionA = L"Physics Midterm Exam Version A";
const std::wstring kVersionB = L"Physics Midterm Exam Version B";

// Pages whose names agree in the first 25 characters, each way a page is made into one
// folder, in both orders: each keeps its own picture folder, and making the first page again
// uses its folder again.
TEST_F(ExportNamesTest, PagesNamedAlikeKeepTheirOwnPictureFolders) {
    source.titles = {kVersionA, kVersionB, L"Chapter Three"};
    source.files = {ChapterShowing(kBluePng), ChapterShowing(kGreenPng), ChapterWithPicture()};
    auto pageOf = [&](int code, const fs::path& folder, const std::wstring& title) {
        qrv_conv::ExportFacts facts;
        facts.targetCode = code;
        CFSObject place;
        place.SetPOSIXPath(qrv_kit::wide(folder.string()));
        std::wstring path;
        qrv_conv::GetExportFileName(facts, place, title).GetPOSIXPath(path);
        return PathOf(path);
    };
    const struct Way {
        const char* what;
        int code;  // 0: the window's own save as a web page
        int sourceKind;
    } ways[] = {
        {"save as web page", 0, 1},
        {"HTML, one chapter", qrv_conv::kTargetHTML, 1},
        {"PageOut, one chapter", qrv_conv::kTargetPageOut, 1},
        {"YAX, one chapter", qrv_conv::kTargetYAX, 1},
        {"HTML, each chapter", qrv_conv::kTargetHTML, 2},
        {"PageOut, each chapter", qrv_conv::kTargetPageOut, 2},
        {"self-grading page, each chapter", qrv_conv::kTargetDHTML, 2},
    };
    for (const Way& way : ways) {
        for (const bool aFirst : {true, false}) {
            SCOPED_TRACE(::testing::Message() << way.what << (aFirst ? ", A first" : ", B first"));
            fs::remove_all(out);
            fs::create_directories(out);
            alerts.clear();
            auto make = [&](int chapter) {
                if (way.code == 0) {
                    EXPECT_EQ(ExportFileAsDHTML(source.files[size_t(chapter)], source.titles[size_t(chapter)] + L".ef"),
                              noErr);
                    return;
                }
                EXPECT_EQ(Export(way.code, way.sourceKind, chapter), 0)
                    << (alerts.empty() ? "" : qrv_kit::utf8(alerts.back()));
            };
            const fs::path folder = way.sourceKind == 2 ? out / "Biology" : out;
            fs::path pageA, pageB;
            if (way.code == 0) {
                pageA = out / (qrv_kit::utf8(kVersionA) + ".html");
                pageB = out / (qrv_kit::utf8(kVersionB) + ".html");
            } else {
                pageA = pageOf(way.code, folder, kVersionA);
                pageB = pageOf(way.code, folder, kVersionB);
            }
            if (way.sourceKind == 2) {
                // One run makes every page; the chapters' order is the run's.
                if (!aFirst) std::swap(source.files[0], source.files[1]), std::swap(source.titles[0], source.titles[1]);
                make(0);
                if (!aFirst) std::swap(source.files[0], source.files[1]), std::swap(source.titles[0], source.titles[1]);
                ExpectOwnPictures(pageA, pageB);
                continue;
            }
            make(aFirst ? 0 : 1);
            make(aFirst ? 1 : 0);
            const auto folders = ExpectOwnPictures(pageA, pageB);
            // Made again, a page keeps the folder it has and takes no other.
            make(aFirst ? 0 : 1);
            EXPECT_EQ(ExpectOwnPictures(pageA, pageB), folders);
            EXPECT_EQ(PictureFolders(folder), 2u);
        }
    }
}

// Whatever the characters of the names and however a format writes them in its text, each of
// two pages named alike finds the other's folder taken.
TEST(ExportPictureNames, PagesNamedAlikeInAnyCharactersKeepTheirOwnFolders) {
    const CountedPtr<q6::qf6_File> blue = ChapterShowing(kBluePng), green = ChapterShowing(kGreenPng);
    const std::wstring names[] = {
        L"Q&A caf\x00E9 \x20AC" L"5 Midterm Version",  // Windows-1252 beyond ASCII, and markup
        L"\x03A6\x03C5\x03C3\x03B9\x03BA\x03AE Midterm Exam Version",  // beyond Windows-1252
    };
    const struct {
        const char* format;
        const wchar_t* extension;
    } formats[] = {{"DHTML", L".html"}, {"HTML", L".html"}, {"PageOut", L".pageout"}, {"YAX", L".qu"},
                   {"UMX", L".xml"}};
    for (const std::wstring& name : names) {
        for (const auto& f : formats) {
            SCOPED_TRACE(::testing::Message() << f.format << ", " << qrv_kit::utf8(name));
            TestScratchFolder scratch;
            auto convert = [&](const CountedPtr<q6::qf6_File>& file, const wchar_t* version) {
                CFSObject output;
                output.SetPOSIXPath(qrv_kit::wide(scratch.path()) + L"/" + name + version + f.extension);
                std::string message;
                EXPECT_TRUE(qrv_conv::RunConversion(file, nullptr, output, f.format, L"", message, nullptr)) << message;
                return fs::path(scratch.path()) / qrv_kit::utf8(name + version + f.extension);
            };
            const fs::path a = convert(blue, L" A");
            const fs::path b = convert(green, L" B");
            const auto folders = ExpectOwnPictures(a, b);
            convert(blue, L" A");
            EXPECT_EQ(ExpectOwnPictures(a, b), folders);
        }
    }
}

// A page of an earlier version that wrote ":" and "&" into its links as they are, or a
// character of the 8-bit page as its byte, still holds its folder: a page named alike takes the
// next.
TEST(ExportPictureNames, AFolderAPageOfAnEarlierVersionRefersToIsNotTaken) {
    const CountedPtr<q6::qf6_File> chapter = ChapterShowing(kBluePng);
    const struct {
        const char* name;  // UTF-8, without " A.html" or " B.html"
        const char* link;  // what the earlier page wrote
        const char* folder;
    } cases[] = {
        {"Review: Q&A on cells, version", "Review:%20Q&A%20on%20cells,%20ver_files", "Review: Q&A on cells, ver_files 2"},
        {"Caf\xC3\xA9 \xCE\xA9mega Tests, version", "Caf\xE9%20%CE%A9mega%20Tests,%20version_files",
         "Caf\xC3\xA9 \xCE\xA9mega Tests, version_files 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestScratchFolder scratch;
        std::ofstream(fs::path(scratch.path()) / (std::string(c.name) + " A.html"))
            << "<img src=\"" << c.link << "/q1-1.png\">";
        CFSObject output;
        output.SetPOSIXPath(qrv_kit::wide(scratch.path()) + L"/" + qrv_kit::wide(c.name) + L" B.html");
        std::string message;
        ASSERT_TRUE(qrv_conv::RunConversion(chapter, nullptr, output, "DHTML", L"", message, nullptr)) << message;
        const PageView view = ViewPage(fs::path(scratch.path()) / (std::string(c.name) + " B.html"));
        EXPECT_EQ(view.folders, std::set<std::string>{c.folder});
        EXPECT_TRUE(Shows(view, Unhex(kBluePng)));
    }
}

// The pages beside a page decide its picture folder by what they refer to, read whole however
// long they are: a folder another page refers to is never this page's, and a page that is no
// file is not waited for.
TEST(ExportPictureNames, AFolderAnotherPageRefersToIsNotTaken) {
    const CountedPtr<q6::qf6_File> chapter = ChapterShowing(kBluePng);
    const std::string folder = "Physics Midterm Exam Vers_files";
    const struct Case {
        const char* what;
        std::string other;  // the text of "Physics Midterm Exam Version Z.html"; empty: none
        std::string expected;
    } cases[] = {
        {"no other page", "", folder},
        {"another page's folder", "<img src=\"Physics%20Midterm%20Exam%20Vers_files/q.png\">",
         folder + " 2"},
        {"two folders taken", "Physics%20Midterm%20Exam%20Vers_files/a Physics%20Midterm%20Exam%20Vers_files%202/b",
         folder + " 3"},
        {"a number of another form", "Physics%20Midterm%20Exam%20Vers_files%2002/a", folder},
        {"a name in passing", "Physics%20Midterm%20Exam%20Vers_files and more", folder},
    };
    auto convertInto = [&](const fs::path& place) {
        CFSObject output;
        output.SetPOSIXPath(qrv_kit::wide(place.string()) + L"/" + kVersionA + L".html");
        std::string message;
        EXPECT_TRUE(qrv_conv::RunConversion(chapter, nullptr, output, "DHTML", L"", message, nullptr)) << message;
        const PageView view = ViewPage(place / (qrv_kit::utf8(kVersionA) + ".html"));
        EXPECT_TRUE(Shows(view, Unhex(kBluePng)));
        return view.folders.size() == 1 ? *view.folders.begin()
                                        : "<" + std::to_string(view.folders.size()) + " folders>";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestScratchFolder scratch;
        if (!c.other.empty())
            std::ofstream(fs::path(scratch.path()) / "Physics Midterm Exam Version Z.html") << c.other;
        EXPECT_EQ(convertInto(scratch.path()), c.expected);
    }
    // A reference cut by the end of a piece read counts whole.
    for (size_t at = 65536 - 45; at <= 65536 + 5; ++at) {
        SCOPED_TRACE(at);
        TestScratchFolder scratch;
        std::ofstream(fs::path(scratch.path()) / "Physics Midterm Exam Version Z.html")
            << std::string(at, 'x') << "Physics%20Midterm%20Exam%20Vers_files/q.png";
        EXPECT_EQ(convertInto(scratch.path()), folder + " 2");
    }
    TestScratchFolder scratch;
    ASSERT_EQ(mkfifo((fs::path(scratch.path()) / "Physics Midterm Exam Version Z.html").c_str(), 0600), 0);
    EXPECT_EQ(convertInto(scratch.path()), folder);
}

}  // namespace
