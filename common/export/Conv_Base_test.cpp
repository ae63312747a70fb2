/*
 * Checks a converter's option handling and its Convert step through recording_conv. It covers how
 * text options read as booleans, and how a missing key is read and stored. It also covers how
 * Convert parses its URL-style option string, then fills defaults, and how it treats the output
 * path.
 */
#include "common/export/Conv_Base.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/export/export_test_util.h"
#include "common/model/model_test_util.h"
#include "common/model/record_test_util.h"

namespace {

using qrv_test::recording_conv;

using qrv_test::read_file;

TEST(ConvOptions, BoolOptionReadings) {
    // Only empty text takes the fallback; text that is neither a known word nor a nonzero number,
    // such as "yess", reads false whatever the fallback.
    struct Case {
        const wchar_t* value;
        bool fallback;
        bool expected;
    };
    const Case cases[] = {
        {L"yes", false, true}, {L"On", false, true},  {L"true", false, true}, {L"1", false, true},
        {L"-2", false, true},  {L" 7", false, true},  {L"no", true, false},   {L"false", true, false},
        {L"0", true, false},   {L"yess", true, false}, {L"", true, true},     {L"", false, false},
        // Digits read as the number reader reads them, wrapping modulo 2^32.
        {L"00", true, false},  {L"10", false, true},  {L"4294967296", true, false}, {L"4294967297", false, true},
    };
    for (const Case& c : cases) {
        recording_conv conv;
        conv.SetOptionW("flag", c.value);
        // The failure message gets the value by turning each wide character into one byte, which
        // suits these ASCII cases.
        EXPECT_EQ(conv.GetBoolOption("flag", c.fallback), c.expected) << std::string(c.value, c.value + wcslen(c.value));
    }
    recording_conv conv;
    EXPECT_TRUE(conv.GetBoolOption("never_set", true));
}

TEST(ConvOptions, MissingKeyReadsEmptyAndStays) {
    recording_conv conv;
    EXPECT_FALSE(conv.options.Contains(L"topic_text"));
    EXPECT_EQ(conv.GetOption("topic_text"), "");
    // Reading a missing key stores it as empty.
    EXPECT_TRUE(conv.options.Contains(L"topic_text"));
    conv.SetOption("topic_text", "Zellbiologie \xe9");
    // The narrow value is taken in the 8-bit set, so its byte 0xE9 reads back as U+00E9.
    EXPECT_EQ(conv.GetOptionW("topic_text"), L"Zellbiologie \u00e9");
    EXPECT_EQ(conv.GetOption("TOPIC_TEXT"), "Zellbiologie \xe9");  // keys match without regard to case
}

class Convert : public q6_test::temp_folder_test {
protected:
    // Each Convert test gets a file and a converter beside the temporary folder it writes into.
    CountedPtr<q6::qf6_File> file;
    recording_conv conv;
};

TEST_F(Convert, OptionsParsedThenDefaulted) {
    const std::string target = folder() + "/a/b/c/out.txt";  // folders created with their parents
    ASSERT_TRUE(conv.Convert(file, nullptr, q6_test::fs_object(target),
                             L"titlemode=description&titlemode=firstline&topic=&topic_text=a%26b%3Dc", nullptr));
    // The option string is decoded like a URL query, so %26 and %3D become "&" and "=" inside a
    // value.
    EXPECT_EQ(conv.GetOptionW("titlemode"), L"firstline");  // the later value wins
    EXPECT_EQ(conv.GetOptionW("topic"), L"chapter_title");  // empty is defaulted
    EXPECT_EQ(conv.GetOptionW("topic_text"), L"a&b=c");
    EXPECT_TRUE(std::filesystem::is_regular_file(target));
    EXPECT_EQ(conv.file.get(), file.get());
    // Two owners: the fixture and the converter, which keeps the file after converting.
    EXPECT_EQ(file.use_count(), 2);
}

TEST_F(Convert, OutputWithoutFolderOrUnopenableFails) {
    EXPECT_FALSE(conv.Convert(file, nullptr, CFSObject(), L"", nullptr));
    // An output without a path fails before anything sets an error message.
    EXPECT_EQ(conv.error_message, "");

    // The output names an existing folder: it is neither deleted nor written.
    const std::string target = folder() + "/taken";
    std::filesystem::create_directories(target + "/inside");
    recording_conv second;
    EXPECT_FALSE(second.Convert(file, nullptr, q6_test::fs_object(target), L"", nullptr));
    EXPECT_TRUE(std::filesystem::is_directory(target + "/inside"));
}

TEST_F(Convert, ReplacesAnExistingOutput) {
    const std::string target = folder() + "/out.txt";
    std::ofstream(target) << "old content that is longer than the new one";
    q6_test::add_question(*file);
    ASSERT_TRUE(conv.Convert(file, nullptr, q6_test::fs_object(target), L"", nullptr));
    // The old, longer content is gone, so the output is replaced rather than overwritten in place;
    // the one question is written as its line ending in CRLF.
    EXPECT_EQ(read_file(target), "question 1\r\n");
}

}  // namespace
