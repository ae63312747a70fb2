#include "desktop/app/AppFileDialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTimer>

#include "desktop/app/app_test_util.h"
#include "platform/base/MacErrors.h"
#include "platform/base/wait_test_util.h"

namespace {

// Every save dialog offers the kind of file it writes first; an export, which names no type,
// is known by its proposed name.
TEST(AppFileDialogsTest, SaveDialogsOfferTheirOwnTypeFirst) {
    struct Case {
        OSType type;
        const wchar_t* name;
        const char* first;
    };
    const Case cases[] = {
        {MakeOSType("Ex6B"), L"QuestionBank.qb", "Question Banks (*.qb)"},
        {MakeOSType("Ex6E"), L"Quiz.ef", "Exams (*.ef)"},
        {MakeOSType("RTF "), L"Quiz.rtf", "RTF Documents (*.rtf)"},
        {MakeOSType("????"), L"Physics Quiz.zip", "Zip Archives (*.zip)"},
        {MakeOSType("????"), L"quiz.XML", "XML Documents (*.xml)"},
        {MakeOSType("????"), L"quiz.yax2", "YAX2 Files (*.yax2)"},
        {MakeOSType("????"), L"Unit 1", "All Files (*)"},
    };
    for (const Case& c : cases) {
        const QStringList filters = AppFileDialogs::SaveFilters(c.type, c.name);
        ASSERT_FALSE(filters.isEmpty());
        EXPECT_EQ(filters.first().toStdString(), c.first);
        EXPECT_EQ(filters.last(), QStringLiteral("All Files (*)"));
    }
}

// The dialogs' Type column names banks, exams and question files, and they open in the folder
// last used (also when that was chosen elsewhere, as printing to a file does).
TEST(AppFileDialogsTest, TheTypeColumnNamesTheProgramsFiles) {
    TempHome home;
    const QString folder = QString::fromStdString(home.Path()) + "/Exams";
    QDir().mkpath(folder);
    for (const char* name : {"Physics.qb", "Quiz.ef", "Unit 1.qf", "notes.txt"}) {
        QFile file(folder + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    AppFileDialogs dialogs;
    dialogs.NoteFolderUsed(folder.toStdWString());
    EXPECT_EQ(QString::fromStdWString(dialogs.GetStartFolder()), folder);

    std::map<std::string, std::string> types;
    QString shownFolder;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        shownFolder = dialog->directory().absolutePath();
        auto* model = dialog->findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        QElapsedTimer waited;
        waited.start();
        const QModelIndex root = model->index(folder);
        while (model->rowCount(root) < 4 && waited.elapsed() < kTestWaitMs) QApplication::processEvents();
        for (int row = 0; row < model->rowCount(root); ++row) {
            const QModelIndex index = model->index(row, 0, root);
            types[model->fileName(index).toStdString()] = model->type(index).toStdString();
        }
        dialog->reject();
    });
    CFSObject chosen;
    EXPECT_EQ(dialogs.ChooseFile(FileOpenRequest{}, chosen), userCanceledErr);
    EXPECT_EQ(shownFolder, folder);
    EXPECT_EQ(types["Physics.qb"], "Question Bank");
    EXPECT_EQ(types["Quiz.ef"], "Exam");
    EXPECT_EQ(types["Unit 1.qf"], "Question File");
    EXPECT_NE(types["notes.txt"], "Question File");  // other files keep the system's name
}

}  // namespace
