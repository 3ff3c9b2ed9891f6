// The built program as a desktop sees it: under Xvfb with a real window manager (openbox),
// the main window is an ordinary application window (type normal, no transient parent, in
// the window manager's client list, the class the desktop file names), and every dialog
// and message box it opens is transient for it. Read with xprop and xdotool, as a desktop
// reads them. Skipped where Xvfb, openbox, xprop or xdotool is missing.
#include "support/TestData.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString BinaryDir = QStringLiteral(KINOLOOM_BINARY_DIR "/bin");

QString run(const QString& display, const QString& program, const QStringList& arguments) {
    QProcess query;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display);
    query.setProcessEnvironment(environment);
    query.start(program, arguments);
    query.waitForFinished(10000);
    return QString::fromUtf8(query.readAllStandardOutput());
}

// An X server and a window manager of its own, both ended with the test.
class DesktopSession {
public:
    bool start() {
        server_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        if (!server_.waitForStarted(10000)) {
            return false;
        }
        QElapsedTimer timer;
        timer.start();
        // Generous: a loaded machine (sanitizer builds beside) is slow to start a server.
        while (!server_.canReadLine() && timer.elapsed() < 60000) {
            server_.waitForReadyRead(100);
        }
        const QString number = QString::fromUtf8(server_.readLine()).trimmed();
        if (number.isEmpty()) {
            return false;
        }
        display = ":" + number;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", display);
        manager_.setProcessEnvironment(environment);
        manager_.setProcessChannelMode(QProcess::MergedChannels);
        manager_.start("openbox", {"--sm-disable"});
        if (!manager_.waitForStarted(10000)) {
            return false;
        }
        // The manager is up once it has named itself on the root window.
        QString root;
        while (timer.elapsed() < 120000) {
            root = run(display, "xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
            if (root.contains("window id")) {
                return true;
            }
            if (manager_.state() == QProcess::NotRunning) {
                break;
            }
            QThread::msleep(100);
        }
        why = manager_.state() == QProcess::NotRunning
                  ? "openbox on " + display.toStdString() + " ended with " +
                        std::to_string(manager_.exitCode()) + ", saying: " +
                        manager_.readAll().toStdString()
                  : "openbox on " + display.toStdString() + " never named itself (xprop read \"" +
                        root.trimmed().toStdString() + "\"); it said: " +
                        manager_.readAll().toStdString();
        return false;
    }
    ~DesktopSession() {
        for (QProcess* process : {&manager_, &server_}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000)) {
                    process->kill();
                    process->waitForFinished(3000);
                }
            }
        }
    }
    QString display;
    std::string why; // what went wrong when start() failed

private:
    QProcess server_;
    QProcess manager_;
};

// The first mapped window whose title is exactly `title`, as a hexadecimal id ("0x600007"),
// waited for; empty when none comes.
QString mappedWindow(const QString& display, const QString& title) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000) {
        const QString ids = run(display, "xdotool",
                                {"search", "--onlyvisible", "--name",
                                 "^" + QRegularExpression::escape(title) + "$"});
        const QString first = ids.section('\n', 0, 0).trimmed();
        if (!first.isEmpty()) {
            return QStringLiteral("0x%1").arg(first.toULongLong(), 0, 16);
        }
        QThread::msleep(100);
    }
    return {};
}

QString property(const QString& display, const QString& window, const QString& name) {
    return run(display, "xprop", {"-id", window, name}).trimmed();
}

// The window id a property holds ("WM_TRANSIENT_FOR(WINDOW): window id # 0x600007").
QString windowIn(const QString& text) {
    const QRegularExpressionMatch match = QRegularExpression("(0x[0-9a-f]+)").match(text);
    return match.hasMatch() ? QStringLiteral("0x%1").arg(match.captured(1).toULongLong(nullptr, 16), 0, 16)
                            : QString();
}

QString desktopFileValue(const QString& key) {
    QFile file(QStringLiteral(KINOLOOM_SOURCE_DIR "/packaging/kinoloom.desktop"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
        if (line.startsWith(key + "=")) {
            return line.mid(key.size() + 1).trimmed();
        }
    }
    return {};
}

class WindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "openbox", "xprop", "xdotool"}) {
            if (QStandardPaths::findExecutable(tool).isEmpty()) {
                GTEST_SKIP() << "needs " << tool;
            }
        }
        if (!QFile::exists(BinaryDir + "/kinoloom")) {
            GTEST_SKIP() << "the program is not built";
        }
        ASSERT_TRUE(session_.start()) << "no X server with a window manager: " << session_.why;
        ASSERT_TRUE(folder_.isValid());
        const QDir root(folder_.path());
        ASSERT_TRUE(root.mkpath("program"));
        ASSERT_TRUE(root.mkpath("pictures"));
        ASSERT_TRUE(root.mkpath("empty"));
        programFolder_ = root.filePath("program");
        ASSERT_TRUE(QFile::copy(BinaryDir + "/kinoloom", programFolder_ + "/kinoloom"));
        QFile::link(QStandardPaths::findExecutable("djpeg"), programFolder_ + "/djpeg");
        for (const char* module : {"kinoloom-desktop.so", "kinoloom-libav.so"}) {
            ASSERT_TRUE(QFile::link(BinaryDir + "/" + module, programFolder_ + "/" + module));
        }
        const QDir sequence(QString::fromStdString(TestDataDir() + "/sequence"));
        const QStringList names = sequence.entryList({"*.jpg"}, QDir::Files, QDir::Name);
        ASSERT_GE(names.size(), 2);
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(QFile::copy(sequence.filePath(names[i]), root.filePath("pictures/" + names[i])));
        }
    }

    // Starts the program on the session's display with `pictures` as its folder, pressing
    // `button` once it is up; the fixture ends it.
    QProcess& start(const QString& pictures, int button, const QString& moreSettings = {}) {
        QFile settings(programFolder_ + "/kinoloom.ini");
        EXPECT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        settings.write(QStringLiteral("[Config]\nJPGPath=%1/\nOutputPath=%2/\n%3")
                           .arg(pictures, folder_.path(), moreSettings)
                           .toUtf8());
        settings.close();
        const QString runtime = folder_.path() + "/runtime-" + QString::number(copies_.size());
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
        copies_.push_back(std::make_unique<QProcess>());
        QProcess& copy = *copies_.back();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", session_.display);
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("XDG_RUNTIME_DIR", runtime);
        environment.insert("KINOLOOM_OPEN_AT_START", QString::number(button));
        copy.setProcessEnvironment(environment);
        copy.setProcessChannelMode(QProcess::MergedChannels);
        copy.start(programFolder_ + "/kinoloom", {});
        EXPECT_TRUE(copy.waitForStarted(5000));
        return copy;
    }

    void end(QProcess& copy) {
        copy.kill(); // a dialog may be open; nothing of the program is to be kept
        copy.waitForFinished(5000);
    }

    void TearDown() override {
        for (const auto& copy : copies_) {
            if (copy->state() != QProcess::NotRunning) {
                end(*copy);
            }
        }
    }

    // The main window and the dialog `title` that `button` opens over it.
    void expectTransientForMain(const QString& pictures, int button, const QString& title) {
        SCOPED_TRACE(title.toStdString());
        QProcess& copy = start(pictures, button);
        const QString main = mappedWindow(session_.display, "Kinoloom");
        ASSERT_FALSE(main.isEmpty()) << copy.readAll().toStdString();
        const QString dialog = mappedWindow(session_.display, title);
        ASSERT_FALSE(dialog.isEmpty()) << "no " << title.toStdString() << " window; "
                                       << copy.readAll().toStdString();
        EXPECT_EQ(windowIn(property(session_.display, dialog, "WM_TRANSIENT_FOR")), main)
            << property(session_.display, dialog, "WM_TRANSIENT_FOR").toStdString();
        EXPECT_NE(property(session_.display, dialog, "_NET_WM_WINDOW_TYPE").indexOf("_DIALOG"), -1);
        end(copy);
    }

    DesktopSession session_;
    QTemporaryDir folder_;
    QString programFolder_;
    std::vector<std::unique_ptr<QProcess>> copies_;
};

TEST_F(WindowManagerTest, TheMainWindowIsAnOrdinaryApplicationWindow) {
    QProcess& copy = start(folder_.path() + "/pictures", 0);
    const QString main = mappedWindow(session_.display, "Kinoloom");
    ASSERT_FALSE(main.isEmpty()) << copy.readAll().toStdString();
    EXPECT_EQ(property(session_.display, main, "_NET_WM_WINDOW_TYPE"),
              "_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_NORMAL");
    EXPECT_EQ(property(session_.display, main, "WM_TRANSIENT_FOR"), "WM_TRANSIENT_FOR:  not found.");
    EXPECT_EQ(property(session_.display, main, "_NET_WM_STATE").indexOf("_MODAL"), -1)
        << property(session_.display, main, "_NET_WM_STATE").toStdString();

    // The window manager lists it among its clients (taskbars and Alt+Tab read this list).
    const QString clients = run(session_.display, "xprop", {"-root", "_NET_CLIENT_LIST"});
    QStringList listed;
    for (const QRegularExpressionMatch& id :
         QRegularExpression("0x[0-9a-f]+").globalMatch(clients)) {
        listed << windowIn(id.captured(0));
    }
    EXPECT_TRUE(listed.contains(main)) << clients.toStdString() << " has no " << main.toStdString();

    // Its class is the one the desktop file says, so the desktop ties it to its entry; it
    // carries the program's icon.
    const QString startupClass = desktopFileValue("StartupWMClass");
    ASSERT_FALSE(startupClass.isEmpty());
    EXPECT_EQ(property(session_.display, main, "WM_CLASS"),
              "WM_CLASS(STRING) = \"kinoloom\", \"" + startupClass + "\"");
    EXPECT_TRUE(property(session_.display, main, "_NET_WM_ICON").startsWith("_NET_WM_ICON(CARDINAL) = "));
    end(copy);
}

TEST_F(WindowManagerTest, DialogsAndMessageBoxesAreTransientForTheMainWindow) {
    const QString pictures = folder_.path() + "/pictures";
    expectTransientForMain(pictures, 1004, "About Kinoloom");
    expectTransientForMain(pictures, 1008, "Configure");
    // Run: Select Codec, asked by the run's thread.
    expectTransientForMain(pictures, 1005, "Select Codec");
    // Run on a folder without pictures: the run's thread says so in a box.
    expectTransientForMain(folder_.path() + "/empty", 1005, "Error");
}

} // namespace

namespace {

// The end of a session (SIGTERM) during a run: no question, the run is stopped, the video
// is closed whole and the program ends by itself with status 0.
TEST_F(WindowManagerTest, SigtermDuringARunClosesTheVideoWholeAndEnds) {
    // Enough pictures, decoded by the child decoder, that the run is still going.
    const QDir root(folder_.path());
    const QDir sequence(QString::fromStdString(TestDataDir() + "/sequence"));
    const QStringList names = sequence.entryList({"*.jpg"}, QDir::Files, QDir::Name);
    ASSERT_TRUE(root.mkpath("many"));
    for (int copy = 0; copy < 4; ++copy) {
        for (const QString& name : names) {
            QFile::copy(sequence.filePath(name),
                        root.filePath(QStringLiteral("many/%1-%2").arg(copy).arg(name)));
        }
    }
    // Uncompressed and remembered: the run asks nothing.
    QProcess& program = start(root.filePath("many"), 1005,
                              "RememberCodec=1\nDecoder=djpeg\n[Codec]\nfccType=1935960438\n"
                              "fccHandler=541215044\n");
    ASSERT_FALSE(mappedWindow(session_.display, "Kinoloom").isEmpty()) << program.readAll().toStdString();
    const QString video = root.filePath("Kinoloom.avi");
    QElapsedTimer timer;
    timer.start();
    while (!QFile::exists(video) && timer.elapsed() < 60000) {
        QThread::msleep(20); // the video takes its name at its first checkpoint
    }
    ASSERT_TRUE(QFile::exists(video)) << program.readAll().toStdString();
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(60000));
    const QByteArray said = program.readAll();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "ended by itself, not by the signal";
    EXPECT_EQ(program.exitCode(), 0) << said.toStdString();
    EXPECT_FALSE(said.contains("Stop the run")) << "no question";

    // Whole: the index, the header and the frames agree, and every frame decodes.
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0",
                            "-show_entries", "stream=nb_frames,nb_read_frames", "-of",
                            "default=noprint_wrappers=1", video});
    ASSERT_TRUE(probe.waitForFinished(60000));
    const QString output = QString::fromUtf8(probe.readAllStandardOutput());
    const QString errors = QString::fromUtf8(probe.readAllStandardError());
    const QRegularExpressionMatch header = QRegularExpression("nb_frames=(\\d+)").match(output);
    const QRegularExpressionMatch decoded = QRegularExpression("nb_read_frames=(\\d+)").match(output);
    ASSERT_TRUE(header.hasMatch() && decoded.hasMatch()) << output.toStdString();
    EXPECT_EQ(header.captured(1), decoded.captured(1));
    EXPECT_GT(decoded.captured(1).toInt(), 0);
    EXPECT_LT(decoded.captured(1).toInt(), static_cast<int>(4 * names.size())) << "stopped early";
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
}

} // namespace
