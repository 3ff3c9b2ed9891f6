// The built program under a virtual X display: its main window, and a second start that
// hands over to the first one and ends. Skipped where Xvfb or xwininfo is missing.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

const QString ProgramPath = QStringLiteral(KINOLOOM_BINARY_DIR "/bin/kinoloom");

class VirtualDisplay {
public:
    bool start() {
        for (int number = 150 + ::getpid() % 50; number < 250; ++number) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) ||
                QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))) {
                continue;
            }
            name = QStringLiteral(":%1").arg(number);
            server_.start(QStringLiteral("Xvfb"),
                          {name, "-screen", "0", "800x600x24", "-nolisten", "tcp"});
            if (!server_.waitForStarted(3000)) {
                return false;
            }
            QElapsedTimer timer;
            timer.start();
            while (timer.elapsed() < 5000) {
                if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))) {
                    return true;
                }
                QThread::msleep(20);
            }
            return false;
        }
        return false;
    }
    ~VirtualDisplay() {
        server_.kill();
        server_.waitForFinished(3000);
    }
    QString name;

private:
    QProcess server_;
};

QProcessEnvironment programEnvironment(const QString& display, const QString& home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display);
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("HOME", home);
    environment.insert("XDG_RUNTIME_DIR", home);
    return environment;
}

int windowsTitled(const QString& display, const QString& title) {
    QProcess query;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display);
    query.setProcessEnvironment(environment);
    query.start("xwininfo", {"-root", "-tree"});
    query.waitForFinished(5000);
    const QString tree = QString::fromUtf8(query.readAllStandardOutput());
    return static_cast<int>(tree.count(QStringLiteral("\"%1\": (").arg(title)));
}

TEST(Program, SecondStartHandsOverToTheFirstAndEnds) {
    if (!QFile::exists(ProgramPath)) {
        GTEST_SKIP() << "the program is not built";
    }
    if (QStandardPaths::findExecutable("Xvfb").isEmpty() ||
        QStandardPaths::findExecutable("xwininfo").isEmpty()) {
        GTEST_SKIP() << "needs Xvfb and xwininfo";
    }
    VirtualDisplay display;
    ASSERT_TRUE(display.start());

    // The program keeps its settings beside itself, so it runs from a folder of its own
    // whose settings name a picture folder (no Configure dialog at start).
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString program = folder.filePath("kinoloom");
    ASSERT_TRUE(QFile::copy(ProgramPath, program));
    QFile::link(QStandardPaths::findExecutable("djpeg"), folder.filePath("djpeg"));
    QFile settings(folder.filePath("kinoloom.ini"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(
        QStringLiteral("[Config]\nJPGPath=%1/\nOutputPath=%1/\n").arg(folder.path()).toUtf8());
    settings.close();

    QProcess first;
    first.setProcessEnvironment(programEnvironment(display.name, folder.path()));
    first.start(program, {});
    ASSERT_TRUE(first.waitForStarted(5000));
    QElapsedTimer timer;
    timer.start();
    while (windowsTitled(display.name, "Kinoloom") == 0 && timer.elapsed() < 10000) {
        QThread::msleep(100);
    }
    // Qt may title a helper window as well; what counts is that a second start adds none.
    const int windowsOfOneCopy = windowsTitled(display.name, "Kinoloom");
    ASSERT_GE(windowsOfOneCopy, 1) << "no window titled Kinoloom";

    QProcess second;
    second.setProcessEnvironment(programEnvironment(display.name, folder.path()));
    second.start(program, {});
    ASSERT_TRUE(second.waitForFinished(10000)) << "the second copy stayed";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    QThread::msleep(300);
    EXPECT_EQ(windowsTitled(display.name, "Kinoloom"), windowsOfOneCopy);
    EXPECT_EQ(first.state(), QProcess::Running);

    first.kill();
    first.waitForFinished(5000);
}

} // namespace
