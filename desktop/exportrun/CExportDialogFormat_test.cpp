/*
 * Drives the target chooser through its real modal loop. Run stores a target code when one is
 * given, builds fresh settings and a chooser, queues the test's act on the event loop so it runs
 * only once Run has the dialog open, and arms a guard that rejects the dialog after kTestWaitMs. A
 * test that never closes the dialog therefore ends with userCanceledErr rather than hanging.
 * StoredCode reads back what the chooser saved, and the last test calls MakeRow directly without
 * opening any dialog.
 */
#include "desktop/exportrun/CExportDialogFormat.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "desktop/exportrun/CExportSettings.h"
#include "desktop/exportrun/ExportTestFacts.h"
#include "platform/base/wait_test_util.h"

namespace {

class TargetChooser : public ExportSettingsTest {
protected:
    // Runs the chooser over stored settings; act runs once the dialog is open.
    OSStatus Run(int storedCode, const std::function<void(CExportDialogFormat&)>& act) {
        // A code of 0 saves nothing, so the chooser opens on whatever the fixture's settings
        // already hold.
        if (storedCode != 0) {
            CExportSettingsFormat stored;
            stored.SetCode(storedCode);
            stored.SaveCode();
        }
        settings = std::make_unique<CExportSettings>(window);
        chooser = std::make_unique<CExportDialogFormat>(*settings);
        // A zero-delay shot fires only once an event loop is running, that is inside Run's modal
        // loop, so act always sees an open dialog and its rows.
        QTimer::singleShot(0, [this, act] { act(*chooser); });
        QTimer guard;
        guard.setSingleShot(true);
        // The guard rejects only while the dialog still exists; the test then gets
        // userCanceledErr, which fails any check for noErr.
        QObject::connect(&guard, &QTimer::timeout, [this] {
            if (chooser->GetDialog()) chooser->GetDialog()->reject();
        });
        guard.start(kTestWaitMs);
        return chooser->Run();
    }
    static int StoredCode() {
        CExportSettingsFormat format;
        // Seeded with -1 so a code that LoadCode leaves untouched can be told apart from one that
        // was stored.
        format.SetCode(-1);
        format.LoadCode();
        return format.GetCode();
    }
    static QModelIndex Row(CExportDialogFormat& c, int row) { return c.GetList()->model()->index(row, 0); }
    static int SelectedRow(CExportDialogFormat& c) {
        const auto rows = c.GetList()->selectionModel()->selectedIndexes();
        // Gives -1 when nothing is selected, and otherwise the row of the first selected index.
        return rows.isEmpty() ? -1 : rows.first().row();
    }

    FakeExportWindow window;
    std::unique_ptr<CExportSettings> settings;
    std::unique_ptr<CExportDialogFormat> chooser;
};

// Stored code 23 opens on row 11, the last of 12 rows. Selecting row 2 and pressing OK stores 20,
// both in the live settings and in the saved code.
TEST_F(TargetChooser, OpensOnTheStoredTargetAndOkStoresTheChosenOne) {
    EXPECT_EQ(Run(23, [](CExportDialogFormat& c) {
                  EXPECT_EQ(c.GetList()->model()->rowCount(), 12);
                  EXPECT_EQ(SelectedRow(c), 11);
                  EXPECT_TRUE(c.GetOKButton()->isEnabled());
                  EXPECT_EQ(c.GetRows()[11].title, "Moodle");
                  EXPECT_FALSE(c.GetRows()[11].description.isEmpty());
                  EXPECT_TRUE(c.GetPrompt()->text().contains("Cells"));
                  c.GetList()->selectionModel()->select(Row(c, 2), QItemSelectionModel::ClearAndSelect);
                  c.GetOKButton()->click();
              }),
              noErr);
    EXPECT_EQ(settings->format.GetCode(), 20);
    EXPECT_EQ(StoredCode(), 20);
}

// Code 8 is not among the rows offered here, so the selection falls back to row 0, and OK then
// stores that row's code, 6.
TEST_F(TargetChooser, ATargetNotOfferedOpensOnTheFirstRow) {
    window.hasSelection = false;  // no single chapter: the bank stands for the document
    EXPECT_EQ(Run(8, [](CExportDialogFormat& c) {
                  EXPECT_EQ(SelectedRow(c), 0);
                  EXPECT_TRUE(c.GetPrompt()->text().contains("Biology"));
                  c.GetOKButton()->click();
              }),
              noErr);
    EXPECT_EQ(StoredCode(), 6);
}

// A click followed by a double-click on row 3 ends Run with noErr without pressing OK, and row 3's
// code, 14, is saved.
TEST_F(TargetChooser, ADoubleClickChoosesAtOnce) {
    EXPECT_EQ(Run(0, [](CExportDialogFormat& c) {
                  QListView* list = c.GetList();
                  const QRect rect = list->visualRect(Row(c, 3));
                  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
                  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
              }),
              noErr);
    EXPECT_EQ(StoredCode(), 14);
}

// OK is enabled only while a row is selected. Rejecting the dialog returns userCanceledErr and
// leaves the stored 22 as it was.
TEST_F(TargetChooser, OkFollowsTheSelectionAndCancelKeepsTheStoredTarget) {
    EXPECT_EQ(Run(22, [](CExportDialogFormat& c) {
                  c.GetList()->selectionModel()->clearSelection();
                  EXPECT_FALSE(c.GetOKButton()->isEnabled());
                  c.GetList()->selectionModel()->select(Row(c, 5), QItemSelectionModel::ClearAndSelect);
                  EXPECT_TRUE(c.GetOKButton()->isEnabled());
                  c.GetDialog()->reject();
              }),
              userCanceledErr);
    EXPECT_EQ(StoredCode(), 22);
}

// Run's status is not checked here because the test itself ends with a reject.
TEST_F(TargetChooser, TheColumnFollowsTheListButRowsKeepTheirLayout) {
    Run(0, [](CExportDialogFormat& c) {
        const int before = c.GetRows()[0].height;
        c.GetDialog()->resize(c.GetDialog()->width() + 120, c.GetDialog()->height());
        // The 20 ms delay gives the resize time to reach the list before the column width is read;
        // the column must be the list width less 15, while row 0 keeps its measured height.
        QTimer::singleShot(20, [&c, before] {
            EXPECT_EQ(c.GetColumnWidth(), c.GetList()->width() - 15);
            EXPECT_EQ(c.GetRows()[0].height, before);
            c.GetDialog()->reject();
        });
    });
}

// With a 425 column the title is inset 14 on both sides (width 397), and the description starts at
// 28 with width 383, so it is indented on the left only. It sits 4 below the title, and the row
// height is both boxes plus 16.
TEST_F(TargetChooser, RowsStackTitleOverDescription) {
    CExportSettings s(window);
    CExportDialogFormat c(s);
    CExportDialogFormat::TargetRow row;
    c.MakeRow(10, 425, row);
    EXPECT_EQ(row.title, "WebCT Vista");
    EXPECT_EQ(row.titleBox.x(), 14);
    EXPECT_EQ(row.titleBox.width(), 425 - 28);
    EXPECT_EQ(row.descriptionBox.x(), 28);
    EXPECT_EQ(row.descriptionBox.width(), 425 - 42);
    EXPECT_EQ(row.descriptionBox.top(), row.titleBox.bottom() + 4);
    EXPECT_EQ(row.height, int(row.titleBox.height() + row.descriptionBox.height()) + 16);
}

}  // namespace
