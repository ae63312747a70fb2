#include "platform/gui/textengine/TextPane.h"

#include "platform/gui/textengine/TextEngine.h"

#include <QInputMethodEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace textengine;

// Keys, an input-method commit and clicks reach the engine through the pane.
TEST(TextPane, ForwardsKeysCommitsAndClicks)
{
    const LongRect r{0, 0, 200, 300};
    TextEngine engine(r, r, 0x4DC5);
    TextPane pane(&engine);
    pane.resize(300, 200);
    pane.show();

    QTest::keyClicks(&pane, "abc");
    QTest::keyClick(&pane, Qt::Key_Left);
    QTest::keyClick(&pane, Qt::Key_Backspace);
    QTest::keyClick(&pane, Qt::Key_Return);
    EXPECT_EQ(engine.GetText(), "a\rc");

    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("\xC3\xA9t\xC3\xA9"));  // "été"
    QCoreApplication::sendEvent(&pane, &commit);
    EXPECT_EQ(engine.GetText(), "a\r\x8Et\x8E" "c");

    // A click at the start of the first line puts the caret there; shift-click extends.
    QTest::mouseClick(&pane, Qt::LeftButton, Qt::NoModifier, QPoint(1, 5));
    SInt32 s, e;
    engine.GetSelection(s, e);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(e, 0);
    const QPoint end = engine.GetPoint(engine.GetTextLength()).toPoint() + QPoint(1, 5);
    QTest::mouseClick(&pane, Qt::LeftButton, Qt::ShiftModifier, end);
    engine.GetSelection(s, e);
    EXPECT_EQ(e, engine.GetTextLength());
    QTest::keyClick(&pane, Qt::Key_Delete);
    EXPECT_EQ(engine.GetText(), "");
}
