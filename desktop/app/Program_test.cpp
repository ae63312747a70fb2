// The program itself, started as a user would (offscreen, with an empty home).
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QDir>
#include <csignal>

TEST(Program, StartsWithItsStartWindowAndQuitsCleanly) {
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
    env.insert("XDG_DATA_HOME", home.path() + "/.local/share");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QUORVEL_TRACE_WINDOWS", "1");
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QUORVEL_PROGRAM, {});
    ASSERT_TRUE(program.waitForStarted(10000));
    QByteArray errors;
    QElapsedTimer elapsed;
    elapsed.start();
    while (!errors.contains("window shown: Quorvel") && elapsed.elapsed() < 20000) {
        program.waitForReadyRead(200);
        errors += program.readAllStandardError();
    }
    EXPECT_TRUE(errors.contains("window shown: Quorvel")) << errors.toStdString();
    // The start window's list shows its two containers.
    EXPECT_TRUE(errors.contains("list 2001: Question Banks | Exams")) << errors.toStdString();
    EXPECT_TRUE(QDir(home.path() + "/.config/Quorvel 6 Preferences/temp").exists());

    // A termination request runs the Quit command.
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(20000));
    errors += program.readAllStandardError();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << errors.toStdString();
}
