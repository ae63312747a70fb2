/*
 * Checks each manifest writer against a scratch package folder. The fixture creates the folder,
 * Write fills it with files, a writer runs, and then XmlRead queries the result by XPath while
 * Lint asks xmllint for a verdict. The tests pin down the rules the writers rely on: sorted,
 * case-sensitive wildcard listings one level deep, identifiers numbered in that order, attribute
 * namespaces, the ISO-8859-1 output of the WebCT writers, the merge and deletion of WebCT 4's
 * question documents, and a false result whenever the manifest cannot be written.
 */
#include "common/export/package/PackageManifests.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/core/q_string.h"
#include "common/export/package/package_test_util.h"

namespace qrv_conv {
namespace {

using qrv_test::XmlRead;
using Strings = std::vector<std::string>;

class ManifestTest : public ::testing::Test {
protected:
    // scratch is declared before root, so it exists when root is built from its path; the folder
    // object is made only after the directory exists.
    ManifestTest() : root(scratch / "pkg") {
        std::filesystem::create_directories(root);
        folder = qrv_test::Item(root);
    }
    // Tests pass nested paths such as "resources/a/p1.png" without creating folders first; the
    // default content "x" is enough where only the name matters.
    void Write(const std::string& relative, const std::string& bytes = "x") { TestScratchFolder::write(root + "/" + relative, bytes); }
    bool Exists(const std::string& relative) const { return std::filesystem::exists(root + "/" + relative); }
    std::string Manifest() const { return root + "/imsmanifest.xml"; }

    // xmllint's verdict; with a schema, on a copy whose namespace is the schema's.
    std::string Lint(const std::string& file, bool schema, const std::string& fromNs = "") {
        std::string checked = file;
        if (schema) {
            // Manifests in an older namespace are rewritten into the imscp_v1p1 namespace on a
            // copy, so the v1p1 schema can check their structure while the manifest itself stays
            // untouched.
            std::string text = TestScratchFolder::read(file);
            text = q_lib2::replace_all(text, fromNs, std::string("http://www.imsglobal.org/xsd/imscp_v1p1"));
            checked = scratch / "schema-copy.xml";
            TestScratchFolder::write(checked, text);
        }
        // --nonet keeps xmllint off the network; the catalog file named in the environment is used
        // instead.
        Strings argv = {"xmllint", "--noout", "--nonet"};
        if (schema) argv.insert(argv.end(), {"--schema", std::string(QUORVEL_IMS_SCHEMAS) + "/imscp_v1p1.xsd"});
        argv.push_back(checked);
        std::string output;
        const int status = qrv_test::RunProgram(
            argv, &output, {"XML_CATALOG_FILES=" + std::string(QUORVEL_IMS_SCHEMAS) + "/catalog.xml"});
        // An empty string means valid, so EXPECT_EQ against "" shows xmllint's own messages when a
        // check fails.
        return status == 0 ? "" : output.empty() ? "xmllint failed" : output;
    }

    TestScratchFolder scratch;
    std::string root;
    CFSObject folder;
    ExportFacts facts;
};

TEST_F(ManifestTest, ImsQti12ListsTopLevelXmlFilesAndTheirPictures) {
    // c.XML is left out because the "*.xml" match is case-sensitive, notes.txt by its extension,
    // resources/a/sub/deep.png because listings are one level deep, and resources/x/other.png
    // because no x.xml exists.
    for (const char* f : {"b.xml", "a.xml", "c.XML", "notes.txt", "resources/a/p2.png", "resources/a/.hidden",
                          "resources/a/p1.png", "resources/a/sub/deep.png", "resources/x/other.png"})
        Write(f);
    // A folder whose name matches "*.xml" must not become a resource, since listings split files
    // from folders.
    std::filesystem::create_directories(root + "/folder.xml");
    ASSERT_TRUE(WriteIMSQTI12Manifest(facts, folder));
    XmlRead xml(Manifest());
    ASSERT_TRUE(xml.ok());
    EXPECT_EQ(xml.value("/ims:manifest/@version"), "1.0");
    EXPECT_EQ(xml.value("/ims:manifest/@identifier"), "man000001");
    // Every element, organizations included, must be in the content namespace.
    EXPECT_EQ(xml.count("//*[namespace-uri() != 'http://www.imsproject.org/content']"), 0u);
    EXPECT_EQ(xml.count("/ims:manifest/ims:organizations/node()"), 0u);
    EXPECT_EQ(xml.values("//ims:resource/@identifier"), (Strings{"res000000", "res000001"}));
    EXPECT_EQ(xml.values("//ims:resource/@href"), (Strings{"a.xml", "b.xml"}));
    // The question file comes first, then its pictures sorted, with ".hidden" before "p1.png"
    // because a dot sorts before letters.
    EXPECT_EQ(xml.values("//ims:resource[1]/ims:file/@href"),
              (Strings{"a.xml", "resources/a/.hidden", "resources/a/p1.png", "resources/a/p2.png"}));
    EXPECT_EQ(xml.values("//ims:resource[2]/ims:file/@href"), (Strings{"b.xml"}));
    EXPECT_EQ(xml.values("//ims:resource/@type"), (Strings{"ims_qtiasiv1p2", "ims_qtiasiv1p2"}));
    EXPECT_EQ(Lint(Manifest(), false), "");
    EXPECT_EQ(Lint(Manifest(), true, "http://www.imsproject.org/content"), "");

    // A second run lists the first manifest, which is an ".xml" file too.
    ASSERT_TRUE(WriteIMSQTI12Manifest(facts, folder));
    XmlRead again(Manifest());
    // The manifest itself now sorts last among the ".xml" files.
    EXPECT_EQ(again.values("//ims:resource/@href"), (Strings{"a.xml", "b.xml", "imsmanifest.xml"}));
}

TEST_F(ManifestTest, EmptyFoldersGiveTheFixedElements) {
    struct Case {
        const char* name;
        std::function<bool()> write;
        const char* fixed;  // what must be there
        const char* absent;
    } cases[] = {
        {"IMS QTI 1.2", [&] { return WriteIMSQTI12Manifest(facts, folder); },
         "/ims:manifest[ims:organizations and ims:resources[not(*)]]", "//ims:resource"},
        {"ANGEL", [&] { return WriteIMSQTI11Manifest(facts, folder); },
         "//ims:organization[ims:title = 'default']", "//ims:item | //ims:resource"},
        {"Desire2Learn", [&] { return WriteD2LManifest(facts, folder); }, "/cp:manifest/cp:resources[not(*)]",
         "//cp:organizations"},
        {"Blackboard QTI", [&] { return WriteBlackboardQTIManifest(facts, folder, 17); },
         "//resource[@identifier = 'qhnAssessConf' and position() = 1]", "//resource[2]"},
        {"Blackboard pool", [&] { return WriteBlackboardPoolManifest(facts, folder); },
         "/manifest/organization/tableofcontents[@identifier = 'toc00001']", "//resource"},
        {"WebCT 4", [&] { return WriteWebCT4Manifest(facts, folder); },
         "/ims:manifest/ims:organizations[not(*)]", "//ims:resource"},
        {"WebCT Vista", [&] { return WriteWebCTCISManifest(facts, folder, L""); },
         "/cp:manifest/cp:organizations[not(*)]", "//cp:resource"},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty package folder, so no earlier output gets listed.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        ASSERT_TRUE(c.write()) << c.name;
        XmlRead xml(Manifest());
        ASSERT_TRUE(xml.ok()) << c.name;
        // Blackboard QTI still gets its qhnAssessConf resource as the first and only one; the
        // other writers produce only their fixed skeleton.
        EXPECT_EQ(xml.count(c.fixed), 1u) << c.name;
        EXPECT_EQ(xml.count(c.absent), 0u) << c.name;
        EXPECT_EQ(Lint(Manifest(), false), "") << c.name;
    }
    EXPECT_FALSE(Exists("qhnman001/data/questionDB.xml"));
}

TEST_F(ManifestTest, AngelItemsStayInTheContentNamespace) {
    // QHN00003.XML does not match "*.xml" and nested/no.png is below the picture folder, so
    // neither appears.
    for (const char* f : {"qhn00002.xml", "qhn00001.xml", "QHN00003.XML", "resources/qhn00001/pic.png",
                          "resources/qhn00001/nested/no.png"})
        Write(f);
    ASSERT_TRUE(WriteIMSQTI11Manifest(facts, folder));
    // This is checked in the raw text: an element created without the namespace would be written
    // with an empty default declaration.
    EXPECT_EQ(TestScratchFolder::read(Manifest()).find("xmlns=\"\""), std::string::npos);
    XmlRead xml(Manifest());
    EXPECT_EQ(xml.count("//*[namespace-uri() != 'http://www.imsproject.org/content']"), 0u);
    EXPECT_EQ(xml.value("//ims:organizations/@default"), "toc000001");
    EXPECT_EQ(xml.value("//ims:organization/@identifier"), "toc000001");
    EXPECT_EQ(xml.value("//ims:organization/@structure"), "hierarchical");
    // Numbering starts at 0 here, unlike WebCT, and each item shares its number with its resource.
    EXPECT_EQ(xml.values("//ims:item/@identifier"), (Strings{"item000000", "item000001"}));
    EXPECT_EQ(xml.values("//ims:item/@identifierref"), (Strings{"res000000", "res000001"}));
    EXPECT_EQ(xml.values("//ims:item/ims:title"), (Strings{"qhn00001.xml", "qhn00002.xml"}));
    EXPECT_EQ(xml.values("//ims:resource/@type"), (Strings{"imsqti_xmlv1p1", "imsqti_xmlv1p1"}));
    EXPECT_EQ(xml.values("//ims:resource[1]/ims:file/@href"), (Strings{"qhn00001.xml", "resources/qhn00001/pic.png"}));
    EXPECT_EQ(Lint(Manifest(), true, "http://www.imsproject.org/content"), "");
}

TEST_F(ManifestTest, D2LMaterialTypeAndResources) {
    // quiz.final.xml checks that only the last dot is cut; sub/b.png is one level too deep to be
    // listed.
    for (const char* f : {"chapter1.xml", "quiz.final.xml", "wkt/q6/chapter1/a.png", "wkt/q6/chapter1/sub/b.png"})
        Write(f);
    for (const auto& [kind, material] : {std::pair{0, "d2lquestionlibrary"}, std::pair{1, "d2lquiz"}}) {
        facts.windowKind = kind;
        // Removing the previous manifest keeps it from being listed as a third ".xml" resource.
        std::filesystem::remove(Manifest());
        ASSERT_TRUE(WriteD2LManifest(facts, folder));
        XmlRead xml(Manifest());
        EXPECT_EQ(xml.value("/cp:manifest/@identifier"), "man00001");
        // D2L manifests have no version, no organizations, and no file entry for the question file
        // itself.
        EXPECT_EQ(xml.count("/cp:manifest/@version | //cp:organizations | //cp:file[@href = 'chapter1.xml']"), 0u);
        EXPECT_EQ(xml.values("//cp:resource/@identifier"), (Strings{"chapter1", "quiz.final"}));
        EXPECT_EQ(xml.values("//cp:resource/@href"), (Strings{"chapter1.xml", "quiz.final.xml"}));
        EXPECT_EQ(xml.values("//cp:resource/@type"), (Strings{"webcontent", "webcontent"}));
        EXPECT_EQ(xml.values("//cp:resource/@d2l:material_type"), (Strings{material, material}));
        EXPECT_EQ(xml.values("//cp:resource[1]/cp:file/@href"), (Strings{"wkt/q6/chapter1/a.png"}));
        // quiz.final has no wkt/q6 folder, so its resource has no children.
        EXPECT_EQ(xml.count("//cp:resource[2]/*"), 0u);
        EXPECT_EQ(Lint(Manifest(), false), "");
    }
}

TEST_F(ManifestTest, BlackboardQtiPackageKindSettingsAndPackageInfo) {
    for (const char* f : {"qhn002.dat", "qhn001.dat", "x.DAT", "wkt/q6/qhn001/p.png", "wkt/q6/qhn001/sub/q.png"})
        Write(f);
    struct Case {
        int code, windowKind;
        const char* type;
    } cases[] = {{16, 1, "assessment/x-bb-qti-pool"}, {17, 1, "assessment/x-bb-qti-test"}, {17, 0, "assessment/x-bb-qti-pool"}};
    // Only code 17 with window kind 1 gives a test package; code 16, or window kind 0, gives a
    // pool.
    for (const Case& c : cases) {
        facts.windowKind = c.windowKind;
        std::filesystem::remove(root + "/qhnAssessConf.dat");  // else listed as a question file
        ASSERT_TRUE(WriteBlackboardQTIManifest(facts, folder, c.code));
        XmlRead xml(Manifest());
        EXPECT_EQ(xml.value("/manifest/@identifier"), "man00001");
        EXPECT_EQ(xml.value("/manifest/organizations[@default = 'toc00001']/organization/@identifier"), "toc00001");
        // x.DAT is not listed, and the settings resource follows the two question files.
        EXPECT_EQ(xml.values("//resource/@bb:file"), (Strings{"qhn001.dat", "qhn002.dat", "qhnAssessConf.dat"}));
        EXPECT_EQ(xml.values("//resource/@bb:title"), (Strings{"qhn001", "qhn002", "qhnAssessConf"}));
        EXPECT_EQ(xml.values("//resource/@xml:base"), (Strings{"qhn001", "qhn002", "qhnAssessConf"}));
        EXPECT_EQ(xml.values("//resource/@type"),
                  (Strings{c.type, c.type, "course/x-bb-courseassessmentcreationsettings"}));
        EXPECT_EQ(xml.values("//resource[1]/file/@href"), (Strings{"wkt/q6/qhn001/p.png"}));
        // The settings resource has no file children.
        EXPECT_EQ(xml.count("//resource[3]/*"), 0u);
    }
    XmlRead settings(root + "/qhnAssessConf.dat");
    ASSERT_TRUE(settings.ok());
    // The settings file is read after the last case, which rewrote it with one setting per ".dat"
    // file.
    EXPECT_EQ(settings.values("/ASSESSMENTCREATIONSETTINGS/ASSESSMENTCREATIONSETTING/@id"),
              (Strings{"qhn001_ACSID", "qhn002_ACSID"}));
    EXPECT_EQ(settings.value("//ASSESSMENTCREATIONSETTING[2]/QTIASSESSMENTID/@value"), "qhn002");
    // The child order must be QTIASSESSMENTID first, then the flags in their table order.
    EXPECT_EQ(settings.values("//ASSESSMENTCREATIONSETTING[1]/*", true), (Strings{"QTIASSESSMENTID", "ANSWERFEEDBACKENABLED", "QUESTIONATTACHMENTSENABLED",
                              "ANSWERATTACHMENTSENABLED", "QUESTIONMETADATAENABLED", "DEFAULTPOINTVALUEENABLED",
                              "DEFAULTPOINTVALUE", "ANSWERPARTIALCREDITENABLED", "ANSWERRANDOMORDERENABLED",
                              "ANSWERORIENTATIONENABLED", "ANSWERNUMBEROPTIONSENABLED"}));
    EXPECT_EQ(settings.value("//ASSESSMENTCREATIONSETTING[1]/DEFAULTPOINTVALUE"), "1.0");
    EXPECT_EQ(settings.value("//ASSESSMENTCREATIONSETTING[1]/QUESTIONATTACHMENTSENABLED"), "false");
    const std::string info = TestScratchFolder::read(root + "/.bb-package-info");
    EXPECT_EQ(info, "#CxPackageInfo Property File\ncx.package.info.version=6.0\n");
    // A size of 57 bytes means no terminating NUL and no CR line ends.
    EXPECT_EQ(info.size(), 57u);
}

TEST_F(ManifestTest, BlackboardPoolHrefsLeaveOutTheBaseFolder) {
    // Only the pictures under pool1/wkt/q6/pool1 count; the top-level wkt/q6/pool1 copy and the
    // nested n/c.png are ignored.
    for (const char* f : {"pool1.dat", "pool1/wkt/q6/pool1/b.gif", "pool1/wkt/q6/pool1/a.png", "pool1/wkt/q6/pool1/n/c.png",
                          "wkt/q6/pool1/elsewhere.png"})
        Write(f);
    ASSERT_TRUE(WriteBlackboardPoolManifest(facts, folder));
    XmlRead xml(Manifest());
    EXPECT_EQ(xml.value("/manifest/organization/@default"), "toc00001");
    EXPECT_EQ(xml.values("//resource/@baseurl"), (Strings{"pool1"}));
    EXPECT_EQ(xml.values("//resource/@file"), (Strings{"pool1.dat"}));
    EXPECT_EQ(xml.values("//resource/@identifier"), (Strings{"pool1"}));
    EXPECT_EQ(xml.values("//resource/@type"), (Strings{"assessment/x-bb-pool"}));
    // The hrefs drop the leading pool1/ and sort a.png before b.gif.
    EXPECT_EQ(xml.values("//resource/file/@href"), (Strings{"wkt/q6/pool1/a.png", "wkt/q6/pool1/b.gif"}));
    // A pool manifest has no namespaced element at all.
    EXPECT_EQ(xml.count("//*[namespace-uri() != '']"), 0u);
}

TEST_F(ManifestTest, WebCT4MergesTheQuestionDocuments) {
    const std::string d = "qhnman001/data/";
    Write(d + "qhn00002.xml", "<questestinterop><item ident=\"2a\"/><item ident=\"2b\"/></questestinterop>");
    // This title checks that attribute text outside ASCII comes back unchanged after the merge and
    // the ISO-8859-1 write.
    Write(d + "qhn00001.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><questestinterop><item ident=\"1\" "
                              "title=\"caf\xC3\xA9 \xE2\x80\x94 \xCE\xB1\"/></questestinterop>");
    Write(d + "QHN00003.XML", "<questestinterop><item ident=\"3\"/></questestinterop>");
    // None of these base names starts with qhn, so they are not made into items, not merged and
    // not deleted.
    for (const char* f : {"quiz_qhn00001.xml", "properties_qhn00001.xml", "q.xml", "readme"}) Write(d + f);
    // Pictures attach to the last properties resource: .dot, r1.png and r2.png, but not
    // nested/r3.png.
    for (const char* f : {"r2.png", "r1.png", ".dot", "nested/r3.png"}) Write("qhnman001/my_files/resources/" + std::string(f));
    // The key's case differs from the file name qhn00001.xml, yet the expected titles show it is
    // found; QHN00003 has no value and gets an empty title.
    facts.params.SetValue("QHN00001", L"Caf\x00E9 \x2014 one");
    facts.params.SetValue("qhn00002", L"Two");

    ASSERT_TRUE(WriteWebCT4Manifest(facts, folder));
    XmlRead xml(Manifest());
    ASSERT_TRUE(xml.ok());
    EXPECT_EQ(xml.encoding(), "ISO-8859-1");
    EXPECT_EQ(xml.value("/ims:manifest/@version"), "1.0");
    EXPECT_EQ(xml.value("/ims:manifest/@identifier"), "qhnman001");
    EXPECT_EQ(xml.values("//ims:metadata/ims:schema | //ims:metadata/ims:schemaversion"),
              (Strings{"WebCT Content", "2.0"}));
    EXPECT_EQ(xml.values("//imsmd:lom//imsmd:langstring"), (Strings{"Quiz", "WebCT", "Quiz"}));
    EXPECT_EQ(xml.count("//imsmd:educational/imsmd:learningresourcetype/imsmd:*"), 2u);
    EXPECT_EQ(xml.values("//ims:item/@identifier"), (Strings{"item000001", "item000002", "item000003"}));
    EXPECT_EQ(xml.values("//ims:item/wct:properties/@identifierref"), (Strings{"prop000001", "prop000002", "prop000003"}));
    // Sorted order puts QHN00003 first, so the empty title comes first.
    EXPECT_EQ(xml.values("//ims:item/ims:title"), (Strings{"", "Caf\xC3\xA9 \xE2\x80\x94 one", "Two"}));
    EXPECT_EQ(xml.values("//ims:resource/@identifier"),
              (Strings{"res000001", "prop000001", "res000002", "prop000002", "res000003", "prop000003"}));
    // resource[1] belongs to QHN00003, the first in sorted order, and its quiz href keeps the
    // upper-case name.
    EXPECT_EQ(xml.values("//ims:resource[1]/ims:file/@href"),
              (Strings{d + "quiz_QHN00003.xml", d + "questionDB.xml"}));
    EXPECT_EQ(xml.values("//ims:resource[@identifier = 'prop000001']/ims:file/@href"),
              (Strings{d + "properties_QHN00003.xml"}));
    EXPECT_EQ(xml.values("//ims:resource[@identifier = 'prop000003']/ims:file/@href"),
              (Strings{d + "properties_qhn00002.xml", "qhnman001/my_files/resources/.dot",
                       "qhnman001/my_files/resources/r1.png", "qhnman001/my_files/resources/r2.png"}));

    // Sorted listing: QHN00003.XML first, then qhn00001.xml and qhn00002.xml.
    XmlRead db(root + "/" + d + "questionDB.xml");
    ASSERT_TRUE(db.ok());
    EXPECT_EQ(db.encoding(), "ISO-8859-1");
    // The merged order follows the sorted listing, not the numbers in the names.
    EXPECT_EQ(db.values("/questestinterop/item/@ident"), (Strings{"3", "1", "2a", "2b"}));
    EXPECT_EQ(db.value("//item[@ident = '1']/@title"), "caf\xC3\xA9 \xE2\x80\x94 \xCE\xB1");
    // The question documents are deleted, and files whose names do not start with qhn stay.
    for (const char* gone : {"qhn00001.xml", "qhn00002.xml", "QHN00003.XML"}) EXPECT_FALSE(Exists(d + gone)) << gone;
    for (const char* kept : {"quiz_qhn00001.xml", "q.xml", "readme"}) EXPECT_TRUE(Exists(d + kept)) << kept;
    EXPECT_EQ(Lint(Manifest(), false), "");
}

TEST_F(ManifestTest, WebCT4MergeSkipsDocumentsThatDoNotParse) {
    const std::string d = "qhnman001/data/";
    // An unparsable document is skipped in the merge.
    Write(d + "qhn00001.xml", "<broken");
    Write(d + "qhn00002.xml", "<questestinterop><item ident=\"2\"/></questestinterop>");
    Write(d + "qhn00003.xml", "<questestinterop><item ident=\"3\"/></questestinterop>");
    ASSERT_TRUE(WriteWebCT4Manifest(facts, folder));
    XmlRead db(root + "/" + d + "questionDB.xml");
    EXPECT_EQ(db.values("//item/@ident"), (Strings{"2", "3"}));
    // The unparsable document is still deleted.
    EXPECT_FALSE(Exists(d + "qhn00001.xml"));
    // It still gets its item, so all three items appear.
    EXPECT_EQ(XmlRead(Manifest()).count("//ims:item"), 3u);
}

TEST_F(ManifestTest, VistaOneItemAndTwoResourcesPerSubfolder) {
    // stray has no quiz files but still becomes an item with resources; loose.xml is a top-level
    // file, not a subfolder, and is ignored.
    for (const char* f : {"B/X-WEBCT-VISTA-V0/B.xml", "A/X-WEBCT-VISTA-V0/A.xml", "A/my_files/resources/A/2.png",
                          "A/my_files/resources/A/1.png", "A/my_files/resources/A/3.png",
                          "A/my_files/resources/A/nested/4.png", "stray/other.txt", "loose.xml"})
        Write(f);
    // Keys "a" and "B" match folders "A" and "B", and stray has no title, as the expected titles
    // show.
    facts.params.SetValue("a", L"Chapter \x00C0");
    facts.params.SetValue("B", L"Chapter B");
    ASSERT_TRUE(WriteWebCTCISManifest(facts, folder, L"Export \x00E9"));
    XmlRead xml(Manifest());
    ASSERT_TRUE(xml.ok());
    EXPECT_EQ(xml.encoding(), "ISO-8859-1");
    EXPECT_EQ(xml.value("/cp:manifest/@version"), "1.0");
    EXPECT_EQ(xml.value("/cp:manifest/@identifier"), "man000001");
    EXPECT_EQ(xml.values("//cp:metadata/cp:schema | //cp:metadata/cp:schemaversion"), (Strings{"webct.cis", "3.0.0"}));
    EXPECT_EQ(xml.values("//cp:metadata/cis:SchemaMetaData/cis:Schema/@name"), (Strings{"IMS Content", "IMS MetaData"}));
    EXPECT_EQ(xml.values("//md:lom//md:langstring"), (Strings{"Export \xC3\xA9", "1.0", "WebCT", "webct.assessment"}));
    EXPECT_EQ(xml.values("//md:lom//md:langstring/@xml:lang"), (Strings{"en-US", "x-none", "x-none", "x-none"}));
    // Titles follow the folder order A, B, stray.
    EXPECT_EQ(xml.values("//cp:item/cp:title"), (Strings{"Chapter \xC3\x80", "Chapter B", ""}));
    EXPECT_EQ(xml.values("//cp:item/cis:properties/@identifierref"), (Strings{"prop000001", "prop000002", "prop000003"}));
    EXPECT_EQ(xml.values("//cp:resource/@identifier"),
              (Strings{"res000001", "prop000001", "res000002", "prop000002", "res000003", "prop000003"}));
    // The quiz and document hrefs come first, then the pictures sorted; nested/4.png is too deep
    // to be listed.
    EXPECT_EQ(xml.values("//cp:resource[1]/cp:file/@href"),
              (Strings{"A/X-WEBCT-VISTA-V0/quiz_A.xml", "A/X-WEBCT-VISTA-V0/A.xml", "A/my_files/resources/A/1.png",
                       "A/my_files/resources/A/2.png", "A/my_files/resources/A/3.png"}));
    // The sixth resource is stray's properties, built from its name alone even though the file
    // does not exist.
    EXPECT_EQ(xml.values("//cp:resource[6]/cp:file/@href"), (Strings{"stray/X-WEBCT-VISTA-V0/properties_stray.xml"}));
    EXPECT_EQ(xml.value("//cp:resource[3]/@href"), "B/X-WEBCT-VISTA-V0/quiz_B.xml");
    EXPECT_EQ(Lint(Manifest(), false), "");
}

TEST_F(ManifestTest, AManifestThatCannotBeWrittenIsReported) {
    Write("a.xml");
    Write("a.dat");
    // With a folder at the manifest path, each writer's manifest Write fails, whatever else it
    // managed to write.
    std::filesystem::create_directories(Manifest());  // a folder in the manifest's place
    const std::pair<const char*, std::function<bool()>> writers[] = {
        {"IMS QTI 1.2", [&] { return WriteIMSQTI12Manifest(facts, folder); }},
        {"ANGEL", [&] { return WriteIMSQTI11Manifest(facts, folder); }},
        {"Desire2Learn", [&] { return WriteD2LManifest(facts, folder); }},
        {"Blackboard QTI", [&] { return WriteBlackboardQTIManifest(facts, folder, 16); }},
        {"Blackboard pool", [&] { return WriteBlackboardPoolManifest(facts, folder); }},
        {"WebCT 4", [&] { return WriteWebCT4Manifest(facts, folder); }},
        {"WebCT Vista", [&] { return WriteWebCTCISManifest(facts, folder, L"t"); }},
    };
    // WebCT 4 has no data folder here and so no database to write, so its false comes from the
    // manifest alone.
    for (const auto& [name, write] : writers) EXPECT_FALSE(write()) << name;
    // The Blackboard files beside the manifest are still written.
    EXPECT_EQ(TestScratchFolder::read(root + "/.bb-package-info").size(), 57u);
}

}  // namespace
}  // namespace qrv_conv
