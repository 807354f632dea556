// Recordings made by the sample-buffer recording writer, read back by
// ffprobe and the movie reader: what is written, where each stream starts,
// and which frames are taken, thinned, substituted or left out.
#include "capture/recording/FourKRecordingWriter.h"

#include "app/FileLogger.h"
#include "capture/recording/ProcessedFrameBus.h"
#include "platform/SerialQueue.h"
#include "platform/codec/MovieReader.h"
#include "support/MovieProbe.h"
#include "support/MovieSound.h"
#include "support/RealTimeFeed.h"
#include "support/TempDir.h"

#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

using namespace framewell;
using namespace std::chrono_literals;
using platform::MediaTime;
using platform::SampleBuffer;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr std::int32_t kVideoScale = 90'000;
constexpr int kRate = 48'000;
constexpr double kHostStart = 1000.0;  // host clock seconds of frame 0

std::shared_ptr<platform::PixelBuffer> nv12(int width, int height, unsigned char luma) {
    auto buffer = platform::PixelBuffer::make(platform::PixelFormat::nv12, width, height);
    const platform::PixelBuffer::Plane& y = buffer->plane(0);
    for (int row = 0; row < y.height; ++row) {
        std::memset(y.data + std::size_t(row) * y.bytesPerRow, luma, std::size_t(y.width));
    }
    const platform::PixelBuffer::Plane& uv = buffer->plane(1);
    for (int row = 0; row < uv.height; ++row) {
        std::memset(uv.data + std::size_t(row) * uv.bytesPerRow, 128, std::size_t(uv.width) * 2);
    }
    return buffer;
}

// A white processed picture, as the renderer publishes it.
std::shared_ptr<platform::PixelBuffer> whiteBGRA(int width, int height) {
    auto buffer = platform::PixelBuffer::make(platform::PixelFormat::bgra, width, height);
    const platform::PixelBuffer::Plane& plane = buffer->plane(0);
    for (int row = 0; row < plane.height; ++row) {
        std::memset(plane.data + std::size_t(row) * plane.bytesPerRow, 0xff, std::size_t(plane.width) * 4);
    }
    return buffer;
}

MediaTime frameTime(int index, int fps) {
    return MediaTime{std::int64_t(kHostStart * kVideoScale) + std::int64_t(index) * (kVideoScale / fps), kVideoScale};
}

// Frame `index` of a dark capture at `fps`.
SampleBuffer captureFrame(int index, int fps = 30) {
    SampleBuffer sample;
    sample.format = platform::FormatDescription::video(platform::PixelFormat::nv12, kWidth, kHeight);
    sample.presentationTime = frameTime(index, fps);
    sample.duration = MediaTime{kVideoScale / fps, kVideoScale};
    sample.pixelBuffer = nv12(kWidth, kHeight, 16);
    return sample;
}

// The 440 Hz tone that plays during frame `index` of a 30 fps capture,
// float32 stereo, interleaved or one channel after the other.
SampleBuffer tone(int index, bool planar = false) {
    constexpr int frames = kRate / 30;
    SampleBuffer sample;
    sample.format =
        platform::FormatDescription::audioPCM({kRate, 2, platform::AudioSampleFormat::float32, !planar});
    sample.presentationTime = MediaTime{std::int64_t(kHostStart * kRate) + std::int64_t(index) * frames, kRate};
    sample.duration = MediaTime{frames, kRate};
    sample.audioData.resize(qsizetype(frames) * 2 * qsizetype(sizeof(float)));
    auto* samples = reinterpret_cast<float*>(sample.audioData.data());
    for (int i = 0; i < frames; ++i) {
        const double t = double(index * frames + i) / kRate;
        const float value = float(0.25 * std::sin(2 * std::numbers::pi * 440 * t));
        samples[planar ? i : 2 * i] = value;
        samples[planar ? frames + i : 2 * i + 1] = value;
    }
    return sample;
}

double streamDuration(const test::MovieProbe& probe, const char* type) {
    for (const QJsonValue& value : probe.raw.value(QStringLiteral("streams")).toArray()) {
        if (value[QStringLiteral("codec_type")].toString() == QLatin1String(type)) {
            return value[QStringLiteral("duration")].toString().toDouble();
        }
    }
    return 0;
}

// Mean luma of every decoded frame of `file`, in order.
std::vector<double> frameBrightness(const QString& file) {
    std::vector<double> means;
    auto reader = platform::MovieReader::open(file);
    if (!reader) {
        ADD_FAILURE() << "the movie reader cannot open the recording";
        return means;
    }
    for (;;) {
        auto next = (*reader)->nextVideoFrame();
        if (!next || !*next) {
            break;
        }
        const platform::PixelBuffer::Plane& y = (*next)->pixelBuffer->plane(0);
        double sum = 0;
        for (int row = 0; row < y.height; ++row) {
            const auto* line = reinterpret_cast<const unsigned char*>(y.data + std::size_t(row) * y.bytesPerRow);
            for (int x = 0; x < y.width; ++x) {
                sum += line[x];
            }
        }
        means.push_back(sum / (double(y.width) * y.height));
    }
    return means;
}

// The largest magnitude of the decoded sound of `file`.
float peakLevel(const QString& file) {
    float peak = 0;
    auto reader = platform::MovieReader::open(file);
    if (!reader) {
        ADD_FAILURE() << "the movie reader cannot open the recording";
        return peak;
    }
    for (;;) {
        auto next = (*reader)->nextSample();
        if (!next || !*next) {
            return peak;
        }
        if ((*next)->isAudio()) {
            const auto* values = reinterpret_cast<const float*>((*next)->audioData.constData());
            const qsizetype count = (*next)->audioData.size() / qsizetype(sizeof(float));
            for (qsizetype i = 0; i < count; ++i) {
                peak = std::max(peak, std::abs(values[i]));
            }
        }
    }
}

FourKRecordingPlanInputs smallInputs() {
    FourKRecordingPlanInputs in;
    in.sourceSize = QSize(kWidth, kHeight);
    in.codec = RecordingCodec::h264;
    in.bitrate = RecordingBitrate::low;
    in.container = ContainerFormat::mov;
    in.pcmAudio = true;  // exact sound durations
    in.measuredFPS = 30;
    return in;
}

class FourKRecordingWriterPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::MovieProbe::available()) {
            GTEST_SKIP() << "ffprobe is not installed; install the ffmpeg package to run this check";
        }
        dsp.limiterEnabled = false;  // neutral: the sound goes in untouched
    }

    FourKRecordingWriter::Services services() {
        FourKRecordingWriter::Services s;
        s.bus = &bus;
        s.logger = &logger;
        s.now = [this] { return now; };
        s.audioDSPSnapshot = [this] { return dsp; };
        s.recordLook = [this](double seconds, bool styled) { looks.push_back({seconds, styled}); };
        s.finishQueue = finishQueue;
        return s;
    }

    // Starts a recording and waits until its file is open.
    QString start(const FourKRecordingPlanInputs& in, const QString& name) {
        const QString path = dir.file(name);
        const auto started = writer.start(path, FourKRecordingPlan::make(in));
        EXPECT_TRUE(started.has_value()) << (started ? "" : started.error().description.toStdString());
        finishQueue->sync([] {});
        return path;
    }

    // Waits until the writer's queues have room for a frame and its sound:
    // these checks feed faster than real time and must lose nothing.
    void waitForRoom() {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!(writer.isReadyForMoreMediaData(true) && writer.isReadyForMoreMediaData(false))) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the writer's queues stay full";
                return;
            }
            std::this_thread::sleep_for(1ms);
        }
    }

    // Capture frames [first, last) with their sound, as capture delivers them.
    void record(int first, int last, bool planarSound = false) {
        for (int i = first; i < last; ++i) {
            now = frameTime(i, 30).seconds();
            waitForRoom();
            writer.append(captureFrame(i), true, std::nullopt);
            writer.append(tone(i, planarSound), false, std::nullopt);
        }
    }

    FourKRecordingFinish finished() {
        std::optional<FourKRecordingFinish> result;
        EXPECT_TRUE(writer.finish([&result](FourKRecordingFinish finish) { result = std::move(finish); }));
        finishQueue->sync([] {});
        EXPECT_TRUE(result.has_value());
        return result.value_or(FourKRecordingFinish{});
    }

    test::MovieProbe probe(const QString& path) {
        const std::optional<test::MovieProbe> probed = test::MovieProbe::of(path);
        EXPECT_TRUE(probed && probed->readable) << path.toStdString();
        return probed.value_or(test::MovieProbe{});
    }

    QString logText() {
        logger.flush();
        QFile file(logger.logFileURL());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    test::TempDir dir;
    FileLogger logger{dir.file(QStringLiteral("log.txt"))};
    double now = kHostStart;
    ProcessedFrameBus bus{[this] { return now; }, [](double, std::function<void()>) {}};
    AudioDSPSnapshot dsp;
    std::vector<std::pair<double, bool>> looks;
    std::shared_ptr<platform::SerialQueue> finishQueue =
        std::make_shared<platform::SerialQueue>(QStringLiteral("com.ravik.test.recording-finish"));
    FourKRecordingWriter writer{services()};
};

TEST_F(FourKRecordingWriterPeerTest, WritesTheChosenCodecsFromTheFirstFrameOn) {
    struct Case {
        const char* file;
        RecordingCodec codec;
        ContainerFormat container;
        bool pcm;
        const char* videoName;  // as ffprobe names the codecs
        const char* audioName;
    };
    const Case cases[] = {
        {"raw-h264.mp4", RecordingCodec::h264, ContainerFormat::mp4, true, "h264", "aac"},
        {"raw-prores.mov", RecordingCodec::prores422LT, ContainerFormat::mp4, false, "prores", "pcm_s16le"},
        {"raw-hevc.mov", RecordingCodec::hevc, ContainerFormat::mov, true, "hevc", "pcm_s16le"},
    };
    for (const Case& c : cases) {
        FourKRecordingPlanInputs in = smallInputs();
        in.codec = c.codec;
        in.container = c.container;
        in.pcmAudio = c.pcm;
        const QString path = start(in, QLatin1String(c.file));
        looks.clear();
        // Sound that plays before the first frame is not part of the movie.
        for (int i = -3; i < 0; ++i) {
            writer.append(tone(i), false, std::nullopt);
        }
        record(0, 30);
        const FourKRecordingFinish result = finished();
        EXPECT_TRUE(result.completed) << c.file;
        EXPECT_EQ(result.url, path) << c.file;
        EXPECT_EQ(result.videoAccepted, 30) << c.file;
        EXPECT_EQ(result.audioAccepted, 30) << c.file;
        EXPECT_EQ(result.videoBackpressureDrops + result.audioBackpressureDrops, 0) << c.file;

        const test::MovieProbe movie = probe(path);
        EXPECT_EQ(movie.videoCodec, QLatin1String(c.videoName)) << c.file;
        EXPECT_EQ(movie.audioCodec, QLatin1String(c.audioName)) << c.file;
        EXPECT_EQ(movie.width, kWidth) << c.file;
        EXPECT_EQ(movie.videoFrames, 30) << c.file;
        EXPECT_NEAR(movie.duration, 1.0, 0.05) << c.file;
        EXPECT_NEAR(movie.videoStartTime, 0, 0.001) << c.file;
        EXPECT_NEAR(movie.audioStartTime, 0, 0.001) << c.file;
        EXPECT_EQ(movie.audioSampleRate, kRate) << c.file;
        EXPECT_EQ(movie.audioChannels, 2) << c.file;
        if (c.container == ContainerFormat::mp4 && c.codec != RecordingCodec::prores422LT) {
            EXPECT_TRUE(movie.formatName.contains(QLatin1String("mp4"))) << c.file;
        }
        // Every written frame records its look at its time in the file.
        ASSERT_EQ(looks.size(), 30u) << c.file;
        EXPECT_DOUBLE_EQ(looks.front().first, 0.0) << c.file;
        EXPECT_NEAR(looks.back().first, 29.0 / 30, 1e-9) << c.file;
        EXPECT_FALSE(looks.back().second) << c.file;
    }
    EXPECT_TRUE(logText().contains(
        QStringLiteral("[Recording] [4K Recording] normalized A/V PTS origins video=1000.000s audio=1000.000s")));
}

TEST_F(FourKRecordingWriterPeerTest, TheSyncOffsetMovesTheSoundAndNeverStacksItAtZero) {
    struct Case {
        double offsetMs;
        bool planar;
        double soundStart;     // seconds in the file where the tone begins
        double audioDuration;  // of the audio track
    };
    const Case cases[] = {
        // Later: the track opens with 0.12 s of silence.
        {120, false, 0.12, 1.12},
        // Earlier: the sound that would fall before the movie's start is cut
        // off (three buffers wholly, the fourth in part), not moved up to it;
        // the track ends with the picture, its last 0.12 s silent.
        {-120, false, 0.0, 1.0},
        {-120, true, 0.0, 1.0},
        {0.5, false, 0.0, 1.0},  // below a millisecond: no shift
    };
    int index = 0;
    for (const Case& c : cases) {
        dsp.applySyncOffsetToRecording = true;
        dsp.syncOffsetMs = c.offsetMs;
        const QString path = start(smallInputs(), QStringLiteral("raw-sync-%1.mov").arg(index++));
        record(0, 30, c.planar);
        // Every buffer goes to the movie writer, which cuts what falls before zero.
        EXPECT_EQ(finished().audioAccepted, 30) << c.offsetMs;
        const test::MovieProbe movie = probe(path);
        EXPECT_NEAR(movie.videoStartTime, 0, 0.001) << c.offsetMs;
        EXPECT_NEAR(movie.audioStartTime, 0, 0.001) << c.offsetMs;
        EXPECT_NEAR(streamDuration(movie, "audio"), c.audioDuration, 0.005) << c.offsetMs;
        EXPECT_NEAR(test::firstSoundSeconds(path), c.soundStart, 0.002) << c.offsetMs;
    }
}

TEST_F(FourKRecordingWriterPeerTest, TheRecordingAudioSettingsShapeTheWrittenSound) {
    struct Case {
        const char* name;
        double gainDB;
        float expectedPeak;  // of the 0.25 tone
    };
    const Case cases[] = {{"neutral", 0, 0.25f}, {"-12 dB", -12, 0.0628f}};
    int index = 0;
    for (const Case& c : cases) {
        dsp.inputGainDB = c.gainDB;
        const QString path = start(smallInputs(), QStringLiteral("raw-gain-%1.mov").arg(index++));
        record(0, 15);
        EXPECT_EQ(finished().audioAccepted, 15) << c.name;
        EXPECT_NEAR(peakLevel(path), c.expectedPeak, 0.002) << c.name;
    }
}

TEST_F(FourKRecordingWriterPeerTest, VideoNotLaterThanTheLastFrameIsDroppedAndCounted) {
    struct Case {
        const char* name;
        int repeatedIndex;  // sent again after frame 9
    };
    const Case cases[] = {{"same time", 9}, {"earlier time", 4}};
    int index = 0;
    for (const Case& c : cases) {
        const QString path = start(smallInputs(), QStringLiteral("raw-order-%1.mov").arg(index++));
        record(0, 10);
        writer.append(captureFrame(c.repeatedIndex), true, std::nullopt);
        record(10, 20);
        const FourKRecordingFinish result = finished();
        EXPECT_EQ(result.nonMonotonicDrops, 1) << c.name;
        EXPECT_EQ(result.videoAccepted, 20) << c.name;
        EXPECT_EQ(probe(path).videoFrames, 20) << c.name;
    }
}

TEST_F(FourKRecordingWriterPeerTest, PausedSamplesAreLeftOutAndTheTimelineKeepsThePause) {
    const QString path = start(smallInputs(), QStringLiteral("raw-pause.mov"));
    record(0, 10);
    ASSERT_EQ(writer.togglePause(), true);
    record(10, 20);
    ASSERT_EQ(writer.togglePause(), false);
    record(20, 30);
    const FourKRecordingFinish result = finished();
    EXPECT_EQ(result.videoAccepted, 20);
    EXPECT_EQ(result.audioAccepted, 20);

    const test::MovieProbe movie = probe(path);
    EXPECT_EQ(movie.videoFrames, 20);
    EXPECT_NEAR(streamDuration(movie, "video"), 1.0, 0.05);
    // The sound after the pause stays with its pictures: the pause is silent.
    EXPECT_NEAR(streamDuration(movie, "audio"), 1.0, 0.01);
}

TEST_F(FourKRecordingWriterPeerTest, AFrameRateLimitThinsSixtyFramesToThirty) {
    FourKRecordingPlanInputs in = smallInputs();
    in.measuredFPS = 60;
    in.frameRateLimit = RecordingFrameRateLimit::fps30;
    const QString path = start(in, QStringLiteral("raw-fps30.mov"));
    for (int i = 0; i < 60; ++i) {
        now = frameTime(i, 60).seconds();
        waitForRoom();
        writer.append(captureFrame(i, 60), true, std::nullopt);
    }
    const FourKRecordingFinish result = finished();
    EXPECT_EQ(result.videoAccepted, 30);
    const test::MovieProbe movie = probe(path);
    EXPECT_EQ(movie.videoFrames, 30);
    EXPECT_NEAR(movie.duration, 1.0, 0.05);
    EXPECT_TRUE(logText().contains(QStringLiteral("[Recording] frame-rate limit kept=30 dropped=30")));
}

TEST_F(FourKRecordingWriterPeerTest, PulledProcessedFramesReplaceCaptureOnlyWhenFreshAndOfTheRightSize) {
    struct Case {
        const char* name;
        QSize frameSize;
        double producedAgo;  // seconds before the capture frame arrives
        bool substituted;
    };
    const Case cases[] = {
        {"fresh", {kWidth, kHeight}, 0.05, true},
        {"stale", {kWidth, kHeight}, 0.2, false},
        {"other size", {kWidth / 2, kHeight / 2}, 0.0, false},
        {"from the future", {kWidth, kHeight}, -0.01, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        FourKRecordingPlanInputs in = smallInputs();
        in.processed = true;
        const QString path = start(in, QStringLiteral("raw-pull-%1.mov").arg(index++));
        EXPECT_EQ(bus.registeredTap(ProcessedFrameConsumer::recording),
                  (ProcessedFrameTap{ProcessedFrameConsumer::recording, kWidth, kHeight, 0, false}))
            << c.name;
        for (int i = 0; i < 10; ++i) {
            now = frameTime(i, 30).seconds();
            ProcessedFrame frame;
            frame.pixelBuffer = whiteBGRA(c.frameSize.width(), c.frameSize.height());
            frame.producedAt = now - c.producedAgo;
            frame.includesColorStyle = true;
            frame.presentationTime = frameTime(i, 30);
            frame.duration = MediaTime{kVideoScale / 30, kVideoScale};
            waitForRoom();
            bus.publish(frame, ProcessedFrameConsumer::recording);
            writer.append(captureFrame(i), true, std::nullopt);
        }
        looks.clear();
        const FourKRecordingFinish result = finished();
        EXPECT_EQ(result.videoAccepted, 10) << c.name;
        EXPECT_EQ(result.processedFrames, c.substituted ? 10 : 0) << c.name;
        EXPECT_EQ(result.processedFallbacks, c.substituted ? 0 : 10) << c.name;
        EXPECT_EQ(bus.registeredTap(ProcessedFrameConsumer::recording), std::nullopt) << c.name;

        const std::vector<double> brightness = frameBrightness(path);
        ASSERT_EQ(brightness.size(), 10u) << c.name;
        if (c.substituted) {
            EXPECT_GT(brightness.front(), 200) << c.name;
        } else {
            EXPECT_LT(brightness.front(), 40) << c.name;
        }
    }
    EXPECT_TRUE(logText().contains(
        QStringLiteral("[Recording] processed frames=10 generated=0 raw fallbacks=0 non-monotonic drops=0")));
}

TEST_F(FourKRecordingWriterPeerTest, PushedFramesStandInForCaptureUntilTheyStop) {
    FourKRecordingPlanInputs in = smallInputs();
    in.processed = true;
    in.matchPreview = true;
    in.previewExtent = QSize(kWidth, kHeight);
    const QString path = start(in, QStringLiteral("raw-push.mov"));
    const std::optional<ProcessedFrameTap> tap = bus.registeredTap(ProcessedFrameConsumer::recording);
    ASSERT_TRUE(tap.has_value());
    EXPECT_TRUE(tap->includesGeneratedFrames);

    looks.clear();
    for (int i = 0; i < 10; ++i) {
        now = frameTime(i, 30).seconds();
        ProcessedFrame frame;
        frame.pixelBuffer = whiteBGRA(kWidth, kHeight);
        frame.producedAt = now;
        frame.includesColorStyle = true;
        frame.presentationTime = frameTime(i, 30);
        frame.duration = MediaTime{kVideoScale / 30, kVideoScale};
        frame.generated = i % 2 == 1;
        waitForRoom();
        bus.publish(frame, ProcessedFrameConsumer::recording);
        // The capture frame of the same moment is left out for it.
        writer.append(captureFrame(i), true, std::nullopt);
    }
    // The renderer stops: once its last frame is old, capture is written.
    for (int i = 10; i < 20; ++i) {
        now = frameTime(i, 30).seconds() + 0.2;
        waitForRoom();
        writer.append(captureFrame(i), true, std::nullopt);
    }
    const FourKRecordingFinish result = finished();
    EXPECT_EQ(result.videoAccepted, 20);
    EXPECT_EQ(result.processedFrames, 10);
    EXPECT_EQ(result.generatedFrames, 5);
    EXPECT_EQ(result.processedFallbacks, 10);
    ASSERT_EQ(looks.size(), 20u);
    EXPECT_TRUE(looks.front().second);  // pushed frames carry their look
    EXPECT_FALSE(looks.back().second);

    const std::vector<double> brightness = frameBrightness(path);
    ASSERT_EQ(brightness.size(), 20u);
    EXPECT_GT(brightness.front(), 200);
    EXPECT_LT(brightness.back(), 40);
    EXPECT_TRUE(logText().contains(
        QStringLiteral("[Recording] processed frames=10 generated=5 raw fallbacks=10 non-monotonic drops=0")));
}

TEST_F(FourKRecordingWriterPeerTest, VideoAndAudioThreadsAtRealRatesWithASlowEncoderAndSoundGaps) {
    constexpr int frames = 90;          // 3 s at 30 fps
    constexpr int soundChunk = kRate / 60;  // audio arrives every 1/60 s
    constexpr int chunks = frames * 2;
    constexpr auto soundOrigin = std::int64_t(kHostStart * kRate);
    // Capture loses these buffers: the writer fills their time with silence.
    const auto lost = [](int chunk) { return (chunk >= 40 && chunk < 46) || (chunk >= 120 && chunk < 123); };

    // An encoder slower than the frame rate: the video queue fills and frames
    // are refused and counted.
    FourKRecordingWriter::Services slow = services();
    slow.beforeVideoEncodeForTesting = [] { std::this_thread::sleep_for(45ms); };
    FourKRecordingWriter recorder{slow};
    const QString path = dir.file(QStringLiteral("raw-two-threads.mov"));
    ASSERT_TRUE(recorder.start(path, FourKRecordingPlan::make(smallInputs())).has_value());
    finishQueue->sync([] {});
    ASSERT_TRUE(recorder.isReadyForMoreMediaData(true));

    // The first frame fixes the movie's zero; then both media run at their
    // real rates from their own threads.
    ASSERT_EQ(recorder.append(captureFrame(0), true, std::nullopt), FourKRecordingWriter::AppendResult::handled);
    const test::RealTimePace pace;
    std::thread video([&] {
        for (int i = 1; i < frames; ++i) {
            pace.waitUntil(double(i) / 30);
            if (i == frames - 1) {
                // The last frame is let in, so both tracks end together.
                while (!recorder.isReadyForMoreMediaData(true)) {
                    std::this_thread::sleep_for(1ms);
                }
            }
            recorder.append(captureFrame(i), true, std::nullopt);
        }
    });
    int soundOffered = 0;
    std::thread audio([&] {
        for (int chunk = 0; chunk < chunks; ++chunk) {
            pace.waitUntil(double(chunk) / 60);
            if (!lost(chunk)) {
                recorder.append(test::toneBuffer(soundOrigin, std::int64_t(chunk) * soundChunk, soundChunk, kRate),
                                false, std::nullopt);
                ++soundOffered;
            }
        }
    });
    video.join();
    audio.join();

    std::optional<FourKRecordingFinish> result;
    ASSERT_TRUE(recorder.finish([&result](FourKRecordingFinish finish) { result = std::move(finish); }));
    finishQueue->sync([] {});
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->completed);
    // Every offered frame is either in the file or counted as refused.
    EXPECT_GT(result->videoBackpressureDrops, 0);
    EXPECT_EQ(result->videoAccepted + result->videoBackpressureDrops, frames);
    EXPECT_EQ(result->audioAccepted + result->audioBackpressureDrops, soundOffered);
    EXPECT_EQ(result->nonMonotonicDrops, 0);

    const test::MovieProbe movie = probe(path);
    EXPECT_EQ(movie.videoFrames, result->videoAccepted);
    constexpr double frame = 1.0 / 30;
    EXPECT_NEAR(movie.audioStartTime, movie.videoStartTime, frame);
    EXPECT_NEAR(streamDuration(movie, "audio"), streamDuration(movie, "video"), frame);
    EXPECT_NEAR(streamDuration(movie, "video"), 3.0, frame);
    EXPECT_TRUE(logText().contains(QStringLiteral("[Recording] video encoder=")));
}

}  // namespace
