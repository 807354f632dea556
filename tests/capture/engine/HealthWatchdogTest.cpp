#include "capture/engine/EngineTestFixture.h"
#include "capture/engine/ReplayControlTestAccess.h"
#include "capture/engine/StandInReplayRingWriter.h"

#include "capture/engine/RecordingFeatureSwitches.h"
#include "capture/engine/PassthroughPlaybackGraph.h"
#include "capture/engine/PreviewSessionStore.h"
#include "platform/FakeMemoryPressure.h"
#include "platform/FakeProcessLoad.h"
#include "platform/FakeThermalState.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

using namespace std::chrono_literals;

namespace framewell {

// Reaches the engine's health state the way the sample path and the monitor
// graph do.
struct HealthWatchdogTestAccess {
    static void injectServices(PreviewSessionStore& store, std::shared_ptr<platform::ProcessLoad> load,
                               std::shared_ptr<platform::MemoryPressure> memory,
                               std::shared_ptr<platform::ThermalState> thermal,
                               std::shared_ptr<OptionalFeatureSwitches> switches) {
        store.services_.processLoad = std::move(load);
        store.services_.memoryPressure = std::move(memory);
        store.services_.thermalState = std::move(thermal);
        store.services_.featureSwitches = std::move(switches);
    }
    static void setRunning(PreviewSessionStore& store, bool running) { store.isRunning_ = running; }
    static CaptureEngineSettings& settings(PreviewSessionStore& store) { return store.settings_; }
    static void waitForSample() { PreviewSessionStore::sysMonitorQueue().sync([] {}); }

    // Watchdog inputs.
    static void setGraph(PreviewSessionStore& store, std::shared_ptr<PassthroughPlaybackGraph> graph) {
        store.passthroughPlaybackGraph_ = std::move(graph);
    }
    static void setMonitorEnabled(PreviewSessionStore& store, bool enabled) {
        store.isAudioPassthroughEnabled_ = enabled;
    }
    static void setStudioMonitoring(PreviewSessionStore& store, bool studio) {
        std::lock_guard lock(store.passthroughLock_);
        store.studioPrimaryMonitoring_ = studio;
    }
    // What the monitor's sample path records as it schedules audio.
    static void noteScheduled(PreviewSessionStore& store, double at) {
        std::lock_guard lock(store.passthroughLock_);
        store.passthroughLastScheduledAt_ = at;
        store.passthroughScheduledFrames_ += 480;
    }
    static void notePlaybackStarted(PreviewSessionStore& store, double at) {
        std::lock_guard lock(store.passthroughLock_);
        store.passthroughPlaybackStarted_ = true;
        store.passthroughPlaybackStartedAt_ = at;
    }
    static void check(PreviewSessionStore& store) { store.checkAudioRenderClock(); }
    static double now(const PreviewSessionStore& store) { return store.now(); }
    static std::uint64_t passthroughGeneration(PreviewSessionStore& store) {
        std::lock_guard lock(store.passthroughLock_);
        return store.passthroughGeneration_;
    }
    static bool passthroughReady(PreviewSessionStore& store) {
        std::lock_guard lock(store.passthroughLock_);
        return store.passthroughReady_;
    }
    static bool playbackStarted(PreviewSessionStore& store) {
        std::lock_guard lock(store.passthroughLock_);
        return store.passthroughPlaybackStarted_;
    }

    // Audio state check.
    static void setAudioReporter(PreviewSessionStore& store, std::shared_ptr<CaptureAudioStateReporter> reporter) {
        store.services_.audioStateReporter = std::move(reporter);
    }
    // What the audio attach and the sample path leave behind.
    static void setAudioState(PreviewSessionStore& store, bool embeddedAttached, double firstAudioFrameAt,
                              bool nonSilent) {
        store.isEmbeddedAudio_ = embeddedAttached;
        store.timing_.firstAudioFrameMonotonic = firstAudioFrameAt;
        store.timing_.nonSilentAudioObserved = nonSilent;
    }
    static void setExternalVideoSourceActive(PreviewSessionStore& store, bool active) {
        store.isExternalVideoSourceActive_ = active;
    }
    static double sessionStartTime(const PreviewSessionStore& store) { return store.lifecycle_.sessionStartTime(); }
    static void evaluateAudioState(PreviewSessionStore& store, double capturedSessionStart) {
        store.evaluateCaptureAudioState(capturedSessionStart);
    }
};

namespace {

using Access = HealthWatchdogTestAccess;
using platform::MemoryPressureLevel;
using platform::ThermalLevel;

// The monitor's audio engine and player as the watchdog sees them.
class FakePlaybackGraph : public PassthroughPlaybackGraph {
public:
    bool engineRunning = true;
    bool player = true;
    bool playing = true;
    std::optional<std::int64_t> sampleTime = 0;
    QStringList calls;

    bool isEngineRunning() const override { return engineRunning; }
    bool hasPlayerNode() const override { return player; }
    bool isPlayerPlaying() const override { return playing; }
    std::optional<std::int64_t> playerRenderSampleTime() const override { return sampleTime; }
    void stopPlayer() override { calls << QStringLiteral("stop"); }
    void resetPlayer() override { calls << QStringLiteral("reset"); }
};

constexpr double gib = 1024.0 * 1024.0 * 1024.0;

class HealthWatchdogTest : public test::EngineTestFixture {
protected:
    void SetUp() override {
        clock.advance(100s);  // media time 0 means "never"
        makeStore();
    }
    void TearDown() override { Access::waitForSample(); }

    // A new engine with fresh fakes, for one row of a table.
    void freshStore() {
        Access::waitForSample();
        store.reset();
        makeStore();
        memory = std::make_shared<platform::FakeMemoryPressure>();
        thermal = std::make_shared<platform::FakeThermalState>();
        switches = std::make_shared<RecordingFeatureSwitches>();
    }
    void useMachine(int processors) {
        load = std::make_shared<platform::FakeProcessLoad>(processors);
        Access::injectServices(*store, load, memory, thermal, switches);
    }
    void startMonitor(int processors = 4) {
        useMachine(processors);
        store->startSystemMonitor();
        settle();
    }
    // Runs the sample in flight, then its apply step on the main queue.
    void settle() {
        Access::waitForSample();
        drain();
    }
    // The next timer sample at `cpuPercent`.
    void sampleAt(double cpuPercent) {
        load->setCPUPercent(cpuPercent);
        scheduler.advance(3s);
        settle();
    }

    std::shared_ptr<platform::FakeProcessLoad> load;
    std::shared_ptr<platform::FakeMemoryPressure> memory = std::make_shared<platform::FakeMemoryPressure>();
    std::shared_ptr<platform::FakeThermalState> thermal = std::make_shared<platform::FakeThermalState>();
    std::shared_ptr<RecordingFeatureSwitches> switches = std::make_shared<RecordingFeatureSwitches>();
};

// ---- System monitor: published values ----

TEST_F(HealthWatchdogTest, MonitorPublishesLoadMemoryAndThermalEveryThreeSeconds) {
    memory->setReading({16ULL << 30, 12ULL << 30, std::nullopt, std::nullopt, MemoryPressureLevel::normal});
    thermal->setLevel(ThermalLevel::fair);
    useMachine(4);
    load->setCPUPercent(150);
    store->startSystemMonitor();
    settle();

    EXPECT_EQ(load->sampleCount(), 1) << "one sample at once";
    EXPECT_DOUBLE_EQ(store->systemMemoryTotalGB(), 16.0);
    EXPECT_FALSE(store->systemChipName().isEmpty());
    EXPECT_DOUBLE_EQ(store->systemCPUUsage(), 150.0);
    EXPECT_DOUBLE_EQ(store->systemMemoryUsedGB(), 12.0);
    EXPECT_DOUBLE_EQ(store->systemMemoryUsage(), 75.0);
    EXPECT_EQ(store->systemThermalState(), l10n.text(QStringLiteral("thermal.warm")));
    EXPECT_EQ(store->systemHealthLevel(), 1) << "37.5 % per core, 75 % memory, warm";
    EXPECT_EQ(store->normalizedCPULoad(), std::make_pair(37.5, 4));

    scheduler.advance(2s);
    settle();
    EXPECT_EQ(load->sampleCount(), 1);
    sampleAt(900);  // more than four processors can give: capped
    EXPECT_EQ(load->sampleCount(), 2);
    EXPECT_DOUBLE_EQ(store->systemCPUUsage(), 400.0);
    EXPECT_EQ(store->normalizedCPULoad(), std::make_pair(100.0, 4));

    // A second start replaces the timer instead of adding one.
    store->startSystemMonitor();
    settle();
    EXPECT_EQ(load->sampleCount(), 3);
    scheduler.advance(3s);
    settle();
    EXPECT_EQ(load->sampleCount(), 4);
}

TEST_F(HealthWatchdogTest, HealthLevelFromLoadMemoryAndTemperature) {
    struct Case {
        double cpuPercent;  // of 4 processors
        double memoryPercent;
        ThermalLevel thermal;
        int level;
    };
    const Case cases[] = {
        {100, 50, ThermalLevel::nominal, 0},   // 25 % per core
        {120, 50, ThermalLevel::fair, 1},      // 30 % per core
        {100, 70, ThermalLevel::nominal, 1},
        {100, 50, ThermalLevel::serious, 2},   // hot: at best 2
        {236, 84, ThermalLevel::fair, 1},
        {240, 50, ThermalLevel::nominal, 2},   // 60 % per core
        {316, 91, ThermalLevel::serious, 2},
        {320, 50, ThermalLevel::nominal, 3},   // 80 % per core
        {100, 92, ThermalLevel::nominal, 3},
        {0, 0, ThermalLevel::critical, 3},     // critical heat is always 3
    };
    startMonitor(4);
    for (const Case& c : cases) {
        memory->setReading({100ULL << 20, static_cast<quint64>(c.memoryPercent) << 20, std::nullopt, std::nullopt,
                            MemoryPressureLevel::normal});
        thermal->setLevel(c.thermal);
        sampleAt(c.cpuPercent);
        EXPECT_EQ(store->systemHealthLevel(), c.level) << c.cpuPercent << "% " << c.memoryPercent << "%";
    }
}

// ---- Smart degrade under sustained load ----

TEST_F(HealthWatchdogTest, SustainedLoadSwitchesOffHighlightThenReplayOnSmallMachinesOnly) {
    struct Case {
        const char* name;
        int processors;
        double cpuPercent;
        // After samples 1...6: what the switches heard.
        std::vector<int> callsAfterSample;
    };
    const Case cases[] = {
        {"4 cores at 220 % (55 % per core)", 4, 220, {0, 0, 1, 1, 2, 2}},
        {"8 cores at 220 % (27.5 % per core)", 8, 220, {0, 0, 0, 0, 0, 0}},
        {"8 cores at 600 % (75 % per core)", 8, 600, {0, 0, 1, 1, 2, 2}},
        {"4 cores exactly at the threshold", 4, 200, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshStore();
        switches->replayBuffering = true;
        startMonitor(c.processors);
        Access::setRunning(*store, true);
        Access::settings(*store).isHighlightEnabled = true;
        Access::settings(*store).isReplayEnabled = true;
        for (std::size_t i = 0; i < c.callsAfterSample.size(); ++i) {
            sampleAt(c.cpuPercent);
            EXPECT_EQ(switches->calls.size(), c.callsAfterSample[i]) << "after sample " << i + 1;
        }
        if (c.callsAfterSample.back() == 2) {
            EXPECT_EQ(switches->calls, QStringList({"highlight off", "replay off"}));
            EXPECT_FALSE(store->settings().isHighlightEnabled);
            EXPECT_FALSE(store->settings().isReplayEnabled);
            EXPECT_EQ(store->performanceSuggestion(), PerformanceSuggestion::disableReplay);
        } else {
            EXPECT_TRUE(store->settings().isHighlightEnabled);
            EXPECT_FALSE(store->performanceSuggestion().has_value());
        }
    }
}

TEST_F(HealthWatchdogTest, CounterMustDecayToZeroBeforeAnotherSwitchOff) {
    startMonitor(4);
    Access::setRunning(*store, true);
    Access::settings(*store).isHighlightEnabled = true;

    // Alternating load never builds up.
    for (int i = 0; i < 8; ++i) {
        sampleAt(i % 2 == 0 ? 300 : 0);
    }
    EXPECT_TRUE(switches->calls.isEmpty());

    for (int i = 0; i < 3; ++i) {
        sampleAt(300);
    }
    ASSERT_EQ(switches->calls, QStringList({"highlight off"}));
    EXPECT_EQ(store->performanceSuggestion(), PerformanceSuggestion::disableHighlight);

    // The user switches it back on; one quiet sample is not enough to re-arm.
    Access::settings(*store).isHighlightEnabled = true;
    sampleAt(0);    // counter 3 -> 2
    sampleAt(300);  // back to 3
    sampleAt(300);  // 4
    EXPECT_EQ(switches->calls, QStringList({"highlight off"}));
    EXPECT_TRUE(store->settings().isHighlightEnabled);

    for (int i = 0; i < 4; ++i) {
        sampleAt(0);  // down to 0: re-armed
    }
    for (int i = 0; i < 3; ++i) {
        sampleAt(300);
    }
    EXPECT_EQ(switches->calls, QStringList({"highlight off", "highlight off"}));
}

TEST_F(HealthWatchdogTest, StoppedCaptureResetsTheCounterAndSwitchesNothing) {
    startMonitor(4);
    Access::settings(*store).isHighlightEnabled = true;
    Access::setRunning(*store, true);
    sampleAt(300);
    sampleAt(300);
    Access::setRunning(*store, false);
    for (int i = 0; i < 5; ++i) {
        sampleAt(300);
    }
    EXPECT_TRUE(switches->calls.isEmpty());
    EXPECT_DOUBLE_EQ(store->systemCPUUsage(), 300.0) << "values are published while stopped too";

    Access::setRunning(*store, true);
    sampleAt(300);
    sampleAt(300);
    EXPECT_TRUE(switches->calls.isEmpty()) << "the counter started again from 0";
    sampleAt(300);
    EXPECT_EQ(switches->calls, QStringList({"highlight off"}));
}

// ---- The engine's own switches ----

// Without injected switches the load and memory watch act on the engine's
// real replay ring: a ring that records is seen and stopped.
TEST_F(HealthWatchdogTest, LoadAndMemoryPressureStopTheEnginesOwnReplayRing) {
    struct Case {
        const char* name;
        bool memoryPressure;  // else sustained load: 75 % per core on four cores
    };
    const Case cases[] = {{"sustained load", false}, {"critical memory pressure", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Access::waitForSample();
        store.reset();
        makeStore();
        memory = std::make_shared<platform::FakeMemoryPressure>();
        const auto writer = std::make_shared<StandInReplayRingWriter>(true);
        store->setReplayRingWriter(writer);
        ReplayControlTestAccess::setPrivateTemp(*store, temp.path());
        load = std::make_shared<platform::FakeProcessLoad>(4);
        Access::injectServices(*store, load, memory, thermal, nullptr);
        store->startSystemMonitor();
        settle();
        Access::setRunning(*store, true);
        Access::settings(*store).isReplayEnabled = true;
        store->startReplayBuffer();
        drain();
        ASSERT_TRUE(store->isReplayBuffering());
        ASSERT_EQ(writer->starts().size(), 1u);

        if (c.memoryPressure) {
            memory->setLevel(MemoryPressureLevel::critical);
            sampleAt(0);
        } else {
            for (int i = 0; i < 6; ++i) {
                sampleAt(300);
            }
        }
        EXPECT_FALSE(store->isReplayBuffering());
        EXPECT_FALSE(store->settings().isReplayEnabled);
        EXPECT_EQ(store->performanceSuggestion(), PerformanceSuggestion::disableReplay);
        EXPECT_TRUE(writer->closes().contains(writer->starts().front().segmentPath)) << "the segment was closed";
    }
}

// ---- Memory pressure ----

TEST_F(HealthWatchdogTest, MemoryPressureSwitchesOffOptionalWorkOnly) {
    struct Case {
        const char* name;
        bool running;
        bool ocrEnabled;
        bool replayBuffering;
        MemoryPressureLevel level;
        QStringList calls;
        std::optional<PerformanceSuggestion> suggestion;
        const char* logLevel;
        const char* logLine;  // with its category
    };
    const Case cases[] = {
        {"warning turns text recognition off", true, true, true, MemoryPressureLevel::warning, {"ocr off"},
         PerformanceSuggestion::disableHighlight, "[W] [",
         "[System] [Memory Pressure] warning — disabled optional OCR; preview/audio/recording preserved"},
        {"warning without text recognition", true, false, true, MemoryPressureLevel::warning, {}, std::nullopt,
         nullptr, nullptr},
        {"critical turns the replay ring off", true, true, true, MemoryPressureLevel::critical, {"replay off"},
         PerformanceSuggestion::disableReplay, "[E] [",
         "[System] [Memory Pressure] critical — disabled replay buffer; preview/audio/recording preserved"},
        {"critical without a ring recording", true, true, false, MemoryPressureLevel::critical, {}, std::nullopt,
         nullptr, nullptr},
        {"warning while stopped", false, true, true, MemoryPressureLevel::warning, {}, std::nullopt, nullptr, nullptr},
        {"critical while stopped", false, true, true, MemoryPressureLevel::critical, {}, std::nullopt, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshStore();
        switches->replayBuffering = c.replayBuffering;
        startMonitor(8);
        Access::setRunning(*store, c.running);
        Access::settings(*store).hlAIEnabled = c.ocrEnabled;
        Access::settings(*store).isReplayEnabled = true;
        const int linesBefore = logLines().size();

        memory->setLevel(c.level);
        sampleAt(0);
        sampleAt(0);  // the level holds: still one event
        EXPECT_EQ(switches->calls, c.calls);
        EXPECT_EQ(store->performanceSuggestion(), c.suggestion);
        EXPECT_EQ(store->settings().hlAIEnabled, c.ocrEnabled && c.calls != QStringList{"ocr off"});
        QStringList newLines = logLines().mid(linesBefore);
        if (c.calls == QStringList{"ocr off"}) {
            // Switching text recognition off goes through its own switch.
            ASSERT_FALSE(newLines.isEmpty());
            EXPECT_TRUE(newLines.takeFirst().endsWith(QStringLiteral("[FeatureGate] OCR toggled false (highlight=false)")));
        }
        if (c.logLine) {
            ASSERT_EQ(newLines.size(), 1) << newLines.join('\n').toStdString();
            EXPECT_TRUE(newLines.first().endsWith(QString::fromUtf8(c.logLine))) << newLines.first().toStdString();
            EXPECT_TRUE(newLines.first().contains(QLatin1String(c.logLevel))) << newLines.first().toStdString();
        } else {
            EXPECT_TRUE(newLines.isEmpty()) << newLines.join('\n').toStdString();
        }
    }
}

TEST_F(HealthWatchdogTest, RisingPressureIsANewEventButAHeldLevelIsNot) {
    switches->replayBuffering = true;
    startMonitor(8);
    Access::setRunning(*store, true);
    Access::settings(*store).hlAIEnabled = true;

    memory->setLevel(MemoryPressureLevel::warning);
    sampleAt(0);
    memory->setLevel(MemoryPressureLevel::critical);
    sampleAt(0);
    EXPECT_EQ(switches->calls, QStringList({"ocr off", "replay off"}));

    // Relief, then the user turns recognition on again and pressure returns.
    memory->setLevel(MemoryPressureLevel::normal);
    sampleAt(0);
    Access::settings(*store).hlAIEnabled = true;
    memory->setLevel(MemoryPressureLevel::warning);
    sampleAt(0);
    sampleAt(0);
    EXPECT_EQ(switches->calls, QStringList({"ocr off", "replay off", "ocr off"}));
}

// ---- Render-clock watchdog ----

class RenderWatchdogTest : public HealthWatchdogTest {
protected:
    void SetUp() override {
        HealthWatchdogTest::SetUp();
        Access::setGraph(*store, graph);
        Access::setMonitorEnabled(*store, true);
        Access::notePlaybackStarted(*store, Access::now(*store));
    }
    // One second of the tick: audio keeps arriving (or not) and the
    // watchdog looks.
    void tick(bool audioArriving = true) {
        clock.advance(1s);
        if (audioArriving) {
            Access::noteScheduled(*store, Access::now(*store) - 0.1);
        }
        Access::check(*store);
    }
    int resets() const { return static_cast<int>(graph->calls.count(QStringLiteral("reset"))); }

    std::shared_ptr<FakePlaybackGraph> graph = std::make_shared<FakePlaybackGraph>();
};

TEST_F(RenderWatchdogTest, StalledRenderClockResetsOnlyThePlayerQueue) {
    graph->sampleTime = 4800;
    tick();  // the render clock is seen moving for the first time
    for (int i = 0; i < 2; ++i) {
        tick();
    }
    EXPECT_EQ(resets(), 0) << "stalled for only 2 s";
    const std::uint64_t generation = Access::passthroughGeneration(*store);
    tick();
    ASSERT_EQ(graph->calls, QStringList({"stop", "reset"}));
    EXPECT_EQ(Access::passthroughGeneration(*store), generation + 1);
    EXPECT_TRUE(Access::passthroughReady(*store));
    EXPECT_FALSE(Access::playbackStarted(*store));
    EXPECT_EQ(harness.audioEngines.count(), 0u) << "no graph rebuild";
    const QStringList lines = logLines().filter(QStringLiteral("[Audio Watchdog]"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().contains(QStringLiteral("[W] [")));
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral("[Audio] [Audio Watchdog] live input continued but render clock "
                                                      "stalled; reset player queue without rebuilding CoreAudio "
                                                      "graph.")))
        << lines.first().toStdString();
}

TEST_F(RenderWatchdogTest, AdvancingClockOrMissingConditionsGetNoReset) {
    struct Case {
        const char* name;
        bool advancing;
        bool audioArriving;
        bool studioMonitoring;
        bool hasPlayer;
    };
    const Case cases[] = {
        {"render clock advancing", true, true, false, true},
        {"no audio scheduled in the last second", false, false, false, true},
        {"the studio owns the monitor", false, true, true, true},
        {"no player node", false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        graph->calls.clear();
        graph->player = c.hasPlayer;
        Access::setStudioMonitoring(*store, c.studioMonitoring);
        Access::notePlaybackStarted(*store, Access::now(*store));
        for (int i = 0; i < 10; ++i) {
            if (c.advancing) {
                *graph->sampleTime += 48000;
            }
            tick(c.audioArriving);
        }
        EXPECT_EQ(resets(), 0);
        graph->player = true;
        Access::setStudioMonitoring(*store, false);
    }
}

TEST_F(RenderWatchdogTest, PlayerNotPlayingIsResetOnceSettledThenAtMostEveryEightSeconds) {
    graph->playing = false;
    graph->sampleTime.reset();
    tick();
    EXPECT_EQ(resets(), 0) << "playback started 1 s ago";
    tick();
    EXPECT_EQ(resets(), 1) << "2 s after playback started";

    // The reset cleared the playback state; playback resumes and stalls again.
    Access::notePlaybackStarted(*store, Access::now(*store) - 5);
    for (int i = 0; i < 7; ++i) {
        tick();
    }
    EXPECT_EQ(resets(), 1) << "within 8 s of the previous reset";
    tick();
    EXPECT_EQ(resets(), 2);
}

TEST_F(RenderWatchdogTest, MissingOrStoppedAudioEngineIsRebuilt) {
    Access::setGraph(*store, nullptr);
    tick();
    EXPECT_EQ(harness.audioEngines.count(), 1u) << "an absent engine is started";
    EXPECT_EQ(countLines(QStringLiteral("full passthrough rebuild requested")), 0);

    Access::setGraph(*store, graph);
    graph->engineRunning = false;
    tick();
    EXPECT_EQ(countLines(QStringLiteral("full passthrough rebuild requested")), 1);
    EXPECT_TRUE(graph->calls.isEmpty());

    // Monitoring switched off: the watchdog leaves everything alone.
    Access::setMonitorEnabled(*store, false);
    tick();
    EXPECT_EQ(countLines(QStringLiteral("full passthrough rebuild requested")), 1);
}

// ---- Capture audio state ----

class CaptureAudioStateTest : public HealthWatchdogTest {
protected:
    void SetUp() override {
        HealthWatchdogTest::SetUp();
        Access::setAudioReporter(*store, reporter);
        ASSERT_TRUE(harness.startRunning(*store, harness.addDefaultCard()));
        ASSERT_EQ(store->currentAudioInput(), nullptr) << "the card starts without a separate audio device";
        sessionStart = Access::sessionStartTime(*store);
        ASSERT_GT(sessionStart, 0);
        clock.advance(10s);
    }

    std::shared_ptr<StandInCaptureAudioStateReporter> reporter = std::make_shared<StandInCaptureAudioStateReporter>();
    double sessionStart = 0;
};

TEST_F(CaptureAudioStateTest, ClassifiesTheCardsAudioAndLogsWhatIsNotReady) {
    struct Case {
        bool monitor;
        bool attached;
        double firstAudioFrameAfter;  // seconds after the start; 0: none seen
        bool nonSilent;
        platform::CaptureAuthorizationStatus microphone;
        const char* state;
        bool logged;
    };
    using Auth = platform::CaptureAuthorizationStatus;
    const Case cases[] = {
        {false, true, 1, true, Auth::authorized, "muted_by_user", false},
        {true, true, 1, true, Auth::authorized, "ready", false},
        {true, true, 1, false, Auth::authorized, "silent_input", false},
        {true, true, 0, false, Auth::authorized, "start_failed", true},
        {true, false, 0, false, Auth::authorized, "no_device", true},
        {true, false, 0, false, Auth::denied, "permission_denied", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        reporter->reports.clear();
        Access::setMonitorEnabled(*store, c.monitor);
        Access::setAudioState(*store, c.attached, c.firstAudioFrameAfter > 0 ? sessionStart + c.firstAudioFrameAfter : 0,
                              c.nonSilent);
        backend->setAuthorizationStatus(platform::CaptureMediaType::audio, c.microphone);
        Access::evaluateAudioState(*store, sessionStart);
        ASSERT_EQ(reporter->reports.size(), 1u);
        EXPECT_EQ(reporter->reports[0].state, QLatin1String(c.state));
        EXPECT_EQ(reporter->reports[0].elapsedMs, 10'000);
        EXPECT_EQ(reporter->reports[0].sourceKind, QStringLiteral("capture_card"));
        EXPECT_EQ(countLines(QStringLiteral("[Audio] 采集卡声音未就绪：") + QLatin1String(c.state)), c.logged ? 1 : 0);
    }
}

TEST_F(CaptureAudioStateTest, OlderSessionOrPhoneSourceReportsNothing) {
    Access::evaluateAudioState(*store, sessionStart - 1);
    EXPECT_TRUE(reporter->reports.empty()) << "scheduled by an earlier capture session";

    Access::setExternalVideoSourceActive(*store, true);
    Access::evaluateAudioState(*store, sessionStart);
    EXPECT_TRUE(reporter->reports.empty()) << "a phone source is not a capture card";

    Access::setExternalVideoSourceActive(*store, false);
    Access::evaluateAudioState(*store, sessionStart);
    EXPECT_EQ(reporter->reports.size(), 1u);
}

}  // namespace
}  // namespace framewell
