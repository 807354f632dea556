// Replay segments written by the real movie writer and saved through the
// engine, read back by ffprobe: where the sound sits with a sync offset, and
// which part of a segment a save publishes.

#include "capture/engine/PreviewSessionStore.h"

#include "capture/engine/EngineTestFixture.h"
#include "capture/engine/ReplayControlTestAccess.h"
#include "capture/engine/ReplayRingTestAccess.h"
#include "capture/recording/MovieReplayRingWriter.h"
#include "support/MovieProbe.h"
#include "support/MovieSound.h"
#include "support/RealTimeFeed.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace framewell {
namespace {

using Control = ReplayControlTestAccess;
using Ring = ReplayRingTestAccess;
using platform::MediaTime;
using platform::SampleBuffer;
using namespace std::chrono_literals;

constexpr int fps = 30;
constexpr int rate = 48'000;
constexpr int audioPerFrame = rate / fps;
constexpr int width = 128;
constexpr int height = 72;
// Capture times run on the host clock, far from zero.
constexpr std::int64_t hostStart = std::int64_t(5'000) * rate;

SampleBuffer frame(int index, MediaTime duration = MediaTime{audioPerFrame, rate}) {
    SampleBuffer sample;
    sample.format = platform::FormatDescription::video(platform::PixelFormat::nv12, width, height);
    sample.presentationTime = MediaTime{hostStart + std::int64_t(index) * audioPerFrame, rate};
    sample.duration = duration;
    sample.pixelBuffer = platform::PixelBuffer::make(platform::PixelFormat::nv12, width, height);
    // A still gradient: no scene cut makes the encoder place key frames of
    // its own, so they fall every 60 frames and a cut lands where asked.
    platform::PixelBuffer::Plane& luma = sample.pixelBuffer->plane(0);
    for (int y = 0; y < luma.height; ++y) {
        std::memset(luma.data + std::size_t(y) * luma.bytesPerRow, 16 + y * 2, std::size_t(luma.width));
    }
    platform::PixelBuffer::Plane& chroma = sample.pixelBuffer->plane(1);
    for (int y = 0; y < chroma.height; ++y) {
        std::memset(chroma.data + std::size_t(y) * chroma.bytesPerRow, 128, std::size_t(chroma.width) * 2);
    }
    return sample;
}

SampleBuffer tone(int index) {
    SampleBuffer sample;
    sample.format = platform::FormatDescription::audioPCM({rate, 2, platform::AudioSampleFormat::float32, true});
    sample.presentationTime = MediaTime{hostStart + std::int64_t(index) * audioPerFrame, rate};
    sample.duration = MediaTime{audioPerFrame, rate};
    sample.audioData.resize(qsizetype(audioPerFrame) * 2 * qsizetype(sizeof(float)));
    auto* samples = reinterpret_cast<float*>(sample.audioData.data());
    for (int i = 0; i < audioPerFrame; ++i) {
        samples[2 * i] = samples[2 * i + 1] = float(0.25 * std::sin(0.0576 * double(index * audioPerFrame + i)));
    }
    return sample;
}

class ReplayRingPeerTest : public test::EngineTestFixture {
protected:
    void SetUp() override {
        if (!test::MovieProbe::available()) {
            GTEST_SKIP() << "ffprobe is not installed; install the ffmpeg package to run this check";
        }
        clock.advance(10s);
        makeStore();
        store->setReplayRingWriter(std::make_shared<MovieReplayRingWriter>());
        Control::setPrivateTemp(*store, temp.path());
        Control::setActualResolution(*store, QSize(width, height));
        Control::setOutputFrameSource(*store, OutputFrameSource::raw);
        Control::setRunning(*store, true);
        Control::setReplayEnabled(*store, true);
    }
    void TearDown() override {
        if (store) {
            Ring::drainSaves(*store);
            drain();
        }
    }

    void startRing() {
        store->startReplayBuffer();
        drain();
        ASSERT_TRUE(store->isReplayBuffering());
    }
    // Waits until the segment writer's queues have room for a frame and its
    // sound (its session starts with the segment's first frame).
    void waitForRoom() {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!(Ring::isReadyForMoreMediaData(*store, true) && Ring::isReadyForMoreMediaData(*store, false))) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the segment writer's queues stay full";
                return;
            }
            std::this_thread::sleep_for(1ms);
        }
    }
    // Capture delivers each frame and then the sound played while it shows,
    // as fast as the writer takes them.
    void feed(int frames, bool withSound = true) {
        for (int i = 0; i < frames; ++i) {
            if (i > 0) {
                waitForRoom();
            }
            store->appendReplaySample(frame(i), true, std::nullopt);
            if (withSound) {
                store->appendReplaySample(tone(i), false, std::nullopt);
            }
        }
    }

    struct SaveResult {
        bool saved = false;
        std::optional<QString> url;
        std::optional<double> handOverTime;
    };
    // Saves `seconds` as a user save (or a dump) and waits for its end.
    SaveResult save(double seconds, bool dump = false) {
        auto result = std::make_shared<SaveResult>();
        auto done = std::make_shared<std::atomic<bool>>(false);
        PreviewSessionStore::ReplayURLCallback callback;
        if (dump) {
            callback = [result](std::optional<QString> url, std::optional<double> time) {
                result->url = url;
                result->handOverTime = time;
            };
        }
        store->requestReplaySave(
            callback,
            [result, done](bool saved) {
                result->saved = saved;
                done->store(true);
            },
            seconds);
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (!done->load()) {
            Ring::drainSaves(*store);
            drain();
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the save did not finish";
                break;
            }
            std::this_thread::yield();
        }
        // What the save asked of the main thread before it completed.
        Ring::drainSaves(*store);
        drain();
        if (!dump && result->saved) {
            result->url = store->lastRecordingURL();
        }
        return *result;
    }
};

TEST_F(ReplayRingPeerTest, SyncOffsetMovesTheRecordedSoundLater) {
    struct Case {
        const char* name;
        bool applied;
        double offsetMs;
        double shift;  // seconds later than without the option
    };
    const Case cases[] = {
        {"off", false, 120, 0.0},
        {"120 ms", true, 120, 0.12},
        {"half a millisecond", true, 0.5, 0.0},
    };
    std::optional<double> baseline;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioDSPSnapshot settings;
        settings.limiterEnabled = false;
        settings.syncOffsetMs = c.offsetMs;
        settings.applySyncOffsetToRecording = c.applied;
        Ring::setAudioSettings(*store, settings);
        startRing();
        feed(60);
        const SaveResult result = save(30);
        ASSERT_TRUE(result.saved);
        ASSERT_TRUE(result.url.has_value());
        const auto probe = test::MovieProbe::of(*result.url);
        ASSERT_TRUE(probe && probe->readable);
        ASSERT_TRUE(probe->hasVideo);
        ASSERT_TRUE(probe->hasAudio);
        EXPECT_EQ(probe->audioCodec, QStringLiteral("aac"));
        EXPECT_EQ(probe->audioSampleRate, rate);
        EXPECT_EQ(probe->audioChannels, 2);
        // The sound track starts with the picture (silence fills the time
        // before the first buffer); the sound itself starts later.
        EXPECT_NEAR(probe->audioStartTime, probe->videoStartTime, 1.0 / fps);
        const double soundAfterPicture = test::firstSoundSeconds(*result.url) - probe->videoStartTime;
        if (!baseline) {
            baseline = soundAfterPicture;
        }
        EXPECT_NEAR(soundAfterPicture - *baseline, c.shift, 0.005);
    }
}

TEST_F(ReplayRingPeerTest, SaveOfFifteenSecondsPublishesTheWholeSegmentOrItsLastFifteenSeconds) {
    struct Case {
        const char* name;
        int frames;
        double duration;  // of the published clip
    };
    const Case cases[] = {
        {"10 s: whole", 10 * fps, 10.0},
        {"16.9 s: whole, under 2 s to spare", 507, 16.9},
        {"17 s: the last 15 s", 17 * fps, 15.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startRing();
        feed(c.frames);
        const SaveResult result = save(15);
        ASSERT_TRUE(result.saved);
        ASSERT_TRUE(result.url.has_value());
        EXPECT_TRUE(QFileInfo(*result.url).fileName().startsWith(QStringLiteral("RV-Replay-")));
        const auto probe = test::MovieProbe::of(*result.url);
        ASSERT_TRUE(probe && probe->readable);
        EXPECT_EQ(probe->videoCodec, QStringLiteral("h264"));
        EXPECT_EQ(probe->width, width);
        EXPECT_EQ(probe->height, height);
        EXPECT_TRUE(probe->hasAudio);
        EXPECT_NEAR(probe->duration, c.duration, 0.1);
    }
    EXPECT_EQ(store->recentRecordingURLs().size(), 3);
}

TEST_F(ReplayRingPeerTest, SegmentOfAtMostATenthOfASecondIsRefusedAndDeleted) {
    struct Case {
        const char* name;
        int milliseconds;  // the one frame's duration
        bool saved;
    };
    const Case cases[] = {
        {"0.08 s", 80, false},
        {"0.11 s", 110, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startRing();
        store->appendReplaySample(frame(0, MediaTime{c.milliseconds, 1000}), true, std::nullopt);
        const std::optional<QString> segment = Ring::ringFile(*store);
        ASSERT_TRUE(segment.has_value());
        const SaveResult result = save(15);
        EXPECT_EQ(result.saved, c.saved);
        EXPECT_FALSE(QFileInfo::exists(*segment));  // deleted, or moved on to publication
        if (c.saved) {
            ASSERT_TRUE(result.url.has_value());
            const auto probe = test::MovieProbe::of(*result.url);
            ASSERT_TRUE(probe && probe->readable);
            EXPECT_EQ(probe->videoFrames, 1);
        } else {
            EXPECT_EQ(store->replaySaveFailureKey(), QStringLiteral("toast.replay_save_failed_insufficient"));
        }
    }
}

TEST_F(ReplayRingPeerTest, HighlightDumpIsAPlayableMovieInThePrivateDumpFolder) {
    startRing();
    feed(12 * fps);
    const double handOver = CaptureDiagnosticRecorder::mediaSeconds(clock.monotonicNow());
    const SaveResult result = save(8, true);
    ASSERT_TRUE(result.saved);
    ASSERT_TRUE(result.url.has_value());
    EXPECT_EQ(QFileInfo(*result.url).path(), temp.path() + QStringLiteral("/RavikHighlightDump"));
    EXPECT_TRUE(QFileInfo(*result.url).fileName().startsWith(QStringLiteral("HLDump-")));
    EXPECT_EQ(result.handOverTime, handOver);
    const auto probe = test::MovieProbe::of(*result.url);
    ASSERT_TRUE(probe && probe->readable);
    EXPECT_NEAR(probe->duration, 8.0, 0.1) << QJsonDocument(probe->raw).toJson().toStdString();
    EXPECT_FALSE(store->lastRecordingURL().has_value());
    EXPECT_FALSE(store->replaySaveFailureKey().has_value());
}

TEST_F(ReplayRingPeerTest, VideoAndAudioThreadsAtRealRatesWithASlowEncoderAndSoundGaps) {
    constexpr int frames = 3 * fps;
    constexpr int soundChunk = rate / 60;  // audio arrives every 1/60 s
    constexpr int chunks = frames * 2;
    // Capture loses these buffers: the writer fills their time with silence.
    const auto lost = [](int chunk) { return (chunk >= 40 && chunk < 46) || (chunk >= 120 && chunk < 123); };

    // An encoder slower than the frame rate: the video queue fills and
    // frames are refused and counted.
    store->setReplayRingWriter(
        std::make_shared<MovieReplayRingWriter>([] { std::this_thread::sleep_for(45ms); }));
    startRing();

    // The first frame opens the segment and the first sound lands where it
    // ends (chunk 2 starts at 1/30 s); then both media run at their real
    // rates from their own threads.
    store->appendReplaySample(frame(0), true, std::nullopt);
    store->appendReplaySample(test::toneBuffer(hostStart, 2 * soundChunk, soundChunk, rate), false, std::nullopt);
    ASSERT_EQ(Ring::counters(*store), (ReplayRing::Counters{1, 1, 0, 0}));
    const test::RealTimePace pace;
    std::thread video([&] {
        for (int i = 1; i < frames; ++i) {
            pace.waitUntil(double(i) / fps);
            if (i == frames - 1) {
                // The last frame is let in, so both tracks end together.
                while (!Ring::isReadyForMoreMediaData(*store, true)) {
                    std::this_thread::sleep_for(1ms);
                }
            }
            store->appendReplaySample(frame(i), true, std::nullopt);
        }
    });
    int soundOffered = 1;
    std::thread audio([&] {
        for (int chunk = 3; chunk < chunks; ++chunk) {
            pace.waitUntil(double(chunk) / 60);
            if (!lost(chunk)) {
                const std::int64_t first = std::int64_t(chunk) * soundChunk;
                store->appendReplaySample(test::toneBuffer(hostStart, first, soundChunk, rate), false, std::nullopt);
                ++soundOffered;
            }
        }
    });
    video.join();
    audio.join();

    // Every offered sample is either in the segment or counted as dropped.
    const ReplayRing::Counters counters = Ring::counters(*store);
    EXPECT_GT(counters.videoDropped, 0);
    EXPECT_EQ(counters.videoAccepted + counters.videoDropped, frames);
    EXPECT_EQ(counters.audioAccepted + counters.audioDropped, soundOffered);

    const SaveResult result = save(30);
    ASSERT_TRUE(result.saved);
    ASSERT_TRUE(result.url.has_value());
    const auto probe = test::MovieProbe::of(*result.url);
    ASSERT_TRUE(probe && probe->readable);
    ASSERT_TRUE(probe->hasAudio);
    EXPECT_EQ(probe->videoFrames, counters.videoAccepted);
    constexpr double oneFrame = 1.0 / fps;
    double videoDuration = 0;
    double audioDuration = 0;
    for (const QJsonValue& stream : probe->raw.value(QStringLiteral("streams")).toArray()) {
        const double duration = stream[QStringLiteral("duration")].toString().toDouble();
        (stream[QStringLiteral("codec_type")].toString() == QLatin1String("video") ? videoDuration : audioDuration) =
            duration;
    }
    EXPECT_NEAR(probe->audioStartTime, probe->videoStartTime, oneFrame);
    EXPECT_NEAR(videoDuration, 3.0, oneFrame);
    EXPECT_NEAR(audioDuration, videoDuration, oneFrame);
}

}  // namespace
}  // namespace framewell
