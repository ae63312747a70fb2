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
#include <unistd.h>

#include "platform/base/Folders.h"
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
    const int held = ::open(QFile::encodeName(a.GetLockPath()).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    struct flock byte{};
    byte.l_type = F_WRLCK;
    byte.l_whence = SEEK_SET;
    byte.l_start = 1;
    byte.l_len = 1;
    ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &byte), 0);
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
        // Root may write it, but no user can where the program runs as root: only root's own.
        {"mode 0400", file(0400, ""), !root},
        {"garbage", file(0600, QByteArray("\x00\xff<lock>\n\x01garbage that is no generation at all\x7f", 48)), false},
        {"empty", file(0600, ""), false},
    };
    if (root) {
        shapes.push_back({"another user's",
                          [&](const QByteArray& lock, const QString& dir) {
                              file(0600, "theirs")(lock, dir);
                              ASSERT_EQ(::chown(lock.constData(), 4242, 4242), 0);
                          },
                          true});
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
        // The lock file now is a regular file of this user.
        struct stat now{};
        ASSERT_EQ(::lstat(lock.constData(), &now), 0);
        EXPECT_TRUE(S_ISREG(now.st_mode));
        EXPECT_EQ(now.st_uid, ::geteuid());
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

TEST(GetDateTime, CountsLocalSecondsFrom1904AndTakesAReplacementClock) {
    SInt64 now = GetDateTime();
    EXPECT_GT(now, SInt64(2082844800) + 1700000000);  // after 2023
    auto previous = SetDateTimeClock([] { return SInt64(3786825600); });
    EXPECT_EQ(GetDateTime(), 3786825600);
    SetDateTimeClock(previous);
}

}  // namespace
