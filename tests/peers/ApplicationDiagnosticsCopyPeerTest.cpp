// The diagnostics copy after a recording, end to end: the whole application
// (a child process on a private X server, the synthetic camera standing in
// for a card) records with "copy diagnostics after recording" on, and xclip,
// another X11 program, reads the diagnostics text from the clipboard.
#include "ApplicationChildProcess.h"

#include "../shell/EnglishTexts.h"
#include "support/PrivateXServer.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <iterator>
#include <optional>

namespace framewell::test {
namespace {

constexpr int launchBoundMs = 30'000;
constexpr int publishBoundMs = 30'000;

TEST(ApplicationDiagnosticsCopyPeerTest, XclipReadsTheDiagnosticsTheFinishedRecordingCopied) {
    const std::optional<QString> xvfb = findTool(QStringLiteral("Xvfb"));
    const std::optional<QString> xclip = findTool(QStringLiteral("xclip"));
    RAVIK_REQUIRE_PEER_TOOLS(xvfb && xclip, "Xvfb and xclip");
    ASSERT_TRUE(ApplicationChildProcess::program().has_value()) << "the application child is not built";
    const PrivateXServer server(*xvfb);
    ASSERT_TRUE(server.running()) << "Xvfb did not start";

    TempDir temp;
    const IsolatedApplicationFolders folders(temp.path());
    folders.setSetting(QStringLiteral("autoCopyDiagnosticsAfterRecording"), true);
    QProcessEnvironment environment = folders.environment();
    environment.insert(QStringLiteral("DISPLAY"), server.display());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    ApplicationChildProcess application(
        environment, {QStringLiteral("--record-for-ms=1000"), QStringLiteral("--read-clipboard-with=") + *xclip});
    ASSERT_TRUE(application.started());
    ASSERT_EQ(application.waitFor(QStringLiteral("duplicate"), launchBoundMs), QStringLiteral("0"))
        << application.transcript().toStdString();
    const std::optional<QString> published = application.waitFor(QStringLiteral("published"), launchBoundMs);
    ASSERT_TRUE(published && !published->isEmpty()) << application.transcript().toStdString();
    const std::optional<QString> read = application.waitFor(QStringLiteral("clipboard"), publishBoundMs);
    ASSERT_TRUE(read.has_value()) << application.transcript().toStdString();
    EXPECT_TRUE(application.waitForCleanExit(publishBoundMs)) << application.transcript().toStdString();

    // Fourteen "label=value" lines in their order, the last naming the
    // recording just published.
    const QStringList lines = QString::fromUtf8(QByteArray::fromBase64(read->toLatin1())).split(QLatin1Char('\n'));
    const char* const keys[] = {"diag.app", "diag.signal", "diag.video_device", "diag.audio_device",
                                "diag.resolution", "diag.frame_rate", "diag.format", "diag.recording_codec",
                                "diag.recording_bitrate", "diag.camera_permission", "diag.mic_permission",
                                "diag.last_error", "diag.last_screenshot", "diag.last_recording"};
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(std::size(keys))) << lines.join(QLatin1Char('\n')).toStdString();
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        EXPECT_TRUE(lines[static_cast<qsizetype>(i)].startsWith(englishText(keys[i]) + QLatin1Char('=')))
            << keys[i] << ": " << lines[static_cast<qsizetype>(i)].toStdString();
    }
    EXPECT_EQ(lines.front(), englishText("diag.app") + QStringLiteral("=Ravik Studio"));
    EXPECT_EQ(lines.back(), englishText("diag.last_recording") + QLatin1Char('=') + *published);
}

}  // namespace
}  // namespace framewell::test
