// What software centres read: the desktop file and the AppStream metainfo pass their own
// validators (desktop-file-validate with no hints, appstreamcli validate), and the icons
// the package installs include a scalable one. Skipped where a validator is missing.
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

namespace {

const QString Packaging = QStringLiteral(KINOLOOM_SOURCE_DIR "/packaging");

struct Checked {
    int exitCode = -1;
    QString output;
};

Checked check(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

TEST(Packaging, TheDesktopFilePassesWithoutHints) {
    if (QStandardPaths::findExecutable("desktop-file-validate").isEmpty()) {
        GTEST_SKIP() << "needs desktop-file-validate (desktop-file-utils)";
    }
    const Checked result = check("desktop-file-validate", {Packaging + "/kinoloom.desktop"});
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
    EXPECT_EQ(result.output.trimmed(), "") << "no errors, warnings or hints";
}

TEST(Packaging, TheMetainfoPassesAppstreamValidation) {
    if (QStandardPaths::findExecutable("appstreamcli").isEmpty()) {
        GTEST_SKIP() << "needs appstreamcli (appstream)";
    }
    const QString metainfo = Packaging + "/org.kinoloom.Kinoloom.metainfo.xml";
    ASSERT_TRUE(QFile::exists(metainfo));
    // --no-net: the check must not depend on the network; --pedantic shows every remark.
    const Checked result = check("appstreamcli", {"validate", "--no-net", "--pedantic", metainfo});
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
    EXPECT_FALSE(result.output.contains("W: ")) << result.output.toStdString();
    EXPECT_FALSE(result.output.contains("E: ")) << result.output.toStdString();
}

TEST(Packaging, TheIconIsThereAsAScalableDrawing) {
    QFile svg(Packaging + "/kinoloom.svg");
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(svg.readAll());
    EXPECT_TRUE(text.contains("<svg")) << "an SVG drawing";
    EXPECT_TRUE(text.contains("viewBox")) << "scalable to any size";
}

} // namespace
