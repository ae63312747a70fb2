/*
 * Tests ZipFolder and PackageContent on real folders in a scratch area, reading the zips back with
 * the zipinfo and unzip programs. PackageTest creates a package folder and a zip path whose names
 * hold spaces, quotes and apostrophes. Package sets the target code and destination, then calls
 * PackageContent. The tests cover which names enter the zip and in what order, the modes of its
 * entries, each target code's manifest, the Vista upload, the Desire2Learn merge, failures
 * part-way through, such as a file that vanishes or a disk that is full or over quota, and removal
 * of the folder without following links.
 */
#include "common/export/package/ContentPackage.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/core/q_string.h"
#include "common/export/package/package_test_util.h"
#include "platform/base/test_disk_util.h"

namespace qrv_conv {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

class PackageTest : public ::testing::Test {
protected:
    // Quotes, an apostrophe and a space in the paths check that names reach libzip and the
    // programs unchanged.
    PackageTest() : root(scratch / "it's a \"package\""), zip(scratch / "out dir/it's.zip") {
        fs::create_directories(root);
        fs::create_directories(fs::path(zip).parent_path());
    }
    void Write(const std::string& relative, const std::string& bytes = "x") { TestScratchFolder::write(root + "/" + relative, bytes); }

    // destination defaults to 1, so only a test passing 0 reaches the Vista no-zip path.
    bool Package(int code, std::string& error, const PackageSteps& steps = {}, int destination = 1) {
        facts.targetCode = code;
        facts.destination = destination;
        return PackageContent(facts, qrv_test::Item(zip), qrv_test::Item(root), L"Title", error, steps);
    }

    Strings ZipNames() {
        std::string out;
        // zipinfo -1 prints one entry name per line in archive order, so the order is checked as
        // well as the names.
        EXPECT_EQ(qrv_test::RunProgram({"zipinfo", "-1", zip}, &out), 0) << out;
        Strings names;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) names.push_back(line);
        return names;
    }

    // Files beside the zip: the zip and nothing left over from writing it.
    Strings BesideZip() {
        // Sorted names of everything beside the zip; a temporary file left by a failed write would
        // show up here.
        Strings names;
        for (const auto& e : fs::directory_iterator(fs::path(zip).parent_path())) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    TestScratchFolder scratch;
    std::string root, zip;
    ExportFacts facts;
};

TEST_F(PackageTest, ZipHoldsTheFolderWithRelativePaths) {
    Write(".bb-package-info", "#info\n");
    Write(".hidden", "top-level dot files stay out");
    Write(".DS_Store");
    Write("-r.xml", "a name that looks like an option");
    Write("a b/c'd.png", std::string("\x89PNG\0\1\2", 7));
    Write("a b/.keep", "hidden below the top");
    Write("wkt/q6/x/p.gif", "gif");
    fs::create_directories(root + "/empty");
    // This file sits beside the package folder, not in it. Only a link points at it.
    Write("../outside.txt", "not in the package");
    fs::create_symlink(scratch / "outside.txt", root + "/link.xml");
    fs::create_directory_symlink(scratch.path(), root + "/linked folder");

    ASSERT_EQ(ZipFolder(root, zip), 0);
    // The order is the byte order, with "-r.xml" before ".bb-package-info". Folder entries end in
    // "/", and neither link nor the dropped dot files appear.
    const Strings expected = {"-r.xml", ".bb-package-info", "a b/", "a b/.keep", "a b/c'd.png", "empty/",
                              "wkt/", "wkt/q6/", "wkt/q6/x/", "wkt/q6/x/p.gif"};
    EXPECT_EQ(ZipNames(), expected);

    const std::string unpacked = scratch / "unpacked";
    std::string out;
    ASSERT_EQ(qrv_test::RunProgram({"unzip", "-q", zip, "-d", unpacked}, &out), 0) << out;
    EXPECT_EQ(qrv_test::Tree(unpacked), expected);
    for (const std::string& name : expected) {
        if (name.back() == '/') continue;
        // Contents must match byte for byte, including the NUL bytes in the picture.
        EXPECT_EQ(TestScratchFolder::read(unpacked + "/" + name), TestScratchFolder::read(root + "/" + name)) << name;
    }
    EXPECT_EQ(BesideZip(), Strings{"it's.zip"});
}

// Unpacking gives folders 0755 and files 0644, whatever the modes in the work folder.
TEST_F(PackageTest, EntriesAreWritableByTheirOwnerOnly) {
    Write("data/q.xml");
    Write("run.sh", "#!/bin/sh\n");
    // In the work folder, data gets 0777, q.xml 0666 and run.sh 0700. The zip must still hold 0755
    // for the folder and 0644 for the files.
    fs::permissions(root + "/data", fs::perms::all);
    fs::permissions(root + "/data/q.xml", fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec &
                                                  ~fs::perms::others_exec);
    fs::permissions(root + "/run.sh", fs::perms::owner_all);
    ASSERT_EQ(ZipFolder(root, zip), 0);
    std::string out;
    ASSERT_EQ(qrv_test::RunProgram({"zipinfo", zip}, &out), 0) << out;
    Strings modes;
    std::istringstream lines(out);
    // Keeps zipinfo's entry lines, the ones starting with a mode column, and pairs each mode with
    // the last word, the name.
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 10 && (line[0] == 'd' || line[0] == '-') && line[10] == ' ')
            modes.push_back(line.substr(0, 10) + " " + line.substr(line.rfind(' ') + 1));
    EXPECT_EQ(modes, (Strings{"drwxr-xr-x data/", "-rw-r--r-- data/q.xml", "-rw-r--r-- run.sh"})) << out;
}

TEST_F(PackageTest, EveryPackageTargetIsZippedAndItsFolderRemoved) {
    struct Case {
        int code;
        Strings files;
        Strings expected;  // names the zip must hold besides the files
    } cases[] = {
        {11, {"qhnman001/data/qhn00001.xml", "qhnman001/data/quiz_qhn00001.xml"},
         {"imsmanifest.xml", "qhnman001/data/questionDB.xml"}},
        {12, {"Quiz/X-WEBCT-VISTA-V0/Quiz.xml"}, {"imsmanifest.xml"}},
        {14, {"p.dat", "p/wkt/q6/p/a.png"}, {"imsmanifest.xml"}},
        {15, {"p.dat"}, {"imsmanifest.xml"}},
        {16, {"q.dat"}, {"imsmanifest.xml", "qhnAssessConf.dat", ".bb-package-info"}},
        {17, {"q.dat", "wkt/q6/q/a.png"}, {"imsmanifest.xml", "qhnAssessConf.dat", ".bb-package-info"}},
        {19, {"qbanks/bank.qu"}, {}},
        {20, {"quiz.xml", "resources/quiz/a.png"}, {"imsmanifest.xml"}},
        {21, {"qhn00001.xml"}, {"imsmanifest.xml"}},
        {22, {"qhn0011234.xml", "wkt/q6/qhn0011234/a.png"}, {"imsmanifest.xml"}},
        {23, {"moodle.xml", "moodle_files/a.png"}, {}},
    };
    for (const Case& c : cases) {
        fs::create_directories(root);
        for (const std::string& f : c.files) Write(f, "<questestinterop/>");
        // An old zip is written first, so every case shows it being replaced.
        TestScratchFolder::write(zip, "an old zip");
        std::string error;
        ASSERT_TRUE(Package(c.code, error)) << c.code << ": " << error;
        EXPECT_FALSE(fs::exists(root)) << c.code;
        const Strings names = ZipNames();
        for (const std::string& f : c.expected)
            EXPECT_NE(std::find(names.begin(), names.end(), f), names.end()) << c.code << " " << f;
        // The cases with no expected names must contain no imsmanifest.xml.
        if (c.expected.empty()) {
            EXPECT_EQ(std::count(names.begin(), names.end(), "imsmanifest.xml"), 0) << c.code;
        }
        for (const std::string& f : c.files) {
            // For code 11 the first data file must be missing from the zip; every other given file
            // must be present.
            const bool merged = c.code == 11 && f == "qhnman001/data/qhn00001.xml";
            EXPECT_EQ(std::find(names.begin(), names.end(), f) != names.end(), !merged) << c.code << " " << f;
        }
        EXPECT_EQ(BesideZip(), Strings{"it's.zip"});
    }
}

TEST_F(PackageTest, VistaUploadKeepsItsFolderWithoutZip) {
    Write("Quiz/X-WEBCT-VISTA-V0/Quiz.xml");
    std::string error;
    // Code 12 with destination 0 writes its manifest into the kept folder and creates no zip.
    ASSERT_TRUE(Package(12, error, {}, 0));
    EXPECT_TRUE(fs::exists(root + "/imsmanifest.xml"));
    EXPECT_FALSE(fs::exists(zip));
}

TEST_F(PackageTest, DesireToLearnMergesAfterTheManifest) {
    Write("a.xml");
    Write("b.xml");
    PackageSteps steps;
    std::string seen;
    // The stub stands in for the Desire2Learn merge: it records the folder and removes b.xml. A
    // zip without b.xml shows zipping came after the merge, and returning -1 shows its result is
    // ignored.
    steps.mergeObjectBanks = [&](const CFSObject& folder) {
        std::wstring path;
        folder.GetPOSIXPath(path);
        seen = q_lib2::narrow(path);
        fs::remove(root + "/b.xml");
        return OSErr(-1);  // its result does not count
    };
    std::string error;
    ASSERT_TRUE(Package(22, error, steps)) << error;
    EXPECT_EQ(seen, root);
    EXPECT_EQ(ZipNames(), (Strings{"a.xml", "imsmanifest.xml"}));
}

TEST_F(PackageTest, ThreeD2LFilesBecomeOne) {
    // Three ISO-8859-1 files, each with é as the single byte E9. The real merge must leave one
    // a.xml holding all three sections in UTF-8 (C3 A9), with the manifest pointing at a.xml
    // alone.
    for (const char* name : {"a", "b", "c"})
        Write(std::string(name) + ".xml",
              std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                          "<questestinterop xmlns:d2l_2p0=\"http://desire2learn.com/xsd/d2lcp_v2p0\">"
                          "<objectbank ident=\"") +
                  name + "\" d2l_2p0:id=\"" + name + "\"><section ident=\"s\" title=\"Topic " + name +
                  " caf\xE9\"><item ident=\"i\"/></section></objectbank></questestinterop>\n");
    std::string error;
    ASSERT_TRUE(Package(22, error)) << error;
    EXPECT_EQ(ZipNames(), (Strings{"a.xml", "imsmanifest.xml"}));

    const std::string unpacked = scratch / "unpacked";
    std::string out;
    ASSERT_EQ(qrv_test::RunProgram({"unzip", "-q", zip, "-d", unpacked}, &out), 0) << out;
    const qrv_test::XmlRead bank(unpacked + "/a.xml");
    ASSERT_TRUE(bank.ok());
    EXPECT_EQ(bank.encoding(), "UTF-8");
    EXPECT_EQ(bank.values("/questestinterop/objectbank/section/@title"),
              (Strings{"Topic a caf\xC3\xA9", "Topic b caf\xC3\xA9", "Topic c caf\xC3\xA9"}));
    const qrv_test::XmlRead manifest(unpacked + "/imsmanifest.xml");
    ASSERT_TRUE(manifest.ok());
    EXPECT_EQ(manifest.values("/cp:manifest/cp:resources/cp:resource/@href"), Strings{"a.xml"});
    EXPECT_EQ(manifest.values("//cp:resource/@d2l:material_type"), Strings{"d2lquestionlibrary"});
}

TEST_F(PackageTest, AFailedZipLeavesTheOldZipAndNoTemporaryFile) {
    Write("a.xml");
    Write("gone.xml");
    TestScratchFolder::write(zip, "the old zip");
    PackageSteps steps;
    // gone.xml is removed after the listing named it, so writing the zip fails.
    steps.afterListing = [&] { fs::remove(root + "/gone.xml"); };
    std::string error;
    EXPECT_FALSE(Package(20, error, steps));
    // The message has no space before the quote, and the expectation matches that exactly.
    EXPECT_EQ(error, "Could not create zip file\"" + zip + "\"");
    EXPECT_EQ(TestScratchFolder::read(zip), "the old zip");
    EXPECT_EQ(BesideZip(), Strings{"it's.zip"});
    EXPECT_FALSE(fs::exists(root));

    // Without an old zip nothing at all is left.
    fs::remove(zip);
    Write("a.xml");
    Write("gone.xml");
    EXPECT_FALSE(Package(20, error, steps));
    EXPECT_EQ(BesideZip(), Strings{});
}

// A package zipped onto a disk that is full before the zip, fills up in the middle of it, meets a
// quota, or has room: the zip is whole (every entry reads back) or the package fails with its
// message, the earlier zip as it was and nothing beside it.
TEST_F(PackageTest, AZipIsWholeOrTheEarlierZipStays) {
    // A small test disk of 512 KiB. The test is skipped when one cannot be set up.
    TestDisk disk(scratch / "disk", 512 * 1024);
    if (!disk.Ready()) GTEST_SKIP() << disk.Why();
    zip = disk.Path() + "/out/it's.zip";
    fs::create_directories(disk.Path() + "/out");
    // Bytes that do not compress, so that the zip meets the disk's end on the way.
    std::string picture(100000, '\0');
    uint32_t state = 1;
    // A linear congruential step, taking the top byte of each state, fills 100000 bytes that
    // compress poorly.
    for (char& c : picture) c = char((state = state * 1103515245u + 12345u) >> 24);
    const std::string earlier = "the earlier zip";
    for (const TestDiskKind kind :
         {TestDiskKind::kRoom, TestDiskKind::kFullBefore, TestDiskKind::kFillsMidway, TestDiskKind::kQuota}) {
        SCOPED_TRACE(TestDiskKindName(kind));
        TestScratchFolder::write(zip, earlier);
        Write("a.xml", "<questestinterop/>");
        Write("pictures/p.png", picture);
        std::string error;
        bool packaged = false;
        {
            // The disk condition holds only inside this scope, around the Package call.
            TestDiskState state(disk, kind, 8192);
            ASSERT_TRUE(state.Ready());
            packaged = Package(20, error);
        }
        // Only the case with room may succeed; every other case must fail with the zip error.
        EXPECT_EQ(packaged, kind == TestDiskKind::kRoom) << error;
        EXPECT_FALSE(fs::exists(root));
        EXPECT_EQ(BesideZip(), Strings{"it's.zip"});
        if (!packaged) {
            EXPECT_EQ(error, "Could not create zip file\"" + zip + "\"");
            EXPECT_EQ(TestScratchFolder::read(zip), earlier);
            continue;
        }
        const std::string unpacked = scratch / "unpacked";
        std::string out;
        ASSERT_EQ(qrv_test::RunProgram({"unzip", "-q", zip, "-d", unpacked}, &out), 0) << out;
        // The picture must read back whole, proving the zip is complete.
        EXPECT_EQ(TestScratchFolder::read(unpacked + "/pictures/p.png"), picture);
        fs::remove_all(unpacked);
    }
}

TEST_F(PackageTest, FailuresAreReportedAndTheFolderRemoved) {
    std::string error;
    // The package folder is missing: nothing else is zipped in its place.
    fs::remove_all(root);
    // With the folder missing the listing fails, and no zip is written in its place.
    EXPECT_FALSE(Package(19, error));
    EXPECT_EQ(error, "Could not create zip file\"" + zip + "\"");
    EXPECT_FALSE(fs::exists(zip));

    // A manifest that cannot be written.
    fs::create_directories(root + "/imsmanifest.xml");
    Write("a.xml");
    error.clear();
    EXPECT_FALSE(Package(20, error));
    EXPECT_EQ(error.rfind("Could not write the manifest of the package", 0), 0u) << error;
    EXPECT_FALSE(fs::exists(root));
    EXPECT_FALSE(fs::exists(zip));

    // The zip's folder is missing.
    Write("a.xml");
    // With the zip's parent folder gone, opening the temporary file fails.
    fs::remove_all(fs::path(zip).parent_path());
    EXPECT_FALSE(Package(23, error));
    EXPECT_EQ(error, "Could not create zip file\"" + zip + "\"");
}

TEST_F(PackageTest, RemovingTheFolderFollowsNoLink) {
    Write("a.xml");
    TestScratchFolder::write(scratch / "keep/inside.txt", "kept");
    // The link inside the package points at a folder outside it. Removing the package must leave
    // that folder's file as it was.
    fs::create_directory_symlink(scratch / "keep", root + "/link");
    std::string error;
    ASSERT_TRUE(Package(23, error)) << error;
    EXPECT_FALSE(fs::exists(root));
    EXPECT_EQ(TestScratchFolder::read(scratch / "keep/inside.txt"), "kept");
}

}  // namespace
}  // namespace qrv_conv
