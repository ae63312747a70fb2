// The main of a test program for windows: GoogleTest inside one QApplication, with the
// widgets each test left for later deletion gone as that test ends.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <gtest/gtest.h>

// Windows a test closes are deleted later, and no event loop of a test body does that; left to
// pile up, they would all be deleted inside the first later test that waits for events, and
// under the sanitizers on a busy machine that can take longer than the wait itself.
class DeleteLeftWidgets : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

inline int RunGuiTests(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new DeleteLeftWidgets);
    int result = RUN_ALL_TESTS();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
