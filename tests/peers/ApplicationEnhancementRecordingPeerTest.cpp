// The whole application as ApplicationAssembly wires it, run as a child
// process on the synthetic camera, with the enhancement switched on in the
// minimap-guard scenario before it records with the default frame source
// (match preview): the published recording has the renderer's output size
// per ffprobe, carries the renderer's frames, and every frame FFmpeg decodes
// from it shows the camera's picture without the zone's outline, which is
// drawn over the preview only.
#include "ApplicationChildProcess.h"

#include "capture/RecordingCodec.h"
#include "capture/RecordingFrameRateLimit.h"
#include "enhance/enhancement/V21VideoEnhancementController.h"
#include "support/MovieProbe.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace framewell::test {
namespace {

constexpr int launchBoundMs = 30'000;
constexpr int enhancementBoundMs = 60'000;
constexpr int publishBoundMs = 120'000;
constexpr int toolBoundMs = 60'000;
constexpr int recordForMs = 2'000;

std::optional<QSize> sizeFrom(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^(\\d+)x(\\d+)(@.*)?$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return QSize(match.captured(1).toInt(), match.captured(2).toInt());
}

// Every frame of `movie` as FFmpeg decodes it (none repeated or left
// out), packed R G B.
QByteArray decodedFrames(const QString& ffmpeg, const QString& movie) {
    const ToolRun run = runTool(ffmpeg,
                                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), movie,
                                 QStringLiteral("-fps_mode"), QStringLiteral("passthrough"), QStringLiteral("-f"),
                                 QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("rgb24"),
                                 QStringLiteral("-")},
                                {}, toolBoundMs, toolBoundMs);
    EXPECT_TRUE(run.finished && run.exitCode == 0) << run.err.toStdString();
    return run.out;
}

// The writer's report of the finished recording in the application's log,
// found below the isolated folders.
std::optional<QString> recordingFrameCounts(const QString& root) {
    QDirIterator logs(root, {QStringLiteral("ravik_capture.log")}, QDir::Files, QDirIterator::Subdirectories);
    while (logs.hasNext()) {
        QFile file(logs.next());
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            if (line.contains(QStringLiteral("[Recording] processed frames="))) {
                return line;
            }
        }
    }
    return std::nullopt;
}

// One frame of packed R G B pictures of `size`.
class RgbFrame {
public:
    RgbFrame(const QByteArray& frames, int index, QSize size)
        : data_(reinterpret_cast<const std::uint8_t*>(frames.constData()) +
                qsizetype(index) * size.width() * size.height() * 3),
          width_(size.width()) {}
    const std::uint8_t* at(int x, int y) const { return data_ + (qsizetype(y) * width_ + x) * 3; }

private:
    const std::uint8_t* data_;
    int width_;
};

int channelDistance(const std::uint8_t* a, const std::uint8_t* b) {
    return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

TEST(ApplicationEnhancementRecordingPeerTest, MatchPreviewRecordingOfTheMinimapGuardHasTheRenderersSizeNotTheOutline) {
    const std::optional<QString> ffmpeg = findTool(QStringLiteral("ffmpeg"));
    RAVIK_REQUIRE_PEER_TOOLS(ffmpeg.has_value() && findTool(QStringLiteral("ffprobe")).has_value(),
                             "ffmpeg or ffprobe");
    ASSERT_TRUE(ApplicationChildProcess::program().has_value()) << "the application child is not built";
    TempDir temp;
    const IsolatedApplicationFolders folders(temp.path());
    folders.setSetting(QString::fromLatin1(recordingFrameRateLimitKey), rawValue(RecordingFrameRateLimit::fps30));
    folders.setSetting(QStringLiteral("recordingCodec"), rawValue(RecordingCodec::h264));
    ApplicationChildProcess application(
        folders.environment(),
        {QStringLiteral("--record-for-ms=%1").arg(recordForMs), QStringLiteral("--enhancement=minimapGuard")});
    ASSERT_TRUE(application.started());
    ASSERT_EQ(application.waitFor(QStringLiteral("duplicate"), launchBoundMs), QStringLiteral("0"))
        << application.transcript().toStdString();
    const std::optional<QString> enhancedLine = application.waitFor(QStringLiteral("enhanced"), enhancementBoundMs);
    ASSERT_TRUE(enhancedLine.has_value()) << application.transcript().toStdString();
    const std::optional<QSize> enhanced = sizeFrom(*enhancedLine);
    ASSERT_TRUE(enhanced.has_value()) << enhancedLine->toStdString();
    EXPECT_NE(*enhanced, QSize(1920, 1080)) << "the renderer draws at the preview's size, not the camera's";
    // The encoder takes even sides: an odd side loses its last line.
    const QSize recorded(enhanced->width() - enhanced->width() % 2, enhanced->height() - enhanced->height() % 2);
    const std::optional<QString> recording = application.waitFor(QStringLiteral("recording"), publishBoundMs);
    ASSERT_TRUE(recording.has_value()) << application.transcript().toStdString();
    EXPECT_EQ(sizeFrom(*recording), recorded) << "the writer plans the renderer's size";
    const std::optional<QString> published = application.waitFor(QStringLiteral("published"), publishBoundMs);
    ASSERT_TRUE(published.has_value()) << application.transcript().toStdString();
    ASSERT_FALSE(published->isEmpty()) << application.transcript().toStdString();
    EXPECT_TRUE(application.waitForCleanExit(publishBoundMs)) << application.transcript().toStdString();

    const std::optional<MovieProbe> probe = MovieProbe::of(*published);
    ASSERT_TRUE(probe.has_value());
    ASSERT_TRUE(probe->readable) << published->toStdString();
    ASSERT_TRUE(probe->hasVideo);
    EXPECT_EQ(QSize(probe->width, probe->height), recorded);
    ASSERT_GT(probe->videoFrames, 10);

    // Frames of the renderer reached the recording over the frame bus. On a
    // slow device the budget pauses the chain after its first frames, and
    // the writer then takes the camera's frames: how many of each is a
    // matter of speed.
    const std::optional<QString> counts = recordingFrameCounts(temp.path());
    ASSERT_TRUE(counts.has_value()) << "no recording report in the application's log";
    static const QRegularExpression countPattern(QStringLiteral("processed frames=(\\d+) "));
    const QRegularExpressionMatch countMatch = countPattern.match(*counts);
    ASSERT_TRUE(countMatch.hasMatch()) << counts->toStdString();
    EXPECT_GT(countMatch.captured(1).toInt(), 0) << counts->toStdString();

    const QByteArray frames = decodedFrames(*ffmpeg, *published);
    const qsizetype frameBytes = qsizetype(recorded.width()) * recorded.height() * 3;
    ASSERT_EQ(frames.size(), frameBytes * probe->videoFrames);
    // The protection zone, mapped onto the picture the renderer put out,
    // keeps the picture, and its outline is drawn only over the preview: no
    // frame shows a band at the zone's top or bottom edge. The camera's bars
    // are vertical, so down a column the picture does not change.
    const std::optional<NormalizedRect> zone =
        V21VideoEnhancementController::quickScenarioProfile(V21VideoEnhancementController::QuickScenario::minimapGuard)
            .resolvedExclusionRect();
    ASSERT_TRUE(zone.has_value());
    const int zoneLeft = int(std::ceil(zone->x * enhanced->width()));
    const int zoneRight = int(std::floor((zone->x + zone->width) * enhanced->width()));
    const int topEdge = int(std::floor(zone->y * enhanced->height()));
    const int bottomEdge = std::min(int(std::floor((zone->y + zone->height) * enhanced->height())),
                                    recorded.height() - 1);
    constexpr int pictureOffset = 16;
    int banded = 0;
    int coloured = 0;
    for (int index = 0; index < probe->videoFrames; ++index) {
        const RgbFrame frame(frames, index, recorded);
        // The camera's colour bars, not a blank picture.
        coloured += channelDistance(frame.at(recorded.width() / 4, recorded.height() / 2),
                                    frame.at(3 * recorded.width() / 4, recorded.height() / 2)) > 64
                        ? 1
                        : 0;
        for (int x = zoneLeft + 4; x < zoneRight - 4; x += 4) {
            banded += channelDistance(frame.at(x, topEdge), frame.at(x, topEdge + pictureOffset)) > 32 ? 1 : 0;
            banded += channelDistance(frame.at(x, bottomEdge), frame.at(x, bottomEdge - pictureOffset)) > 32 ? 1 : 0;
        }
    }
    EXPECT_EQ(coloured, probe->videoFrames) << "frames without the camera's picture";
    EXPECT_EQ(banded, 0) << "edge pixels that differ from the picture: an outline in the recording";
}

}  // namespace
}  // namespace framewell::test
