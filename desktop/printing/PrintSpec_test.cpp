/*
 * Tests of PrintSpec's page format: the paper rect taken from the layout, reading the format bytes
 * back, and how LoadPageFormatFromPreferences and SavePageFormatToPreferences behave with good,
 * bad, foreign or missing entries in the "kPrefsPrinting" dictionary. A last test reads items from
 * the printing string lists. Each fixture test runs against its own in-memory preference store, so
 * values stored by one test never reach another.
 */
#include "desktop/printing/PrintSpec.h"

#include <gtest/gtest.h>

#include <QDataStream>
#include <QPageSize>
#include <cmath>
#include <limits>

#include "desktop/printing/PageFormatPrefs.h"
#include "platform/gui/LException.h"
#include "platform/gui/LMenuBar.h"
#include "platform/gui/UPreferenceStore.h"

namespace {

class PageFormat : public ::testing::Test {
protected:
    // A fresh UMemoryPreferenceStore for each test, removed again in TearDown.
    void SetUp() override { UPreferenceStore::SetCurrent(std::make_unique<UMemoryPreferenceStore>()); }
    void TearDown() override { UPreferenceStore::SetCurrent(nullptr); }

    // Replaces the whole "kPrefsPrinting" dictionary with one holding just the page-format entry,
    // which is what the load tests feed on and what the last test compares against.
    static void Store(const PrefValue& value) {
        UPreferenceStore::Current().SetValue(
            "kPrefsPrinting", PrefValue::MakeDictionary({{"kPrefsPrintingPageFormat", value}}));
    }

    // Zero margins, so the paper rect is 595 high and 842 wide. The tests set this layout before
    // bad input, so any change would show in the size or orientation.
    static QPageLayout A4Landscape() {
        return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF());
    }
};

// Page-format bytes as the store writes them, with each field chosen by the test.
QByteArray Format(quint32 magic, quint16 version, double width, double height, quint8 landscape) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Big-endian with 64-bit doubles gives 4 + 2 + 8 + 8 + 1 = 23 bytes: magic, version, width,
    // height, orientation byte.
    out.setByteOrder(QDataStream::BigEndian);
    out.setFloatingPointPrecision(QDataStream::DoublePrecision);
    out << magic << version << width << height << landscape;
    return bytes;
}

bool SameRect(const Rect& a, const Rect& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

}  // namespace

// A new spec has no page format: its rect is all zero and it flattens to nothing. Letter portrait
// is 612 × 792 points, giving bottom 792 and right 612.
TEST_F(PageFormat, PaperIsTheFullSheetInPoints) {
    PrintSpec printSpec;
    EXPECT_FALSE(printSpec.HasPageFormat());
    EXPECT_TRUE(SameRect(printSpec.GetPaperRect(), Rect{0, 0, 0, 0}));
    EXPECT_TRUE(printSpec.FlattenPageFormat().isEmpty());

    printSpec.SetPageLayout(PrintSpec::DefaultLayout());
    EXPECT_TRUE(SameRect(printSpec.GetPaperRect(), Rect{0, 0, 792, 612}));
    // Margins of the page setup do not shrink the page.
    printSpec.SetPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(30, 30, 30, 30)));
    // A4 portrait keeps its full 595 × 842 sheet even though the layout asked for 30-point
    // margins.
    EXPECT_TRUE(SameRect(printSpec.GetPaperRect(), Rect{0, 0, 842, 595}));
    EXPECT_EQ(printSpec.GetPageLayout().margins(), QMarginsF());
}

// Round trip through the preference store into a fresh spec. Only the paper and the orientation
// are checked.
TEST_F(PageFormat, SaveThenLoadKeepsPaperAndOrientation) {
    PrintSpec saved;
    saved.SetPageLayout(A4Landscape());
    SavePageFormatToPreferences(saved);

    PrintSpec loaded;
    LoadPageFormatFromPreferences(loaded);
    ASSERT_TRUE(loaded.HasPageFormat());
    EXPECT_EQ(loaded.GetPageLayout().pageSize().id(), QPageSize::A4);
    EXPECT_EQ(loaded.GetPageLayout().orientation(), QPageLayout::Landscape);
    EXPECT_TRUE(SameRect(loaded.GetPaperRect(), Rect{0, 0, 595, 842}));
}

TEST_F(PageFormat, UnusableDataLeavesTheSpecificationAsItWas) {
    const quint32 magic = PrintSpec::kFormatMagic;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Landscape byte 1 with 612 × 792 paper; the "truncated" case drops that last byte and the
    // "trailing byte" case makes the block 24 bytes.
    const QByteArray good = Format(magic, 1, 612, 792, 1);
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"truncated", good.left(good.size() - 1)},
        {"trailing byte", good + '\0'},
        {"wrong magic", Format(magic ^ 1, 1, 612, 792, 0)},
        {"newer version", Format(magic, 2, 612, 792, 0)},
        {"zero width", Format(magic, 1, 0, 792, 0)},
        {"too tall", Format(magic, 1, 612, 10000.5, 0)},
        {"not a number", Format(magic, 1, nan, 792, 0)},
        {"unknown orientation", Format(magic, 1, 612, 792, 2)},
    };
    // Each case is tried twice: directly, where it must throw err_BadPageFormat, and through the
    // preferences, where it must not throw. Both times the A4 landscape layout must survive.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrintSpec printSpec;
        printSpec.SetPageLayout(A4Landscape());
        try {
            printSpec.UnflattenPageFormat(c.bytes);
            // Reached only when UnflattenPageFormat returned without throwing.
            ADD_FAILURE() << "accepted";
        } catch (const LException& e) {
            EXPECT_EQ(e.GetErrorCode(), err_BadPageFormat);
        }
        EXPECT_EQ(printSpec.GetPageLayout().pageSize().id(), QPageSize::A4);
        EXPECT_EQ(printSpec.GetPageLayout().orientation(), QPageLayout::Landscape);

        // Through the preferences nothing is thrown and nothing changes either.
        Store(PrefValue::Bytes(c.bytes.toStdString()));
        PrintSpec loaded;
        loaded.SetPageLayout(A4Landscape());
        EXPECT_NO_THROW(LoadPageFormatFromPreferences(loaded));
        EXPECT_TRUE(SameRect(loaded.GetPaperRect(), Rect{0, 0, 595, 842}));
    }

    // The bounds themselves are accepted.
    PrintSpec printSpec;
    // Width 1 and height 10000 are exactly kMinPaperSide and kMaxPaperSide. Portrait, so the rect
    // is 10000 high and 1 wide.
    printSpec.UnflattenPageFormat(Format(magic, 1, 1, 10000, 0));
    EXPECT_TRUE(SameRect(printSpec.GetPaperRect(), Rect{0, 0, 10000, 1}));
    printSpec.UnflattenPageFormat(good);
    // The same 612 × 792 paper with the landscape byte set turns sideways: 612 high, 792 wide.
    EXPECT_TRUE(SameRect(printSpec.GetPaperRect(), Rect{0, 0, 612, 792}));
}

// An empty store leaves a new spec without a format. A string where bytes belong leaves an
// existing landscape format alone.
TEST_F(PageFormat, NothingStoredKeepsTheCurrentFormat) {
    PrintSpec empty;
    LoadPageFormatFromPreferences(empty);
    EXPECT_FALSE(empty.HasPageFormat());

    Store(PrefValue::String(L"not data"));
    PrintSpec printSpec;
    printSpec.SetPageLayout(A4Landscape());
    LoadPageFormatFromPreferences(printSpec);
    EXPECT_EQ(printSpec.GetPageLayout().orientation(), QPageLayout::Landscape);

    // Saving without a page format writes nothing.
    SavePageFormatToPreferences(empty);
    // The dictionary still holds only the string stored above, so saving a spec without a format
    // wrote nothing.
    EXPECT_EQ(*UPreferenceStore::Current().CopyValue("kPrefsPrinting"),
              PrefValue::MakeDictionary({{"kPrefsPrintingPageFormat", PrefValue::String(L"not data")}}));
}

// Reads fixed items of string lists 131 to 133. For items 4 and 5 of list 131 it checks only how
// many %s each holds.
TEST(PrintingStrings, ListsHoldTheirItems) {
    EXPECT_EQ(UStrings::GetIndexedString(131, 1), " of ");
    EXPECT_EQ(UStrings::GetIndexedString(131, 4).count("%s"), 1);
    EXPECT_EQ(UStrings::GetIndexedString(131, 5).count("%s"), 2);
    EXPECT_FALSE(UStrings::GetIndexedString(131, 14).isEmpty());
    EXPECT_FALSE(UStrings::GetIndexedString(132, 4).isEmpty());
    EXPECT_EQ(UStrings::GetIndexedString(133, 1), "copy");
    EXPECT_EQ(UStrings::GetIndexedString(133, 4), "versions");
}
