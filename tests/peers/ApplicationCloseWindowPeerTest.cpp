// Closing the main window as a user would, on a private X server (Xvfb):
// while a recording runs, the close asks the quit guard, whose alert shows
// its English texts with enabled buttons; choosing "stop and quit" publishes
// the recording and the application ends by itself. A screenshot of the
// alert lands in the test's output folder.
#include "ApplicationChildProcess.h"

#include "support/MovieProbe.h"
#include "support/PrivateXServer.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace framewell::test {
namespace {

constexpr int launchBoundMs = 30'000;
constexpr int alertBoundMs = 30'000;
constexpr int publishBoundMs = 30'000;

QJsonObject englishTable() {
    QFile file(QStringLiteral(":/l10n/en.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(file.readAll()).object();
}

QString outputFolder() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/test-output/") +
                           QString::fromLatin1(info->test_suite_name()) + QLatin1Char('.') +
                           QString::fromLatin1(info->name());
    QDir().mkpath(folder);
    return folder;
}

TEST(ApplicationCloseWindowPeerTest, ClosingWhileRecordingAsksTheQuitGuardAndStopAndQuitPublishes) {
    const std::optional<QString> xvfb = findTool(QStringLiteral("Xvfb"));
    const std::optional<QString> ffprobe = findTool(QStringLiteral("ffprobe"));
    RAVIK_REQUIRE_PEER_TOOLS(xvfb && ffprobe, "Xvfb and ffprobe");
    ASSERT_TRUE(ApplicationChildProcess::program().has_value()) << "the application child is not built";
    const PrivateXServer server(*xvfb);
    ASSERT_TRUE(server.running()) << "Xvfb did not start";

    TempDir temp;
    const IsolatedApplicationFolders folders(temp.path());
    QProcessEnvironment environment = folders.environment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), server.display());
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    const QString screenshots = outputFolder();
    ApplicationChildProcess application(environment, {QStringLiteral("--close-while-recording-ms=1500"),
                                                      QStringLiteral("--screenshot-dir=") + screenshots});
    ASSERT_TRUE(application.started());
    ASSERT_EQ(application.waitFor(QStringLiteral("duplicate"), launchBoundMs), QStringLiteral("0"))
        << application.transcript().toStdString();
    const std::optional<QString> recordings = application.waitFor(QStringLiteral("recordings"), launchBoundMs);
    ASSERT_TRUE(recordings.has_value());
    ASSERT_TRUE(application.waitFor(QStringLiteral("recording"), launchBoundMs).has_value())
        << application.transcript().toStdString();
    ASSERT_TRUE(application.waitFor(QStringLiteral("closing"), QStringLiteral("1"), launchBoundMs));

    const QJsonObject english = englishTable();
    const auto entry = [&english](const char* key) {
        const QString text = english.value(QString::fromLatin1(key)).toString();
        EXPECT_FALSE(text.isEmpty()) << key;
        return text;
    };
    EXPECT_EQ(application.waitFor(QStringLiteral("alert_title"), alertBoundMs), entry("menu.recording_alert_title"))
        << application.transcript().toStdString();
    EXPECT_EQ(application.waitFor(QStringLiteral("alert_message"), alertBoundMs), entry("menu.recording_alert_message"));
    const std::optional<QString> screenshot = application.waitFor(QStringLiteral("alert_screenshot"), alertBoundMs);
    ASSERT_TRUE(screenshot.has_value()) << application.transcript().toStdString();
    EXPECT_EQ(QFileInfo(*screenshot).absolutePath(), QDir(screenshots).absolutePath());
    const QImage shot(*screenshot);
    ASSERT_FALSE(shot.isNull()) << screenshot->toStdString();
    EXPECT_GE(shot.width(), 200);  // at least the alert itself
    EXPECT_GE(shot.height(), 100);

    const std::optional<QString> published = application.waitFor(QStringLiteral("published"), publishBoundMs);
    EXPECT_TRUE(application.waitForCleanExit(publishBoundMs)) << application.transcript().toStdString();
    // Both buttons, each enabled, labelled from the English table (the
    // platform's button box decides their order).
    QStringList buttons;
    for (const QString& line : application.transcript().split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("alert_button="))) {
            buttons << line.mid(QStringLiteral("alert_button=").size());
        }
    }
    buttons.sort();
    QStringList expected{QStringLiteral("1:") + entry("menu.stop_and_quit"), QStringLiteral("1:") + entry("common.cancel")};
    expected.sort();
    EXPECT_EQ(buttons, expected) << application.transcript().toStdString();

    ASSERT_TRUE(published.has_value()) << application.transcript().toStdString();
    ASSERT_FALSE(published->isEmpty()) << application.transcript().toStdString();
    EXPECT_EQ(QFileInfo(*published).absolutePath(), *recordings);
    const std::optional<MovieProbe> probe = MovieProbe::of(*published);
    ASSERT_TRUE(probe.has_value());
    EXPECT_TRUE(probe->readable) << published->toStdString();
    EXPECT_TRUE(probe->hasVideo);
}

}  // namespace
}  // namespace framewell::test
