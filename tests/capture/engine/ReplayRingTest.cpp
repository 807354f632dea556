// The replay ring inside the capture engine, on virtual time with a writer
// that records what it is given: writer start and confirmation, rotation,
// stale generations, the studio's reservation, which samples reach the
// segment and where they land, the picture modes, bounded start retries and
// saves taken from the ring.

#include "capture/engine/PreviewSessionStore.h"

#include "EngineTestFixture.h"
#include "ReplayControlTestAccess.h"
#include "ReplayRingTestAccess.h"
#include "capture/engine/StandInReplayRingWriter.h"
#include "capture/recording/MovieReplayRingWriter.h"
#include "capture/recording/ProcessedFrameBus.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace framewell {
namespace {

using Control = ReplayControlTestAccess;
using Ring = ReplayRingTestAccess;
using platform::MediaTime;
using platform::SampleBuffer;
using namespace std::chrono_literals;

constexpr std::int32_t timescale = 600;
constexpr std::int64_t frameTicks = 24;  // 25 frames per second: whole milliseconds

MediaTime at(double seconds) {
    return MediaTime{std::llround(seconds * timescale), timescale};
}

SampleBuffer video(double seconds, int width = 64, int height = 36) {
    SampleBuffer sample;
    sample.format = platform::FormatDescription::video(platform::PixelFormat::nv12, width, height);
    sample.presentationTime = at(seconds);
    sample.duration = MediaTime{frameTicks, timescale};
    sample.pixelBuffer = platform::PixelBuffer::make(platform::PixelFormat::nv12, width, height);
    return sample;
}

SampleBuffer audio(double seconds, int frames) {
    SampleBuffer sample;
    sample.format = platform::FormatDescription::audioPCM({48'000, 2, platform::AudioSampleFormat::float32, true});
    sample.presentationTime = at(seconds);
    sample.duration = MediaTime{frames, 48'000};
    sample.audioData = QByteArray(frames * 8, '\0');
    return sample;
}

ProcessedFrame processedFrame(int width, int height, double producedAt, double pts) {
    ProcessedFrame frame;
    frame.pixelBuffer = platform::PixelBuffer::make(platform::PixelFormat::bgra, width, height);
    frame.producedAt = producedAt;
    frame.presentationTime = at(pts);
    frame.duration = MediaTime{frameTicks, timescale};
    return frame;
}

class ReplayRingTest : public test::EngineTestFixture {
protected:
    void SetUp() override {
        clock.advance(10s);
        PreviewSessionStore::Services services = harness.services();
        services.processedFrameBus = &bus;
        store = std::make_unique<PreviewSessionStore>(services);
        writer = std::make_shared<StandInReplayRingWriter>(true);
        store->setReplayRingWriter(writer);
        Control::setPrivateTemp(*store, temp.path());
        Control::setActualResolution(*store, QSize(64, 36));
    }
    void TearDown() override {
        if (store) {
            Ring::drainSaves(*store);
            drain();
            store.reset();  // before the bus it uses
        }
    }

    void startRing(OutputFrameSource source = OutputFrameSource::raw) {
        Control::setRunning(*store, true);
        Control::setReplayEnabled(*store, true);
        Control::setOutputFrameSource(*store, source);
        store->startReplayBuffer();
        drain();
    }
    std::shared_ptr<StandInReplayRingWriter::Segment> segment() { return writer->segments().back(); }
    double engineNow() { return CaptureDiagnosticRecorder::mediaSeconds(clock.monotonicNow()); }
    // Writes `count` capture frames from `start`, one every 1/25 s.
    void feedVideo(double start, int count) {
        for (int i = 0; i < count; ++i) {
            store->appendReplaySample(video(start + i / 25.0), true, std::nullopt);
        }
    }
    // As feedVideo(), each frame only once the segment writer has room for
    // it: a real writer encodes on its own thread behind a short queue.
    void feedVideoWhenReady(double start, int count) {
        for (int i = 0; i < count; ++i) {
            const auto deadline = std::chrono::steady_clock::now() + 20s;
            while (!Ring::isReadyForMoreMediaData(*store, true) && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(1ms);
            }
            store->appendReplaySample(video(start + i / 25.0), true, std::nullopt);
        }
    }
    // Runs a save's steps (its queue, the finaliser's thread, the main
    // queue) until `done` is set.
    void settle(const std::atomic<bool>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!done.load()) {
            Ring::drainSaves(*store);
            drain();
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the save did not finish";
                return;
            }
            std::this_thread::yield();
        }
        // What the save asked of the main thread before it completed.
        Ring::drainSaves(*store);
        drain();
    }

    ProcessedFrameBus bus{[this] { return CaptureDiagnosticRecorder::mediaSeconds(clock.monotonicNow()); },
                          [](double, std::function<void()>) {}};
    std::shared_ptr<StandInReplayRingWriter> writer;
};

// ---- Start, confirmation, rotation ----

TEST_F(ReplayRingTest, ConfirmedRingRotatesEvery120SecondsAndDeletesTheOldSegment) {
    startRing();
    ASSERT_TRUE(store->isReplayBuffering());
    EXPECT_FALSE(store->isReplayReady());
    const QString first = segment()->path;
    EXPECT_TRUE(QFileInfo::exists(first));
    EXPECT_EQ(Ring::ringFile(*store), first);

    feedVideo(100.0, 1);
    drain();
    EXPECT_TRUE(store->isReplayReady());

    advance(119s);
    EXPECT_EQ(writer->starts().size(), 1u);
    advance(1s);
    ASSERT_EQ(writer->starts().size(), 2u);
    const QString second = segment()->path;
    EXPECT_NE(second, first);
    EXPECT_TRUE(writer->closes().contains(first));
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_TRUE(QFileInfo::exists(second));
    EXPECT_EQ(Ring::ringFile(*store), second);
    EXPECT_FALSE(store->isReplayReady());  // until the new segment holds a picture
    EXPECT_TRUE(store->isReplayBuffering());

    // The rotation keeps the request's choices; only the file is new.
    ReplayWriterStart expected = writer->starts().front();
    ReplayWriterStart rotated = writer->starts().back();
    expected.segmentPath = rotated.segmentPath;
    EXPECT_EQ(rotated, expected);

    // Ticks while the switch is off leave the segment as it is.
    Control::setReplayEnabled(*store, false);
    advance(240s);
    EXPECT_EQ(writer->starts().size(), 2u);
    EXPECT_TRUE(QFileInfo::exists(second));
}

TEST_F(ReplayRingTest, RotationOvertakenByAStopDiscardsItsNewWriter) {
    startRing();
    std::promise<void> gate = Control::holdBackgroundQueue(*store);
    scheduler.advance(120s);  // the tick queues the rotation behind the gate
    Control::stopReplayRing(*store);
    gate.set_value();
    drain();
    ASSERT_EQ(writer->starts().size(), 2u);
    const QString rotated = writer->starts().back().segmentPath;
    EXPECT_TRUE(writer->closes().contains(rotated));
    EXPECT_FALSE(QFileInfo::exists(rotated));
    EXPECT_FALSE(QFileInfo::exists(writer->starts().front().segmentPath));
    EXPECT_FALSE(Ring::hasWriter(*store));
    EXPECT_FALSE(store->isReplayBuffering());
}

TEST_F(ReplayRingTest, StudioReservationBeforeTheWriterRunsKeepsTheRingOff) {
    Control::setRunning(*store, true);
    Control::setReplayEnabled(*store, true);
    std::promise<void> gate = Control::holdBackgroundQueue(*store);
    store->startReplayBuffer();
    ASSERT_TRUE(store->reserveStudioOutput(QUuid::createUuid()));
    gate.set_value();
    drain();
    EXPECT_TRUE(writer->starts().empty());
    EXPECT_FALSE(store->isReplayBuffering());
    EXPECT_FALSE(Ring::hasWriter(*store));
}

TEST_F(ReplayRingTest, PreviewMatchingRingTakesThePreviewSizeAtTheCaptureBitRate) {
    Control::setActualResolution(*store, QSize(3840, 2160));
    Control::setEnhancedOutputSize(*store, QSize(1280, 720));
    startRing(OutputFrameSource::matchPreview);
    ASSERT_EQ(writer->starts().size(), 1u);
    const ReplayWriterStart request = writer->starts().front();
    EXPECT_EQ(QSize(request.width, request.height), QSize(1280, 720));
    EXPECT_EQ(request.bitRate, 32'000'000);
    EXPECT_TRUE(request.useProcessed);
    EXPECT_TRUE(request.matchPreview);
    const std::optional<ProcessedFrameTap> tap = bus.registeredTap(ProcessedFrameConsumer::replay);
    ASSERT_TRUE(tap.has_value());
    EXPECT_EQ(*tap, (ProcessedFrameTap{ProcessedFrameConsumer::replay, 1280, 720, 0.0, true}));

    Control::stopReplayRing(*store);
    drain();
    EXPECT_FALSE(bus.registeredTap(ProcessedFrameConsumer::replay).has_value());
}

TEST_F(ReplayRingTest, FailedStartsRetryABoundedNumberOfTimesAndLeaveTheRingOff) {
    startRing();
    ASSERT_TRUE(store->isReplayBuffering());
    writer->setStartSucceeds(false);
    store->startReplayBuffer();
    drain();
    EXPECT_FALSE(store->isReplayBuffering());
    EXPECT_FALSE(store->isReplayReady());
    EXPECT_EQ(writer->starts().size(), 2u);
    EXPECT_EQ(countLines(QStringLiteral("Replay buffer start failed | stand-in writer refused")), 1);

    // Growing delays: 1 s, 2 s, 4 s.
    advance(1s);
    EXPECT_EQ(writer->starts().size(), 3u);
    advance(1s);
    EXPECT_EQ(writer->starts().size(), 3u);
    advance(1s);
    EXPECT_EQ(writer->starts().size(), 4u);
    advance(4s);
    EXPECT_EQ(writer->starts().size(), 5u);
    advance(600s);
    EXPECT_EQ(writer->starts().size(), 5u);
    EXPECT_EQ(countLines(QStringLiteral("[Replay] writer start failed generation=")), 4);
    EXPECT_EQ(countLines(QStringLiteral("giving up after 4 attempts")), 1);
    EXPECT_FALSE(store->isReplayBuffering());

    // A new start gets its retries again, and a success ends them.
    store->startReplayBuffer();
    drain();
    EXPECT_EQ(writer->starts().size(), 6u);
    writer->setStartSucceeds(true);
    advance(1s);
    EXPECT_EQ(writer->starts().size(), 7u);
    EXPECT_TRUE(store->isReplayBuffering());
}

// ---- What reaches the segment ----

TEST_F(ReplayRingTest, RingTakesOnlySamplesOfTheSourceItIsBoundTo) {
    struct Case {
        const char* name;
        std::optional<std::uint64_t> bound;
        std::optional<std::uint64_t> sample;
        bool written;
    };
    const Case cases[] = {
        {"capture ring, capture sample", std::nullopt, std::nullopt, true},
        {"capture ring, phone sample", std::nullopt, 5, false},
        {"phone ring, capture sample", 5, std::nullopt, false},
        {"phone ring, older phone", 5, 4, false},
        {"phone ring, its phone", 5, 5, true},
    };
    startRing();
    double pts = 100.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->setReplayExternalSourceGeneration(c.bound);
        const int before = Ring::counters(*store).videoAccepted;
        store->appendReplaySample(video(pts), true, c.sample);
        pts += 1.0 / 25;
        EXPECT_EQ(Ring::counters(*store).videoAccepted - before, c.written ? 1 : 0);
    }
}

TEST_F(ReplayRingTest, SamplesAreTimedFromTheFirstPictureAndRepeatsAndEarlySoundAreLeftOut) {
    startRing();
    store->appendReplaySample(audio(99.5, 4800), false, std::nullopt);  // before any picture
    store->appendReplaySample(video(100.0), true, std::nullopt);
    store->appendReplaySample(video(100.0), true, std::nullopt);  // same time again
    store->appendReplaySample(video(99.9), true, std::nullopt);   // older
    store->appendReplaySample(video(100.0 + 1.0 / 25), true, std::nullopt);
    store->appendReplaySample(audio(103.0, 1600), false, std::nullopt);
    store->appendReplaySample(audio(103.0 + 1600 / 48'000.0, 1600), false, std::nullopt);
    store->appendReplaySample(video(100.0 + 2.0 / 25, 64, 36), false, std::nullopt);  // a picture called audio

    const auto written = segment()->samples();
    ASSERT_EQ(written.size(), 4u);
    EXPECT_TRUE(written[0].isVideo);
    EXPECT_EQ(written[0].sample.presentationTime, MediaTime::zero());
    EXPECT_TRUE(written[1].isVideo);
    EXPECT_EQ(written[1].sample.presentationTime, (MediaTime{frameTicks, timescale}));
    // The first sound lands where the written video ends; the next follows it.
    EXPECT_FALSE(written[2].isVideo);
    EXPECT_EQ(written[2].sample.presentationTime, (MediaTime{2 * frameTicks, timescale}));
    EXPECT_NEAR(written[3].sample.presentationTime.seconds(), 2.0 / 25 + 1600 / 48'000.0, 1e-6);
    EXPECT_EQ(Ring::counters(*store), (ReplayRing::Counters{2, 2, 0, 0}));

    // An input that is not ready drops and counts, and so does an append
    // that finds the queue full after all.
    segment()->ready = false;
    store->appendReplaySample(video(101.0), true, std::nullopt);
    store->appendReplaySample(audio(104.0, 1600), false, std::nullopt);
    EXPECT_EQ(Ring::counters(*store), (ReplayRing::Counters{2, 2, 1, 1}));
    segment()->ready = true;
    segment()->noRoom = true;
    store->appendReplaySample(video(101.0), true, std::nullopt);
    store->appendReplaySample(audio(104.0, 1600), false, std::nullopt);
    EXPECT_EQ(Ring::counters(*store), (ReplayRing::Counters{2, 2, 2, 2}));
    // The refused frame is no measure of order: the next one at its time goes in.
    segment()->noRoom = false;
    store->appendReplaySample(video(101.0), true, std::nullopt);
    EXPECT_EQ(Ring::counters(*store), (ReplayRing::Counters{3, 2, 2, 2}));
}

TEST_F(ReplayRingTest, SyncOffsetMovesTheSoundAndTheWriterPlacesItAtItsOwnTime) {
    struct Case {
        const char* name;
        double offsetMs;
        bool applied;
        double start;  // seconds in the file, before the writer cuts what falls before zero
    };
    // The first sound would land at 2/25 s, where the written video ends.
    const double end = 2.0 / 25;
    const Case cases[] = {
        {"off", 120, false, end},
        {"120 ms later", 120, true, end + 0.12},
        {"half a millisecond is nothing", 0.5, true, end},
        // Earlier than the start: handed over as it is; the movie writer
        // cuts the part before zero instead of moving it up to zero.
        {"earlier than the start", -200, true, end - 0.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioDSPSnapshot settings;
        settings.limiterEnabled = false;
        settings.syncOffsetMs = c.offsetMs;
        settings.applySyncOffsetToRecording = c.applied;
        Ring::setAudioSettings(*store, settings);
        startRing();
        feedVideo(100.0, 2);
        store->appendReplaySample(audio(100.5, 4800), false, std::nullopt);
        const auto written = segment()->samples();
        ASSERT_EQ(written.size(), 3u);
        EXPECT_EQ(Ring::counters(*store).audioAccepted, 1);
        const SampleBuffer& sound = written.back().sample;
        EXPECT_NEAR(sound.presentationTime.seconds(), c.start, 1e-6);
        EXPECT_EQ(sound.audioFrameCount(), 4800);
    }
}

TEST_F(ReplayRingTest, PullModeWritesOnlyFreshEnhancedFramesOfTheRingSize) {
    struct Case {
        const char* name;
        QSize size;
        double age;
        bool enhanced;
    };
    const Case cases[] = {
        {"fresh, right size", QSize(64, 36), 0.05, true},
        {"stale", QSize(64, 36), 0.2, false},
        {"other size", QSize(32, 18), 0.0, false},
        {"from the future", QSize(64, 36), -0.01, false},
    };
    startRing(OutputFrameSource::processed);
    ASSERT_EQ(bus.registeredTap(ProcessedFrameConsumer::replay),
              (ProcessedFrameTap{ProcessedFrameConsumer::replay, 64, 36, 0.0, false}));
    double pts = 100.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessedFrame frame = processedFrame(c.size.width(), c.size.height(), engineNow() - c.age, 50.0);
        bus.publish(frame, ProcessedFrameConsumer::replay);
        const SampleBuffer capture = video(pts);
        store->appendReplaySample(capture, true, std::nullopt);
        pts += 1.0 / 25;
        const auto written = segment()->samples();
        ASSERT_FALSE(written.empty());
        const SampleBuffer& last = written.back().sample;
        EXPECT_EQ(last.pixelBuffer == frame.pixelBuffer, c.enhanced);
        EXPECT_EQ(last.pixelBuffer == capture.pixelBuffer, !c.enhanced);
    }
}

TEST_F(ReplayRingTest, PreviewMatchingSkipsCaptureFramesWhileTheBusPushesThem) {
    startRing(OutputFrameSource::matchPreview);
    const ProcessedFrame pushed = processedFrame(64, 36, engineNow(), 100.0);
    bus.publish(pushed, ProcessedFrameConsumer::replay);  // the handler appends it
    ASSERT_EQ(segment()->samples().size(), 1u);
    EXPECT_EQ(segment()->samples()[0].sample.pixelBuffer, pushed.pixelBuffer);

    store->appendReplaySample(video(100.0 + 1.0 / 25), true, std::nullopt);
    EXPECT_EQ(segment()->samples().size(), 1u);  // the bus brings this picture itself

    // The enhanced frames stall: capture frames are written raw.
    clock.advance(200ms);
    const SampleBuffer capture = video(100.0 + 2.0 / 25);
    store->appendReplaySample(capture, true, std::nullopt);
    ASSERT_EQ(segment()->samples().size(), 2u);
    EXPECT_EQ(segment()->samples()[1].sample.pixelBuffer, capture.pixelBuffer);
}

// ---- Saves ----

TEST_F(ReplayRingTest, SaveWithoutAWrittenPictureIsRefusedAndTheRingRunsOn) {
    startRing();
    std::atomic<bool> done{false};
    bool saved = true;
    store->requestReplaySave({}, [&](bool ok) { saved = ok; done = true; }, 15);
    settle(done);
    EXPECT_FALSE(saved);
    EXPECT_EQ(store->replaySaveFailureKey(), QStringLiteral("toast.replay.no.data"));
    EXPECT_EQ(countLines(QStringLiteral("Replay save rejected: no video frame in buffer yet")), 1);
    EXPECT_EQ(writer->starts().size(), 1u);  // not restarted
    EXPECT_TRUE(store->isReplayBuffering());
    EXPECT_TRUE(Ring::hasWriter(*store));
}

TEST_F(ReplayRingTest, UserSaveTakesTheSegmentRestartsTheRingAndAnnouncesTheClip) {
    // Real (tiny) movie segments: the finaliser publishes only movies.
    store->setReplayRingWriter(std::make_shared<MovieReplayRingWriter>());
    Ring::setReplaySeconds(*store, 20);
    startRing();
    feedVideoWhenReady(100.0, 31);  // a little over one second
    drain();
    ASSERT_TRUE(store->isReplayReady());
    Ring::setRecentRecordingURLs(*store, {QStringLiteral("/a.mov"), QStringLiteral("/b.mov"), QStringLiteral("/c.mov"),
                                          QStringLiteral("/d.mov"), QStringLiteral("/e.mov"), QStringLiteral("/f.mov"),
                                          QStringLiteral("/g.mov"), QStringLiteral("/h.mov")});
    const QString taken = Ring::ringFile(*store).value_or(QString());
    ASSERT_FALSE(taken.isEmpty());

    std::atomic<bool> done{false};
    bool saved = false;
    store->requestReplaySave({}, [&](bool ok) { saved = ok; done = true; }, 15);
    settle(done);
    ASSERT_TRUE(saved) << logLines().join(QLatin1Char('\n')).toStdString();

    // The ring runs on with a new segment.
    EXPECT_EQ(countLines(QStringLiteral("Replay buffer started: 64x36")), 2);
    ASSERT_TRUE(Ring::ringFile(*store).has_value());
    EXPECT_NE(*Ring::ringFile(*store), taken);
    EXPECT_TRUE(store->isReplayBuffering());
    EXPECT_FALSE(store->isReplayReady());
    EXPECT_EQ(countLines(QStringLiteral("Replay save requested: target=20s")), 1);
    EXPECT_EQ(countLines(QStringLiteral("Replay writer finalized status=2 video=31 accepted/0 dropped audio=0 "
                                        "accepted/0 dropped trackedDuration=1.24s error=none details=nil")),
              1);

    ASSERT_TRUE(store->lastRecordingURL().has_value());
    const QString url = *store->lastRecordingURL();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/RV-Replay-\\d{8}-\\d{6}-[0-9A-F]{8}\\.mov$")).match(url).hasMatch())
        << url.toStdString();
    EXPECT_TRUE(url.startsWith(store->replayDirectory() + QLatin1Char('/')));
    ASSERT_EQ(store->recentRecordingURLs().size(), 8);
    EXPECT_EQ(store->recentRecordingURLs().front(), url);
    EXPECT_EQ(store->recentRecordingURLs().back(), QStringLiteral("/g.mov"));
    EXPECT_TRUE(store->replayJustSaved());
    EXPECT_FALSE(store->replaySaveFailureKey().has_value());
    store->clearReplayJustSaved();  // the window told of it
    EXPECT_FALSE(store->replayJustSaved());
    EXPECT_FALSE(QFileInfo::exists(taken));  // moved into staging, not copied
    EXPECT_TRUE(QFileInfo(url).size() > 0);
}

TEST_F(ReplayRingTest, TooShortSegmentIsRefusedAndDeleted) {
    startRing();
    feedVideo(100.0, 2);  // 0.08 s
    drain();
    const QString taken = segment()->path;
    std::atomic<bool> done{false};
    bool saved = true;
    store->requestReplaySave({}, [&](bool ok) { saved = ok; done = true; }, 15);
    settle(done);
    EXPECT_FALSE(saved);
    EXPECT_FALSE(QFileInfo::exists(taken));
    EXPECT_EQ(store->replaySaveFailureKey(), QStringLiteral("toast.replay_save_failed_insufficient"));
    EXPECT_EQ(countLines(QStringLiteral("Replay save rejected: insufficient buffer assetDuration=0.0s "
                                        "trackedDuration=0.08s")),
              1);
}

TEST_F(ReplayRingTest, HighlightDumpGoesToThePrivateDumpFolderAndShowsNoMessage) {
    store->setReplayRingWriter(std::make_shared<MovieReplayRingWriter>());
    startRing();
    feedVideoWhenReady(100.0, 60);
    drain();
    const double takenAround = engineNow();
    std::atomic<bool> done{false};
    bool saved = false;
    std::optional<QString> dumped;
    std::optional<double> handOverTime;
    store->requestReplaySave(
        [&](std::optional<QString> url, std::optional<double> time) {
            dumped = url;
            handOverTime = time;
        },
        [&](bool ok) {
            saved = ok;
            done = true;
        },
        8);
    settle(done);
    ASSERT_TRUE(saved) << logLines().join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(dumped.has_value());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(temp.path()) +
                                   QStringLiteral("/RavikHighlightDump/HLDump-[0-9A-F]{8}\\.mov$"))
                    .match(*dumped)
                    .hasMatch())
        << dumped->toStdString();
    EXPECT_EQ(QFileInfo(temp.path() + QStringLiteral("/RavikHighlightDump")).permissions() & 0x0077,
              QFileDevice::Permissions());
    ASSERT_TRUE(handOverTime.has_value());
    EXPECT_DOUBLE_EQ(*handOverTime, takenAround);
    EXPECT_FALSE(store->lastRecordingURL().has_value());
    EXPECT_TRUE(store->recentRecordingURLs().isEmpty());
    EXPECT_FALSE(store->replayJustSaved());
    EXPECT_TRUE(QFileInfo(*dumped).size() > 0);

    // A failed dump: the callback hears of no file, and no message is shown.
    done = false;
    dumped = QStringLiteral("unset");
    handOverTime = 1.0;
    store->requestReplaySave(
        [&](std::optional<QString> url, std::optional<double> time) {
            dumped = url;
            handOverTime = time;
        },
        [&](bool ok) {
            saved = ok;
            done = true;
        },
        8);
    settle(done);
    EXPECT_FALSE(saved);
    EXPECT_FALSE(dumped.has_value());
    EXPECT_FALSE(handOverTime.has_value());
    EXPECT_FALSE(store->replaySaveFailureKey().has_value());
}

TEST_F(ReplayRingTest, SegmentWhoseWriterFailedIsDeletedAndTheUserTold) {
    startRing();
    feedVideo(100.0, 31);
    segment()->refuseAppends = true;
    feedVideo(102.0, 1);  // the writer fails here
    EXPECT_EQ(countLines(QStringLiteral("Replay append failed media=video: stand-in append refused")), 1);
    const QString taken = segment()->path;
    std::atomic<bool> done{false};
    bool saved = true;
    store->requestReplaySave({}, [&](bool ok) { saved = ok; done = true; }, 15);
    settle(done);
    EXPECT_FALSE(saved);
    EXPECT_FALSE(QFileInfo::exists(taken));
    EXPECT_EQ(countLines(QStringLiteral("Replay writer finalized status=3")), 1);
    EXPECT_EQ(store->replaySaveFailureKey(), QStringLiteral("toast.save_failed"));
}

}  // namespace
}  // namespace framewell
