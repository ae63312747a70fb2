#include "platform/gui/textengine/FontRegistry.h"

#include <gtest/gtest.h>

using namespace textengine;

TEST(FontRegistry, NumbersNamesAndCharsets)
{
    FontRegistry& r = FontRegistry::Instance();
    struct Case {
        const char* name;
        SInt16 number;  // 0 = a number of 1024 or above
        Charset charset;
        const char* family;
    } cases[] = {
        {"Times", FontRegistry::kTimes, Charset::MacRoman, "Liberation Serif"},
        {"HELVETICA", FontRegistry::kHelvetica, Charset::MacRoman, "Liberation Sans"},
        {"courier", FontRegistry::kCourier, Charset::MacRoman, "Liberation Mono"},
        {"Symbol", FontRegistry::kSymbol, Charset::Symbol, "Liberation Serif"},
        {"Arial", 0, Charset::MacRoman, "Liberation Sans"},
        {"QHNSpecl", 0, Charset::Special, "DejaVu Sans"},
        {"MT Extra", 0, Charset::Special, "DejaVu Sans"},
    };
    for (const Case& c : cases) {
        const SInt16 n = r.InstalledNumber(c.name);
        if (c.number)
            EXPECT_EQ(n, c.number) << c.name;
        else
            EXPECT_GE(n, 1024) << c.name;
        EXPECT_EQ(r.NumberOf(c.name), n) << c.name;  // stable
        EXPECT_EQ(r.CharsetOf(n), c.charset) << c.name;
        EXPECT_EQ(r.RenderingFamily(n), c.family) << c.name;
    }
    // A font the machine does not have is unresolved for readers, drawn in the default family,
    // and keeps its name when a number is asked for it.
    EXPECT_EQ(r.InstalledNumber("Zapf Nonexistent"), FontRegistry::kUnresolved);
    EXPECT_EQ(r.RenderingFamily(FontRegistry::kUnresolved), FontRegistry::DefaultFamily());
    const SInt16 kept = r.NumberOf("Zapf Nonexistent");
    EXPECT_GE(kept, 1024);
    EXPECT_EQ(r.NameOf(kept), "Zapf Nonexistent");
    EXPECT_EQ(r.Find("zapf nonexistent"), kept);
}
