// The program started as a benchmark opens its documents: HOME and the configuration folder in a
// temporary folder, the preferences in memory, no open dialog at start.
#pragma once

#include <QDir>
#include <QTemporaryDir>

#include <memory>
#include <string>

#include "common/core/CountedPtr.h"
#include "common/files/CFSObject.h"
#include "common/model/qf6_BankDescriptor.h"
#include "common/model/qf6_File.h"
#include "common/model/qf6_Question.h"
#include "desktop/app/CQuorvel.h"
#include "platform/gui/UPreferenceStore.h"

namespace bench {

inline std::unique_ptr<CQuorvel> StartProgram(const QTemporaryDir& home, CFSObject& folder)
{
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    UPreferenceStore::SetCurrent(std::make_unique<UMemoryPreferenceStore>());
    auto app = std::make_unique<CQuorvel>();
    app->SetOpenDialogAtStart(false);
    app->StartUp();
    folder.SetPOSIXPath(home.path().toStdWString());
    return app;
}

// A bank folder (made where it is not there) with chapters of questions, each question with a
// line of text; the descriptor's location.
inline CFSObject MakeBank(const QString& where, int chapters, int questions)
{
    QDir().mkpath(where);
    CFSObject folder;
    folder.SetPOSIXPath(where.toStdWString());
    q6::qf6_BankDescriptor descriptor;
    descriptor.identifier = L"bench bank";
    descriptor.description = L"Bench";
    for (int c = 1; c <= chapters; ++c) {
        const std::wstring name = L"Chapter " + std::to_wstring(c);
        CountedPtr<q6::qf6_File> file;
        file->InsertItems(q6::qf6_File::kItemQuestion, 1, uint32_t(questions));
        for (int i = 1; i <= questions; ++i) {
            q6::qf6_Question& question = file->GetQuestion(uint32_t(i));
            question.title = L"Which of these is question " + std::to_wstring(i) + L"?";
            question.GetChoice(0).SetText("{\\rtf1\\mac{\\fonttbl{\\f0 Times;}}\\f0\\fs24 Which of these is question " +
                                          std::to_string(i) + "?}");
        }
        file->SetSource(descriptor.identifier);
        file->fileInfo.SetName(name, false);
        CFSObject chapter;
        chapter.SetRelative(folder, name + L".qf");
        file->Save(chapter, true);
        descriptor.AddFile(name, name + L".qf");
    }
    CFSObject made;
    made.SetRelative(folder, L"QuestionBank.qb");
    descriptor.Write(made);
    return made;
}

}  // namespace bench
