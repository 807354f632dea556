// The whole application as ApplicationAssembly wires it, run as a child
// process on the synthetic camera, with a look committed for the outputs
// before it records: the published recording is re-rendered with that
// look, checked with ffprobe and against FFmpeg's lut3d filter.
#include "ApplicationChildProcess.h"
#include "PeerPictureCompare.h"

#include "capture/RecordingCodec.h"
#include "capture/RecordingFrameRateLimit.h"
#include "support/MovieProbe.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <optional>

namespace framewell::test {
namespace {

constexpr int launchBoundMs = 30'000;
constexpr int publishBoundMs = 120'000;
constexpr int toolBoundMs = 60'000;
constexpr int recordForMs = 2'000;

// A look that turns every colour into one: whatever frame the camera gave,
// FFmpeg's lut3d of it is known, so the recorded picture can be checked
// against it. The colour bars it replaces are far from it everywhere.
QByteArray flatCube(int size, float r, float g, float b) {
    QByteArray text = "LUT_3D_SIZE " + QByteArray::number(size) + "\n";
    const QByteArray entry =
        QByteArray::number(r, 'f', 6) + ' ' + QByteArray::number(g, 'f', 6) + ' ' + QByteArray::number(b, 'f', 6) + '\n';
    for (int i = 0; i < size * size * size; ++i) {
        text += entry;
    }
    return text;
}

// Frame `index` of `movie` as packed rgb24, optionally through lut3d.
QByteArray rgbFrame(const QString& ffmpeg, const QStringList& input, int index, const QString& cube = {}) {
    QString filters = QStringLiteral("select=eq(n\\,%1)").arg(index);
    if (!cube.isEmpty()) {
        filters += QStringLiteral(",lut3d=file=") + cube + QStringLiteral(":interp=trilinear");
    }
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("error")};
    arguments << input << QStringLiteral("-vf") << filters << QStringLiteral("-frames:v") << QStringLiteral("1")
              << QStringLiteral("-f") << QStringLiteral("rawvideo") << QStringLiteral("-pix_fmt") << QStringLiteral("rgb24")
              << QStringLiteral("-");
    const ToolRun run = runTool(ffmpeg, arguments, {}, toolBoundMs, toolBoundMs);
    EXPECT_TRUE(run.finished && run.exitCode == 0) << run.err.toStdString();
    return run.out;
}

TEST(ApplicationOutputLookPeerTest, ARecordingMadeWithACommittedLookIsReRenderedWithIt) {
    const std::optional<QString> ffmpeg = findTool(QStringLiteral("ffmpeg"));
    RAVIK_REQUIRE_PEER_TOOLS(ffmpeg.has_value() && findTool(QStringLiteral("ffprobe")).has_value(),
                             "ffmpeg or ffprobe");
    ASSERT_TRUE(ApplicationChildProcess::program().has_value()) << "the application child is not built";
    TempDir temp;
    const QString cube = temp.file(QStringLiteral("flat.cube"));
    {
        QFile file(cube);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(flatCube(17, 0.25F, 0.5F, 0.75F));
    }
    const IsolatedApplicationFolders folders(temp.path());
    folders.setSetting(QString::fromLatin1(recordingFrameRateLimitKey), rawValue(RecordingFrameRateLimit::fps30));
    folders.setSetting(QStringLiteral("recordingCodec"), rawValue(RecordingCodec::h264));
    ApplicationChildProcess application(
        folders.environment(),
        {QStringLiteral("--record-for-ms=%1").arg(recordForMs), QStringLiteral("--output-look=") + cube});
    ASSERT_TRUE(application.started());
    ASSERT_EQ(application.waitFor(QStringLiteral("duplicate"), launchBoundMs), QStringLiteral("0"))
        << application.transcript().toStdString();
    const std::optional<QString> published = application.waitFor(QStringLiteral("published"), publishBoundMs);
    ASSERT_TRUE(published.has_value()) << application.transcript().toStdString();
    ASSERT_FALSE(published->isEmpty()) << application.transcript().toStdString();
    EXPECT_TRUE(application.waitForCleanExit(publishBoundMs)) << application.transcript().toStdString();
    EXPECT_FALSE(application.transcript().contains(QStringLiteral("error=the look file")))
        << application.transcript().toStdString();

    const std::optional<MovieProbe> probe = MovieProbe::of(*published);
    ASSERT_TRUE(probe.has_value());
    ASSERT_TRUE(probe->readable) << published->toStdString();
    ASSERT_TRUE(probe->hasVideo);
    EXPECT_TRUE(probe->hasAudio);
    EXPECT_EQ(probe->videoCodec, QStringLiteral("h264"));
    ASSERT_GT(probe->videoFrames, 10);

    // FFmpeg's lut3d over an un-looked frame of the same size.
    const QString size = QStringLiteral("%1x%2").arg(probe->width).arg(probe->height);
    const QByteArray theirs = rgbFrame(
        *ffmpeg, {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc2=size=") + size},
        0, cube);
    const QByteArray ours = rgbFrame(*ffmpeg, {QStringLiteral("-i"), *published}, 10);
    ASSERT_EQ(ours.size(), qsizetype(probe->width) * probe->height * 3);
    const auto difference = meanCodeDifference(ours, theirs);
    for (std::size_t c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        EXPECT_LE(difference[c], 3.0);
    }
}

}  // namespace
}  // namespace framewell::test
