// The application's clipboard read by another X11 program: a child process
// (children/ClipboardChild.cpp) writes a text through it on a private X
// server and xclip, reading the clipboard selection, must print that text.
#include "support/PrivateXServer.h"
#include "support/ToolRunner.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <optional>

namespace framewell::test {
namespace {

std::optional<QByteArray> reportedRead(const QByteArray& out) {
    for (const QByteArray& line : out.split('\n')) {
        if (line.startsWith("read=")) {
            return QByteArray::fromBase64(line.mid(5));
        }
    }
    return std::nullopt;
}

TEST(ClipboardPeerTest, XclipReadsTheTextTheApplicationPutOnTheClipboard) {
    const std::optional<QString> xvfb = findTool(QStringLiteral("Xvfb"));
    const std::optional<QString> xclip = findTool(QStringLiteral("xclip"));
    RAVIK_REQUIRE_PEER_TOOLS(xvfb && xclip, "Xvfb and xclip");
    const QString child = QCoreApplication::applicationDirPath() + QStringLiteral("/peer_child_ClipboardChild");
    ASSERT_TRUE(QFileInfo(child).isExecutable()) << child.toStdString();

    const PrivateXServer server(*xvfb);
    ASSERT_TRUE(server.running()) << "Xvfb did not start";
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("DISPLAY"), server.display());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));

    // Several lines, and letters outside ASCII (as in a diagnostics text).
    for (const QString& text : {QStringLiteral("Ravik Framewell 2.1\nSignal: locked\nVideo: 1920×1080 @ 59.94 fps"),
                                QStringLiteral("Größe · 録画 — ok")}) {
        SCOPED_TRACE(text.toStdString());
        const ToolRun run = runTool(child, {*xclip, text}, environment);
        ASSERT_TRUE(run.finished) << run.err.toStdString();
        EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
        const std::optional<QByteArray> read = reportedRead(run.out);
        ASSERT_TRUE(read.has_value()) << run.out.toStdString();
        EXPECT_EQ(QString::fromUtf8(*read), text);
    }
}

}  // namespace
}  // namespace framewell::test
