// The program: keeps running past a file-size limit, makes the Qt application, seeds the
// random generator from the microsecond clock, passes the system checks, builds the application
// object and runs it until the user quits. A termination signal (logout, Ctrl+C) quits the same
// way as the Quit command, so that every document is offered for saving, once the dialog or
// command it came in has ended.
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStringList>
#include <QTreeView>
#include <QWidget>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sys/time.h>
#include <unistd.h>

#include "desktop/app/CQuorvel.h"
#include "common/core/q_string.h"
#include "desktop/app/QuitSignals.h"
#include "desktop/app/QuorvelUtilities.h"
#include "desktop/printing/CPrintHost.h"
#include "desktop/printing/PrintingHooks.h"
#include "desktop/app/AppFileDialogs.h"
#include "platform/base/WholeFile.h"
#include "platform/gui/LException.h"
#include "platform/gui/LWindow.h"
#include "platform/gui/UTextConvert.h"

namespace {

// With QUORVEL_TRACE_WINDOWS set, every window that shows is named on the standard error with
// its place, followed by the top rows of its lists; and each line "command N" on the standard
// input is obeyed as a menu command of the front window ("dismiss" leaves the dialog shown last,
// "accept" answers it with its default button).
class WindowTrace : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Show && widget != nullptr && widget->isWindow()) {
            // The title as it reads, without the changed-document mark.
            const QString title = QString(widget->windowTitle()).remove(QStringLiteral("[*]"));
            std::fprintf(stderr, "quorvel: window shown: %s at %d,%d\n", title.toUtf8().constData(), widget->x(),
                         widget->y());
            // ... with the top rows of each of its lists.
            for (const QTreeView* list : widget->findChildren<QTreeView*>()) {
                QStringList rows;
                for (int r = 0; list->model() != nullptr && r < list->model()->rowCount(); ++r)
                    rows << list->model()->index(r, 0).data().toString();
                std::fprintf(stderr, "quorvel: %s: %s\n", list->objectName().toUtf8().constData(),
                             rows.join(" | ").toUtf8().constData());
                // ... and the rows below each of them.
                for (int r = 0; list->model() != nullptr && r < list->model()->rowCount(); ++r) {
                    QModelIndex parent = list->model()->index(r, 0);
                    QStringList children;
                    for (int c = 0; c < list->model()->rowCount(parent); ++c)
                        children << list->model()->index(c, 0, parent).data().toString();
                    if (!children.isEmpty())
                        std::fprintf(stderr, "quorvel: %s: %s: %s\n", list->objectName().toUtf8().constData(),
                                     rows[r].toUtf8().constData(), children.join(" | ").toUtf8().constData());
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// "dismiss": the dialog or alert shown last is left with its Cancel button, or its default button
// where it has none (an alert with OK alone).
void DismissFrontDialog() {
    if (QWidget* modal = QApplication::activeModalWidget()) EndModalAsCancel(modal);
}

// "accept": the dialog or alert shown last is answered with its default button (OK, Save).
void AcceptFrontDialog() {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* dialog = dynamic_cast<LDialogBox*>(LWindow::FindWindowOf(modal)))
        dialog->ClickDefaultButton();
    else if (auto* qtDialog = qobject_cast<QDialog*>(modal))
        qtDialog->accept();
}

// Obeys the commands the standard input names, one "command N" a line, "dismiss" or "accept".
void ObeyCommandsFromInput(QObject* parent) {
    auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, [notifier] {
        char line[64] = {};
        ssize_t got = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (got <= 0) {
            notifier->setEnabled(false);
            return;
        }
        for (const QByteArray& text : QByteArray(line, int(got)).split('\n')) {
            if (text.trimmed() == "dismiss") {
                CallGuarded(DismissFrontDialog);
                continue;
            }
            if (text.trimmed() == "accept") {
                CallGuarded(AcceptFrontDialog);
                continue;
            }
            if (!text.startsWith("command ")) continue;
            bool ok = false;
            CommandT command = text.mid(8).trimmed().toInt(&ok);
            if (ok) CallGuarded([command] { LCommander::GetTarget()->ProcessCommand(command); });
        }
    });
}
// What printing needs of the application: its cancel flag, default style, date and messages.
class ProgramPrintHost : public CPrintHost {
public:
    void ShowMessage(const std::string& text) override {
        Str255 message;
        UTextConvert::ToPascal(QString::fromStdWString(q_lib2::widen(text)), message);
        ShowMessageDialog(message);
    }
    Boolean GetCancelFlag() override { return gQuorvelApp != nullptr && gQuorvelApp->mPrintAborted; }
    void SetCancelFlag(Boolean on) override {
        if (gQuorvelApp != nullptr) gQuorvelApp->mPrintAborted = on;
    }
    StyleState GetDefaultTextStyle() override {
        return gQuorvelApp != nullptr ? gQuorvelApp->GetDefaultTextStyle() : CPrintHost::GetDefaultTextStyle();
    }
    std::string GetTodayDate() override { return GetTodayDateString(); }
};

}  // namespace

int main(int argc, char** argv) {
    // Past a file-size limit a save fails and says so; the program and its other windows go on.
    KeepRunningPastFileSizeLimits();
    QApplication qtApplication(argc, argv);
    QApplication::setApplicationName("Quorvel");
    QApplication::setApplicationDisplayName("Quorvel");
    // Qt set the C locale from the environment; number text must not follow it.
    std::setlocale(LC_NUMERIC, "C");

    timeval now{};
    ::gettimeofday(&now, nullptr);
    std::srand(unsigned(UInt64(now.tv_sec) * 1000000u + UInt64(now.tv_usec)));

    if (!CheckSystemRequirement(600) || !CheckSystemRequirement(602)) return 0;
    const StQuitOnSignals quitOnSignals;
    if (std::getenv("QUORVEL_TRACE_WINDOWS") != nullptr) {
        auto* trace = new WindowTrace;
        trace->setParent(&qtApplication);
        qtApplication.installEventFilter(trace);
        ObeyCommandsFromInput(&qtApplication);
    }

    ProgramPrintHost printHost;
    CPrintHost::Install(&printHost);
    InstallPrintingHooks();
    InstallAppFileDialogs();

    try {
        CQuorvel application;
        // Documents named on the command line open once the program has started.
        std::vector<std::wstring> documents;
        for (const QString& argument : QCoreApplication::arguments().mid(1))
            if (!argument.startsWith('-')) documents.push_back(QFileInfo(argument).absoluteFilePath().toStdWString());
        application.SetDocumentsToOpen(std::move(documents));
        application.Run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvel: %s\n", e.what());
        return 1;
    } catch (...) {
        std::fprintf(stderr, "quorvel: an unexpected error ended the program\n");
        return 1;
    }
    return 0;
}
