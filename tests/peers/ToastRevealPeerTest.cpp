// The toast action's file reveal against a file manager on a real session
// bus: dbus-run-session gives a private bus, a python3-dbus stand-in owns
// org.freedesktop.FileManager1 on it and records what ShowItems receives,
// and the reveal runs in a child process (children/ToastRevealChild.cpp)
// whose session-bus connection is that bus.
#include "support/FileFixtures.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <optional>

using namespace framewell;

namespace {

// A file URI as a file manager reads it: every byte of the UTF-8 path other
// than the unreserved characters and "/" percent-encoded.
QString expectedFileUri(const QString& absolutePath) {
    return QStringLiteral("file://") + QString::fromLatin1(absolutePath.toUtf8().toPercentEncoding("/"));
}

constexpr const char* kStubModules = "import dbus, dbus.service, dbus.mainloop.glib; from gi.repository import GLib";

}  // namespace

TEST(ToastRevealPeerTest, FileManagerReceivesTheToastFileAsOneEncodedUri) {
    const auto busSession = test::findTool(QStringLiteral("dbus-run-session"));
    RAVIK_REQUIRE_PEER_TOOLS(busSession, "dbus-run-session");
    const std::optional<QString> stubPython = test::findPythonWith(QString::fromLatin1(kStubModules));
    RAVIK_REQUIRE_PEER_TOOLS(stubPython, "python3 with python3-dbus and python3-gi");
    const QString child = QCoreApplication::applicationDirPath() + QStringLiteral("/peer_child_ToastRevealChild");
    ASSERT_TRUE(QFileInfo(child).isExecutable()) << child.toStdString();

    test::TempDir dir;
    // A blank and a letter outside ASCII, in the folder and in the name.
    const QString relative = QStringLiteral("Saved clips/Aufnahme Größe 1.mov");
    test::writeFileUnder(dir.path(), relative, QByteArray("movie"));
    const QString file = dir.file(relative);
    const QString record = dir.file(QStringLiteral("shown.txt"));

    QProcessEnvironment headless;
    headless.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const test::ToolRun run = test::runTool(*busSession,
                                            {QStringLiteral("--"), child, *stubPython,
                                             QStringLiteral(RAVIK_PEER_SCRIPT_DIR "/filemanager1_stub.py"), record, file},
                                            headless);
    ASSERT_TRUE(run.finished && run.exitCode == 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("handled=1")) << run.out.toStdString();

    const QString expected = expectedFileUri(QFileInfo(file).absoluteFilePath());
    EXPECT_EQ(QString::fromUtf8(test::contentOf(record)), expected + QLatin1Char('\n'));
}
