// The whole application as ApplicationAssembly wires it for the user, run as
// a child process in private folders on a machine without capture devices
// (so the synthetic camera stands in, with its tone as sound): the record
// menu item starts a recording, the same item stops it a few seconds later,
// and ffprobe reads the published file back.
#include "ApplicationChildProcess.h"

#include "capture/RecordingCodec.h"
#include "capture/RecordingFrameRateLimit.h"
#include "support/MovieProbe.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <optional>

namespace framewell::test {
namespace {

constexpr int launchBoundMs = 30'000;
constexpr int publishBoundMs = 30'000;
constexpr int recordForMs = 3'000;

// The duration ffprobe gives the first stream of `type` ("video", "audio").
std::optional<double> streamDuration(const MovieProbe& probe, const QString& type) {
    for (const QJsonValue& stream : probe.raw.value(QStringLiteral("streams")).toArray()) {
        if (stream[QStringLiteral("codec_type")].toString() == type) {
            bool ok = false;
            const double seconds = stream[QStringLiteral("duration")].toString().toDouble(&ok);
            return ok ? std::optional<double>(seconds) : std::nullopt;
        }
    }
    return std::nullopt;
}

TEST(ApplicationRecordingPeerTest, RecordMenuItemRecordsBothStreamsForTheTimeBetweenStartAndStop) {
    RAVIK_REQUIRE_PEER_TOOLS(findTool(QStringLiteral("ffprobe")).has_value(), "ffprobe");
    ASSERT_TRUE(ApplicationChildProcess::program().has_value()) << "the application child is not built";
    TempDir temp;
    const IsolatedApplicationFolders folders(temp.path());
    // What is checked is the path from the menu item to the published file,
    // not the encoder: the lightest settings (1080p30, H.264) keep a busy
    // test machine from dropping the last frames, which would shorten the
    // picture against the recorded time.
    folders.setSetting(QString::fromLatin1(recordingFrameRateLimitKey), rawValue(RecordingFrameRateLimit::fps30));
    folders.setSetting(QStringLiteral("recordingCodec"), rawValue(RecordingCodec::h264));
    ApplicationChildProcess application(folders.environment(),
                                        {QStringLiteral("--record-for-ms=%1").arg(recordForMs)});
    ASSERT_TRUE(application.started());

    ASSERT_EQ(application.waitFor(QStringLiteral("duplicate"), launchBoundMs), QStringLiteral("0"))
        << application.transcript().toStdString();
    const std::optional<QString> recordings = application.waitFor(QStringLiteral("recordings"), launchBoundMs);
    ASSERT_TRUE(recordings.has_value());
    EXPECT_TRUE(recordings->startsWith(folders.videos() + QLatin1Char('/'))) << recordings->toStdString();
    const std::optional<QString> output = application.waitFor(QStringLiteral("recording"), launchBoundMs);
    ASSERT_TRUE(output.has_value()) << application.transcript().toStdString();
    // The recorded time runs from the engine's start (the moment it reports
    // recording, where its own clock and the user's timer begin) to the
    // stop command. The command's own moment would also count the encoder's
    // opening, which the user never sees as recorded time.
    const std::optional<QString> recordedMs = application.waitFor(QStringLiteral("recordedMs"), publishBoundMs);
    ASSERT_TRUE(recordedMs.has_value()) << application.transcript().toStdString();
    const std::optional<QString> published = application.waitFor(QStringLiteral("published"), publishBoundMs);
    ASSERT_TRUE(published.has_value()) << application.transcript().toStdString();
    ASSERT_FALSE(published->isEmpty()) << application.transcript().toStdString();
    EXPECT_TRUE(application.waitForCleanExit(publishBoundMs)) << application.transcript().toStdString();

    EXPECT_EQ(QFileInfo(*published).absolutePath(), *recordings);
    const std::optional<MovieProbe> probe = MovieProbe::of(*published);
    ASSERT_TRUE(probe.has_value());
    ASSERT_TRUE(probe->readable) << published->toStdString();
    ASSERT_TRUE(probe->hasVideo);
    ASSERT_TRUE(probe->hasAudio) << "the synthetic camera's tone is missing";
    EXPECT_EQ(probe->width, 1920);
    EXPECT_EQ(probe->height, 1080);
    EXPECT_EQ(probe->videoCodec, QStringLiteral("h264"));
    const double recorded = recordedMs->toDouble() / 1000.0;
    for (const QString& type : {QStringLiteral("video"), QStringLiteral("audio")}) {
        SCOPED_TRACE(type.toStdString());
        const std::optional<double> duration = streamDuration(*probe, type);
        ASSERT_TRUE(duration.has_value());
        EXPECT_NEAR(*duration, recorded, 0.2);
    }
}

}  // namespace
}  // namespace framewell::test
