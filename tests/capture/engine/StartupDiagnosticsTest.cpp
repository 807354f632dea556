#include "EngineTestFixture.h"

#include "ReplayControlTestAccess.h"
#include "capture/engine/StandInReplayRingWriter.h"
#include "platform/SystemInfo.h"
#include "platform/capture/SyntheticCaptureDevice.h"
#include "support/FileFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <tuple>

namespace framewell {

// Reaches the engine's signal state and the stand-ins of the start-up steps.
struct StartupDiagnosticsTestAccess {
    static StartupWatchStandIns& standIns(PreviewSessionStore& store) { return store.startupWatchStandIns_; }
    static double now(const PreviewSessionStore& store) { return store.now(); }
    static double sessionStartTime(const PreviewSessionStore& store) { return store.lifecycle_.sessionStartTime(); }
    static void logDiagnosticHeader(PreviewSessionStore& store) { store.logDiagnosticHeader(); }
    static void setCurrentDeviceName(PreviewSessionStore& store, const QString& name) {
        store.currentDeviceName_ = name;
    }
    static void setSignal(PreviewSessionStore& store, bool running, std::optional<QSize> resolution,
                          double lastFrameTime, double measuredFPS) {
        store.isRunning_ = running;
        store.actualResolution_ = resolution;
        store.timing_.lastFrameReceivedTime.store(lastFrameTime);
        store.measuredFPS_ = measuredFPS;
    }
    static void setHighlight(PreviewSessionStore& store, bool highlight, bool ocr) {
        store.settings_.isHighlightEnabled = highlight;
        store.settings_.hlAIEnabled = ocr;
    }
    static void setReplayEnabled(PreviewSessionStore& store, bool enabled) {
        store.settings_.isReplayEnabled = enabled;
    }
    static void setExternalSourceDelivering(PreviewSessionStore& store) {
        std::lock_guard lock(store.externalVideoSourceLock_);
        store.isExternalVideoSourceActive_ = true;
        store.hasReceivedFirstExternalFrame_ = true;
    }
    // The automatic 4K start-up waiting to run, as (reason, delay, session start).
    static std::optional<std::tuple<QString, double, double>> scheduledFourKStartup(const PreviewSessionStore& store) {
        if (!store.scheduledAutomaticFourKStartup_) {
            return std::nullopt;
        }
        const auto& request = *store.scheduledAutomaticFourKStartup_;
        return std::make_tuple(request.reason, request.delaySeconds, request.sessionStart);
    }
};

namespace test {
namespace {

using namespace std::chrono_literals;
using Access = StartupDiagnosticsTestAccess;

QString base64(const QString& text) {
    return QString::fromLatin1(text.toUtf8().toBase64());
}

const QString sleepLine = QStringLiteral("[macOS] Device sleep detected (");
const QString restoredLine = QStringLiteral("[macOS] Signal restored");
const QString startupStallLine =
    QStringLiteral("⚠ Frame stall detected after startup (diagnostic-only): hasFirstFrame=true measured=");
const QString watchStallLine = QStringLiteral("⚠ Frame stall (signalWatch) after startup (diagnostic-only): measuredFPS=");
const QString firstFrameLine = QStringLiteral(
    "⚠ First-frame watchdog @+12s (diagnostic-only): no frame received — driver协商失败,用户需重启 app 或重新拔插");

class StartupDiagnosticsTest : public EngineTestFixture {
protected:
    void SetUp() override {
        // Media time 0 means "none" to the engine; a real clock is never there.
        clock.advance(100s);
        makeStore();
        card = addCard(QStringLiteral("card-1"),
                       {platform::SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("420v"), 1920, 1080, {60.0})});
    }

    void TearDown() override { drain(); }

    void start() { ASSERT_TRUE(harness.startRunning(*store, card)); }

    // One frame now, published.
    void frame() {
        card->emitVideoFrames(1);
        drain();
    }

    // The messages of the log lines of `category`, in order.
    QStringList messages(const QString& category) {
        const QString tag = QStringLiteral("[") + category + QStringLiteral("] ");
        QStringList out;
        for (const QString& line : logLines()) {
            const auto at = line.indexOf(tag);
            if (at >= 0) {
                out << line.mid(at + tag.size());
            }
        }
        return out;
    }

    // A replay ring that buffers, as the recording side will provide it.
    void startBufferingReplay() {
        Access::setReplayEnabled(*store, true);
        store->setReplayRingWriter(std::make_shared<StandInReplayRingWriter>(true));
        store->startReplayBuffer();
        drain();
        ASSERT_TRUE(store->isReplayBuffering());
    }

    std::shared_ptr<platform::SyntheticCaptureDevice> card;
};

// ---- Diagnostic header ----

TEST_F(StartupDiagnosticsTest, HeaderDescribesTheRunningCardInEightLines) {
    start();

    const QStringList header = messages(QStringLiteral("Diag"));
    ASSERT_EQ(header.size(), 8) << header.join('\n').toStdString();
    EXPECT_EQ(header[0], QStringLiteral("╔══ DIAGNOSTIC HEADER ════════════════════════"));
    EXPECT_TRUE(header[1].startsWith(QStringLiteral("║ App: Ravik Studio v"))) << header[1].toStdString();
    EXPECT_TRUE(header[1].endsWith(QStringLiteral(" (macOS)")));
    EXPECT_TRUE(header[2].startsWith(QStringLiteral("║ OS: ")));
    EXPECT_EQ(header[3], QStringLiteral("║ Capture: USB Capture HDMI (External)"));
    EXPECT_EQ(header[4], QStringLiteral("║ Chip: ") + base64(store->hostProcessorName()));
    EXPECT_EQ(header[5], QStringLiteral("║ Res: ") + base64(QStringLiteral("1920x1080")) + QStringLiteral("  FPS: ") +
                             base64(QStringLiteral("60")) + QStringLiteral("  Fmt: 420v"));
    EXPECT_EQ(header[6], QStringLiteral("║ Backend: AVCaptureSession  GPU: True"));
    EXPECT_EQ(header[7], QStringLiteral("╚══════════════════════════════════════════════"));
}

TEST_F(StartupDiagnosticsTest, HeaderWithoutAnInputNamesTheDeviceAndLeavesTheFormatOpen) {
    Access::setCurrentDeviceName(*store, QStringLiteral("Cam Link 4K"));
    Access::logDiagnosticHeader(*store);

    const QStringList header = messages(QStringLiteral("Diag"));
    ASSERT_EQ(header.size(), 8);
    EXPECT_EQ(header[3], QStringLiteral("║ Capture: Cam Link 4K (External)"));
    EXPECT_EQ(header[5], QStringLiteral("║ Res: -  FPS: -  Fmt: -"));
}

TEST_F(StartupDiagnosticsTest, ProcessorNameFallsBackFromModelToChipToProcessorCount) {
    struct Case {
        const char* label;
        QString model;
        QString chip;
        int processors;
        QString expected;
    };
    const Case cases[] = {
        {"model name wins", QStringLiteral("AMD Ryzen 7 5800U"), QStringLiteral("BCM2835"), 16,
         QStringLiteral("AMD Ryzen 7 5800U")},
        {"blank model falls to the chip", QStringLiteral("  "), QStringLiteral("BCM2835"), 4, QStringLiteral("BCM2835")},
        {"many processors", QString(), QString(), 5, QStringLiteral("Apple Silicon")},
        {"four processors or fewer", QString(), QString(), 4, QStringLiteral("Unknown")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        platform::SystemInfo info;
        info.processorName = c.model;
        info.chipName = c.chip;
        info.processorCount = c.processors;
        EXPECT_EQ(PreviewSessionStore::hostProcessorName(info, QStringLiteral("Unknown")), c.expected);
    }
    EXPECT_EQ(l10n.text(QStringLiteral("common.unknown")), QStringLiteral("Unknown"));
}

TEST_F(StartupDiagnosticsTest, ArmBoardWithoutModelNameIsNamedByItsHardwareLine) {
    const QString root = temp.path() + QStringLiteral("/machine");
    writeFileUnder(root, QStringLiteral("proc/cpuinfo"),
                   "processor\t: 0\nBogoMIPS\t: 108.00\n\nprocessor\t: 1\nBogoMIPS\t: 108.00\n\n"
              "Hardware\t: BCM2835\nModel\t\t: Raspberry Pi 4 Model B\n");
    const platform::SystemInfo info = platform::SystemInfo::read(root);
    EXPECT_EQ(info.chipName, QStringLiteral("BCM2835"));
    EXPECT_EQ(PreviewSessionStore::hostProcessorName(info, QStringLiteral("Unknown")), QStringLiteral("BCM2835"));
}

// ---- Post-start steps ----

TEST_F(StartupDiagnosticsTest, FeatureGatePreparesTheClassifierOnlyWithHighlightAndOCR) {
    struct Case {
        const char* label;
        bool highlight;
        bool ocr;
    };
    const Case cases[] = {{"both on", true, true}, {"highlight only", true, false}, {"ocr only", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Access::standIns(*store).calls.clear();
        Access::setHighlight(*store, c.highlight, c.ocr);
        start();

        const QString expectedStart =
            QStringLiteral("[FeatureGate] start replay=false highlight=%1 ocr=%2 visual=true movieOutputLoaded=%3 "
                           "recording=false")
                .arg(c.highlight ? "true" : "false", c.ocr ? "true" : "false",
                     store->movieOutput() ? "true" : "false");
        EXPECT_EQ(messages(QStringLiteral("Capture")).filter(QStringLiteral("[FeatureGate] start")).last(),
                  expectedStart);
        const QString skip = QStringLiteral("[FeatureGate] skip OCR/CoreML init at start (highlight=%1, ocr=%2)")
                                 .arg(c.highlight ? "true" : "false", c.ocr ? "true" : "false");
        const bool prepares = c.highlight && c.ocr;
        EXPECT_EQ(Access::standIns(*store).calls.contains(QStringLiteral("prepareHighlightClassifier")), prepares);
        EXPECT_EQ(countLines(skip), prepares ? 0 : 1);

        store->stopSession();
        drain();
    }
}

TEST_F(StartupDiagnosticsTest, StartAsksForTheAutomaticFourKStartupWithItsSessionStart) {
    start();
    EXPECT_EQ(Access::scheduledFourKStartup(*store),
              std::make_tuple(QStringLiteral("start"), 2.5, Access::sessionStartTime(*store)));
}

TEST_F(StartupDiagnosticsTest, FPSSnapshotsStopWithTheSession) {
    start();
    advance(1s);
    frame();

    advance(39s);  // +40 s
    store->stopSession();
    drain();
    advance(30s);

    const QStringList snapshots = messages(QStringLiteral("Capture")).filter(QStringLiteral("FPS snapshot @+"));
    const QStringList expectedDelays{"2", "5", "10", "15", "20", "30"};
    ASSERT_EQ(snapshots.size(), expectedDelays.size()) << snapshots.join('\n').toStdString();
    for (int i = 0; i < snapshots.size(); ++i) {
        EXPECT_TRUE(snapshots[i].startsWith(QStringLiteral("FPS snapshot @+") + expectedDelays[i] +
                                            QStringLiteral("s: configured=60 measured=")))
            << snapshots[i].toStdString();
        EXPECT_TRUE(snapshots[i].endsWith(QStringLiteral(" activeFormat=1920x1080 passthrough=off")));
    }
}

TEST_F(StartupDiagnosticsTest, FirstFrameWatchdogSpeaksOnlyForItsOwnFramelessSession) {
    struct Case {
        const char* label;
        bool deliverFrame;
        bool recordingBusy;
        int expected;
    };
    const Case cases[] = {
        {"no frame", false, false, 1},
        {"a frame arrived", true, false, 0},
        {"recording busy", false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const int before = countLines(firstFrameLine);
        // Busy without a frame: no recording can start before the first
        // frame, so the flags are set as a running recording leaves them.
        ReplayControlTestAccess::setRecordingFlags(*store, c.recordingBusy, c.recordingBusy, false);
        start();
        if (c.deliverFrame) {
            advance(1s);
            frame();
        }
        advance(13s);
        EXPECT_EQ(countLines(firstFrameLine) - before, c.expected);
        ReplayControlTestAccess::setRecordingFlags(*store, false, false, false);
        store->stopSession();
        drain();
    }
}

TEST_F(StartupDiagnosticsTest, RestartWithinTwelveSecondsSilencesTheEarlierWatchdog) {
    start();
    advance(5s);
    store->stopSession();
    drain();
    advance(1s);
    start();  // +6 s

    advance(6s);  // the first session's watchdog is due now
    EXPECT_EQ(countLines(firstFrameLine), 0);
    advance(6s);  // and the new session's
    EXPECT_EQ(countLines(firstFrameLine), 1);
}

// ---- Frame stalls ----

TEST_F(StartupDiagnosticsTest, StallAfterTheFirstMinuteIsReportedByTheStartupCheckAndEveryWatchTick) {
    start();
    advance(1s);
    frame();

    advance(58s);  // +59 s: too early to call it a stall
    EXPECT_EQ(countLines(startupStallLine), 0);
    EXPECT_EQ(countLines(watchStallLine), 0);

    advance(1s);  // +60 s
    EXPECT_EQ(countLines(startupStallLine + QStringLiteral("0.0 elapsed=60s — user must click refresh")), 1);
    EXPECT_EQ(countLines(watchStallLine + QStringLiteral("0.0 elapsed=60s — user must click refresh")), 1);

    advance(10s);  // two more ticks; the start-up check stays a one-off
    EXPECT_EQ(countLines(startupStallLine), 1);
    EXPECT_EQ(countLines(watchStallLine), 3);
}

TEST_F(StartupDiagnosticsTest, NoStallWhileFramesFlowOrARecordingIsBusyOrBeforeTheFirstFrame) {
    struct Case {
        const char* label;
        bool firstFrame;
        bool keepDelivering;
        bool recordingBusy;
    };
    const Case cases[] = {
        {"frames keep coming", true, true, false},
        {"recording busy", true, false, true},
        {"no first frame", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        start();
        if (c.firstFrame) {
            advance(1s);
            frame();
        }
        if (c.recordingBusy) {
            harness.startRecordingOrFail(*store, card);
        }
        for (int step = 0; step < 140; ++step) {
            advance(500ms);
            if (c.keepDelivering) {
                frame();
            }
        }
        EXPECT_EQ(countLines(startupStallLine), 0);
        EXPECT_EQ(countLines(watchStallLine), 0);
        if (c.recordingBusy) {
            harness.stopRecordingAndSettle(*store);
        }
        store->stopSession();
        drain();
    }
}

// ---- Signal watch ----

TEST_F(StartupDiagnosticsTest, SleepingSourcePausesRecordingAndReplayUntilTheSignalReturns) {
    start();
    advance(1s);
    frame();
    advance(1s);
    frame();  // a measured rate
    harness.startRecordingOrFail(*store, card);  // a sample-buffer recording runs
    startBufferingReplay();

    advance(33s);  // +35 s: the tick sees 33 s without a frame
    EXPECT_TRUE(store->isSourceSleeping());
    EXPECT_EQ(countLines(sleepLine + QStringLiteral("33s no frames)")), 1);
    EXPECT_TRUE(store->isPaused());
    EXPECT_FALSE(store->isReplayBuffering());
    EXPECT_FALSE(store->hasLiveFrame());

    advance(5s);  // +40 s: still asleep, nothing repeats
    EXPECT_EQ(countLines(sleepLine), 1);
    EXPECT_TRUE(store->isPaused());

    advance(3s);
    frame();      // +43 s
    advance(2s);  // +45 s tick: the frame is 2 s old
    drain();
    EXPECT_FALSE(store->isSourceSleeping());
    EXPECT_EQ(countLines(restoredLine), 1);
    EXPECT_FALSE(store->isPaused());
    EXPECT_TRUE(store->isReplayBuffering());
    EXPECT_TRUE(store->isRecording());
}

TEST_F(StartupDiagnosticsTest, ShortGapClearsTheLiveStateWithoutSleep) {
    start();
    advance(1s);
    frame();
    advance(1s);
    frame();
    ASSERT_TRUE(store->hasLiveFrame());
    ASSERT_GT(store->measuredFPS(), 0.0);

    advance(3s);  // +5 s tick: 3 s since the last frame is not yet a gap
    EXPECT_TRUE(store->hasLiveFrame());
    advance(5s);  // +10 s tick: 8 s
    EXPECT_FALSE(store->hasLiveFrame());
    EXPECT_EQ(store->measuredFPS(), 0.0);
    EXPECT_FALSE(store->isSourceSleeping());
}

TEST_F(StartupDiagnosticsTest, SourceThatNeverDeliveredIsNeverAsleep) {
    start();
    advance(120s);
    EXPECT_FALSE(store->isSourceSleeping());
    EXPECT_EQ(countLines(sleepLine), 0);
}

TEST_F(StartupDiagnosticsTest, WakeLeavesARecordingTheUserResumedDuringTheSleep) {
    start();
    advance(1s);
    frame();
    harness.startRecordingOrFail(*store, card);

    advance(34s);  // asleep, paused by the watch
    ASSERT_TRUE(store->isSourceSleeping());
    ASSERT_TRUE(store->isPaused());
    store->togglePause();  // the user resumes by hand
    advance(4s);
    frame();
    advance(1s);  // +40 s tick: awake
    ASSERT_FALSE(store->isSourceSleeping());
    EXPECT_FALSE(store->isPaused());

    // A pause the user makes later is not undone by the next wake.
    store->togglePause();
    ASSERT_TRUE(store->isPaused());
    advance(35s);  // +75 s: asleep again
    ASSERT_TRUE(store->isSourceSleeping());
    advance(3s);
    frame();
    advance(2s);  // +80 s tick: awake
    ASSERT_FALSE(store->isSourceSleeping());
    EXPECT_TRUE(store->isPaused());
}

TEST_F(StartupDiagnosticsTest, DeliveringExternalSourceIsLeftToItsOwnPath) {
    start();
    advance(1s);
    frame();
    Access::setExternalSourceDelivering(*store);

    advance(60s);
    EXPECT_TRUE(store->hasLiveFrame());
    EXPECT_FALSE(store->isSourceSleeping());
}

TEST_F(StartupDiagnosticsTest, StopEndsTheWatchAndTheNextStartBeginsAwake) {
    start();
    advance(1s);
    frame();
    advance(34s);
    ASSERT_TRUE(store->isSourceSleeping());

    store->stopSession();
    drain();
    start();
    EXPECT_FALSE(store->isSourceSleeping());
}

// ---- Play-time clock ----

TEST_F(StartupDiagnosticsTest, PlayTimeClockCountsFromItsLatestStart) {
    store->startGameSession();
    advance(2500ms);
    EXPECT_DOUBLE_EQ(store->gameSessionDuration(), 2.0);
    advance(500ms);
    EXPECT_DOUBLE_EQ(store->gameSessionDuration(), 3.0);

    store->startGameSession();  // counts afresh, on one timer
    advance(1s);
    EXPECT_DOUBLE_EQ(store->gameSessionDuration(), 1.0);
}

// ---- Freshness ----

TEST_F(StartupDiagnosticsTest, FreshSignalNeedsSizeRunningARecentFrameAndARate) {
    const double now = Access::now(*store);
    const QSize hd(1920, 1080);
    struct Case {
        const char* label;
        bool running;
        std::optional<QSize> resolution;
        double lastFrame;
        double fps;
        bool fresh;
    };
    const Case cases[] = {
        {"live", true, hd, now - 0.5, 60, true},
        {"exactly 3 s old", true, hd, now - 3.0, 60, true},
        {"3.0001 s old", true, hd, now - 3.0001, 60, false},
        {"frame time in the future", true, hd, now + 0.5, 60, false},
        {"frames but no measured rate", true, hd, now - 0.1, 0, false},
        {"no frame yet", true, hd, 0, 60, false},
        {"size unknown", true, std::nullopt, now - 0.5, 60, false},
        {"zero width", true, QSize(0, 1080), now - 0.5, 60, false},
        {"not running", false, hd, now - 0.5, 60, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Access::setSignal(*store, c.running, c.resolution, c.lastFrame, c.fps);
        EXPECT_EQ(store->hasFreshVideoSignal(), c.fresh);
    }
    Access::setSignal(*store, false, std::nullopt, 0, 0);
}

}  // namespace
}  // namespace test
}  // namespace framewell
