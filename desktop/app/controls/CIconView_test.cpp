/*
 * Tests CIconView built from a layout text. Before any load it draws nothing. A known icon loads
 * with result 0 into a 128 by 128 image, which the inactive drawing dims to a quarter of each
 * alpha while keeping the colour. Unknown, empty or relative names all give -43 and leave no icon.
 */
#include "desktop/app/controls/CIconView.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/gui/LStream.h"

namespace {

// The class is registered for its ID before the layout is read, and the dynamic_cast yields null
// when the pane built is not a CIconView.
std::unique_ptr<CIconView> MakeView() {
    URegistrar::RegisterClass_<CIconView>(CIconView::class_ID);
    QByteArray layout = "<layout id=\"9501\"><pane class=\"CVIc\" id=\"130\" frame=\"0 0 64 64\"></pane></layout>";
    return std::unique_ptr<CIconView>(dynamic_cast<CIconView*>(UReanimator::ReadLayoutText(layout, 9501, nullptr)));
}

TEST(CIconView, LoadsTheApplicationIconAndDimsItWhileInactive) {
    std::unique_ptr<CIconView> view = MakeView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->GetDrawnImage(true).isNull());  // nothing before an icon is loaded
    ASSERT_EQ(view->LoadIcon(QStringLiteral("IconQuorvel")), 0);
    QImage active = view->GetDrawnImage(true), inactive = view->GetDrawnImage(false);
    ASSERT_EQ(active.size(), QSize(128, 128));
    // Opaque in the middle, clear in the corner; inactive a quarter of each alpha.
    EXPECT_EQ(qAlpha(active.pixel(64, 64)), 255);
    EXPECT_EQ(qAlpha(active.pixel(0, 0)), 0);
    for (QPoint p : {QPoint(64, 64), QPoint(10, 60), QPoint(0, 0)}) {
        // The division is integer division, so an opaque 255 gives 63 and a clear 0 stays 0.
        EXPECT_EQ(qAlpha(inactive.pixel(p)), qAlpha(active.pixel(p)) / 4);
        EXPECT_EQ(qRed(inactive.pixel(p)), qRed(active.pixel(p)));
    }
}

TEST(CIconView, AnUnknownIconIsFileNotFoundAndLeavesTheViewEmpty) {
    std::unique_ptr<CIconView> view = MakeView();
    for (const char* name : {"NoSuchIcon", "", "../icons/IconQuorvel"})
        EXPECT_EQ(view->LoadIcon(QString::fromUtf8(name)), -43) << name;
    EXPECT_FALSE(view->HasIcon());
}

}  // namespace
