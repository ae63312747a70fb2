// The engine's tests need an application for fonts, the clipboard and the editing pane (offscreen).
// With --layout-digest the program prints the line table of a fixed text instead, so that a test
// can compare the layout under another font resolution.
#include "platform/gui/textengine/FontRegistry.h"
#include "platform/gui/textengine/TextEngine.h"
#include "platform/gui/textengine/TextLayout.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <string>

using namespace textengine;

std::string LayoutDigest()
{
    const LongRect dest{0, 0, 10000, 300};
    TextEngine e(dest, dest, 0x4DC5);
    const char* fonts[] = {"Times", "Helvetica", "Courier", "Symbol"};
    for (int i = 0; i < 300; ++i) {
        TextAttributes style;
        style.chars.font = FontRegistry::Instance().NumberOf(fonts[i % 4]);
        style.chars.size = FixedFromInt(9 + i % 7);
        style.chars.bold = UInt8(i % 3 == 0);
        style.chars.superscript = UInt8(i % 11 == 0);
        style.chars.condense = UInt8(i % 5 == 0);
        const std::string text = "Paragraph " + std::to_string(i) +
                                 " with AVAV office flow words\tand a tab, long enough to wrap once or twice.\r";
        e.Insert(text.data(), SInt32(text.size()), &style);
    }
    std::string digest;
    for (const LineInfo& l : e.Lines())
        digest += std::to_string(l.start) + ":" + std::to_string(l.height) + " ";
    return digest;
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--layout-digest") == 0) {
        std::cout << LayoutDigest() << std::flush;
        return 0;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
