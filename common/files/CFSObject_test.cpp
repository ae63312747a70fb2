/*
 * Exercises CFSObject against a real scratch folder: naming items that may not exist yet, creating
 * files and folders, refusing bad names, reading "." and ".." parts and links, forks, type,
 * creator and dates, folder walks, special folders, desktop open requests and alias files. Each
 * fixture test gets a fresh TestScratchFolder, builds paths as scratch / "...", and compares
 * results as UTF-8 POSIX paths through the small helpers below. Most checks pin the exact OSErr
 * each call returns, so those codes are the behaviour under test.
 */
#include "common/files/CFSObject.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/files/FileNameCodec.h"
#include "common/files/TestScratchFolder.h"

namespace fs = std::filesystem;

namespace {

// Converts UTF-8 to the wide text CFSObject takes; a failed conversion is recorded as a test
// failure but the test goes on with whatever was converted.
std::wstring wide(const std::string& utf8) {
    std::wstring out;
    EXPECT_EQ(UTF8ToWide(utf8, out), noErr);
    return out;
}

// Names an item by absolute path; the path is streamed into the failure message so a failing case
// shows which path it was.
CFSObject at(const std::string& path) {
    CFSObject object;
    EXPECT_EQ(object.SetPOSIXPath(wide(path)), noErr) << path;
    return object;
}

// Reads an object's path back as UTF-8, the inverse of at(), so expectations can be plain string
// comparisons.
std::string posix(const CFSObject& object) {
    std::wstring path;
    EXPECT_EQ(object.GetPOSIXPath(path), noErr);
    std::string out;
    EXPECT_EQ(WideToUTF8(path, out), noErr);
    return out;
}

// Sets one user extended attribute on an empty probe file and removes the probe either way; the
// type and creator writes below need these attributes, so that part of the test is skipped when
// this returns false.
bool userAttributesWork(const std::string& folder) {
    std::string probe = folder + "/.xattr-probe";
    TestScratchFolder::write(probe, "");
    bool ok = setxattr(probe.c_str(), "user.quorvel.probe", "1", 1, 0) == 0;
    unlink(probe.c_str());
    return ok;
}

// Every test of this fixture and of AliasTest starts with its own scratch folder.
class CFSObjectTest : public ::testing::Test {
protected:
    TestScratchFolder scratch;
};

// A path under missing folders is accepted: the object is valid but does not exist, GetFSRef says
// fnfErr, and both its path and its parent's path still read back.
TEST_F(CFSObjectTest, NamesMissingItemsAndCreatesTheFoldersOnTheWay) {
    fs::create_directory(scratch / "a");
    CFSObject object = at(scratch / "a/b/c");
    EXPECT_FALSE(object.Exists());
    FSRef ref;
    EXPECT_EQ(object.GetFSRef(ref), fnfErr);
    EXPECT_EQ(posix(object), scratch / "a/b/c");
    CFSObject parent;
    ASSERT_EQ(object.GetParent(parent), noErr);
    EXPECT_EQ(posix(parent), scratch / "a/b");
    EXPECT_FALSE(parent.Exists());

    // Creating c also creates the missing b, which is why the parent named while b was missing
    // exists afterwards.
    EXPECT_EQ(object.CreateFolder(), noErr);
    EXPECT_TRUE(fs::is_directory(scratch / "a/b/c"));
    EXPECT_TRUE(object.Exists());
    EXPECT_FALSE(object.IsFile());
    EXPECT_TRUE(parent.Exists());  // the same path, resolved again
    EXPECT_EQ(object.CreateFolder(), noErr);  // an existing folder is success
}

TEST_F(CFSObjectTest, CreateFolderAndCreateFileResults) {
    TestScratchFolder::write(scratch / "file", "x");
    EXPECT_EQ(at(scratch / "file").CreateFolder(), noErr);          // last item exists as a file
    // Unlike CreateFolder, CreateFile on a name already in use is an error.
    EXPECT_EQ(at(scratch / "file").CreateFile(0, 0), dupFNErr);
    // CreateFile does not create folders on the way, so a missing parent folder is refused as a
    // bad name.
    EXPECT_EQ(at(scratch / "missing/new").CreateFile(0, 0), bdNamErr);
    CFSObject through;
    // A path that runs through a file is refused when it is set, and the object is left invalid.
    EXPECT_EQ(through.SetPOSIXPath(wide(scratch / "file/new")), dirNFErr);
    EXPECT_FALSE(through.IsValid());

    // Named while missing; a file appears on the way afterwards.
    CFSObject later = at(scratch / "later/sub");
    TestScratchFolder::write(scratch / "later", "x");
    // Named before the file appeared, the same path now fails at creation time with the code
    // SetPOSIXPath gives for "file/new" above.
    EXPECT_EQ(later.CreateFolder(), dirNFErr);
    EXPECT_EQ(later.CreateFile(0, 0), dirNFErr);

    CFSObject fresh = at(scratch / "fresh.qf");
    // Passing kUnknownType for both codes still creates an empty regular file.
    EXPECT_EQ(fresh.CreateFile(kUnknownType, kUnknownType), noErr);
    EXPECT_TRUE(fresh.IsFile());
    EXPECT_EQ(fs::file_size(scratch / "fresh.qf"), 0u);
}

// Each bad name below must be refused by SetRelative: dot parts, a leading slash, the empty name,
// 256 units, an embedded NUL and a lone surrogate; 255 units is the longest accepted.
TEST_F(CFSObjectTest, RefusesNamesThatLeaveTheirFolderOrAreTooLong) {
    CFSObject base = at(scratch.path());
    const std::vector<std::wstring> bad = {
        L"..", L"a/../b", L"./x", L"/abs", L"", std::wstring(256, L'n'),
        std::wstring(128, L'\U0001F600'),  // 256 UTF-16 units
        std::wstring(L"nul\0x", 5), std::wstring(1, wchar_t(0xD800)),
    };
    for (const std::wstring& name : bad) {
        CFSObject object = base;
        // The name's length is streamed into the message to tell the failing case apart.
        EXPECT_EQ(object.SetRelative(base, name), bdNamErr) << name.size();
        EXPECT_TRUE(object.IsSameAs(base));  // unchanged on failure
    }
    CFSObject longest;
    // 255 is the largest length accepted, and a file under that name can really be created.
    EXPECT_EQ(longest.SetRelative(base, std::wstring(255, L'n')), noErr);
    EXPECT_EQ(longest.CreateFile(0, 0), noErr);

    CFSObject doubled;
    // Repeated and trailing slashes are collapsed rather than refused, so "a//b/" names
    // scratch/a/b.
    EXPECT_EQ(doubled.SetRelative(base, L"a//b/"), noErr);
    EXPECT_EQ(posix(doubled), scratch / "a/b");
    // SetPOSIXPath refuses both the root itself and a relative path; the root is reached through
    // SetSpecialFolder, as a later test shows.
    EXPECT_EQ(doubled.SetPOSIXPath(L"/"), bdNamErr);
    EXPECT_EQ(doubled.SetPOSIXPath(L"relative"), bdNamErr);
}

// A POSIX path with "." and ".." parts, as a file dialog may give one, names what the system
// names by it: ".." after a link leads above the folder the link names. A ".." after a part
// that is missing or no folder names nothing (-120); the names after the last such part may be
// missing, as a new item's are.
TEST_F(CFSObjectTest, DotPartsOfAPathAreReadAsTheSystemReadsThem) {
    fs::create_directories(scratch / "a/b");
    fs::create_directories(scratch / "elsewhere/inner");
    fs::create_directory_symlink(scratch / "elsewhere/inner", scratch / "a/link");
    TestScratchFolder::write(scratch / "a/file", "");
    // Expectations use the canonical scratch path, because reading ".." through the link yields
    // real folder names rather than the names given.
    const std::string real = fs::canonical(scratch.path()).string();
    const std::pair<std::string, std::string> named[] = {{"a/./b", "a/b"},
                                                         {"a/b/..", "a"},
                                                         {"./a//b/../../a/b/./new.zip", "a/b/new.zip"},
                                                         {"a/link/../x", "elsewhere/x"}};
    for (const auto& [path, item] : named) {
        CFSObject object;
        EXPECT_EQ(object.SetPOSIXPath(wide(scratch / path)), noErr) << path;
        EXPECT_EQ(posix(object), real + "/" + item) << path;
    }
    // Three refusals: ".." after a missing part, ".." after a file, and "." after a missing part,
    // which counts as a dot part too.
    for (const char* path : {"missing/../a", "a/file/..", "a/missing/./x"}) {
        CFSObject object;
        EXPECT_EQ(object.SetPOSIXPath(wide(scratch / path)), dirNFErr) << path;
        EXPECT_FALSE(object.IsValid());
    }
}

// An object never given a path reports kErrObjectInvalid rather than fnfErr, and does not exist.
TEST_F(CFSObjectTest, InvalidObjectAndRoot) {
    CFSObject invalid;
    FSRef ref;
    EXPECT_EQ(invalid.Resolve(), kErrObjectInvalid);
    EXPECT_EQ(invalid.GetFSRef(ref), kErrObjectInvalid);
    EXPECT_FALSE(invalid.Exists());

    CFSObject root, parent;
    ASSERT_EQ(root.SetSpecialFolder(kOnSystemDisk, kRootFolderType), noErr);
    EXPECT_EQ(posix(root), "/");
    // The root has no parent; GetParent says dirNFErr.
    EXPECT_EQ(root.GetParent(parent), dirNFErr);
    // substr(1) drops the scratch path's own leading slash, so the path starts with three slashes;
    // they collapse to one.
    CFSObject slashes = at("///" + scratch.path().substr(1));
    EXPECT_EQ(posix(slashes), scratch.path());
    EXPECT_TRUE(slashes.Exists());
}

// Only the text after the last dot goes: "a.b.c" gives "a.b", a trailing dot is dropped ("x."
// gives "x"), and a leading dot with nothing before it is kept (".profile").
TEST_F(CFSObjectTest, NamesWithoutExtension) {
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"a.b.c", L"a.b"}, {L".profile", L".profile"}, {L"readme", L"readme"}, {L"x.", L"x"}};
    for (const auto& [name, expected] : cases) {
        CFSObject object;
        ASSERT_EQ(object.SetRelative(at(scratch.path()), name), noErr);
        std::wstring result;
        EXPECT_EQ(object.GetNameWithoutExtension(result), noErr);
        EXPECT_EQ(result, expected);
    }
}

// An FSSpec can be made for an item that does not exist as long as its folder does.
TEST_F(CFSObjectTest, FSSpecOfAnItemThatNeedNotExist) {
    fs::create_directory(scratch / "folder");
    FSSpec item;
    ASSERT_EQ(at(scratch / "folder/caf\xC3\xA9.qf").GetFSSpec(item), noErr);
    // The name is stored as a length byte followed by the bytes; the two-byte UTF-8 character
    // becomes a single byte, so "café.qf" is 7 bytes long.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(item.name + 1), item.name[0]), "caf\x8E.qf");
    UInt32 folderID = 0;
    ASSERT_EQ(at(scratch / "folder").GetDirID(folderID), noErr);
    // parID is the directory ID of the containing folder.
    EXPECT_EQ(UInt32(item.parID), folderID);
    // A missing parent folder is bdNamErr, and a 64-byte name is too long for an FSSpec and
    // refused the same way.
    EXPECT_EQ(at(scratch / "missing/x").GetFSSpec(item), bdNamErr);
    EXPECT_EQ(at(scratch / ("folder/" + std::string(64, 'n'))).GetFSSpec(item), bdNamErr);
    // GetDirID of an item that does not exist is dirNFErr.
    EXPECT_EQ(at(scratch / "folder/x").GetDirID(folderID), dirNFErr);
}

TEST_F(CFSObjectTest, ForksReadAndWriteTheFileData) {
    CFSObject file = at(scratch / "data");
    ASSERT_EQ(file.CreateFile(0, 0), noErr);
    char buffer[5] = {};
    // Reading or closing before OpenDataFork is fnOpnErr.
    EXPECT_EQ(file.ReadFork(1, buffer), fnOpnErr);
    EXPECT_EQ(file.CloseFork(), fnOpnErr);
    ASSERT_EQ(file.OpenDataFork(fsRdWrPerm), noErr);
    EXPECT_TRUE(file.IsForkOpen());
    EXPECT_EQ(file.WriteFork(5, "hello"), noErr);
    SInt64 size = 0;
    EXPECT_EQ(file.GetForkSize(size), noErr);
    EXPECT_EQ(size, 5);
    // From position 1, four bytes of "hello" are "ello"; that leaves the position at the end, so
    // the next one-byte read is eofErr.
    EXPECT_EQ(file.SetForkPosition(fsFromStart, 1), noErr);
    EXPECT_EQ(file.ReadFork(4, buffer), noErr);
    EXPECT_EQ(std::string(buffer, 4), "ello");
    EXPECT_EQ(file.ReadFork(1, buffer), eofErr);
    EXPECT_EQ(file.CloseFork(), noErr);
    EXPECT_FALSE(file.IsForkOpen());
    // A folder has no data fork to open; the result is dirNFErr.
    EXPECT_EQ(at(scratch.path()).OpenDataFork(fsRdPerm), dirNFErr);
    // This plain file opened as a resource file gives resFNotFound.
    EXPECT_EQ(file.OpenResFile(fsRdPerm), resFNotFound);
}

TEST_F(CFSObjectTest, TypeCreatorAndDates) {
    TestScratchFolder::write(scratch / "bank.QB", "");
    CFSObject bank = at(scratch / "bank.QB");
    OSType creator = 0, type = 0;
    // Nothing was ever written to this file's attributes, yet it reports a type and creator; the
    // expected codes are those this name yields.
    EXPECT_EQ(bank.GetTypeAndCreator(&creator, &type), noErr);
    EXPECT_EQ(type, MakeOSType("Ex6B"));
    EXPECT_EQ(creator, MakeOSType("Zar6"));

    // Sets the modification time to 1000000000 seconds after the Unix epoch; GetDates counts from
    // the Mac epoch, so it must report 1000000000 + kMacEpochOffset.
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (scratch / "bank.QB").c_str(), times, 0), 0);
    UInt32 created = 0, modified = 0;
    EXPECT_EQ(bank.GetDates(created, modified), noErr);
    EXPECT_EQ(modified, UInt32(1000000000 + kMacEpochOffset));
    EXPECT_EQ(at(scratch / "none").GetDates(created, modified), fnfErr);

    if (!userAttributesWork(scratch.path())) GTEST_SKIP() << "no user extended attributes here";
    // The arguments are creator then type, as in GetTypeAndCreator; creator 0 changes only the
    // type.
    EXPECT_EQ(bank.SetTypeAndCreator(0, MakeOSType("TEXT")), noErr);
    // Either out pointer may be null; each call fills only the other one.
    EXPECT_EQ(bank.GetTypeAndCreator(&creator, nullptr), noErr);
    EXPECT_EQ(bank.GetTypeAndCreator(nullptr, &type), noErr);
    EXPECT_EQ(type, MakeOSType("TEXT"));
    EXPECT_EQ(creator, MakeOSType("Zar6"));  // creator 0 kept the old one
}

// Collects the names the walk reports; stopAfter is the count at which collect asks the walk to
// stop, and 0 never matches because the count is at least 1 when it is compared.
struct Walk {
    std::vector<std::string> names;
    size_t stopAfter = 0;
};

// Walk callback: records each item's UTF-8 name, with "/" appended for anything that is not a
// file, and sets *stop once stopAfter names are in.
OSErr collect(void* context, CFSObject& item, UInt8* stop) {
    auto* walk = static_cast<Walk*>(context);
    std::wstring name;
    item.GetName(name);
    std::string utf8;
    WideToUTF8(name, utf8);
    walk->names.push_back(utf8 + (item.IsFile() ? "" : "/"));
    if (walk->names.size() == walk->stopAfter) *stop = 1;
    return noErr;
}

TEST_F(CFSObjectTest, FolderWalkIsSortedAndStops) {
    for (const char* name : {"b", "A", "c", "é"}) TestScratchFolder::write(scratch / (std::string("w/") + name), "");
    fs::create_directory(scratch / "w/sub");
    // The link to a folder is reported as a folder ("link/"), and nothing under it appears in the
    // names.
    fs::create_directory_symlink(scratch.path(), scratch / "w/link");
    TestScratchFolder::write(scratch / "w/\xFF", "");  // no text: passed over
    Walk walk;
    EXPECT_EQ(at(scratch / "w").IterateFolder(collect, &walk), noErr);
    // Items come back in a fixed order, with "A" before "b" and "é" last, regardless of creation
    // order.
    EXPECT_EQ(walk.names, (std::vector<std::string>{"A", "b", "c", "link/", "sub/", "é"}));

    // Stopping after two items ends the walk with noErr and exactly two names.
    Walk stopped{{}, 2};
    EXPECT_EQ(at(scratch / "w").IterateFolder(collect, &stopped), noErr);
    EXPECT_EQ(stopped.names.size(), 2u);

    fs::create_directory(scratch / "empty");
    Walk none;
    EXPECT_EQ(at(scratch / "empty").IterateFolder(collect, &none), noErr);
    EXPECT_TRUE(none.names.empty());
    // Walking a file is dirNFErr.
    EXPECT_EQ(at(scratch / "w/b").IterateFolder(collect, &none), dirNFErr);
}

TEST_F(CFSObjectTest, WalkOfAnUnreadableFolderEndsWithoutError) {
    // Root reads a folder whatever its mode, so the test would not show anything.
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    fs::create_directory(scratch / "closed");
    TestScratchFolder::write(scratch / "closed/x", "");
    // Mode 0 makes the folder unreadable; the walk then reports no items and still returns noErr.
    chmod((scratch / "closed").c_str(), 0);
    Walk walk;
    EXPECT_EQ(at(scratch / "closed").IterateFolder(collect, &walk), noErr);
    EXPECT_TRUE(walk.names.empty());
}

TEST_F(CFSObjectTest, ShellQuotedPath) {
    fs::create_directory(scratch / "a");
    std::string quoted;
    EXPECT_EQ(at(scratch / "a/it's.txt").GetShellQuotedPath(quoted), noErr);
    // The path is wrapped in single quotes and each quote inside becomes '\'' (close, escaped
    // quote, reopen).
    EXPECT_EQ(quoted, "'" + scratch.path() + "/a/it'\\''s.txt'");
    EXPECT_FALSE(fs::exists(scratch / "a/it's.txt"));  // nothing left behind
    // A missing parent folder is bdNamErr, as with GetFSSpec.
    EXPECT_EQ(at(scratch / "missing/x").GetShellQuotedPath(quoted), bdNamErr);
}

TEST_F(CFSObjectTest, SpecialFoldersFollowTheUsersEnvironment) {
    // The expectations rest on the home folder being scratch/home in this test's environment.
    const std::string home = scratch / "home";
    auto folder = [](SInt16 domain, OSType type) {
        CFSObject object;
        EXPECT_EQ(object.SetSpecialFolder(domain, type), noErr);
        return posix(object);
    };
    EXPECT_EQ(folder(kUserDomain, kDocumentsFolderType), home + "/Documents");
    EXPECT_EQ(folder(kUserDomain, kPreferencesFolderType), home + "/.config");
    EXPECT_EQ(folder(kOnSystemDisk, kTrashFolderType), home + "/.local/share/Trash/files");
    // Asking for Documents creates the folder.
    EXPECT_TRUE(fs::is_directory(home + "/Documents"));

    // A user-dirs.dirs entry overrides the default name: comment lines are skipped and $HOME is
    // expanded.
    TestScratchFolder::write(home + "/.config/user-dirs.dirs",
                             "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(folder(kUserDomain, kDocumentsFolderType), home + "/Dokumente");

    std::string temporary = folder(kOnSystemDisk, kTemporaryFolderType);
    // The temporary folder is per user id, and lstat checks the folder itself is created with mode
    // 0700.
    EXPECT_EQ(temporary, scratch / ("tmp/quorvel-" + std::to_string(getuid())));
    struct stat st;
    ASSERT_EQ(lstat(temporary.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    CFSObject object;
    // An unknown folder type is fnfErr, and domain 0 is nsvErr.
    EXPECT_EQ(object.SetSpecialFolder(kUserDomain, MakeOSType("xxxx")), fnfErr);
    EXPECT_EQ(object.SetSpecialFolder(0, 2), nsvErr);
}

// If the per-user temporary path is a link to another folder, SetSpecialFolder refuses it with
// afpAccessDenied instead of using it.
TEST_F(CFSObjectTest, TemporaryFolderThatIsNotOursIsRefused) {
    std::string temporary = scratch / ("tmp/quorvel-" + std::to_string(getuid()));
    fs::create_directory(scratch / "elsewhere");
    fs::create_directory_symlink(scratch / "elsewhere", temporary);
    CFSObject object;
    EXPECT_EQ(object.SetSpecialFolder(kOnSystemDisk, kTemporaryFolderType), afpAccessDenied);
}

// The list index is 1-based: item 1 exists, item 2 is a relative path that resolves to nothing
// (fnfErr), and 3 is past the end (errAEIllegalIndex).
TEST_F(CFSObjectTest, ItemsFromTheDesktopsOpenRequest) {
    TestScratchFolder::write(scratch / "one.qf", "");
    AEDescList list{{scratch / "one.qf", "relative-does-not-exist"}};
    CFSObject object;
    EXPECT_EQ(object.SetFromAEDesc(list, 1), noErr);
    EXPECT_EQ(posix(object), scratch / "one.qf");
    EXPECT_EQ(object.SetFromAEDesc(list, 2), fnfErr);
    EXPECT_EQ(object.SetFromAEDesc(list, 3), errAEIllegalIndex);
}

// Same fixture under its own suite name, so the alias tests can be run or filtered together.
class AliasTest : public CFSObjectTest {};

// recent already holds an unrelated Bank.qb, so the alias is created as "Bank.qb (1)"; a second
// CreateAliasFile finds that alias and creates no "(2)".
TEST_F(AliasTest, AliasFileRoundTripAndUniqueNames) {
    TestScratchFolder::write(scratch / "banks/Bank.qb", "bank");
    fs::create_directory(scratch / "recent");
    TestScratchFolder::write(scratch / "recent/Bank.qb", "someone else");
    CFSObject bank = at(scratch / "banks/Bank.qb");
    CFSObject recent = at(scratch / "recent");

    EXPECT_FALSE(bank.IsAliasedIn(recent));
    EXPECT_EQ(bank.CreateAliasFile(recent), noErr);
    EXPECT_TRUE(fs::exists(scratch / "recent/Bank.qb (1)"));
    EXPECT_TRUE(bank.IsAliasedIn(recent));
    EXPECT_EQ(bank.CreateAliasFile(recent), noErr);  // one alias per target
    EXPECT_FALSE(fs::exists(scratch / "recent/Bank.qb (2)"));

    CFSObject alias = at(scratch / "recent/Bank.qb (1)"), target;
    Boolean isAlias = false, isFolder = true;
    EXPECT_EQ(alias.IsAliasFile(isAlias, isFolder), noErr);
    EXPECT_TRUE(isAlias);
    EXPECT_FALSE(isFolder);
    ASSERT_EQ(alias.ResolveAliasFile(target), noErr);
    EXPECT_TRUE(target.IsSameAs(bank));
    // Resolving an ordinary file that is no alias is paramErr.
    EXPECT_EQ(at(scratch / "recent/Bank.qb").ResolveAliasFile(target), paramErr);

    // A target moved within its folder is found again by its identity.
    fs::rename(scratch / "banks/Bank.qb", scratch / "banks/Renamed.qb");
    ASSERT_EQ(alias.ResolveAliasFile(target), noErr);
    EXPECT_EQ(posix(target), scratch / "banks/Renamed.qb");
}

// An alias file inside a path is followed like a folder link: links/real/inner is the same item as
// real/inner.
TEST_F(AliasTest, AliasToAFolderIsFollowedOnThePath) {
    fs::create_directories(scratch / "real/inner");
    TestScratchFolder::write(scratch / "real/file", "");
    fs::create_directory(scratch / "links");
    ASSERT_EQ(at(scratch / "real").CreateAliasFile(at(scratch / "links")), noErr);
    ASSERT_EQ(at(scratch / "real/file").CreateAliasFile(at(scratch / "links")), noErr);

    CFSObject through = at(scratch / "links/real/inner");
    EXPECT_TRUE(through.Exists());
    EXPECT_TRUE(through.IsSameAs(at(scratch / "real/inner")));
    CFSObject toFile;
    // An alias to a file cannot stand for a folder in the middle of a path, so links/file/x is
    // refused.
    EXPECT_EQ(toFile.SetPOSIXPath(wide(scratch / "links/file/x")), dirNFErr);

    fs::rename(scratch / "real", scratch / "gone");  // found again by its identity
    EXPECT_TRUE(at(scratch / "links/real/inner").IsSameAs(at(scratch / "gone/inner")));
    fs::remove_all(scratch / "gone");
    CFSObject broken;
    // Once the target is gone, no path through the alias can be set.
    EXPECT_EQ(broken.SetPOSIXPath(wide(scratch / "links/real/inner")), dirNFErr);
}

TEST_F(AliasTest, DamagedAliasesAreRefused) {
    TestScratchFolder::write(scratch / "target", "");
    // AliasHandle is used as a string here, so damaged copies are made by cutting and appending
    // text.
    AliasHandle alias;
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(scratch / "target", ref), noErr);
    ASSERT_EQ(FSNewAlias(ref, alias), noErr);

    CFSObject object;
    EXPECT_EQ(object.SetFromAlias(alias), noErr);
    // Each entry must be refused with paramErr, and the object it was tried on must keep what it
    // named before; the three rewritten cases keep the alias's first 15 bytes.
    const std::vector<AliasHandle> damaged = {
        alias.substr(0, alias.size() - 1),                      // cut short
        alias.substr(0, 15) + "path:relative\nnode:1 2\n",      // not absolute
        alias.substr(0, 15) + "path:/x\\q\nnode:1 2\n",         // bad escape
        alias.substr(0, 15) + "path:/x\nnode:1\n",              // no inode
        alias + "extra",
        std::string(20000, 'x'),
    };
    for (const AliasHandle& bad : damaged) {
        CFSObject unchanged = object;
        EXPECT_EQ(unchanged.SetFromAlias(bad), paramErr) << bad;
        EXPECT_TRUE(unchanged.IsSameAs(object));
    }

    // A file holding a truncated alias still counts as an alias file, but resolving it fails and
    // leaves the target invalid.
    TestScratchFolder::write(scratch / "broken", damaged[0]);
    CFSObject target;
    Boolean isAlias = false, isFolder = false;
    EXPECT_EQ(at(scratch / "broken").IsAliasFile(isAlias, isFolder), noErr);
    EXPECT_TRUE(isAlias);
    EXPECT_EQ(at(scratch / "broken").ResolveAliasFile(target), paramErr);
    EXPECT_FALSE(target.IsValid());
}

// GetAliasPathParts splits the stored path at its last slash; for the root, the full path is "/"
// and both parts are empty, overwriting "untouched".
TEST(AliasPathParts, SplitsAtTheLastSlash) {
    FSRef root;
    ASSERT_EQ(FSPathMakeRef("/", root), noErr);
    AliasHandle alias;
    ASSERT_EQ(FSNewAlias(root, alias), noErr);
    std::wstring full, folder = L"untouched", name;
    EXPECT_EQ(GetAliasPathParts(alias, full, folder, name), noErr);
    EXPECT_EQ(full, L"/");
    EXPECT_EQ(folder, L"");
    EXPECT_EQ(name, L"");

    AliasHandle plain = "QuorvelAlias/1\npath:/a/b.qb\nnode:1 2\n";
    EXPECT_EQ(GetAliasPathParts(plain, full, folder, name), noErr);
    EXPECT_EQ(folder, L"/a");
    EXPECT_EQ(name, L"b.qb");
    // A failed GetAliasPath leaves the output as it was, still "/a/b.qb".
    EXPECT_EQ(GetAliasPath(std::string("nonsense"), full), paramErr);
    EXPECT_EQ(full, L"/a/b.qb");
}

}  // namespace
