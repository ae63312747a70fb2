/*
 * Tests D2LConv::MergeObjectBanks and D2LConv::WriteXmlFile against real package folders. Package
 * runs the converter to write question libraries, writes a manifest naming chosen files in a
 * chosen order, then merges. Files snapshots every file's bytes so a test can compare the folder
 * before and after. A successful merge is expected to fold every listed library into the first,
 * rewrite it and the manifest as UTF-8, and keep one resource. Each failing case is expected to
 * return its own code and leave the folder byte for byte unchanged.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/core/XMLPlatform.h"
#include "common/core/q_xml_doc.h"
#include "common/export/d2l/D2LConv.h"
#include "common/export/testkit/export_testkit.h"
#include "common/files/CFSObject.h"

namespace {

namespace fs = std::filesystem;
using q6::qf6_Question;
using qrv_conv::D2LConv;
using qrv_kit::question_plan;

// Reads in binary so that bytes, encoding declarations and line ends compare exactly.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Binary mode writes the bytes as given, with no line-end translation, replacing any existing
// file.
void WriteFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

CFSObject Object(const std::string& path) {
    CFSObject object;
    object.SetPOSIXPath(qrv_kit::wide(path));
    return object;
}

// Joins with "|", e.g. {"A","C","B1"} gives "A|C|B1", so one EXPECT_EQ checks both values and
// order.
std::string join(const std::vector<std::string>& values) {
    std::string out;
    for (const std::string& v : values) out += (out.empty() ? "" : "|") + v;
    return out;
}

// The manifest the packaging writes, naming the files in this order.
std::string Manifest(const std::vector<std::string>& hrefs) {
    // Each identifier is taken from the length of the text built so far: the first resource is
    // always "r0", and later ones get larger, distinct numbers that are not consecutive.
    std::string resources;
    for (const std::string& href : hrefs)
        resources += "<resource identifier=\"r" + std::to_string(resources.size()) +
                     "\" type=\"webcontent\" d2l_2p0:material_type=\"d2lquestionlibrary\" href=\"" + href + "\"/>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<manifest xmlns=\"http://www.imsglobal.org/xsd/imscp_v1p1\" "
           "xmlns:d2l_2p0=\"http://desire2learn.com/xsd/d2lcp_v2p0\" identifier=\"man00001\"><resources>" +
           resources + "</resources></manifest>\n";
}

// A two-choice multiple-choice question whose Topic field carries the topic; the tests use that
// field to split questions into sections.
question_plan Question(const std::string& text, const std::wstring& topic) {
    question_plan q{qf6_Question::kMultipleChoice, text, {{"a"}, {"b"}}};
    q.correct = 1;
    q.fields[L"Topic"] = {topic};
    q.description = qrv_kit::wide(text);
    return q;
}

// A package folder with question libraries written by the converter, one file per list of topics.
class Package {
public:
    // The options make the converter take each question's section from its Topic field, so every
    // topic becomes one section. Each item title is the file name, " café " in UTF-8, and the
    // topic. Extra options are appended after "&". The ASSERT only leaves this method, so a failed
    // conversion shows up as a fatal failure of the test.
    void Library(const std::string& name, const std::vector<std::wstring>& topics, const std::wstring& options = L"") {
        qrv_kit::kit_file file;
        for (const std::wstring& topic : topics)
            file.add(Question(name + " caf\xC3\xA9 " + qrv_kit::utf8(topic), topic));
        D2LConv conv;
        const qrv_kit::run_result r =
            run.convert(conv, file.file, L"topic=field&topic_field=Topic" + (options.empty() ? L"" : L"&" + options), name);
        ASSERT_TRUE(r.ok) << r.error;
    }
    // "::" selects the free Manifest function, which this member hides.
    void Manifest(const std::vector<std::string>& hrefs) { WriteFile(Path("imsmanifest.xml"), ::Manifest(hrefs)); }
    int Merge() const { return D2LConv::MergeObjectBanks(Object(folder())); }

    std::string folder() const { return run.folder(); }
    fs::path Path(const std::string& name) const { return fs::path(folder()) / name; }
    // Every file below the folder with its bytes.
    std::map<std::string, std::string> Files() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder()))
            if (entry.is_regular_file()) files[fs::relative(entry.path(), folder()).string()] = ReadFile(entry.path());
        return files;
    }

    qrv_kit::export_run run;
};

// Runs once with an empty resource list and once with a single resource. Neither leaves anything
// to merge, so the library keeps the ISO-8859-1 encoding the converter wrote.
TEST(D2LMerge, NothingToMergeLeavesThePackage) {
    for (const std::vector<std::string>& hrefs : {std::vector<std::string>{}, std::vector<std::string>{"a.xml"}}) {
        Package package;
        package.Library("a.xml", {L"One"});
        package.Manifest(hrefs);
        const auto before = package.Files();
        EXPECT_EQ(package.Merge(), 0);
        EXPECT_EQ(package.Files(), before);
        EXPECT_NE(before.at("a.xml").find("encoding=\"ISO-8859-1\""), std::string::npos);
    }
}

// The manifest order a, c, b sets the section order, A|C|B1|B2, while b's two sections keep their
// own order. The first file keeps its objectbank ident and takes the other sections. b.xml and
// c.xml are removed, leaving two files.
TEST(D2LMerge, ThreeLibrariesBecomeOne) {
    Package package;
    package.Library("a.xml", {L"A"});
    package.Library("b.xml", {L"B1", L"B2"});
    package.Library("c.xml", {L"C"});
    package.Manifest({"a.xml", "c.xml", "b.xml"});
    ASSERT_EQ(package.Merge(), 0);

    const auto files = package.Files();
    ASSERT_EQ(files.size(), 2u);
    const std::string& merged = files.at("a.xml");
    // rfind(text, 0) == 0 is a prefix test: the merged file must start with a UTF-8 declaration.
    EXPECT_EQ(merged.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"", 0), 0u) << merged.substr(0, 80);
    const qrv_kit::xml_view bank(merged);
    ASSERT_TRUE(bank.ok()) << bank.error();
    EXPECT_EQ(join(bank.values("/questestinterop/objectbank/section/@title")), "A|C|B1|B2");
    EXPECT_EQ(join(bank.values("/questestinterop/objectbank/@ident")), "a");
    EXPECT_EQ(join(bank.values("//item/@title")),
              "a.xml caf\xC3\xA9 A|c.xml caf\xC3\xA9 C|b.xml caf\xC3\xA9 B1|b.xml caf\xC3\xA9 B2");
    // Four questions in all, one enumeration each, so no item is lost or duplicated.
    EXPECT_EQ(bank.count("//section/item/presentation/flow/response_extension/d2l_2p0:enumeration"), 4u);

    const std::string& manifestBytes = files.at("imsmanifest.xml");
    EXPECT_EQ(manifestBytes.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"", 0), 0u);
    const qrv_kit::xml_view manifest(manifestBytes);
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    EXPECT_EQ(manifest.root_namespace(), "http://www.imsglobal.org/xsd/imscp_v1p1");
    // The manifest keeps one resource, the first one, with its identifier "r0" and its material
    // type.
    EXPECT_EQ(manifest.count("/manifest/resources/resource"), 1u);
    EXPECT_EQ(manifest.value("//resource/@href"), "a.xml");
    EXPECT_EQ(manifest.value("//resource/@identifier"), "r0");
    EXPECT_EQ(manifest.value("//resource/@d2l_2p0:material_type"), "d2lquestionlibrary");
}

// Each case rebuilds a fresh package holding two libraries, two assessments, a library with no
// section, a truncated file, an empty subfolder and a link to a copy of b.xml outside the folder.
TEST(D2LMerge, FailuresChangeNothing) {
    const struct {
        const char* what;
        std::vector<std::string> hrefs;
        int code;
    } cases[] = {
        {"missing further file", {"a.xml", "gone.xml"}, qrv_conv::kMergeFurtherUnreadable},
        {"parent folder", {"a.xml", "../b.xml"}, qrv_conv::kMergeHrefOutside},
        {"parent folder inside", {"a.xml", "sub/../../b.xml"}, qrv_conv::kMergeHrefOutside},
        {"parent folder first", {"../a.xml", "b.xml"}, qrv_conv::kMergeHrefOutside},
        {"absolute path", {"a.xml", "{folder}/b.xml"}, qrv_conv::kMergeHrefOutside},
        {"link out of the package", {"a.xml", "out.xml"}, qrv_conv::kMergeHrefOutside},
        {"first without href", {"", "b.xml"}, qrv_conv::kMergeFirstNoHref},
        {"further without href", {"a.xml", ""}, qrv_conv::kMergeFurtherNoHref},
        {"file named twice", {"a.xml", "b.xml", "./a.xml"}, qrv_conv::kMergeHrefRepeated},
        {"malformed further file", {"a.xml", "broken.xml"}, qrv_conv::kMergeFurtherUnreadable},
        {"further without section", {"a.xml", "empty.xml"}, qrv_conv::kMergeFurtherNoSection},
        {"assessments", {"quiz1.xml", "quiz2.xml"}, qrv_conv::kMergeFirstNoObjectBank},
        {"first file missing", {"gone.xml", "b.xml"}, qrv_conv::kMergeFirstUnreadable},
    };
    for (const auto& c : cases) {
        Package package;
        package.Library("a.xml", {L"A"});
        package.Library("b.xml", {L"B"});
        package.Library("quiz1.xml", {L"Q"}, L"qti_content=qti_content_assessment");
        package.Library("quiz2.xml", {L"Q"}, L"qti_content=qti_content_assessment");
        {
            D2LConv conv;
            // Converting an empty file gives a library with no section, used by the "further
            // without section" case.
            ASSERT_TRUE(package.run.convert(conv, qrv_kit::kit_file().file, L"", "empty.xml").ok);
        }
        WriteFile(package.Path("broken.xml"), "<questestinterop><objectbank><section>");
        fs::create_directories(package.Path("sub"));
        // The copy sits beside the package folder and is named after it, so it lies outside the
        // package.
        const fs::path outside = fs::path(package.folder()).parent_path() / ("outside-" + fs::path(package.folder()).filename().string());
        fs::copy_file(package.Path("b.xml"), outside);
        // out.xml sits inside the folder by name but resolves outside it, so the href check must
        // follow the link.
        fs::create_symlink(outside, package.Path("out.xml"));
        std::vector<std::string> hrefs = c.hrefs;
        // Replaces the 8-character "{folder}" placeholder with the absolute folder path to build
        // an absolute href.
        for (std::string& href : hrefs)
            if (href.rfind("{folder}", 0) == 0) href = package.folder() + href.substr(8);
        package.Manifest(hrefs);

        const auto before = package.Files();
        // The code must match, and the snapshot must be unchanged, for every case.
        EXPECT_EQ(package.Merge(), c.code) << c.what;
        EXPECT_EQ(package.Files(), before) << c.what;
        // Removed here because it lies outside the folder that run owns.
        fs::remove(outside);
    }

    // A folder with no manifest, then one with no resources element, then one that does not parse,
    // which is reported the same as a missing manifest.
    Package bare;
    EXPECT_EQ(bare.Merge(), qrv_conv::kMergeNoManifest);
    WriteFile(bare.Path("imsmanifest.xml"), "<manifest><organizations/></manifest>");
    EXPECT_EQ(bare.Merge(), qrv_conv::kMergeNoResources);
    WriteFile(bare.Path("imsmanifest.xml"), "<manifest><resources>");
    EXPECT_EQ(bare.Merge(), qrv_conv::kMergeNoManifest);
}

// b.xml declares an external entity naming secret.txt. The merge must succeed without reading that
// file, and the reference is dropped, so "x&leak;y" becomes "xy".
TEST(D2LMerge, AnExternalEntityIsNotRead) {
    Package package;
    package.Library("a.xml", {L"A"});
    WriteFile(package.Path("secret.txt"), "SECRET-TEXT");
    WriteFile(package.Path("b.xml"),
              "<?xml version=\"1.0\"?>\n<!DOCTYPE questestinterop [<!ENTITY leak SYSTEM \"secret.txt\">]>\n"
              "<questestinterop><objectbank><section ident=\"s\" title=\"B\"><item title=\"x\"><mattext>x&leak;y</mattext></item>"
              "</section></objectbank></questestinterop>");
    package.Manifest({"a.xml", "b.xml"});
    ASSERT_EQ(package.Merge(), 0);
    const std::string merged = ReadFile(package.Path("a.xml"));
    EXPECT_EQ(merged.find("SECRET"), std::string::npos);
    const qrv_kit::xml_view bank(merged);
    ASSERT_TRUE(bank.ok()) << bank.error();
    EXPECT_EQ(join(bank.values("//section/@title")), "A|B");
    EXPECT_EQ(bank.value("//section[2]/item/mattext"), "xy");
}

// The same document is written as UTF-8 and as ISO-8859-1. Both must declare their encoding and
// read back the same text, including the euro sign.
TEST(D2LMerge, WriteXmlFileCodes) {
    qrv_kit::export_run run;
    q_lib2::q_xml_doc* doc = new q_lib2::q_xml_doc();
    q_lib2::q_xml_doc::add_element_with_text(doc->create(L"root"), L"text", L"caf\u00e9 \u20ac");
    for (const bool utf8 : {true, false}) {
        const std::string path = run.folder() + (utf8 ? "/u.xml" : "/l.xml");
        ASSERT_EQ(D2LConv::WriteXmlFile(doc->document, Object(path), utf8), 0);
        const std::string bytes = ReadFile(path);
        EXPECT_NE(bytes.find(utf8 ? "encoding=\"UTF-8\"" : "encoding=\"ISO-8859-1\""), std::string::npos) << bytes;
        EXPECT_EQ(qrv_kit::xml_view(bytes).value("/root/text"), "caf\xC3\xA9 \xE2\x82\xAC");
    }
    fs::create_directories(run.folder() + "/taken");
    // An existing directory at the target gives kWriteNoTarget and stays in place.
    EXPECT_EQ(D2LConv::WriteXmlFile(doc->document, Object(run.folder() + "/taken"), true), qrv_conv::kWriteNoTarget);
    EXPECT_TRUE(fs::is_directory(run.folder() + "/taken"));
    EXPECT_EQ(D2LConv::WriteXmlFile(doc->document, CFSObject(), true), qrv_conv::kWriteBadPath);
    // A null document gives kWriteFailed and leaves no file behind.
    EXPECT_EQ(D2LConv::WriteXmlFile(nullptr, Object(run.folder() + "/none.xml"), true), qrv_conv::kWriteFailed);
    EXPECT_FALSE(fs::exists(run.folder() + "/none.xml"));
    q_lib2::q_xml_doc::destroy(doc);
}

}  // namespace
