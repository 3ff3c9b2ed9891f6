// The built program under a virtual X display: its main window, and a second start that
// hands over to the first one and ends. Skipped where Xvfb or xwininfo is missing.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

const QString ProgramPath = QStringLiteral(KINOLOOM_BINARY_DIR "/bin/kinoloom");

// An Xvfb server on a display number it picks itself (-displayfd), ended with SIGTERM and
// waited for, so it removes its lock and socket in /tmp.
class VirtualDisplay {
public:
    bool start() {
        server_.start(QStringLiteral("Xvfb"),
                      {"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"});
        if (!server_.waitForStarted(3000)) {
            return false;
        }
        QElapsedTimer timer;
        timer.start();
        while (!server_.canReadLine() && timer.elapsed() < 10000) {
            server_.waitForReadyRead(100);
        }
        const QString number = QString::fromUtf8(server_.readLine()).trimmed();
        if (number.isEmpty()) {
            return false;
        }
        name = QStringLiteral(":%1").arg(number);
        return true;
    }
    ~VirtualDisplay() {
        if (server_.state() == QProcess::NotRunning) {
            return;
        }
        server_.terminate();
        if (!server_.waitForFinished(5000)) {
            server_.kill();
            server_.waitForFinished(3000);
        }
    }
    QString name;

private:
    QProcess server_;
};

QProcessEnvironment programEnvironment(const QString& display, const QString& home,
                                       const QString& runtime) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display);
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("HOME", home);
    environment.insert("XDG_RUNTIME_DIR", runtime);
    return environment;
}

// Ends a copy of the program the way a desktop does, so it removes its socket.
void endProgram(QProcess& program) {
    program.terminate();
    if (!program.waitForFinished(5000)) {
        program.kill();
        program.waitForFinished(5000);
    }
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

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QFile::exists(ProgramPath)) {
            GTEST_SKIP() << "the program is not built";
        }
        if (QStandardPaths::findExecutable("Xvfb").isEmpty() ||
            QStandardPaths::findExecutable("xwininfo").isEmpty()) {
            GTEST_SKIP() << "needs Xvfb and xwininfo";
        }
        ASSERT_TRUE(display_.start());
        // The program keeps its settings beside itself, so it runs from a folder of its
        // own whose settings name a picture folder (no Configure dialog at start).
        ASSERT_TRUE(folder_.isValid());
        program_ = folder_.filePath("kinoloom");
        ASSERT_TRUE(QFile::copy(ProgramPath, program_));
        QFile::link(QStandardPaths::findExecutable("djpeg"), folder_.filePath("djpeg"));
        // The desktop and the compressors are modules the program loads from its folder.
        for (const char* module : {"kinoloom-desktop.so", "kinoloom-libav.so"}) {
            ASSERT_TRUE(QFile::link(QStringLiteral(KINOLOOM_BINARY_DIR "/bin/") + module,
                                    folder_.filePath(module)));
        }
        QFile settings(folder_.filePath("kinoloom.ini"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(
            QStringLiteral("[Config]\nJPGPath=%1/\nOutputPath=%1/\n").arg(folder_.path()).toUtf8());
    }

    // Starts a copy with its own runtime folder; the fixture ends it if the test does not.
    QProcess& launch(const QString& runtime) {
        copies_.push_back(std::make_unique<QProcess>());
        QProcess& copy = *copies_.back();
        copy.setProcessEnvironment(programEnvironment(display_.name, folder_.path(), runtime));
        copy.setProcessChannelMode(QProcess::MergedChannels);
        copy.start(program_, {});
        EXPECT_TRUE(copy.waitForStarted(5000)) << "the program did not start";
        return copy;
    }

    // Starts a copy and waits until the display shows at least `windows` Kinoloom windows.
    QProcess& startCopy(const QString& runtime, int windows) {
        QProcess& copy = launch(runtime);
        QElapsedTimer timer;
        timer.start();
        // Generous: a sanitizer build on a busy machine takes a while to show a window.
        while (windowsTitled(display_.name, "Kinoloom") < windows && timer.elapsed() < 60000) {
            QThread::msleep(100);
        }
        return copy;
    }

    // The number of Kinoloom windows once it has stayed the same for half a second (Qt may
    // title a helper window a moment after the main one).
    int settledWindowCount() {
        int count = windowsTitled(display_.name, "Kinoloom");
        QElapsedTimer timer;
        timer.start();
        for (int same = 0; same < 5 && timer.elapsed() < 10000;) {
            QThread::msleep(100);
            const int now = windowsTitled(display_.name, "Kinoloom");
            same = now == count ? same + 1 : 0;
            count = now;
        }
        return count;
    }

    // What a copy did, for a failure message: still running, or how it ended and said.
    static std::string describe(QProcess& copy) {
        std::string text = copy.state() == QProcess::Running
                               ? "running"
                               : "ended with " + std::to_string(copy.exitCode());
        return text + "; it printed: " + copy.readAll().toStdString();
    }

    // Copies a failed test left running end as a desktop ends them, before the display.
    void TearDown() override {
        for (const auto& copy : copies_) {
            if (copy->state() != QProcess::NotRunning) {
                endProgram(*copy);
            }
        }
    }

    VirtualDisplay display_;
    QTemporaryDir folder_;
    std::vector<std::unique_ptr<QProcess>> copies_;
    QString program_;
};

// Whatever the length of the runtime folder: a socket address holds at most 107 bytes of
// path, and a folder deeper than that must work as well as a short one.
TEST_F(ProgramTest, SecondStartHandsOverToTheFirstAndEnds) {
    QString deep = folder_.path() + "/runtime";
    while (deep.size() < 150) {
        deep += "/a-folder-deeper-than-a-socket-address-holds";
    }
    ASSERT_TRUE(QDir().mkpath(deep));
    QFile::setPermissions(deep, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ExeOwner);
    for (const QString& runtime : {folder_.path(), deep}) {
        SCOPED_TRACE("runtime folder of " + std::to_string(runtime.size()) + " characters");
        QProcess& first = startCopy(runtime, 1);
        // Qt may title a helper window as well; what counts is that a second start adds none.
        const int windowsOfOneCopy = settledWindowCount();
        ASSERT_GE(windowsOfOneCopy, 1) << "no window titled Kinoloom on " << display_.name.toStdString()
                                       << "; the program is " << describe(first);
        EXPECT_EQ(QDir(runtime).entryList(QDir::System).size(), 1) << "its socket is in the folder";

        QProcess& second = launch(runtime);
        ASSERT_TRUE(second.waitForFinished(60000)) << "the second copy stayed";
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
        QThread::msleep(300);
        EXPECT_EQ(settledWindowCount(), windowsOfOneCopy);
        EXPECT_EQ(first.state(), QProcess::Running);

        endProgram(first);
    }
}

// A socket at our name whose listener runs as another user (made here by a child that
// binds it, then gives up root before it listens) is not a copy of ours: the program tells
// it nothing and starts as the first copy.
TEST_F(ProgramTest, AnotherUsersSocketAtOurNameIsNeitherAskedNorObeyed) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "making a listener of another user needs root";
    }
    const QString runtime = folder_.path();
    const QByteArray path = (runtime + "/Kinoloom-" + display_.name).toUtf8();
    int told[2];
    ASSERT_EQ(pipe(told), 0);
    const pid_t impostor = fork();
    ASSERT_GE(impostor, 0);
    if (impostor == 0) {
        const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
        if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            chmod(path.constData(), 0777) != 0 || setgid(65534) != 0 || setuid(65534) != 0 ||
            listen(listener, 4) != 0) {
            _exit(1);
        }
        for (;;) {
            const int caller = accept(listener, nullptr, nullptr);
            char request[16];
            if (caller >= 0 && read(caller, request, sizeof request) > 0) {
                (void)!write(told[1], "x", 1);
            }
            if (caller >= 0) {
                close(caller);
            }
        }
    }
    close(told[1]);
    for (int i = 0; i < 100 && !QFile::exists(QString::fromUtf8(path)); ++i) {
        QThread::msleep(20);
    }

    QProcess& copy = startCopy(runtime, 1);
    EXPECT_GE(settledWindowCount(), 1) << "the program is " << describe(copy);
    EXPECT_EQ(copy.state(), QProcess::Running) << describe(copy);
    kill(impostor, SIGKILL);
    waitpid(impostor, nullptr, 0);
    char byte = 0;
    EXPECT_EQ(read(told[0], &byte, 1), 0) << "the other user's listener was told something";
    close(told[0]);
    endProgram(copy);
}

TEST_F(ProgramTest, CopiesWithTheirOwnRuntimeFoldersBothStart) {
    // Two sessions of one account: each has its own XDG_RUNTIME_DIR, so neither sees the
    // other's socket.
    QTemporaryDir runtimeA;
    QTemporaryDir runtimeB;
    ASSERT_TRUE(runtimeA.isValid() && runtimeB.isValid());
    QProcess& first = startCopy(runtimeA.path(), 1);
    const int windowsOfOneCopy = settledWindowCount();
    ASSERT_GE(windowsOfOneCopy, 1) << "no window titled Kinoloom on " << display_.name.toStdString()
                                   << "; the program is " << describe(first);

    QProcess& second = startCopy(runtimeB.path(), 2 * windowsOfOneCopy);
    EXPECT_EQ(settledWindowCount(), 2 * windowsOfOneCopy);
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(second.state(), QProcess::Running);
    // Each listens in its own runtime folder.
    EXPECT_EQ(QDir(runtimeA.path()).entryList(QDir::System).size(), 1);
    EXPECT_EQ(QDir(runtimeB.path()).entryList(QDir::System).size(), 1);

    endProgram(second);
    endProgram(first);
}

} // namespace
