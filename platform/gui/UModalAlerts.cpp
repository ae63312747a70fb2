/*
 * Every alert goes through Alert. It supplies an OK button when none is given, then hands the
 * request to an installed presenter or, by default, to a QMessageBox built here. The Stop, Note
 * and Caution helpers only build requests. Button numbers are 1-based both in the request and in
 * the answer.
 */
#include "platform/gui/UModalAlerts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <utility>

namespace {

UModalAlerts::Presenter& CurrentPresenter() {
    static UModalAlerts::Presenter presenter;
    return presenter;
}

SInt16 ShowMessageBox(const SAlertRequest& request) {
    QMessageBox box;
    switch (request.kind) {
        case EAlertKind::Stop: box.setIcon(QMessageBox::Critical); break;
        case EAlertKind::Caution: box.setIcon(QMessageBox::Warning); break;
        case EAlertKind::Note: box.setIcon(QMessageBox::Information); break;
    }
    box.setWindowTitle(QApplication::applicationDisplayName());
    box.setText(QString::fromStdString(request.message));
    if (!request.explanation.empty()) box.setInformativeText(QString::fromStdString(request.explanation));
    std::vector<QPushButton*> buttons;
    for (size_t i = 0; i < request.buttons.size(); ++i) {
        // Only the button whose 1-based number equals cancelButton gets the reject role; all
        // others accept.
        QMessageBox::ButtonRole role =
            SInt16(i + 1) == request.cancelButton ? QMessageBox::RejectRole : QMessageBox::AcceptRole;
        buttons.push_back(box.addButton(QString::fromStdString(request.buttons[i]), role));
    }
    // The first button is the default, so Return chooses it.
    if (!buttons.empty()) box.setDefaultButton(buttons.front());
    // A cancelButton outside 1..count sets no escape button; with two buttons, 3 is ignored.
    if (request.cancelButton > 0 && size_t(request.cancelButton) <= buttons.size())
        box.setEscapeButton(buttons[size_t(request.cancelButton) - 1]);
    box.exec();
    // The answer comes from matching clickedButton against the added buttons. If none matches, the
    // cancel number is returned, or 1 when there is none.
    for (size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i]) return SInt16(i + 1);
    return request.cancelButton > 0 ? request.cancelButton : 1;
}

}  // namespace

namespace UModalAlerts {

SInt16 Alert(const SAlertRequest& request) {
    SAlertRequest shown = request;
    // A copy is changed so the caller's request stays as it is. An empty list becomes one OK
    // button, so any presenter sees at least one button and 1 always names one.
    if (shown.buttons.empty()) shown.buttons.push_back("OK");
    if (CurrentPresenter()) return CurrentPresenter()(shown);
    return ShowMessageBox(shown);
}

SInt16 StopAlert(const std::string& message, const std::string& explanation) {
    return Alert({EAlertKind::Stop, message, explanation, {"OK"}, 0});
}

SInt16 NoteAlert(const std::string& message, const std::string& explanation) {
    return Alert({EAlertKind::Note, message, explanation, {"OK"}, 0});
}

SInt16 CautionAlert(const std::string& message, const std::string& explanation, const std::string& okText,
                    const std::string& cancelText) {
    // Cancel is the second button here, so cancelButton is 2 and Escape answers 2.
    return Alert({EAlertKind::Caution, message, explanation, {okText, cancelText}, 2});
}

Presenter SetPresenter(Presenter presenter) { return std::exchange(CurrentPresenter(), std::move(presenter)); }

}  // namespace UModalAlerts
