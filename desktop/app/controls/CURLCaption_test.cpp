/*
 * Tests CURLCaption and LaunchURL with the URL opener replaced by one that records what it is
 * given. The cases cover the text MakeLaunchText produces, a click whose caption text or URL
 * decides what opens, a press dragged off before release, and LaunchURL's answers for empty, plain
 * and refused URLs.
 */
#include "desktop/app/controls/CURLCaption.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <memory>
#include <vector>

#include "platform/gui/LStream.h"
#include "platform/gui/ULaunchURL.h"

namespace {

class CURLCaptionTest : public ::testing::Test {
protected:
    void SetUp() override {
        URegistrar::RegisterClass_<CURLCaption>(CURLCaption::class_ID);
        // The previous opener is kept so that TearDown can put it back; this one records each URL
        // and reports success.
        mPrevious = SetURLOpener([this](const QString& url) {
            opened.push_back(url.toStdString());
            return true;
        });
        QByteArray layout = "<layout id=\"9500\"><pane class=\"CUrl\" id=\"1000\" frame=\"0 0 200 20\">"
                            "<text>www.caption.org</text></pane></layout>";
        caption.reset(dynamic_cast<CURLCaption*>(UReanimator::ReadLayoutText(layout, 9500, nullptr)));
        ASSERT_NE(caption, nullptr);
        caption->GetWidget()->show();
    }
    void TearDown() override { SetURLOpener(mPrevious); }
    QWidget* Label() { return caption->GetWidget(); }

    std::unique_ptr<CURLCaption> caption;
    std::vector<std::string> opened;
    URLOpener mPrevious;
};

TEST(CURLCaptionText, AddsTheSchemeThePlainTextLacks) {
    // "://x" has no scheme before its slashes, so it is taken as an address and gets "mailto:".
    const std::pair<const char*, const char*> cases[] = {
        {"www.x.org", "http://www.x.org"},
        {"WWW.x.org", "http://WWW.x.org"},
        {"a@b.org", "mailto:a@b.org"},
        {"http://x.org/a", "http://x.org/a"},
        // A text with a scheme of its own stays as it is, never "mailto:https://...".
        {"https://x.org", "https://x.org"},
        {"file:///usr/share/help/support.htm", "file:///usr/share/help/support.htm"},
        {"mailto:a@b.org", "mailto:a@b.org"},
        {"://x", "mailto:://x"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(CURLCaption::MakeLaunchText(text), expected) << text;
}

TEST_F(CURLCaptionTest, AClickOpensTheURLOrElseTheCaptionText) {
    QTest::mouseClick(Label(), Qt::LeftButton, {}, QPoint(10, 5));
    ASSERT_EQ(opened, std::vector<std::string>{"http://www.caption.org"});
    EXPECT_FALSE(caption->IsHighlighted());

    caption->SetURL(reinterpret_cast<ConstStr255Param>("\x0F" "support@x.org.."));
    QTest::mouseClick(Label(), Qt::LeftButton, {}, QPoint(10, 5));
    EXPECT_EQ(opened.back(), "mailto:support@x.org..");
}

TEST_F(CURLCaptionTest, PressingAndReleasingOutsideOpensNothing) {
    QTest::mousePress(Label(), Qt::LeftButton, {}, QPoint(10, 5));
    EXPECT_TRUE(caption->IsHighlighted());
    // x = 300 lies past the 200-pixel-wide frame, so the move clears the highlight while tracking
    // goes on.
    QMouseEvent away(QEvent::MouseMove, QPointF(300, 5), Label()->mapToGlobal(QPointF(300, 5)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Label(), &away);
    EXPECT_FALSE(caption->IsHighlighted());
    // The release is also outside the frame, so Released gets false and opens nothing.
    QTest::mouseRelease(Label(), Qt::LeftButton, {}, QPoint(300, 5));
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(caption->IsHighlighted());
}

TEST(LaunchURL, RefusesEmptyURLsAndPassesTheOpenersAnswer) {
    std::vector<QString> seen;
    URLOpener previous = SetURLOpener([&](const QString& url) {
        seen.push_back(url);
        return !url.contains("refused");
    });
    // Null and empty URLs are refused with -50 before the opener is called, which is why the
    // opener sees only two URLs.
    EXPECT_EQ(LaunchURL(nullptr), -50);
    EXPECT_EQ(LaunchURL(""), -50);
    EXPECT_EQ(LaunchURL("http://x.org/a b;rm -rf"), 0);
    // The length byte 0x13 covers the 19 bytes of the URL. The opener answers false for it, so
    // LaunchURL gives -1.
    EXPECT_EQ(LaunchURLPString(reinterpret_cast<ConstStr255Param>("\x13http://refused.org/")), -1);
    SetURLOpener(previous);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "http://x.org/a b;rm -rf");  // one argument, as given
}

}  // namespace
