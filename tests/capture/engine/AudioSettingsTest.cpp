// The engine's audio settings: clamping and persistence, the DSP snapshot,
// the A/V sync estimate, the monitor's device, volume and delay, and the
// window-close clean-up.

#include "capture/engine/PreviewSessionStore.h"

#include "EngineTestFixture.h"
#include "capture/engine/MacAudioSyncEstimate.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace framewell {

// The running monitor and the relock timer that later work owns.
struct AudioSettingsTestAccess {
    // The harness's playback graph starts at once.
    static void runMonitor(PreviewSessionStore& store) { store.startAudioPassthrough(); }
    static void scheduleRelock(PreviewSessionStore& store, double seconds, std::function<void()> reload) {
        store.hdmiRelockTimer_ = store.postAfter(seconds, std::move(reload));
    }
    static void setAudioAttachRetryPending(PreviewSessionStore& store, std::function<void()> retry) {
        store.audioAttachRetryWorkItem_ = store.postAfter(1.0, std::move(retry));
        store.audioAttachRetryVideoUID_ = QStringLiteral("card-1");
        store.publish(store.audioAttachRetryPending_, true);
    }
};

namespace {

using Access = AudioSettingsTestAccess;
using Settings = CaptureEngineSettings;
using namespace std::chrono_literals;

const QString rebuildLine = QStringLiteral("[Audio Graph] full passthrough rebuild requested");

class AudioSettingsTest : public test::EngineTestFixture {
protected:
    std::optional<double> storedNumber(const char* key) { return defaults.doubleValue(QString::fromLatin1(key)); }
    // The running monitor's delay line: seconds and wet/dry mix.
    std::pair<double, double> delayUnit() {
        const auto engine = harness.audioEngines.last();
        return engine ? std::pair<double, double>{engine->delaySeconds().value_or(-1), engine->wetDryMix().value_or(-1)}
                      : std::pair<double, double>{-1, -1};
    }
};

TEST_F(AudioSettingsTest, OutOfRangeValuesBecomeTheirBoundEverywhere) {
    makeStore();
    struct Case {
        const char* name;
        std::function<void(PreviewSessionStore&)> set;
        double Settings::*field;
        const char* key;
        double expected;
        double AudioDSPSnapshot::*snapshotField;  // null: not part of the snapshot
    };
    const Case cases[] = {
        {"gain high", [](auto& s) { s.setInputGainDB(20); }, &Settings::inputGainDB, Settings::inputGainDBKey, 12,
         &AudioDSPSnapshot::inputGainDB},
        {"gain low", [](auto& s) { s.setInputGainDB(-40); }, &Settings::inputGainDB, Settings::inputGainDBKey, -12,
         &AudioDSPSnapshot::inputGainDB},
        {"gate high", [](auto& s) { s.setNoiseGateThresholdDB(-10); }, &Settings::noiseGateThresholdDB,
         Settings::noiseGateDBKey, -20, &AudioDSPSnapshot::noiseGateThresholdDB},
        {"gate low", [](auto& s) { s.setNoiseGateThresholdDB(-120); }, &Settings::noiseGateThresholdDB,
         Settings::noiseGateDBKey, -96, &AudioDSPSnapshot::noiseGateThresholdDB},
        {"offset", [](auto& s) { s.setAudioSyncOffsetMs(450); }, &Settings::audioSyncOffsetMs,
         Settings::syncOffsetMsKey, 200, &AudioDSPSnapshot::syncOffsetMs},
        {"volume high", [](auto& s) { s.setMonitorVolume(1.5); }, &Settings::monitorVolume, Settings::monitorVolumeKey,
         1.0, nullptr},
        {"volume low", [](auto& s) { s.setMonitorVolume(-0.5); }, &Settings::monitorVolume,
         Settings::monitorVolumeKey, 0.0, nullptr},
        {"volume not a number", [](auto& s) { s.setMonitorVolume(std::nan("")); }, &Settings::monitorVolume,
         Settings::monitorVolumeKey, 1.0, nullptr},
    };
    for (const Case& c : cases) {
        c.set(*store);
        EXPECT_EQ(store->settings().*c.field, c.expected) << c.name;
        EXPECT_EQ(storedNumber(c.key), c.expected) << c.name;
        if (c.snapshotField) {
            EXPECT_EQ(store->audioDSPSnapshot().*c.snapshotField, c.expected) << c.name;
        }
    }
    // The manual trim is clamped the same way, but reaches the audio only
    // through the estimate.
    store->setAudioSyncMode(MacAudioSyncMode::manual);
    store->setAudioSyncManualTrimMs(-300);
    EXPECT_EQ(store->settings().audioSyncManualTrimMs, -200);
    EXPECT_EQ(storedNumber(Settings::syncManualTrimMsKey), -200);
    EXPECT_EQ(store->lastAudioSyncEstimate().effectiveOffsetMs, -200);
}

TEST_F(AudioSettingsTest, EverySwitchReachesTheSnapshotAndTheStore) {
    defaults.set(QString::fromLatin1(Settings::channelModeKey), QStringLiteral("mono"));
    defaults.set(QString::fromLatin1(Settings::inputGainDBKey), 3.5);
    makeStore();
    // Loaded once: the snapshot starts from the same values.
    EXPECT_EQ(store->settings().channelMode, AudioChannelMode::monoMix);
    EXPECT_EQ(store->audioDSPSnapshot().channelMode, AudioChannelMode::monoMix);
    EXPECT_EQ(store->audioDSPSnapshot().inputGainDB, 3.5);

    store->setLimiterEnabled(false);
    store->setChannelMode(AudioChannelMode::swapLR);
    store->setApplySyncOffsetToRecording(true);
    store->setNoiseGateThresholdDB(-40);

    AudioDSPSnapshot expected;
    expected.inputGainDB = 3.5;
    expected.limiterEnabled = false;
    expected.channelMode = AudioChannelMode::swapLR;
    expected.noiseGateThresholdDB = -40;
    expected.applySyncOffsetToRecording = true;
    EXPECT_EQ(store->audioDSPSnapshot(), expected);
    EXPECT_EQ(defaults.stringValue(QString::fromLatin1(Settings::channelModeKey)), QStringLiteral("swap"));
    EXPECT_EQ(defaults.boolValue(QString::fromLatin1(Settings::limiterKey)), false);
    EXPECT_EQ(defaults.boolValue(QString::fromLatin1(Settings::syncOffsetRecordKey)), true);

    // A later engine restores exactly what was written.
    store.reset();
    makeStore();
    EXPECT_EQ(store->audioDSPSnapshot(), expected);
}

TEST_F(AudioSettingsTest, AutomaticEstimateMovesTheOffsetAndDelaysTheMonitor) {
    makeStore();
    Access::runMonitor(*store);
    // The published start: automatic, no enhancement, 60 fps, no trim.
    EXPECT_EQ(store->lastAudioSyncEstimate().effectiveOffsetMs, 18);
    EXPECT_FALSE(store->settings().applySyncOffsetToRecording);

    store->setAudioSyncManualTrimMs(5);
    EXPECT_EQ(store->lastAudioSyncEstimate().effectiveOffsetMs, 23);
    EXPECT_EQ(store->settings().audioSyncOffsetMs, 23);
    EXPECT_EQ(storedNumber(Settings::syncOffsetMsKey), 23);
    EXPECT_EQ(store->audioDSPSnapshot().syncOffsetMs, 23);
    EXPECT_TRUE(store->settings().applySyncOffsetToRecording);
    EXPECT_TRUE(store->audioDSPSnapshot().applySyncOffsetToRecording);
    EXPECT_EQ(delayUnit(), (std::pair<double, double>{0.023, 100}));

    // Manual: the trim alone; a negative offset never delays the monitor.
    store->setAudioSyncMode(MacAudioSyncMode::manual);
    store->setAudioSyncManualTrimMs(-30);
    EXPECT_EQ(store->settings().audioSyncOffsetMs, -30);
    EXPECT_EQ(defaults.integerValue(QString::fromLatin1(Settings::syncModeKey)), 1);
    EXPECT_EQ(delayUnit(), (std::pair<double, double>{0, 0}));

    // Off: no offset, and the recording switch is left as the user set it.
    store->setApplySyncOffsetToRecording(false);
    store->setAudioSyncMode(MacAudioSyncMode::off);
    EXPECT_EQ(store->settings().audioSyncOffsetMs, 0);
    EXPECT_FALSE(store->settings().applySyncOffsetToRecording);
}

TEST_F(AudioSettingsTest, EstimateReadsTheEnhancementEngine) {
    makeStore();
    store->setEnhancementOutputState({true, std::nullopt, std::nullopt, false});
    store->setEnhancementSyncTelemetry(MacAudioSyncEstimate::EnhancementTelemetry{true, 40.0, 20.0});
    store->refreshAudioSyncEstimate();
    // 18 base + 40 GPU (the 95th percentile before the mean) + one frame at
    // the assumed 60 fps.
    EXPECT_EQ(store->lastAudioSyncEstimate().estimatedPipelineLatencyMs, 75);
    EXPECT_EQ(store->lastAudioSyncEstimate().frameGenHoldbackMs, 17);
    EXPECT_EQ(store->settings().audioSyncOffsetMs, 75);

    store->setEnhancementSyncTelemetry(MacAudioSyncEstimate::EnhancementTelemetry{false, std::nullopt, 20.0});
    store->refreshAudioSyncEstimate();
    EXPECT_EQ(store->lastAudioSyncEstimate().effectiveOffsetMs, 38);

    store->setEnhancementOutputState({false, std::nullopt, std::nullopt, false});
    store->refreshAudioSyncEstimate();
    EXPECT_EQ(store->lastAudioSyncEstimate().effectiveOffsetMs, 18);
}

TEST(MacAudioSyncEstimateTest, ComputeLimitsEveryInput) {
    using Mode = MacAudioSyncMode;
    struct Case {
        const char* name;
        Mode mode;
        double base;
        double gpu;
        bool enhancement;
        bool frameGeneration;
        double fps;
        int trim;
        int latency;
        int effective;
        int holdback;
    };
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"plain", Mode::automatic, 18, 0, false, false, 60, 5, 18, 23, 0},
        {"GPU only while enhancing", Mode::automatic, 18, 30, false, true, 60, 0, 18, 18, 0},
        {"GPU and a frame", Mode::automatic, 18, 30, true, true, 60, 0, 65, 65, 17},
        {"GPU capped", Mode::automatic, 18, 500, true, false, 60, 0, 138, 138, 0},
        {"GPU not a number", Mode::automatic, 18, nan, true, false, 60, 0, 18, 18, 0},
        {"fps capped", Mode::automatic, 18, 0, true, true, 1000, 0, 22, 22, 4},
        {"fps floor", Mode::automatic, 18, 0, true, true, 5, 0, 85, 85, 67},
        {"fps unknown", Mode::automatic, 18, 0, true, true, 0.5, 0, 35, 35, 17},
        {"base not finite", Mode::automatic, inf, 0, false, false, 60, 0, 18, 18, 0},
        {"base negative", Mode::automatic, -5, 0, false, false, 60, 0, 0, 0, 0},
        {"base capped", Mode::automatic, 400, 0, false, false, 60, 0, 100, 100, 0},
        {"sum capped", Mode::automatic, 18, 0, false, false, 60, 190, 18, 200, 0},
        {"manual", Mode::manual, 18, 30, true, true, 60, -30, 65, -30, 17},
        {"manual trim capped", Mode::manual, 18, 0, false, false, 60, 300, 18, 200, 0},
        {"off", Mode::off, 18, 30, true, false, 60, 50, 48, 0, 0},
    };
    for (const Case& c : cases) {
        const MacAudioSyncEstimate e =
            MacAudioSyncEstimate::compute(c.mode, c.base, c.gpu, c.enhancement, c.frameGeneration, c.fps, c.trim);
        EXPECT_EQ(e.estimatedPipelineLatencyMs, c.latency) << c.name;
        EXPECT_EQ(e.effectiveOffsetMs, c.effective) << c.name;
        EXPECT_EQ(e.recordOffsetMs, c.effective) << c.name;
        EXPECT_EQ(e.monitorDelayMs, std::max(c.effective, 0)) << c.name;
        EXPECT_EQ(e.frameGenHoldbackMs, c.holdback) << c.name;
        EXPECT_EQ(e.mode, c.mode) << c.name;
    }
}

TEST_F(AudioSettingsTest, OnlyAnotherOutputDeviceRebuildsARunningMonitor) {
    makeStore();
    const QString key = QString::fromLatin1(Settings::outputDeviceUIDKey);

    // Not monitoring: persisted, nothing rebuilt.
    store->setSelectedOutputDeviceUID(QStringLiteral("sink-a"));
    EXPECT_EQ(countLines(rebuildLine), 0);

    Access::runMonitor(*store);
    defaults.remove(key);
    store->setSelectedOutputDeviceUID(QStringLiteral("sink-a"));
    EXPECT_EQ(defaults.stringValue(key), QStringLiteral("sink-a"));  // written again
    EXPECT_EQ(countLines(rebuildLine), 0);

    store->setSelectedOutputDeviceUID(QStringLiteral("sink-b"));
    EXPECT_EQ(countLines(rebuildLine), 1);
    store->setSelectedOutputDeviceUID(QString());  // back to the system's default output
    EXPECT_EQ(countLines(rebuildLine), 2);
    EXPECT_EQ(defaults.stringValue(key), QString());
}

TEST_F(AudioSettingsTest, VolumeReachesOnlyARunningMonitor) {
    makeStore();
    store->setMonitorVolume(0.25);
    EXPECT_EQ(harness.audioEngines.count(), 0u);

    Access::runMonitor(*store);
    ASSERT_EQ(harness.audioEngines.count(), 1u);
    EXPECT_EQ(harness.audioEngines.last()->volume(), 0.25);  // the graph starts with the setting
    store->setMonitorVolume(0.5);
    EXPECT_EQ(harness.audioEngines.last()->volume(), 0.5);
    EXPECT_EQ(countLines(rebuildLine), 0);
}

TEST(MonitorDelayTuningTest, OnlyPositiveOffsetsAboveHalfAMillisecondDelay) {
    using Tuning = PreviewSessionStore::MonitorDelayTuning;
    EXPECT_EQ(PreviewSessionStore::monitorDelayTuning(23), (Tuning{0.023, 100}));
    EXPECT_EQ(PreviewSessionStore::monitorDelayTuning(0.5), (Tuning{0.0005, 0}));
    EXPECT_EQ(PreviewSessionStore::monitorDelayTuning(-40), (Tuning{0, 0}));
}

TEST_F(AudioSettingsTest, WindowCloseReleasesLeasesRelockAndAttachRetry) {
    makeStore();
    CaptureUILeaseRegistry& registry = store->captureUILeaseRegistry();
    const QUuid lease = registry.acquire();
    ASSERT_TRUE(registry.setHDMIRelockHandler([] {}, lease));
    int relocks = 0;
    int retries = 0;
    Access::scheduleRelock(*store, 2.0, [&relocks] { ++relocks; });
    Access::setAudioAttachRetryPending(*store, [&retries] { ++retries; });
    ASSERT_TRUE(store->audioAttachRetryPending());

    store->prepareForWindowClose();
    EXPECT_FALSE(registry.isActive(lease));
    EXPECT_FALSE(registry.hdmiRelockHandler(lease).has_value());
    EXPECT_FALSE(store->audioAttachRetryPending());
    advance(5s);
    EXPECT_EQ(relocks, 0);
    EXPECT_EQ(retries, 0);

    // Nothing pending: closing again only publishes "not pending" once more.
    store->prepareForWindowClose();
    EXPECT_FALSE(store->audioAttachRetryPending());
}

TEST_F(AudioSettingsTest, DiagnosticSnapshotCarriesTheMonitorState) {
    makeStore();
    QJsonObject audio = store->makeCaptureDiagnosticSnapshot().value(QStringLiteral("audio")).toObject();
    EXPECT_EQ(audio.value(QStringLiteral("passthrough_enabled")), QJsonValue(false));
    EXPECT_EQ(audio.value(QStringLiteral("audibility")), QJsonValue(QStringLiteral("unknown")));  // the recorder's own

    Access::runMonitor(*store);
    audio = store->makeCaptureDiagnosticSnapshot().value(QStringLiteral("audio")).toObject();
    EXPECT_EQ(audio.value(QStringLiteral("passthrough_enabled")), QJsonValue(true));
}

}  // namespace
}  // namespace framewell
