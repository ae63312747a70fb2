// The Print command: the system's print dialog (print queues and printing to a PDF file) with a
// tab of our own for the question range, scrambling, versions, copies and the answer key; then
// every version laid out by its own exam printer and printed into one document.
#pragma once

#include <QWidget>

#include <map>
#include <memory>
#include <string>

#include "desktop/printing/PrintSpec.h"
#include "platform/gui/FrameworkTypes.h"

class PrintSession;
class QPrinter;
class QTimer;

namespace q6 {
class qf6_File;
}

// The choices of the print dialog, reset each time it opens.
extern Boolean sPrintAllQuestions;
extern Boolean sPrintScrambleItems;
extern Boolean sPrintScrambleAnswers;
extern Boolean sPrintAnswerKey;
extern SInt32 sPrintVersionCount;
extern SInt32 sPrintCopyCount;
extern std::string sPrintRangeText;

// The tab of the print dialog; its items keep the offsets of the choices' roles: 1 scramble
// items, 2 scramble answers, 3 the versions-and-copies group (4 and 6 the words after the
// counts, 7 the version count, 8 the copy count), 9 answer key, 10 all questions, 11 the
// questions of the range, 13 the range.
class CPrintOptionsTab : public QWidget {
public:
    explicit CPrintOptionsTab(QWidget* parent = nullptr);
    ~CPrintOptionsTab() override;
    QWidget* Item(SInt16 offset) const;
    // The text of a field (7, 8, 13) or caption (4, 6), and whether a box or radio (1, 2, 9, 10, 11) is on.
    QString ItemText(SInt16 offset) const;
    void SetItemText(SInt16 offset, const QString& text);
    Boolean IsOn(SInt16 offset) const;
    void SetOn(SInt16 offset, Boolean on);

private:
    std::map<SInt16, QWidget*> mItems;
    QTimer* mTimer;
};

// Resets the choices and shows them in the tab.
void PrintDialogInitProc(CPrintOptionsTab& tab);
// The user worked the item at the offset.
void PrintDialogItemProc(CPrintOptionsTab& tab, SInt16 offset);
// Every 0.1 seconds: digits only in the number fields, the counts and their words, the range.
void SyncPrintDialogFields(CPrintOptionsTab& tab);

class CPrintDialog {
public:
    CPrintDialog(q6::qf6_File* file, const std::wstring& title);
    virtual ~CPrintDialog();

    PrintSpec& GetPrintSpec() { return mPrintSpec; }
    // The print dialog over the printer; true when the user chose Print.
    Boolean DoDialog(QPrinter& printer);
    // Masks the range, prints the versions into the session, gives the exam back as it was.
    void PrintJob(PrintSession& session);
    // Prints the versions as one document of the session.
    void PrintVersions(PrintSession& session, SInt32 versionCount);

private:
    PrintSpec mPrintSpec;
    q6::qf6_File* mFile;
    std::wstring mTitle;
};

// The whole Print command.
void PrintExam(q6::qf6_File* file, const std::wstring& title);
