// The one Qt application of the benchmark program. It is a widget application whichever
// benchmark runs first, so that benchmarks of plain text layout and of windows can share the
// process. Offscreen, with the project's fonts, as the tests run.
#pragma once

#include <QApplication>

namespace bench {

inline void EnsureApplication()
{
    if (QCoreApplication::instance() != nullptr)
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("FONTCONFIG_FILE"))
        qputenv("FONTCONFIG_FILE", QUORVEL_SOURCE_DIR "/platform/gui/textengine/fonts.conf");
    static int argc = 1;
    static char name[] = "quorvel_bench";
    static char* argv[] = {name, nullptr};
    // Never destroyed: at exit, Qt's own statics may be gone before the windows a benchmark
    // left open, and destroying them then crashes the finished run.
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

}  // namespace bench
