#include "platform/gui/UPreferenceStore.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>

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
        "<preferences version=\"1\"><dict><integer key=\"a\">12x</integer></dict></preferences>",
        "<preferences version=\"1\"><dict><string key=\"a\">open",
        "<preferences version=\"2\"><dict/></preferences>",
        "<preferences version=\"1\"><dict><integer>5</integer></dict></preferences>",
        "<preferences version=\"1\"><dict><data key=\"d\">**</data></dict></preferences>",
        "<preferences version=\"1\"><dict><blob key=\"d\"/></dict></preferences>",
        "<preferences version=\"1\"><dict/><dict/></preferences>",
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

TEST(GetDateTime, CountsLocalSecondsFrom1904AndTakesAReplacementClock) {
    SInt64 now = GetDateTime();
    EXPECT_GT(now, SInt64(2082844800) + 1700000000);  // after 2023
    auto previous = SetDateTimeClock([] { return SInt64(3786825600); });
    EXPECT_EQ(GetDateTime(), 3786825600);
    SetDateTimeClock(previous);
}

}  // namespace
