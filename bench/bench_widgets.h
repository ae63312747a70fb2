// Widgets need a QApplication, offscreen and with the project's fonts unless the caller chose
// otherwise; a benchmark that made a plain GUI application first leaves none (false then).
#pragma once

#include <QApplication>

inline bool EnsureWidgets() {
    if (QCoreApplication::instance() != nullptr) return qobject_cast<QApplication*>(QCoreApplication::instance());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("FONTCONFIG_FILE"))
        qputenv("FONTCONFIG_FILE", QUORVEL_SOURCE_DIR "/platform/gui/textengine/fonts.conf");
    static int argc = 1;
    static char name[] = "quorvel_bench";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return true;
}
