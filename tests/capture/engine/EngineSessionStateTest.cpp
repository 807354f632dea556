// The engine's session state apart from the engine: the capture graph's
// output checks and detach, the lifecycle's generation and connect attempt,
// and the frame timing's session reset.

#include "capture/engine/CaptureOutputCallbackGate.h"
#include "capture/engine/EngineCaptureGraph.h"
#include "capture/engine/EngineFrameTiming.h"
#include "capture/engine/EngineSessionLifecycle.h"

#include <gtest/gtest.h>

#include <QUuid>

#include <cstdint>
#include <functional>

namespace framewell {
namespace {

// ---- capture graph ----

struct OutputCase {
    const char* name;
    std::function<void(EngineCaptureGraph&, const std::shared_ptr<platform::CaptureOutput>&)> arrange;
    bool videoCurrent;
    bool audioCurrent;
};

TEST(EngineCaptureGraph, OnlyTheOutputNowInItsSlotIsCurrent) {
    const OutputCase cases[] = {
        {"no outputs", [](auto&, auto&) {}, false, false},
        {"video data output", [](auto& g, auto& o) { g.videoDataOutput = o; }, true, false},
        {"audio data output", [](auto& g, auto& o) { g.audioDataOutput = o; }, false, true},
        {"replaced by another output",
         [](auto& g, auto&) {
             g.videoDataOutput = platform::CaptureOutput::makeVideoDataOutput();
             g.audioDataOutput = platform::CaptureOutput::makeAudioDataOutput();
         },
         false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineCaptureGraph graph;
        const auto sampled = platform::CaptureOutput::makeVideoDataOutput();
        c.arrange(graph, sampled);
        EXPECT_EQ(graph.isCurrentVideoDataOutput(sampled->id()), c.videoCurrent);
        EXPECT_EQ(graph.isCurrentAudioDataOutput(sampled->id()), c.audioCurrent);
    }
}

TEST(EngineCaptureGraph, DetachedAudioOutputLeavesSessionGateAndGraph) {
    EngineCaptureGraph graph;
    graph.replaceSession(platform::CaptureSession::make());
    const auto session = graph.session();
    const auto output = platform::CaptureOutput::makeAudioDataOutput();
    output->setSampleBufferDelegate([](auto&, const auto&) {},
                                    std::make_shared<platform::SerialQueue>(QStringLiteral("test.audio")));
    session->addOutput(output);
    CaptureOutputCallbackGate gate;
    gate.registerOutput(output->id());
    graph.audioDataOutput = output;

    EXPECT_EQ(graph.detachAudioDataOutput(gate, session.get()), output);

    EXPECT_EQ(graph.audioDataOutput, nullptr);
    EXPECT_FALSE(session->containsOutput(output));
    EXPECT_FALSE(output->hasSampleBufferDelegate());
    EXPECT_FALSE(gate.begin(output->id()).has_value());
    EXPECT_EQ(graph.detachAudioDataOutput(gate, session.get()), nullptr);  // nothing left to take
}

TEST(EngineCaptureGraph, ReplacedSessionForgetsEveryInputAndOutput) {
    EngineCaptureGraph graph;
    graph.videoInput = std::make_shared<platform::CaptureDeviceInput>(nullptr);
    graph.audioInput = std::make_shared<platform::CaptureDeviceInput>(nullptr);
    graph.movieOutput = platform::CaptureOutput::makeMovieFileOutput();
    const auto video = platform::CaptureOutput::makeVideoDataOutput();
    video->setSampleBufferDelegate([](auto&, const auto&) {},
                                   std::make_shared<platform::SerialQueue>(QStringLiteral("test.video")));
    graph.videoDataOutput = video;

    graph.forgetForReplacedSession();

    EXPECT_EQ(graph.videoInput, nullptr);
    EXPECT_EQ(graph.audioInput, nullptr);
    EXPECT_EQ(graph.movieOutput, nullptr);
    EXPECT_EQ(graph.videoDataOutput, nullptr);
    EXPECT_FALSE(video->hasSampleBufferDelegate());  // a late sample reaches no one
}

// ---- session lifecycle ----

TEST(EngineSessionLifecycle, OnlyTheLatestGenerationIsCurrent) {
    EngineSessionLifecycle lifecycle;
    const std::uint64_t first = lifecycle.advanceGeneration();
    EXPECT_TRUE(lifecycle.isCurrent(first));
    const std::uint64_t second = lifecycle.advanceGeneration();
    EXPECT_NE(second, first);
    EXPECT_FALSE(lifecycle.isCurrent(first));
    EXPECT_TRUE(lifecycle.isCurrent(second));
    EXPECT_EQ(lifecycle.generation(), second);
}

TEST(EngineSessionLifecycle, ConnectAttemptClosesOnceAndOnlyItsOwnTimeoutFires) {
    EngineSessionLifecycle lifecycle;
    EXPECT_FALSE(lifecycle.closeConnectAttempt().has_value());  // no session yet

    const QUuid first = lifecycle.beginSession(12.5);
    EXPECT_EQ(lifecycle.sessionStartTime(), 12.5);
    EXPECT_TRUE(lifecycle.isConnectAttemptOpen(first));
    EXPECT_EQ(lifecycle.closeConnectAttempt(), 12.5);
    EXPECT_FALSE(lifecycle.closeConnectAttempt().has_value());
    EXPECT_FALSE(lifecycle.isConnectAttemptOpen(first));

    const QUuid second = lifecycle.beginSession(20);
    EXPECT_NE(second, first);
    EXPECT_EQ(lifecycle.connectAttemptID(), second);
    EXPECT_FALSE(lifecycle.isConnectAttemptOpen(first));
    EXPECT_TRUE(lifecycle.isConnectAttemptOpen(second));
}

TEST(EngineSessionLifecycle, SessionEndIsReportedOncePerSession) {
    EngineSessionLifecycle lifecycle;
    lifecycle.beginSession(1);
    EXPECT_TRUE(lifecycle.takeSessionEndedReport());
    EXPECT_FALSE(lifecycle.takeSessionEndedReport());
    lifecycle.beginSession(2);
    EXPECT_TRUE(lifecycle.takeSessionEndedReport());
}

TEST(EngineSessionLifecycle, TerminationClearsOnlyForItsOwnOperation) {
    EngineSessionLifecycle lifecycle;
    const QUuid operation = QUuid::createUuid();
    lifecycle.setTerminationOperationID(operation);
    lifecycle.clearTerminationOperation(QUuid::createUuid());
    EXPECT_TRUE(lifecycle.isTerminationPending());
    lifecycle.clearTerminationOperation(operation);
    EXPECT_FALSE(lifecycle.isTerminationPending());
}

// ---- frame timing ----

// Every field of the frame timing, read or written at once.
struct TimingFields {
    double lastFrameReceivedTime = 0;
    int frameCount = 0;
    double fpsWindowStart = 0;
    double smoothedFPS = 0;
    std::int32_t lastActualWidth = 0;
    std::int32_t lastActualHeight = 0;
    bool hasLoggedFirstVideoFrame = false;
    double firstAudioFrameMonotonic = 0;
    double firstVideoFrameMonotonic = 0;
    bool nonSilentAudioObserved = false;
    int consecutiveFlatFrameCount = 0;
    double lastFlatSampleTime = 0;
    double lastScreenshotCacheTime = 0;
    double lastAudioLevelUpdateTime = 0;
    double lastVisualCheckTime = 0;
    double lastAIClassifyTime = 0;
    bool hasLiveFramePosted = false;
    bool audioSamplePosted = false;
    bool operator==(const TimingFields&) const = default;
};

TimingFields read(const EngineFrameTiming& t) {
    return {t.lastFrameReceivedTime, t.frameCount, t.fpsWindowStart, t.smoothedFPS, t.lastActualWidth,
            t.lastActualHeight, t.hasLoggedFirstVideoFrame, t.firstAudioFrameMonotonic, t.firstVideoFrameMonotonic,
            t.nonSilentAudioObserved, t.consecutiveFlatFrameCount, t.lastFlatSampleTime, t.lastScreenshotCacheTime,
            t.lastAudioLevelUpdateTime, t.lastVisualCheckTime, t.lastAIClassifyTime, t.hasLiveFramePosted,
            t.audioSamplePosted};
}

void write(EngineFrameTiming& t, const TimingFields& f) {
    t.lastFrameReceivedTime = f.lastFrameReceivedTime;
    t.frameCount = f.frameCount;
    t.fpsWindowStart = f.fpsWindowStart;
    t.smoothedFPS = f.smoothedFPS;
    t.lastActualWidth = f.lastActualWidth;
    t.lastActualHeight = f.lastActualHeight;
    t.hasLoggedFirstVideoFrame = f.hasLoggedFirstVideoFrame;
    t.firstAudioFrameMonotonic = f.firstAudioFrameMonotonic;
    t.firstVideoFrameMonotonic = f.firstVideoFrameMonotonic;
    t.nonSilentAudioObserved = f.nonSilentAudioObserved;
    t.consecutiveFlatFrameCount = f.consecutiveFlatFrameCount;
    t.lastFlatSampleTime = f.lastFlatSampleTime;
    t.lastScreenshotCacheTime = f.lastScreenshotCacheTime;
    t.lastAudioLevelUpdateTime = f.lastAudioLevelUpdateTime;
    t.lastVisualCheckTime = f.lastVisualCheckTime;
    t.lastAIClassifyTime = f.lastAIClassifyTime;
    t.hasLiveFramePosted = f.hasLiveFramePosted;
    t.audioSamplePosted = f.audioSamplePosted;
}

struct ResetCase {
    const char* name;
    std::function<void(EngineFrameTiming&)> reset;
    TimingFields expected;
};

TEST(EngineFrameTiming, ResetsClearTheSessionFieldsAndKeepTheThrottles) {
    const TimingFields running{5, 7, 3, 59.9, 1920, 1080, true, 4, 4.5, true, 9, 6, 2, 2.5, 3.5, 1.5, true, true};
    // Throttles and in-flight publications carry over every reset.
    TimingFields sessionStart{0, 0, 100, 0, 0, 0, false, 0, 0, false, 0, 0, 2, 2.5, 3.5, 1.5, true, true};
    TimingFields pictureOnly = sessionStart;  // the first-frame marks and the audio flag stay
    pictureOnly.fpsWindowStart = 50;
    pictureOnly.firstAudioFrameMonotonic = 4;
    pictureOnly.firstVideoFrameMonotonic = 4.5;
    pictureOnly.nonSilentAudioObserved = true;
    const ResetCase cases[] = {
        {"session start", [](auto& t) { t.resetForSessionStart(100); }, sessionStart},
        {"replaced session", [](auto& t) { t.resetPictureTiming(50); }, pictureOnly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFrameTiming timing;
        write(timing, running);
        c.reset(timing);
        EXPECT_EQ(read(timing), c.expected);
    }
}

TEST(EngineFrameTiming, PictureSizeChangeIsReportedOnce) {
    EngineFrameTiming timing;
    EXPECT_TRUE(timing.notePictureSize(3840, 2160));
    EXPECT_FALSE(timing.notePictureSize(3840, 2160));
    EXPECT_TRUE(timing.notePictureSize(3840, 1080));
    timing.clearPictureSize();
    EXPECT_TRUE(timing.notePictureSize(3840, 1080));
}

}  // namespace
}  // namespace framewell
