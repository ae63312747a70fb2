#include "platform/gui/UPreferenceStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/base/Folders.h"
#include "platform/base/test_disk_util.h"
#include "platform/base/test_user_util.h"
#include "platform/base/wait_test_util.h"
#include "platform/base/work_ratio_test_util.h"

namespace {

PrefValue::Dictionary Sample() {
    PrefValue::Dictionary editor{
        {"kPrefsEditorStandardFont", PrefValue::String(L"Times New Roman")},
        {"kPrefsEditorFontSize", PrefValue::Integer(12)},
        {"kPrefsEditorShowEditorMarks", PrefValue::Bool(false)},
    };
    return {
        {"kPrefsEditor", PrefValue::MakeDictionary(editor)},
        {"kPrefsPrintingPageFormat", PrefValue::Bytes(std::string("\0\x01\xff<&>\0", 7))},
        {"big", PrefValue::Integer(-9223372036854775807LL - 1)},
        {"ratio", PrefValue::Real(0.1)},
        {"odd text", PrefValue::String(L"tab\there\r\nbell\x07 \u00e9\U0001F600 ]]> <&>")},
        {"spaces", PrefValue::String(L"  padded  ")},
        {"list", PrefValue::MakeArray({PrefValue::Bool(true), PrefValue::MakeArray(), PrefValue::String(L"")})},
        {std::string("key\x01\xe9", 5), PrefValue::Bool(true)},
    };
}

TEST(UFilePreferenceStore, EveryKindOfValueComesBackFromTheFileExactly) {
    QTemporaryDir dir;
    QString path = dir.path() + "/quorvel/preferences.xml";
    {
        UFilePreferenceStore store(path);
        for (const auto& [key, value] : Sample()) store.SetValue(key, value);
        ASSERT_TRUE(store.Synchronize());
    }
    struct stat info{};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    UFilePreferenceStore reloaded(path);
    EXPECT_EQ(reloaded.GetValues(), Sample());
    EXPECT_FALSE(QFile::exists(path + ".damaged"));
}

TEST(UFilePreferenceStore, ADamagedFileIsSetAsideAndTheStoreStartsEmpty) {
    const char* damaged[] = {
        "<preferences version=\"1\"><dict><string key=\"a\">open",
        "<preferences version=\"2\"><dict/></preferences>",
        "<preferences version=\"1\"><dict><integer key=\"a\">1<x/></integer></dict></preferences>",
        "<preferences version=\"1\"><dict/><dict/></preferences>",
        "<preferences version=\"1\"><array/></preferences>",
        "\x00\x01garbage",
    };
    for (const char* text : damaged) {
        QTemporaryDir dir;
        QString path = dir.path() + "/preferences.xml";
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        UFilePreferenceStore store(path);
        EXPECT_TRUE(store.GetValues().empty()) << text;
        EXPECT_TRUE(QFile::exists(path + ".damaged")) << text;
        EXPECT_FALSE(QFile::exists(path)) << text;
    }
    // Deep nesting is refused, not followed.
    std::string deep = "<preferences version=\"1\"><dict>";
    for (int i = 0; i < 100; ++i) deep += "<array key=\"a\">";
    PrefValue::Dictionary out;
    EXPECT_FALSE(UFilePreferenceStore::Parse(QByteArray::fromStdString(deep), out));
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Opens the store on path and returns what it printed.
std::string OpenStore(const QString& path, PrefValue::Dictionary* values = nullptr, bool* saved = nullptr) {
    testing::internal::CaptureStderr();
    UFilePreferenceStore store(path);
    std::string said = testing::internal::GetCapturedStderr();
    if (values) *values = store.GetValues();
    store.SetValue("after", PrefValue::Bool(true));
    if (saved) *saved = store.Synchronize();
    return said;
}

TEST(UFilePreferenceStore, AValueThatCannotBeReadIsLeftOutAndTheRestKept) {
    // One bad value among good ones, in a group and at the top.
    const char* bad[] = {
        "<data key=\"kPrefsPrintingPageFormat\">**not base64**</data>",
        "<string key=\"name\" encoding=\"base64\">%%%</string>",
        "<string key=\"name\" encoding=\"rot13\">text</string>",
        "<integer key=\"kPrefsPosWidth\">12x</integer>",
        "<real key=\"ratio\">abc</real>",
        "<blob key=\"d\"><inner/></blob>",
        "<integer>5</integer>",
        "<true key64=\"@@\"/>",
        "<dict key=\"deep\"><array key=\"a\"><data>!</data><true/></array></dict>",
    };
    const PrefValue::Dictionary editor{{"kPrefsEditorStandardFont", PrefValue::String(L"Palatino \u00e9")},
                                       {"kPrefsEditorFontSize", PrefValue::Integer(14)}};
    for (const char* value : bad) {
        for (bool inGroup : {true, false}) {
            const std::string label = std::string(value) + (inGroup ? " in a group" : " at the top");
            QTemporaryDir dir;
            QString path = dir.path() + "/preferences.xml";
            std::string text = "<preferences version=\"1\">\n<dict>\n<true key=\"first\"/>\n";
            text += std::string("<dict key=\"kPrefsEditor\">\n") +
                    "<string key=\"kPrefsEditorStandardFont\" encoding=\"base64\">UGFsYXRpbm8gw6k=</string>\n" +
                    (inGroup ? std::string(value) + "\n" : std::string()) +
                    "<integer key=\"kPrefsEditorFontSize\">14</integer>\n</dict>\n";
            if (!inGroup) text += std::string(value) + "\n";
            text += "<integer key=\"last\">-3</integer>\n</dict>\n</preferences>\n";
            WriteFile(path, QByteArray::fromStdString(text));

            PrefValue::Dictionary values;
            bool saved = false;
            std::string said = OpenStore(path, &values, &saved);
            // What is left of the nested case: the rest of its array.
            PrefValue::Dictionary group = editor;
            PrefValue::Dictionary expected{{"first", PrefValue::Bool(true)}, {"last", PrefValue::Integer(-3)}};
            if (std::string(value).find("deep") != std::string::npos)
                (inGroup ? group : expected)["deep"] =
                    PrefValue::MakeDictionary({{"a", PrefValue::MakeArray({PrefValue::Bool(true)})}});
            expected["kPrefsEditor"] = PrefValue::MakeDictionary(group);
            EXPECT_EQ(values, expected) << label;
            // Said once, with its place and without its content.
            const std::string line = inGroup ? "line 6" : "line 8";
            EXPECT_NE(said.find("holds a value that cannot be read (" + line), std::string::npos) << label << said;
            EXPECT_EQ(said.find("cannot be read", said.find("cannot be read") + 1), std::string::npos) << label;
            EXPECT_EQ(said.find("not base64"), std::string::npos) << said;
            EXPECT_FALSE(QFile::exists(path + ".damaged")) << label;
            EXPECT_TRUE(saved) << label;
            PrefValue::Dictionary reread;
            ASSERT_TRUE(UFilePreferenceStore::Parse(ReadFile(path), reread)) << label;
            expected["after"] = PrefValue::Bool(true);
            EXPECT_EQ(reread, expected) << label;
        }
    }
}

// Reading stays linear in the file's size: a group under a long key with many small values
// (good and bad), the key as long as the rest, costs each value its own size, not a copy of
// the keys above it.
TEST(UFilePreferenceStore, ReadingIsLinearInTheFilesSize) {
    QByteArray text;
    const auto setup = [&text](int values) {
        std::string xml = "<preferences version=\"1\"><dict><dict key=\"" + std::string(values * 10, 'k') + "\">";
        for (int i = 0; i < values; ++i)
            xml += i % 2 ? "<integer key=\"v\">1</integer>" : "<integer key=\"w\">x</integer>";
        text = QByteArray::fromStdString(xml + "</dict></dict></preferences>");
    };
    PrefValue::Dictionary values;
    const double ratio = WorkRatio(2000, 8000, setup, [&](int) { UFilePreferenceStore::Parse(text, values); });
    EXPECT_LT(ratio, 8.0);
    EXPECT_EQ(values.size(), 1u);
}

TEST(UFilePreferenceStore, ADamagedFileGoesToAFreeNameBesideEarlierOnesAndTheMessageNamesIt) {
    // What already stands under the first names: a folder, a file from an earlier damage, or both.
    struct Case {
        const char* name;
        bool folderAt1, fileAt1, fileAt2;
        const char* expected;
    };
    const Case cases[] = {
        {"nothing there", false, false, false, ".damaged"},
        {"a folder", true, false, false, ".damaged-2"},
        {"an earlier file", false, true, false, ".damaged-2"},
        {"two earlier", false, true, true, ".damaged-3"},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        QString path = dir.path() + "/preferences.xml";
        WriteFile(path, "<preferences version=\"1\"><dict>user's damaged bytes");
        if (c.folderAt1) {
            ASSERT_TRUE(QDir().mkdir(path + ".damaged"));
        }
        if (c.fileAt1) WriteFile(path + ".damaged", "earlier 1");
        if (c.fileAt2) WriteFile(path + ".damaged-2", "earlier 2");

        PrefValue::Dictionary values;
        bool saved = false;
        std::string said = OpenStore(path, &values, &saved);
        QString aside = path + c.expected;
        EXPECT_TRUE(values.empty()) << c.name;
        EXPECT_EQ(ReadFile(aside), "<preferences version=\"1\"><dict>user's damaged bytes") << c.name;
        EXPECT_NE(said.find("was damaged and has been set aside as " + aside.toStdString() + "\n"),
                  std::string::npos)
            << c.name << ": " << said;
        EXPECT_EQ(QFileInfo(path + ".damaged").isDir(), c.folderAt1) << c.name;
        if (c.fileAt1) {
            EXPECT_EQ(ReadFile(path + ".damaged"), "earlier 1") << c.name;
        }
        if (c.fileAt2) {
            EXPECT_EQ(ReadFile(path + ".damaged-2"), "earlier 2") << c.name;
        }
        // The store starts afresh in the file's place.
        EXPECT_TRUE(saved) << c.name;
        PrefValue::Dictionary reread;
        UFilePreferenceStore::Parse(ReadFile(path), reread);
        EXPECT_EQ(reread.size(), 1u) << c.name;
    }
}

// Every file the store writes is one it reads back: a value that would take the file past the
// reader's limit (a long course list kept as a cache) is left out, with a line on stderr, and
// the other preferences are saved. A file of exactly the limit is written and read whole. (A
// smaller limit than the program's keeps the test quick; the store uses one for both ways.)
TEST(UFilePreferenceStore, NoFileIsWrittenLargerThanItsReaderTakes) {
    const qint64 limit = 256 * 1024;
    PrefValue::Dictionary values = Sample();
    values["cache"] = PrefValue::String(L"c");
    // The file with a cache of n plain characters takes frame + n bytes.
    const qint64 frame = UFilePreferenceStore::Serialize(values).size() - 1;
    for (qint64 over : {0, 1}) {
        QTemporaryDir dir;
        const QString path = dir.path() + "/preferences.xml";
        values["cache"] = PrefValue::String(std::wstring(size_t(limit - frame + over), L'c'));
        std::string said;
        {
            UFilePreferenceStore store(path, limit);
            for (const auto& [key, value] : values) store.SetValue(key, value);
            testing::internal::CaptureStderr();
            EXPECT_TRUE(store.Synchronize()) << over;
            said = testing::internal::GetCapturedStderr();
            EXPECT_EQ(store.CopyValue("cache").has_value(), over == 0) << over;
        }
        EXPECT_LE(QFileInfo(path).size(), limit) << over;
        UFilePreferenceStore reread(path, limit);
        PrefValue::Dictionary expected = values;
        if (over != 0) expected.erase("cache");
        EXPECT_EQ(reread.GetValues().size(), expected.size()) << over;
        EXPECT_TRUE(reread.GetValues() == expected) << over;
        EXPECT_FALSE(QFile::exists(path + ".damaged")) << over;
        if (over == 0) {
            EXPECT_EQ(QFileInfo(path).size(), limit);
            EXPECT_EQ(said, "");
        } else {
            EXPECT_NE(said.find("the preference \"cache\" takes"), std::string::npos) << said;
        }
    }
}

TEST(UFilePreferenceStore, AFileThatCannotBeReadIsLeftAsItIsAndNeverWritten) {
    QTemporaryDir dir;
    // A link to itself cannot be opened by anyone; a file without permissions only by root.
    QString loop = dir.path() + "/loop.xml";
    ASSERT_EQ(::symlink("loop.xml", QFile::encodeName(loop).constData()), 0);
    std::vector<QString> paths{loop};
    if (::geteuid() != 0) {
        QString closed = dir.path() + "/closed.xml";
        {
            UFilePreferenceStore store(closed);
            store.SetValue("kept", PrefValue::Integer(7));
            ASSERT_TRUE(store.Synchronize());
        }
        ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0), 0);
        paths.push_back(closed);
    }
    for (const QString& path : paths) {
        QByteArray name = QFile::encodeName(path);
        struct stat before{};
        ASSERT_EQ(::lstat(name.constData(), &before), 0);
        bool saved = true;
        std::string said = OpenStore(path, nullptr, &saved);
        EXPECT_NE(said.find("the preferences file " + name.toStdString() + " could not be read ("), std::string::npos)
            << said;
        EXPECT_EQ(said.find("set aside"), std::string::npos) << said;
        EXPECT_FALSE(saved);
        struct stat after{};
        ASSERT_EQ(::lstat(name.constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_FALSE(QFileInfo::exists(path + ".damaged"));
    }
}

TEST(UFilePreferenceStore, ANamedPipeIsSetAsideWithoutWaitingForAWriter) {
    QTemporaryDir dir;
    QString path = dir.path() + "/preferences.xml";
    QByteArray name = QFile::encodeName(path);
    ASSERT_EQ(::mkfifo(name.constData(), 0600), 0);
    auto opened = std::async(std::launch::async, [&] { return OpenStore(path); });
    if (opened.wait_for(kTestWait) != std::future_status::ready) {
        // Blocked on the pipe: a writer lets it go, so that the test ends.
        int writer = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
        ADD_FAILURE() << "opening the store waited for a writer on the pipe";
    }
    std::string said = opened.get();
    EXPECT_NE(said.find(" is not a regular file and has been set aside as " + name.toStdString() + ".damaged\n"),
              std::string::npos)
        << said;
    struct stat aside{};
    ASSERT_EQ(::lstat((name + ".damaged").constData(), &aside), 0);
    EXPECT_TRUE(S_ISFIFO(aside.st_mode));
}

// Sets or unsets environment variables for its lifetime.
class ScopedEnvironment {
public:
    void Set(const char* name, const char* value) {
        if (!mSaved.count(name)) {
            const char* old = std::getenv(name);
            mSaved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : mSaved) Set(name.c_str(), value ? value->c_str() : nullptr);
    }

private:
    std::map<std::string, std::optional<std::string>> mSaved;
};

TEST(UFilePreferenceStore, TheFileLivesInTheUsersConfigurationFolderAsTheUserFoldersDo) {
    struct passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    const std::string passwdHome = pw->pw_dir;
    struct Case {
        const char* home;
        const char* config;
        std::string expected;
    };
    const Case cases[] = {
        {"/h", "/c", "/c"},
        {nullptr, nullptr, passwdHome + "/.config"},
        {"", nullptr, passwdHome + "/.config"},
        {"relhome", nullptr, passwdHome + "/.config"},
        {"/h", "relcfg", "/h/.config"},
        {nullptr, "relcfg", passwdHome + "/.config"},
        {"/h", "", "/h/.config"},
    };
    for (const Case& c : cases) {
        ScopedEnvironment env;
        env.Set("HOME", c.home);
        env.Set("XDG_CONFIG_HOME", c.config);
        std::string label = std::string(c.home ? c.home : "(unset)") + " " + (c.config ? c.config : "(unset)");
        EXPECT_EQ(FSUserConfigFolder(), c.expected) << label;
        EXPECT_EQ(UFilePreferenceStore::DefaultPath().toStdString(), c.expected + "/quorvel/preferences.xml")
            << label;
    }
}

// A change that sets one entry of a dictionary, as the settings of a group are written.
std::function<void(std::optional<PrefValue>&)> SetEntry(const char* key, SInt64 value) {
    return [=](std::optional<PrefValue>& stored) {
        PrefValue::Dictionary dict;
        if (stored && stored->AsDictionary() != nullptr) dict = *stored->AsDictionary();
        dict[key] = PrefValue::Integer(value);
        stored = PrefValue::MakeDictionary(std::move(dict));
    };
}

// Two stores on one file, as two running copies of the program have: each reads what the other
// wrote, and a change to one entry of a dictionary keeps the other's entries. A write that cannot
// get the lock in time (a copy stopped while it wrote) keeps its change for the next write.
// As another copy in the middle of its write: byte 1 of the lock file held. The open lock file,
// or -1.
int HoldStoreLock(const UFilePreferenceStore& store) {
    const int held = ::open(QFile::encodeName(store.GetLockPath()).constData(), O_RDWR | O_CLOEXEC);
    struct flock byte{};
    byte.l_type = F_WRLCK;
    byte.l_whence = SEEK_SET;
    byte.l_start = 1;
    byte.l_len = 1;
    if (held >= 0 && ::fcntl(held, F_OFD_SETLK, &byte) != 0) {
        ::close(held);
        return -1;
    }
    return held;
}

TEST(UFilePreferenceStore, TwoStoresOnOneFileKeepEachOthersWrites) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/quorvel/preferences.xml";
    UFilePreferenceStore a(path), b(path);
    ASSERT_TRUE(a.Update("group", SetEntry("a", 1)));
    ASSERT_TRUE(b.Update("group", SetEntry("b", 2)));
    b.SetValue("top", PrefValue::Bool(true));
    ASSERT_TRUE(b.Synchronize());
    const PrefValue both = PrefValue::MakeDictionary({{"a", PrefValue::Integer(1)}, {"b", PrefValue::Integer(2)}});
    EXPECT_EQ(a.CopyValue("group"), both);
    EXPECT_EQ(a.CopyValue("top"), PrefValue::Bool(true));
    ASSERT_TRUE(a.Update("top", [](std::optional<PrefValue>& stored) { stored.reset(); }));
    EXPECT_FALSE(b.CopyValue("top").has_value());

    // Another copy holding the lock: byte 1 of the lock file.
    const int held = HoldStoreLock(a);
    ASSERT_GE(held, 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(a.Update("group", SetEntry("c", 3)));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("held by another copy"), std::string::npos);
    EXPECT_EQ(a.CopyValue("group")->AsDictionary()->size(), 3u);  // kept for this run
    ::close(held);
    ASSERT_TRUE(a.Synchronize());
    UFilePreferenceStore reread(path);
    EXPECT_EQ(reread.CopyValue("group")->AsDictionary()->size(), 3u);
    EXPECT_EQ(reread.GetValues().size(), 1u);
}

// A change kept for later (the other copy held the lock past the wait, or the disk was full)
// goes over only the entries it changed: what the other copy wrote into the same group since
// stays, and so does its removal of an entry this store never touched.
TEST(UFilePreferenceStore, AChangeKeptForLaterKeepsWhatAnotherCopyWroteSince) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/quorvel/preferences.xml";
    UFilePreferenceStore a(path), b(path);
    ASSERT_TRUE(a.Update("group", SetEntry("gone", 0)));
    const int held = HoldStoreLock(a);
    ASSERT_GE(held, 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(b.Update("group", SetEntry("b", 2)));
    EXPECT_FALSE(b.Update("group", SetEntry("b2", 3)));
    testing::internal::GetCapturedStderr();
    ::close(held);
    ASSERT_TRUE(a.Update("group", SetEntry("a", 1)));
    ASSERT_TRUE(a.Update("group", [](std::optional<PrefValue>& value) {
        PrefValue::Dictionary entries = *value->AsDictionary();
        entries.erase("gone");
        value = PrefValue::MakeDictionary(entries);
    }));
    ASSERT_TRUE(b.Synchronize());
    const PrefValue all = PrefValue::MakeDictionary(
        {{"a", PrefValue::Integer(1)}, {"b", PrefValue::Integer(2)}, {"b2", PrefValue::Integer(3)}});
    EXPECT_EQ(UFilePreferenceStore(path).CopyValue("group"), all);
    EXPECT_EQ(a.CopyValue("group"), all);
    EXPECT_EQ(b.CopyValue("group"), all);
}

// On a file system with coarse times a write can leave a file the file system cannot tell from
// the one another copy last saw: the inode just freed again, the same size, the same tick. Two
// stores writing in turns, every write of the same size and every stamp's inode and times made
// alike, keep each other's writes, and each reads what the other wrote.
TEST(UFilePreferenceStore, WritesInTurnsAreKeptWhereTheFileSystemCannotTellThemApart) {
    struct CoarseStamps {
        CoarseStamps() {
            previous = UFilePreferenceStore::SetStampFilter([](UFilePreferenceStore::FileStamp& stamp) {
                stamp.inode = 1;
                stamp.changed = stamp.modified = 0;
            });
        }
        ~CoarseStamps() { UFilePreferenceStore::SetStampFilter(previous); }
        UFilePreferenceStore::StampFilter previous;
    } coarse;
    QTemporaryDir dir;
    const QString path = dir.path() + "/quorvel/preferences.xml";
    UFilePreferenceStore a(path), b(path);
    auto group = [](SInt64 fromA, SInt64 fromB) {
        return PrefValue::MakeDictionary({{"a", PrefValue::Integer(fromA)}, {"b", PrefValue::Integer(fromB)}});
    };
    ASSERT_TRUE(a.Update("group", SetEntry("a", 0)));
    ASSERT_TRUE(b.Update("group", SetEntry("b", 0)));
    // One digit each: every file of the rounds has the same size.
    for (SInt64 round = 1; round <= 4; ++round) {
        ASSERT_TRUE(a.Update("group", SetEntry("a", round)));
        ASSERT_TRUE(b.Update("group", SetEntry("b", round)));
        ASSERT_TRUE(b.Update("group", SetEntry("b", round + 5)));
        EXPECT_EQ(a.CopyValue("group"), group(round, round + 5)) << round;
        ASSERT_TRUE(a.Update("group", SetEntry("a", round + 5)));
        EXPECT_EQ(b.CopyValue("group"), group(round + 5, round + 5)) << round;
        EXPECT_EQ(UFilePreferenceStore(path).CopyValue("group"), group(round + 5, round + 5)) << round;
    }
}

// Counts the times a file of a folder is opened, from the kernel's notices.
class OpenCounter {
public:
    OpenCounter(const QString& folder, std::string name) : mName(std::move(name)) {
        mFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(mFd, 0);
        EXPECT_GE(::inotify_add_watch(mFd, QFile::encodeName(folder).constData(), IN_OPEN), 0);
    }
    ~OpenCounter() { ::close(mFd); }
    // The opens since the last call.
    int Take() {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = ::read(mFd, buffer, sizeof buffer)) > 0)
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                count += event->len > 0 && mName == event->name;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        return count;
    }

private:
    int mFd = -1;
    std::string mName;
};

// A write reads the file again only when another copy has written it since this store last read
// or wrote it; then it keeps what the other copy wrote.
TEST(UFilePreferenceStore, AWriteReadsTheFileOnlyWhenAnotherCopyChangedIt) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/quorvel/preferences.xml";
    UFilePreferenceStore a(path), b(path);
    ASSERT_TRUE(a.Update("group", SetEntry("a", 1)));
    OpenCounter opens(dir.path() + "/quorvel", "preferences.xml");
    for (SInt64 i = 2; i <= 4; ++i) ASSERT_TRUE(a.Update("group", SetEntry("a", i)));
    EXPECT_EQ(opens.Take(), 0);
    ASSERT_TRUE(b.Update("group", SetEntry("b", 1)));
    EXPECT_EQ(opens.Take(), 1);  // b's first sight of the file
    ASSERT_TRUE(a.Update("group", SetEntry("a", 5)));
    EXPECT_EQ(opens.Take(), 1);
    ASSERT_TRUE(a.Update("group", SetEntry("a", 6)));
    EXPECT_EQ(opens.Take(), 0);
    // Removed behind its back, the file is not brought back with what it held.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(a.Update("other", SetEntry("c", 1)));
    UFilePreferenceStore reread(path);
    EXPECT_EQ(reread.GetValues(),
              (PrefValue::Dictionary{{"other", PrefValue::MakeDictionary({{"c", PrefValue::Integer(1)}})}}));
    ASSERT_TRUE(b.Update("group", SetEntry("b", 2)));
    EXPECT_EQ(UFilePreferenceStore(path).CopyValue("group"),
              PrefValue::MakeDictionary({{"b", PrefValue::Integer(2)}}));
}

// The lock file beside the preferences is the program's own. Whatever stands under its name (a
// link as dotfile managers make, a link to nothing, a folder, another user's file, one that
// cannot be written, one holding garbage or nothing) loses no setting: a setting written is
// there after a restart, with what was stored before. One that cannot serve is set aside under
// a free name, as it was, and a fresh one made; one that can stays.
TEST(UFilePreferenceStore, NoShapeOfTheLockFileLosesASetting) {
    const bool root = ::geteuid() == 0;
    struct Shape {
        const char* name;
        std::function<void(const QByteArray& lock, const QString& dir)> make;
        bool setAside;
    };
    const auto file = [](mode_t mode, const QByteArray& bytes) {
        return [=](const QByteArray& lock, const QString&) {
            WriteFile(QFile::decodeName(lock), bytes);
            ASSERT_EQ(::chmod(lock.constData(), mode), 0);
        };
    };
    std::vector<Shape> shapes{
        {"a link",
         [](const QByteArray& lock, const QString& dir) {
             WriteFile(dir + "/dotfiles-lock", "theirs");
             ASSERT_EQ(::symlink(QFile::encodeName(dir + "/dotfiles-lock").constData(), lock.constData()), 0);
         },
         true},
        {"a link to nothing",
         [](const QByteArray& lock, const QString& dir) {
             ASSERT_EQ(::symlink(QFile::encodeName(dir + "/nowhere").constData(), lock.constData()), 0);
         },
         true},
        {"a folder", [](const QByteArray& lock, const QString&) { ASSERT_EQ(::mkdir(lock.constData(), 0700), 0); },
         true},
        // What the program can read and write serves, whatever its mode says (root may write any).
        {"mode 0400", file(0400, ""), !root},
        {"garbage", file(0600, QByteArray("\x00\xff<lock>\n\x01garbage that is no generation at all\x7f", 48)), false},
        {"empty", file(0600, ""), false},
    };
    if (root) {
        // A file the system shows as another user's serves while the program can write it.
        shapes.push_back({"another user's",
                          [&](const QByteArray& lock, const QString& dir) {
                              file(0600, "theirs")(lock, dir);
                              ASSERT_EQ(::chown(lock.constData(), 4242, 4242), 0);
                          },
                          false});
    } else {
        std::printf("note: another user's lock file needs root to be made; that shape is not tried\n");
    }
    const PrefValue before = PrefValue::Integer(1), written = PrefValue::MakeDictionary({{"a", PrefValue::Integer(2)}});
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        QTemporaryDir dir;
        const QString path = dir.path() + "/quorvel/preferences.xml";
        QByteArray lock;
        {
            UFilePreferenceStore earlier(path);
            ASSERT_TRUE(earlier.Update("before", [&](std::optional<PrefValue>& value) { value = before; }));
            lock = QFile::encodeName(earlier.GetLockPath());
        }
        ASSERT_EQ(::unlink(lock.constData()), 0);
        shape.make(lock, dir.path());
        struct stat made{};
        ASSERT_EQ(::lstat(lock.constData(), &made), 0);
        {
            testing::internal::CaptureStderr();
            UFilePreferenceStore store(path);
            EXPECT_TRUE(store.Update("group", SetEntry("a", 2)));
            const std::string said = testing::internal::GetCapturedStderr();
            EXPECT_EQ(said.find("held by another copy"), std::string::npos) << said;
            EXPECT_EQ(store.TakeUnsavedReason(), "");
        }
        UFilePreferenceStore restarted(path);
        EXPECT_EQ(restarted.CopyValue("group"), written);
        EXPECT_EQ(restarted.CopyValue("before"), before);
        // The lock file now is a regular file.
        struct stat now{};
        ASSERT_EQ(::lstat(lock.constData(), &now), 0);
        EXPECT_TRUE(S_ISREG(now.st_mode));
        EXPECT_EQ(now.st_ino != made.st_ino, shape.setAside);
        struct stat aside{};
        const bool setAside = ::lstat((lock + ".damaged").constData(), &aside) == 0;
        EXPECT_EQ(setAside, shape.setAside);
        if (setAside) {
            EXPECT_EQ(aside.st_ino, made.st_ino);
            EXPECT_EQ(aside.st_mode, made.st_mode);
        }
        if (QFileInfo::exists(dir.path() + "/dotfiles-lock")) {
            EXPECT_EQ(ReadFile(dir.path() + "/dotfiles-lock"), "theirs");
        }
        // And the next run writes too.
        EXPECT_TRUE(restarted.Update("group", SetEntry("a", 3)));
        EXPECT_EQ(UFilePreferenceStore(path).CopyValue("group"),
                  PrefValue::MakeDictionary({{"a", PrefValue::Integer(3)}}));
    }
}

// The set-aside lock files beside a lock file.
int CountAside(const QString& folder) {
    return int(QDir(folder).entryList({".preferences.xml.lock.damaged*"}, QDir::AllEntries | QDir::Hidden | QDir::System)
                   .size());
}

// A full disk (or one that fills during the write, or a quota) never empties the file: the
// write is refused, the earlier settings stay for the next start, the user is told once, and the
// change goes with the first write that finds room.
TEST(UFilePreferenceStore, AFullDiskKeepsTheEarlierSettingsAndSaysSo) {
    QTemporaryDir dir;
    TestDisk disk(QFile::encodeName(dir.path()).toStdString() + "/home", 256 * 1024);
    if (!disk.Ready()) GTEST_SKIP() << disk.Why();
    const QString path = QFile::decodeName(QByteArray::fromStdString(disk.Path())) + "/quorvel/preferences.xml";
    {
        UFilePreferenceStore first(path);
        ASSERT_TRUE(first.Update("group", SetEntry("a", 1)));
    }
    const QByteArray earlier = ReadFile(path);
    ASSERT_FALSE(earlier.isEmpty());
    // A value large enough to meet the disk's end in the middle of the write.
    const PrefValue large = PrefValue::Bytes(std::string(40000, 'x'));
    for (const TestDiskKind kind : {TestDiskKind::kFullBefore, TestDiskKind::kFillsMidway, TestDiskKind::kQuota}) {
        for (const bool big : {false, true}) {
            SCOPED_TRACE(std::string(TestDiskKindName(kind)) + (big ? ", a large value" : ", a few hundred bytes"));
            if (kind != TestDiskKind::kFullBefore && !big) continue;
            UFilePreferenceStore store(path);
            {
                TestDiskState state(disk, kind, 8192);
                ASSERT_TRUE(state.Ready());
                if (big) store.SetValue("large", large);
                EXPECT_FALSE(store.Update("group", SetEntry("b", 2)));
                EXPECT_FALSE(store.Synchronize());
                EXPECT_EQ(ReadFile(path), earlier);
            }
            const std::string reason = store.TakeUnsavedReason();
            EXPECT_NE(reason.find("could not be written"), std::string::npos) << reason;
            EXPECT_EQ(store.TakeUnsavedReason(), "");
            EXPECT_EQ(UFilePreferenceStore(path).CopyValue("group"),
                      PrefValue::MakeDictionary({{"a", PrefValue::Integer(1)}}));
            // With room again the change is saved, and nothing is left beside the file.
            ASSERT_TRUE(store.Synchronize());
            UFilePreferenceStore restarted(path);
            EXPECT_EQ(restarted.CopyValue("group"),
                      PrefValue::MakeDictionary({{"a", PrefValue::Integer(1)}, {"b", PrefValue::Integer(2)}}));
            EXPECT_EQ(restarted.CopyValue("large").has_value(), big);
            EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
            // The next row starts from the first settings.
            ASSERT_TRUE(restarted.Update("group", [](std::optional<PrefValue>& value) {
                value = PrefValue::MakeDictionary({{"a", PrefValue::Integer(1)}});
            }));
            ASSERT_TRUE(restarted.Update("large", [](std::optional<PrefValue>& value) { value.reset(); }));
            ASSERT_EQ(ReadFile(path), earlier);
        }
    }
}

// A home that a network share or a FUSE view shows as another user's, where the program may read
// and write, and where renames take no RENAME_NOREPLACE, or where mode changes are refused too
// (ids squashed): every setting is saved, owner-only, nothing is set aside, and a damaged file
// is still set aside without going over anything.
TEST(UFilePreferenceStore, AHomeShownAsAnotherUsersKeepsEverySetting) {
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, std::vector<std::string>{"--chmod-deny"}}) {
        SCOPED_TRACE(options.empty() ? "mode changes taken" : "mode changes refused");
        QTemporaryDir dir;
        const QString real = dir.path() + "/real";
        ASSERT_TRUE(QDir().mkpath(real + "/quorvel"));
        TestForeignOwnerView view(QFile::encodeName(real).toStdString(),
                                  QFile::encodeName(dir.path()).toStdString() + "/view", options);
        if (!view.Ready()) GTEST_SKIP() << view.Why();
        const QString home = QFile::decodeName(QByteArray::fromStdString(view.Path()));
        const QString path = home + "/quorvel/preferences.xml";
        for (int run = 1; run <= 3; ++run) {
            UFilePreferenceStore store(path);
            EXPECT_TRUE(store.Update("group", SetEntry(("run" + std::to_string(run)).c_str(), run)));
            EXPECT_EQ(store.TakeUnsavedReason(), "");
        }
        struct stat shown{};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &shown), 0);
        EXPECT_NE(shown.st_uid, ::geteuid());
        EXPECT_EQ(shown.st_mode & 0777, 0600u);
        EXPECT_EQ(UFilePreferenceStore(path).CopyValue("group")->AsDictionary()->size(), 3u);
        EXPECT_EQ(CountAside(home + "/quorvel"), 0);

        WriteFile(path, "<preferences version=\"1\"><dict>damaged");
        WriteFile(path + ".damaged", "an earlier damaged file");
        testing::internal::CaptureStderr();
        {
            UFilePreferenceStore store(path);
            EXPECT_TRUE(store.GetValues().empty());
            EXPECT_TRUE(store.Update("after", SetEntry("a", 1)));
            EXPECT_EQ(store.TakeUnsavedReason(), "");
        }
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("set aside as " + QFile::encodeName(path).toStdString() + ".damaged-2"), std::string::npos)
            << said;
        EXPECT_EQ(ReadFile(path + ".damaged"), "an earlier damaged file");
        EXPECT_EQ(ReadFile(path + ".damaged-2"), "<preferences version=\"1\"><dict>damaged");
        EXPECT_TRUE(UFilePreferenceStore(path).CopyValue("after").has_value());
    }
}

// A preferences file kept as a link (a dotfile manager's, a synced folder's) stays a link: every
// write goes to the file it leads to, owner-only, one that is not there yet is made there, and a
// damaged one is set aside beside itself, the link left for the fresh file.
TEST(UFilePreferenceStore, APreferencesFileThatIsALinkStaysALink) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/quorvel/preferences.xml", synced = dir.path() + "/synced/quorvel.xml";
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/quorvel"));
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/synced"));
    ASSERT_EQ(::symlink("../synced/quorvel.xml", QFile::encodeName(path).constData()), 0);
    const auto isLink = [&] {
        struct stat info{};
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
    };
    for (int run = 1; run <= 2; ++run) {
        UFilePreferenceStore store(path);
        EXPECT_TRUE(store.Update("group", SetEntry(("run" + std::to_string(run)).c_str(), run)));
        EXPECT_EQ(store.TakeUnsavedReason(), "");
        EXPECT_TRUE(isLink());
    }
    struct stat info{};
    ASSERT_EQ(::lstat(QFile::encodeName(synced).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(UFilePreferenceStore(synced).CopyValue("group")->AsDictionary()->size(), 2u);

    WriteFile(synced, "<preferences version=\"1\"><dict>damaged");
    testing::internal::CaptureStderr();
    {
        UFilePreferenceStore store(path);
        EXPECT_TRUE(store.GetValues().empty());
        EXPECT_TRUE(store.Update("after", SetEntry("a", 1)));
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("set aside as " + QFile::encodeName(QFileInfo(dir.path() + "/synced").canonicalFilePath()).toStdString() +
                        "/quorvel.xml.damaged"),
              std::string::npos)
        << said;
    EXPECT_EQ(ReadFile(synced + ".damaged"), "<preferences version=\"1\"><dict>damaged");
    EXPECT_TRUE(isLink());
    EXPECT_TRUE(UFilePreferenceStore(synced).CopyValue("after").has_value());
    EXPECT_EQ(QDir(dir.path() + "/quorvel").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{".preferences.xml.lock", "preferences.xml"}));
}

// A preferences file that is a link another user planted in a shared folder (sticky, anyone may
// make items in it) is not written through: the change is not saved, the reason names the link,
// and the file it names stays as it was.
TEST(UFilePreferenceStore, APreferencesLinkAnotherUserPlantedIsNotWrittenThrough) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's links are made through setpriv, as root";
    QTemporaryDir dir;
    const std::string folder = QFile::encodeName(dir.path()).toStdString(), shared = folder + "/shared",
                      secret = folder + "/secret.xml", link = shared + "/preferences.xml";
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_TRUE(MakeSharedFolder(shared, 0));
    if (!UserCanWriteIn(kOtherTestUser, shared)) GTEST_SKIP() << "a second user cannot reach the folder here";
    {
        UFilePreferenceStore own(QString::fromStdString(secret));
        ASSERT_TRUE(own.Update("group", SetEntry("kept", 1)));
    }
    const QByteArray before = ReadFile(QString::fromStdString(secret));
    ASSERT_TRUE(LinkAsUser(kOtherTestUser, secret, link));
    UFilePreferenceStore store(QString::fromStdString(link));
    EXPECT_FALSE(store.Update("group", SetEntry("planted", 2)));
    EXPECT_NE(store.TakeUnsavedReason().find("the link \"" + link + "\" was made by another user in a shared folder"),
              std::string::npos);
    EXPECT_EQ(ReadFile(QString::fromStdString(secret)), before);
    struct stat info{};
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

// Something (a dotfile manager) puts a link back as the lock file before every run: every run
// saves its setting, and no more than the newest five set-aside files stay.
TEST(UFilePreferenceStore, SetAsideLockFilesStayFewHoweverManyRuns) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/quorvel/preferences.xml";
    QByteArray lock;
    {
        UFilePreferenceStore first(path);
        ASSERT_TRUE(first.Update("group", SetEntry("run0", 0)));
        lock = QFile::encodeName(first.GetLockPath());
    }
    WriteFile(dir.path() + "/managed-lock", "theirs");
    // An item of another name beside them stays.
    WriteFile(dir.path() + "/quorvel/.preferences.xml.lock.damaged-notes", "mine");
    for (int run = 1; run <= 50; ++run) {
        ASSERT_EQ(::unlink(lock.constData()), 0);
        ASSERT_EQ(::symlink(QFile::encodeName(dir.path() + "/managed-lock").constData(), lock.constData()), 0);
        testing::internal::CaptureStderr();
        UFilePreferenceStore store(path);
        EXPECT_TRUE(store.Update("group", SetEntry(("run" + std::to_string(run)).c_str(), run))) << run;
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(store.TakeUnsavedReason(), "") << run;
        ASSERT_LE(CountAside(dir.path() + "/quorvel"), 5 + 1) << run;
    }
    EXPECT_EQ(UFilePreferenceStore(path).CopyValue("group")->AsDictionary()->size(), 51u);
    EXPECT_EQ(CountAside(dir.path() + "/quorvel"), 5 + 1);
    EXPECT_EQ(ReadFile(dir.path() + "/quorvel/.preferences.xml.lock.damaged-notes"), "mine");
    EXPECT_EQ(ReadFile(dir.path() + "/managed-lock"), "theirs");
}

// Runs work as another user in a process of its own (as a second copy of the program would
// run); true when it returned true.
bool RunAsUser(uid_t user, const std::function<bool()>& work, std::function<void()> alongside = {}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const bool ok = ::setresgid(user, user, user) == 0 && ::setresuid(user, user, user) == 0 && work();
        ::_exit(ok ? 0 : 1);
    }
    if (pid < 0) return false;
    if (alongside) alongside();
    int status = -1;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Writes count entries prefix0.. into one dictionary, each with its own Update, and waits out
// the other copy's turns: true when every one is saved.
bool WriteEntries(const QString& path, const std::string& prefix, int count) {
    UFilePreferenceStore store(path);
    for (int i = 0; i < count; ++i) store.Update("group", SetEntry((prefix + std::to_string(i)).c_str(), i));
    for (int attempt = 0; attempt < 20; ++attempt)
        if (store.Synchronize()) return store.TakeUnsavedReason().empty();
    return false;
}

// The second user of the tests, and a home of theirs in dir holding the given folders (""
// for the home itself); empty when it could not be made.
constexpr uid_t kTeacher = 4242;
QString TeacherHome(const QTemporaryDir& dir, std::initializer_list<const char*> folders) {
    const QString home = dir.path() + "/home";
    if (::chmod(QFile::encodeName(dir.path()).constData(), 0755) != 0) return QString();
    for (const char* folder : folders) {
        const QByteArray made = QFile::encodeName(home + folder);
        if (!QDir().mkpath(home + folder) || ::chown(made.constData(), kTeacher, kTeacher) != 0) return QString();
    }
    return home;
}

// Two copies under two users on one home (one run as root with the user's home, as sudo may
// run it): each uses the other's lock file, nothing is set aside, no change of either is lost.
TEST(UFilePreferenceStore, CopiesOfTwoUsersOnOneHomeExcludeEachOther) {
    if (::geteuid() != 0) GTEST_SKIP() << "a second user's copy needs root to be started";
    QTemporaryDir dir;
    const QString home = TeacherHome(dir, {""});
    ASSERT_FALSE(home.isEmpty());
    const QString path = home + "/quorvel/preferences.xml";
    constexpr int kEach = 100;
    bool rootSaved = false;
    EXPECT_TRUE(RunAsUser(kTeacher, [&] { return WriteEntries(path, "teacher", kEach); },
                          [&] { rootSaved = WriteEntries(path, "root", kEach); }));
    EXPECT_TRUE(rootSaved);
    EXPECT_EQ(UFilePreferenceStore(path).CopyValue("group")->AsDictionary()->size(), size_t(2 * kEach));
    EXPECT_EQ(CountAside(home + "/quorvel"), 0);
    // What root made in the user's home is the user's.
    for (const QString& item : {home + "/quorvel", path, home + "/quorvel/.preferences.xml.lock"}) {
        struct stat info{};
        ASSERT_EQ(::stat(QFile::encodeName(item).constData(), &info), 0);
        EXPECT_EQ(info.st_uid, kTeacher) << item.toStdString();
    }
}

// A lock file the user cannot write (left by a copy run as root by an earlier version) is never
// set aside while a live copy holds it; once that copy ends, the next write sets it aside.
TEST(UFilePreferenceStore, ALockFileALiveCopyHoldsIsNeverSetAside) {
    if (::geteuid() != 0) GTEST_SKIP() << "a second user's copy needs root to be started";
    QTemporaryDir dir;
    const QString home = TeacherHome(dir, {"", "/quorvel"});
    ASSERT_FALSE(home.isEmpty());
    const QString path = home + "/quorvel/preferences.xml";
    const QByteArray lock = QFile::encodeName(home + "/quorvel/.preferences.xml.lock");
    WriteFile(QFile::decodeName(lock), "");
    ASSERT_EQ(::chmod(lock.constData(), 0600), 0);
    struct stat made{};
    ASSERT_EQ(::stat(lock.constData(), &made), 0);
    auto rootCopy = std::make_unique<UFilePreferenceStore>(path);
    ASSERT_TRUE(rootCopy->Update("root", [](std::optional<PrefValue>& value) { value = PrefValue::Bool(true); }));
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kTeacher, kTeacher), 0);

    const auto teacherWrites = [&](bool expectSaved) {
        return RunAsUser(kTeacher, [&] {
            testing::internal::CaptureStderr();
            UFilePreferenceStore store(path);
            const bool saved = store.Update("teacher", [](std::optional<PrefValue>& value) { value = PrefValue::Bool(true); });
            testing::internal::GetCapturedStderr();
            const std::string reason = store.TakeUnsavedReason();
            if (expectSaved) return saved && reason.empty();
            return !saved && reason.find("another copy of the program is using it") != std::string::npos;
        });
    };
    EXPECT_TRUE(teacherWrites(false));
    struct stat now{};
    ASSERT_EQ(::stat(lock.constData(), &now), 0);
    EXPECT_EQ(now.st_ino, made.st_ino);
    EXPECT_EQ(CountAside(home + "/quorvel"), 0);

    rootCopy.reset();
    EXPECT_TRUE(teacherWrites(true));
    EXPECT_EQ(CountAside(home + "/quorvel"), 1);
    UFilePreferenceStore restarted(path);
    EXPECT_TRUE(restarted.CopyValue("root").has_value());
    EXPECT_TRUE(restarted.CopyValue("teacher").has_value());
}

TEST(GetDateTime, CountsLocalSecondsFrom1904AndTakesAReplacementClock) {
    SInt64 now = GetDateTime();
    EXPECT_GT(now, SInt64(2082844800) + 1700000000);  // after 2023
    auto previous = SetDateTimeClock([] { return SInt64(3786825600); });
    EXPECT_EQ(GetDateTime(), 3786825600);
    SetDateTimeClock(previous);
}

}  // namespace
