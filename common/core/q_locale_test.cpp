// The core tests run with the process locale taken from a UTF-8 environment (LC_ALL=C.UTF-8),
// set before any test as the desktop program's toolkit does at
// start-up. Text and number functions must give the same results as under the classic "C" locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <locale>

#include "common/core/q_number.h"
#include "common/core/q_string.h"

namespace {

const bool gLocaleFromEnvironment = [] {
    ::setenv("LC_ALL", "C.UTF-8", 1);
    std::setlocale(LC_ALL, "");
    try {
        std::locale::global(std::locale(""));
    } catch (const std::exception&) {
    }
    return true;
}();

TEST(ProcessLocale, TakenFromTheEnvironment) {
    ASSERT_TRUE(gLocaleFromEnvironment);
    const char* name = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(name, nullptr);
    EXPECT_STRNE(name, "C");
    EXPECT_STREQ(name, std::getenv("LC_ALL"));
}

TEST(ProcessLocale, TextFunctionsStayAscii) {
    using namespace q_lib2;
    // A UTF-8 locale would upper-case, class and trim these; the system's own rules do not.
    EXPECT_EQ(to_upper(std::wstring(L"\xE9\x3B1x")), L"\xE9\x3B1X");
    EXPECT_EQ(to_lower(std::wstring(L"\xC9X")), L"\xC9x");
    EXPECT_FALSE(is_alpha(std::wstring(L"\xE9")));
    EXPECT_EQ(wcsicmp(L"\xC9", L"\xE9"), -1);
    EXPECT_EQ(trim(std::wstring(L"\x2003x\x2003")), L"\x2003x\x2003");
    EXPECT_EQ(find(std::wstring(L"\xC9"), L"\xE9", 1, true), 0u);
    EXPECT_EQ(narrow(L"\xE9\x20AC"), "\xE9\x80");
    EXPECT_EQ(widen(std::string("\x96")), L"\x2013");
}

TEST(ProcessLocale, NumberTextUsesAPointAndNoGrouping) {
    using namespace q_lib2;
    EXPECT_EQ(double_to_string(1234567.25, 2), "1234567.25");
    EXPECT_EQ(string_to_double(std::string("1234.5")), 1234.5);
    EXPECT_EQ(int_to_string(-1234567), "-1234567");
}

}  // namespace
