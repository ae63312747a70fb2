/*
 * Runs one round trip against each backend and then probes the file store. It checks owner-only
 * modes with no clear text on disk, refusal of links, loose modes, folders and foreign owners,
 * recovery from damaged data, and a full disk or quota. The libsecret backend is tested by this
 * executable re-running itself inside a private D-Bus session with its own keyring.
 */
#include "platform/base/SecretStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/base/FileSecretStore.h"
#include "platform/base/LibsecretStore.h"
#include "platform/base/test_disk_util.h"

namespace {

namespace fs = std::filesystem;

// Holds non-ASCII bytes, so a backend must keep passwords as raw UTF-8; its prefix "s3cr" is what
// the leak checks look for.
const std::string kPassword = "s3cr\xc3\xa9t-pa55";  // UTF-8

struct TempFolder {
    std::string path;
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "qsecretXXXXXX").string();
        // mkdtemp replaces the trailing X characters in place, so pattern becomes the new folder's
        // name; on failure path stays empty.
        path = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every backend keeps one item per service and account and never mixes them.
void ExpectRoundTrip(SecretStore& store) {
    // Starts non-empty to show that a failed Find empties it.
    std::string password = "left over";
    EXPECT_EQ(store.Find("host", "jo", password), errSecItemNotFound);
    EXPECT_TRUE(password.empty());
    EXPECT_EQ(store.Modify("host", "jo", kPassword), errSecItemNotFound);
    ASSERT_EQ(store.Add("host", "jo", kPassword), noErr);
    // The later Find still returns kPassword, so a second Add did not overwrite.
    EXPECT_EQ(store.Add("host", "jo", "other"), errSecDuplicateItem);
    // A second account under the same service, with an empty password, shows that items are kept
    // apart and that an empty password is stored as such.
    ASSERT_EQ(store.Add("host", "State U_jo", ""), noErr);
    ASSERT_EQ(store.Find("host", "jo", password), noErr);
    EXPECT_EQ(password, kPassword);
    ASSERT_EQ(store.Find("host", "State U_jo", password), noErr);
    EXPECT_EQ(password, "");
    EXPECT_EQ(store.Find("other host", "jo", password), errSecItemNotFound);
    ASSERT_EQ(store.Modify("host", "jo", "changed"), noErr);
    ASSERT_EQ(store.Find("host", "jo", password), noErr);
    EXPECT_EQ(password, "changed");
}

TEST(SecretStore, MemoryStoreRoundTrip) {
    MemorySecretStore store;
    ExpectRoundTrip(store);
}

TEST(SecretStore, FileStoreRoundTripKeepsOwnerOnlyFilesAndNoClearText) {
    TempFolder temp;
    // Two levels that do not exist yet, so the store must create the folders; the mode check below
    // covers only the last one.
    const std::string folder = temp.path + "/data/quorvel";
    {
        FileSecretStore store(folder);
        ExpectRoundTrip(store);
        ASSERT_EQ(store.Modify("host", "jo", kPassword), noErr);
    }
    // A second instance on the same folder must read what the first wrote, which shows the
    // password lives on disk and not in the object.
    FileSecretStore again(folder);
    std::string password;
    ASSERT_EQ(again.Find("host", "jo", password), noErr);
    EXPECT_EQ(password, kPassword);

    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // lstat and not stat, so a link in place of either file fails the S_ISREG check.
    for (const std::string& path : {again.KeyPath(), again.DataPath()}) {
        ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
    }
    EXPECT_EQ(ReadAll(again.KeyPath()).size(), 32u);
    // Neither the current password nor the earlier one may appear anywhere in the data file's
    // bytes.
    EXPECT_EQ(ReadAll(again.DataPath()).find("s3cr"), std::string::npos);
    EXPECT_EQ(ReadAll(again.DataPath()).find("changed"), std::string::npos);
    // Exactly the key and data files, so any temporary left by a write would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);  // no temporaries left
}

TEST(SecretStore, FileStoreRefusesFilesThatAreNotPlainlyTheUsersOwn) {
    struct Case {
        const char* what;
        void (*spoil)(const FileSecretStore& store, const std::string& elsewhere);
    };
    // Each case first lets the store create valid files and then spoils one; the two link cases
    // move the real file to elsewhere and put a link at its path.
    const Case cases[] = {
        {"data file is a link",
         [](const FileSecretStore& s, const std::string& elsewhere) {
             fs::rename(s.DataPath(), elsewhere);
             fs::create_symlink(elsewhere, s.DataPath());
         }},
        {"key file is a link",
         [](const FileSecretStore& s, const std::string& elsewhere) {
             fs::rename(s.KeyPath(), elsewhere);
             fs::create_symlink(elsewhere, s.KeyPath());
         }},
        {"key readable by others", [](const FileSecretStore& s, const std::string&) { chmod(s.KeyPath().c_str(), 0644); }},
        {"data readable by the group", [](const FileSecretStore& s, const std::string&) { chmod(s.DataPath().c_str(), 0640); }},
        {"data is a folder",
         [](const FileSecretStore& s, const std::string&) {
             fs::remove(s.DataPath());
             fs::create_directory(s.DataPath());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        FileSecretStore store(temp.path + "/quorvel");
        ASSERT_EQ(store.Add("host", "jo", kPassword), noErr);
        const std::string elsewhere = temp.path + "/elsewhere";
        c.spoil(store, elsewhere);
        // A snapshot of the link target, compared at the end to show that nothing was written
        // through the link.
        const std::string before = fs::exists(elsewhere) ? ReadAll(elsewhere) : std::string();

        // Stderr is captured to check that the refusal is reported and that the password is not in
        // the message.
        testing::internal::CaptureStderr();
        std::string password = "left over";
        EXPECT_NE(store.Find("host", "jo", password), noErr);
        EXPECT_TRUE(password.empty());
        EXPECT_NE(store.Add("host", "ann", "x"), noErr);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("not used"), std::string::npos) << said;
        EXPECT_EQ(said.find("s3cr"), std::string::npos);
        if (fs::exists(elsewhere)) {
            EXPECT_EQ(ReadAll(elsewhere), before) << "a link target was written through";
        }
    }
}

TEST(SecretStore, FileStoreRefusesAFileOfAnotherUser) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
    TempFolder temp;
    FileSecretStore store(temp.path + "/quorvel");
    ASSERT_EQ(store.Add("host", "jo", kPassword), noErr);
    // Gives the data file to an owner other than the running user.
    ASSERT_EQ(chown(store.DataPath().c_str(), 65534, 65534), 0);
    testing::internal::CaptureStderr();
    std::string password;
    // A file owned by someone else is refused with errSecNotAvailable, not read as if the item
    // were missing.
    EXPECT_EQ(store.Find("host", "jo", password), errSecNotAvailable);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("another user"), std::string::npos);
}

TEST(SecretStore, DamagedDataReadsAsNoPasswordAndIsReplacedByTheNextWrite) {
    // Each damage rewrites only the data file; the key file stays as it was.
    const std::pair<const char*, void (*)(std::string&)> damages[] = {
        {"truncated", [](std::string& b) { b.resize(b.size() / 2); }},
        {"one bit flipped", [](std::string& b) { b[b.size() - 20] = static_cast<char>(b[b.size() - 20] ^ 1); }},
        {"empty", [](std::string& b) { b.clear(); }},
        {"another magic", [](std::string& b) { b[0] = 'X'; }},
    };
    for (auto [what, damage] : damages) {
        SCOPED_TRACE(what);
        TempFolder temp;
        FileSecretStore store(temp.path);
        ASSERT_EQ(store.Add("host", "jo", kPassword), noErr);
        std::string bytes = ReadAll(store.DataPath());
        damage(bytes);
        std::ofstream(store.DataPath(), std::ios::binary | std::ios::trunc) << bytes;
        std::string password = "left over";
        // Damaged data reads as no item rather than as a failure, and the password is still
        // emptied.
        EXPECT_EQ(store.Find("host", "jo", password), errSecItemNotFound);
        EXPECT_TRUE(password.empty());
        // Add succeeds where the damaged item would otherwise count as a duplicate, so the next
        // write replaces the damaged file.
        ASSERT_EQ(store.Add("host", "jo", "fresh"), noErr);
        ASSERT_EQ(store.Find("host", "jo", password), noErr);
        EXPECT_EQ(password, "fresh");
    }
}

// The file fallback on a disk that is full, fills up in the middle of the write or meets a
// quota: the change is refused (errSecIO, which the destination's settings report) and the
// earlier passwords are still there, with no file left beside them; a first password that cannot
// be written leaves no key either.
TEST(SecretStore, FileStoreOnAFullDiskKeepsTheEarlierPasswords) {
    TempFolder temp;
    // A small file system of 256 KiB under the temporary folder; the test is skipped where one
    // cannot be set up.
    TestDisk disk(temp.path + "/disk", 256 * 1024);
    if (!disk.Ready()) GTEST_SKIP() << disk.Why();
    const std::string folder = disk.Path() + "/quorvel";
    // Large enough to meet the disk's end, or the quota, on the way.
    const std::string large(40000, 'p');
    const struct {
        TestDiskKind kind;
        bool large;
        OSStatus result;
    } rows[] = {
        {TestDiskKind::kRoom, true, noErr},
        {TestDiskKind::kFullBefore, false, errSecIO},
        {TestDiskKind::kFullBefore, true, errSecIO},
        {TestDiskKind::kFillsMidway, true, errSecIO},
        {TestDiskKind::kQuota, true, errSecIO},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(TestDiskKindName(row.kind)) + (row.large ? ", a long password" : ", a short one"));
        fs::remove_all(folder);
        if (row.kind == TestDiskKind::kFullBefore) {
            TestDiskState state(disk, row.kind);
            ASSERT_TRUE(state.Ready());
            // On a disk that is already full, a first Add must fail without leaving a key file or
            // a data file behind.
            EXPECT_EQ(FileSecretStore(folder).Add("host", "jo", kPassword), errSecIO);
            EXPECT_FALSE(fs::exists(folder + "/secrets.key"));
            EXPECT_FALSE(fs::exists(folder + "/secrets.dat"));
        }
        FileSecretStore store(folder);
        ASSERT_EQ(store.Add("host", "jo", kPassword), noErr);
        // The data file before the refused change, compared below to show that it is left byte for
        // byte.
        const std::string earlier = ReadAll(store.DataPath());
        {
            // Only the Modify runs while this state object exists.
            TestDiskState state(disk, row.kind, 8192);
            ASSERT_TRUE(state.Ready());
            EXPECT_EQ(store.Modify("host", "jo", row.large ? large : "new"), row.result);
        }
        std::string password;
        ASSERT_EQ(store.Find("host", "jo", password), noErr);
        // A row that succeeds reads back the long password; a row that fails reads the earlier
        // kPassword.
        EXPECT_EQ(password, row.result == noErr ? large : kPassword);
        if (row.result != noErr) {
            EXPECT_EQ(ReadAll(store.DataPath()), earlier);
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
    }
}

// Runs inside the private session that the next test starts.
TEST(SecretStore, LibsecretInsideASession) {
    // Only the outer test's script sets this variable, so a normal run skips this test.
    if (std::getenv("QUORVEL_SECRET_SESSION") == nullptr) GTEST_SKIP() << "run by LibsecretRoundTripInAPrivateSession";
    if (!LibsecretStore::Available()) {
        std::printf("SKIP: no Secret Service on the private bus\n");
        // Exit code 77 is what the outer test turns into a skip.
        std::exit(77);
    }
    LibsecretStore store;
    ExpectRoundTrip(store);
}

// A private session bus and keyring daemon (unlocked with a test password, HOME in a temporary
// folder) run this executable's test above; nothing of the user's own keyring is touched.
TEST(SecretStore, LibsecretRoundTripInAPrivateSession) {
    if (std::getenv("QUORVEL_SECRET_SESSION") != nullptr) GTEST_SKIP() << "already inside";
    // Both tools are needed: one gives a private session bus, the other a Secret Service on it.
    if (system("command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null") != 0)
        GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed";
    TempFolder temp;
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // Points HOME and the XDG folders into the temporary folder and drops the display variables,
    // so nothing of the user's own session is found; a daemon that fails to start makes the script
    // exit with 77.
    const std::string script =
        "export HOME='" + temp.path + "' XDG_DATA_HOME='" + temp.path + "/data' XDG_CONFIG_HOME='" + temp.path +
        "/config' XDG_RUNTIME_DIR='" + temp.path + "/run' QUORVEL_SECRET_SESSION=1; unset DISPLAY WAYLAND_DISPLAY; "
        // The test below runs whole, whatever shard of the tests this one runs in.
        "unset GTEST_TOTAL_SHARDS GTEST_SHARD_INDEX; "
        "mkdir -m 700 -p \"$XDG_RUNTIME_DIR\" \"$XDG_DATA_HOME\" && "
        "eval \"$(printf test-keyring | gnome-keyring-daemon --unlock --components=secrets)\" >/dev/null || exit 77; "
        "exec '" + self + "' --gtest_filter=SecretStore.LibsecretInsideASession";
    // The script goes inside double quotes for sh -c, so the lambda escapes the characters that
    // are special there; 2>&1 lets the checks see both output streams.
    const std::string command = "timeout 60 dbus-run-session -- sh -c \"" + [&] {
        std::string escaped;
        for (char c : script) {
            // Inside double quotes a backslash escapes only these four characters, so the single
            // quotes in the script pass through as they are.
            if (c == '"' || c == '\\' || c == '$' || c == '`') escaped += '\\';
            escaped += c;
        }
        return escaped;
    }() + "\" 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[1024];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    const int status = pclose(pipe);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // 77 comes from the script or from the inner test when no Secret Service can be had.
    if (code == 77) GTEST_SKIP() << "no keyring daemon could start: " << output;
    EXPECT_EQ(code, 0) << output;
    // The inner run's summary must report one passed test, which a skip inside the session does
    // not produce.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    // Neither password may appear in anything the session printed.
    EXPECT_EQ(output.find("s3cr"), std::string::npos) << "the password was printed";
    EXPECT_EQ(output.find("changed"), std::string::npos) << "the password was printed";
}

}  // namespace
