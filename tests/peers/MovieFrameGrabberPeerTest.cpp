// Stills read by MovieFrameGrabber compared with the same still cut by the
// ffmpeg command-line tool from movies it generated.
#include "capture/HighlightEvent.h"
#include "platform/Clock.h"
#include "platform/ManualScheduler.h"
#include "platform/codec/MovieFrameGrabber.h"
#include "support/FileFixtures.h"
#include "support/ScopedMainScheduler.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace framewell;
using platform::MovieFrameError;
using platform::MovieFrameGrabber;

namespace {

constexpr int kStartTimeoutMs = 10'000;
constexpr int kFinishTimeoutMs = 120'000;
const QSize kBound(160, 100);
// Mean difference per colour channel (0..255) allowed between our still and the
// tool's: it converts and scales in YUV, we scale the RGB picture.
constexpr double kTolerance = 6.0;

// Same pattern everywhere: testsrc2 moves every frame, so a still from the
// wrong time or turned the wrong way differs clearly.
struct Clip {
    const char* file;
    QStringList encode;  // encoder and container arguments
    const char* rotate;  // display rotation tag written afterwards, or nullptr
    QSize expected;      // the still's size inside the bound
};

const std::vector<Clip>& clips() {
    static const std::vector<Clip> list = {
        {"h264.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, nullptr, QSize(160, 90)},
        {"mpeg4.mov", {"-c:v", "mpeg4", "-q:v", "2"}, nullptr, QSize(160, 90)},
        {"turned90.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, "90", QSize(56, 100)},
        {"turned270.mov", {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, "270", QSize(56, 100)},
        {"turned180.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, "180", QSize(160, 90)},
    };
    return list;
}

class MovieFrameGrabberPeerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ffmpeg_ = new std::optional<QString>(test::findTool(QStringLiteral("ffmpeg")));
        if (!*ffmpeg_) {
            return;
        }
        folder_ = new test::TempDir;
        for (const Clip& clip : clips()) {
            const QString target = folder_->file(QString::fromLatin1(clip.file));
            const QString encoded = clip.rotate != nullptr ? target + QStringLiteral(".plain") + QFileInfo(target).suffix().prepend('.')
                                                           : target;
            QStringList arguments{"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30", "-t", "2"};
            arguments << clip.encode << encoded;
            runFfmpeg(arguments);
            if (clip.rotate != nullptr) {
                runFfmpeg({"-v", "error", "-y", "-i", encoded, "-c", "copy",
                           "-metadata:s:v:0", QStringLiteral("rotate=%1").arg(QLatin1String(clip.rotate)), target});
            }
        }
    }

    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
        delete ffmpeg_;
        ffmpeg_ = nullptr;
    }

    void SetUp() override {
        if (!*ffmpeg_) {
            GTEST_SKIP() << "ffmpeg is not installed; install the ffmpeg package to run this check";
        }
    }

    static void runFfmpeg(const QStringList& arguments) {
        const test::ToolRun run = test::runTool(**ffmpeg_, arguments, {}, kStartTimeoutMs, kFinishTimeoutMs);
        ASSERT_TRUE(run.finished && run.exitCode == 0) << run.err.toStdString();
    }

    static QString path(const char* file) { return folder_->file(QString::fromLatin1(file)); }

    // ffmpeg's own still at `at` seconds: turned upright, fitted inside the
    // bound, as packed BGRA (the byte order of QImage::Format_RGB32 here).
    static QByteArray reference(const QString& movie, double at) {
        const test::ToolRun run = test::runTool(
            **ffmpeg_,
            {"-v", "error", "-ss", QString::number(at), "-i", movie, "-frames:v", "1", "-vf",
             QStringLiteral("scale=%1:%2:force_original_aspect_ratio=decrease").arg(kBound.width()).arg(kBound.height()),
             "-f", "rawvideo", "-pix_fmt", "bgra", "-"},
            {}, kStartTimeoutMs, kFinishTimeoutMs);
        EXPECT_TRUE(run.finished && run.exitCode == 0) << run.err.toStdString();
        return run.out;
    }

    // Mean absolute difference over the colour channels, 0..255.
    static double meanDifference(const QImage& image, const QByteArray& bgra) {
        const QImage packed = image.convertToFormat(QImage::Format_RGB32);
        const qsizetype rowBytes = qsizetype(packed.width()) * 4;
        if (bgra.size() != rowBytes * packed.height()) {
            ADD_FAILURE() << "reference has " << bgra.size() << " bytes for " << packed.width() << "x"
                          << packed.height();
            return 255;
        }
        double total = 0;
        for (int y = 0; y < packed.height(); ++y) {
            const uchar* ours = packed.constScanLine(y);
            const auto* theirs = reinterpret_cast<const uchar*>(bgra.constData() + y * rowBytes);
            for (qsizetype x = 0; x < rowBytes; x += 4) {
                for (int channel = 0; channel < 3; ++channel) {
                    total += std::abs(int(ours[x + channel]) - int(theirs[x + channel]));
                }
            }
        }
        return total / double(packed.width() * packed.height() * 3);
    }

    static inline std::optional<QString>* ffmpeg_ = nullptr;
    static inline test::TempDir* folder_ = nullptr;
};

TEST_F(MovieFrameGrabberPeerTest, StillMatchesTheToolsStillAtTheSameTime) {
    for (const Clip& clip : clips()) {
        SCOPED_TRACE(clip.file);
        const auto still = MovieFrameGrabber::grab(path(clip.file), 0.5, kBound);
        ASSERT_TRUE(still.has_value()) << int(still.error());
        EXPECT_EQ(still->size, clip.expected);
        ASSERT_EQ(still->pixels.size(), qsizetype(still->size.width()) * still->size.height() * 4);
        const QImage image(reinterpret_cast<const uchar*>(still->pixels.constData()), still->size.width(),
                           still->size.height(), qsizetype(still->size.width()) * 4, QImage::Format_RGB32);

        const double sameTime = meanDifference(image, reference(path(clip.file), 0.5));
        EXPECT_LT(sameTime, kTolerance);
        // The measure tells frames apart: the still a second later is far off.
        const double otherTime = meanDifference(image, reference(path(clip.file), 1.5));
        EXPECT_GT(otherTime, sameTime * 2);
    }
}

TEST_F(MovieFrameGrabberPeerTest, NoStillPastTheLastFrame) {
    const struct {
        double at;
        bool found;
    } cases[] = {
        {0.0, true},
        {1.98, true},   // the last frame (1.9667 s) is on screen until 2 s
        {2.0, false},
        {5.0, false},
        {3600.0, false},
    };
    for (const auto& c : cases) {
        const auto still = MovieFrameGrabber::grab(path("h264.mp4"), c.at, kBound);
        EXPECT_EQ(still.has_value(), c.found) << c.at;
        if (!c.found && !still) {
            EXPECT_EQ(still.error(), MovieFrameError::noFrameAtTime) << c.at;
        }
    }
}

TEST_F(MovieFrameGrabberPeerTest, ListsThatNameARealMovieAreNotFollowed) {
    const QString movie = path("h264.mp4");
    const QString concat = folder_->file(QStringLiteral("list.ffconcat"));
    test::writeFile(concat, "ffconcat version 1.0\nfile '" + QFileInfo(movie).fileName().toUtf8() + "'\n");
    const QString playlist = folder_->file(QStringLiteral("list.m3u8"));
    test::writeFile(playlist, "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n" +
                                  QFileInfo(movie).fileName().toUtf8() + "\n#EXT-X-ENDLIST\n");

    // The tool, with its defaults, reads the movie through the concat list...
    const test::ToolRun throughList =
        test::runTool(**ffmpeg_, {"-v", "error", "-i", concat, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgra", "-"},
                      {}, kStartTimeoutMs, kFinishTimeoutMs);
    EXPECT_EQ(throughList.out.size(), 640 * 360 * 4) << throughList.err.toStdString();
    // ...the grabber refuses both lists.
    for (const QString& list : {concat, playlist}) {
        const auto still = MovieFrameGrabber::grab(list, 0.5, kBound);
        ASSERT_FALSE(still.has_value()) << list.toStdString();
        EXPECT_EQ(still.error(), MovieFrameError::cannotOpen);
    }
}

TEST_F(MovieFrameGrabberPeerTest, HighlightThumbnailComesFromTheMovie) {
    platform::VirtualClock clock;
    platform::ManualScheduler scheduler{clock};
    test::ScopedMainScheduler mainScheduler{scheduler};

    auto event = std::make_unique<HighlightEvent>(QDateTime(), QStringLiteral("manual"));
    HighlightEvent::makeThumbnail(path("turned90.mp4"), event.get(), HighlightEvent::movieFrameGrabber(), scheduler);
    EXPECT_FALSE(event->thumbnail().has_value());
    scheduler.runPending();
    ASSERT_TRUE(event->thumbnail().has_value());
    EXPECT_EQ(event->thumbnail()->size(), QSize(56, 100));
    EXPECT_LT(meanDifference(*event->thumbnail(), reference(path("turned90.mp4"), 0.5)), kTolerance);
    // Turned the other way it would be far off.
    EXPECT_GT(meanDifference(*event->thumbnail(), reference(path("turned270.mov"), 0.5)), 3 * kTolerance);

    auto without = std::make_unique<HighlightEvent>(QDateTime(), QStringLiteral("manual"));
    HighlightEvent::makeThumbnail(folder_->file(QStringLiteral("absent.mp4")), without.get(),
                                  HighlightEvent::movieFrameGrabber(), scheduler);
    EXPECT_EQ(scheduler.runPending(), 0u);
    EXPECT_FALSE(without->thumbnail().has_value());
}

}  // namespace
