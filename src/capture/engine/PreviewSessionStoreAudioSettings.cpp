// -- audio settings --
// The user's monitor and capture-audio settings: each change is clamped,
// persisted and applied at once; the audio paths see them only through the
// DSP snapshot. Also the A/V sync estimate that moves the sync offset, and
// the clean-up that runs first when the main window closes.

#include "capture/engine/PreviewSessionStore.h"

#include "platform/MainThread.h"
#include "platform/UserDefaults.h"

#include <cmath>

namespace framewell {

namespace {

QString key(const char* name) { return QString::fromLatin1(name); }

// Up to this offset the delay unit stays transparent.
constexpr double transparentDelayMs = 0.5;
// The estimate moves the sync offset only by at least this much.
constexpr double syncOffsetStepMs = 0.5;
// The frame rate the estimate assumes while none has been measured.
constexpr double assumedFPS = 60;

}  // namespace

// ---- Settings ----

void PreviewSessionStore::setSelectedOutputDeviceUID(const QString& uid) {
    platform::assertMainThread();
    const bool differs = settings_.selectedOutputDeviceUID != uid;
    publish(settings_.selectedOutputDeviceUID, uid);
    defaults_.set(key(CaptureEngineSettings::outputDeviceUIDKey), uid);
    // The graph is bound to its device when built: a new device needs a new
    // graph. A UID that no longer exists plays on the default device.
    if (differs && isAudioPassthroughEnabled_) {
        requestFullPassthroughRebuild();
    }
}

void PreviewSessionStore::setMonitorVolume(double volume) {
    platform::assertMainThread();
    publish(settings_.monitorVolume, CaptureEngineSettings::clampedMonitorVolume(volume));
    defaults_.set(key(CaptureEngineSettings::monitorVolumeKey), settings_.monitorVolume);
    // A volume change never rebuilds the graph.
    applyMonitorVolumeToGraph();
}

void PreviewSessionStore::setInputGainDB(double gainDB) {
    platform::assertMainThread();
    publish(settings_.inputGainDB, CaptureEngineSettings::clampedInputGainDB(gainDB));
    defaults_.set(key(CaptureEngineSettings::inputGainDBKey), settings_.inputGainDB);
    refreshAudioDSPSnapshot();
}

void PreviewSessionStore::setLimiterEnabled(bool enabled) {
    platform::assertMainThread();
    publish(settings_.limiterEnabled, enabled);
    defaults_.set(key(CaptureEngineSettings::limiterKey), settings_.limiterEnabled);
    refreshAudioDSPSnapshot();
}

void PreviewSessionStore::setChannelMode(AudioChannelMode mode) {
    platform::assertMainThread();
    publish(settings_.channelMode, mode);
    defaults_.set(key(CaptureEngineSettings::channelModeKey), rawValue(settings_.channelMode));
    refreshAudioDSPSnapshot();
}

void PreviewSessionStore::setNoiseGateThresholdDB(double thresholdDB) {
    platform::assertMainThread();
    publish(settings_.noiseGateThresholdDB, CaptureEngineSettings::clampedNoiseGateThresholdDB(thresholdDB));
    defaults_.set(key(CaptureEngineSettings::noiseGateDBKey), settings_.noiseGateThresholdDB);
    refreshAudioDSPSnapshot();
}

void PreviewSessionStore::setAudioSyncOffsetMs(double offsetMs) {
    platform::assertMainThread();
    publish(settings_.audioSyncOffsetMs, CaptureEngineSettings::clampedSyncOffsetMs(offsetMs));
    defaults_.set(key(CaptureEngineSettings::syncOffsetMsKey), settings_.audioSyncOffsetMs);
    refreshAudioDSPSnapshot();
    retuneMonitorDelayUnit();
}

void PreviewSessionStore::setApplySyncOffsetToRecording(bool apply) {
    platform::assertMainThread();
    publish(settings_.applySyncOffsetToRecording, apply);
    defaults_.set(key(CaptureEngineSettings::syncOffsetRecordKey), settings_.applySyncOffsetToRecording);
    refreshAudioDSPSnapshot();
}

void PreviewSessionStore::setAudioSyncMode(MacAudioSyncMode mode) {
    platform::assertMainThread();
    publish(settings_.audioSyncMode, mode);
    defaults_.set(key(CaptureEngineSettings::syncModeKey), qint64{rawValue(settings_.audioSyncMode)});
    refreshAudioSyncEstimate();
}

void PreviewSessionStore::setAudioSyncManualTrimMs(double trimMs) {
    platform::assertMainThread();
    publish(settings_.audioSyncManualTrimMs, CaptureEngineSettings::clampedSyncOffsetMs(trimMs));
    defaults_.set(key(CaptureEngineSettings::syncManualTrimMsKey), settings_.audioSyncManualTrimMs);
    refreshAudioSyncEstimate();
}

PreviewSessionStore::MonitorDelayTuning PreviewSessionStore::monitorDelayTuning(double offsetMs) {
    const double delayMs = std::isfinite(offsetMs) ? std::max(offsetMs, 0.0) : 0.0;
    return MonitorDelayTuning{delayMs / 1000.0, delayMs > transparentDelayMs ? 100.0 : 0.0};
}

// ---- DSP snapshot ----

AudioDSPSnapshot PreviewSessionStore::audioDSPSnapshot() const {
    std::lock_guard lock(audioDSPLock_);
    return audioDSPSnapshot_;
}

void PreviewSessionStore::refreshAudioDSPSnapshot() {
    const AudioDSPSnapshot snapshot{settings_.inputGainDB,         settings_.limiterEnabled,
                                    settings_.channelMode,         settings_.noiseGateThresholdDB,
                                    settings_.audioSyncOffsetMs,   settings_.applySyncOffsetToRecording};
    std::lock_guard lock(audioDSPLock_);
    audioDSPSnapshot_ = snapshot;
}

// ---- Sync estimate ----

void PreviewSessionStore::setEnhancementSyncTelemetry(
    std::optional<MacAudioSyncEstimate::EnhancementTelemetry> telemetry) {
    platform::assertMainThread();
    enhancementSyncTelemetry_ = std::move(telemetry);
}

void PreviewSessionStore::refreshAudioSyncEstimate() {
    platform::assertMainThread();
    const std::optional<MacAudioSyncEstimate::EnhancementTelemetry>& telemetry = enhancementSyncTelemetry_;
    const double gpuMs =
        telemetry ? telemetry->gpuP95Milliseconds.value_or(telemetry->gpuMeanMilliseconds.value_or(0.0)) : 0.0;
    bool enhancementActive = false;
    {
        std::lock_guard guard(outputLookLock_);
        enhancementActive = enhancementOutputState_.isEnabled;
    }
    const bool frameGenerationActive = telemetry && telemetry->frameGenBlending;
    const double fps = measuredFPS_ > 1 ? measuredFPS_ : assumedFPS;
    // Rounded half away from zero; the trim is already within +-200 ms.
    const int trimMs = int(std::lround(settings_.audioSyncManualTrimMs));

    const MacAudioSyncEstimate estimate =
        MacAudioSyncEstimate::compute(settings_.audioSyncMode, MacAudioSyncEstimate::baseLatencyMs, gpuMs,
                                      enhancementActive, frameGenerationActive, fps, trimMs);
    publish(lastAudioSyncEstimate_, estimate);

    // Through the setters, so the change is persisted and reaches the
    // snapshot and the monitor's delay unit.
    if (std::abs(settings_.audioSyncOffsetMs - double(estimate.effectiveOffsetMs)) >= syncOffsetStepMs) {
        setAudioSyncOffsetMs(estimate.effectiveOffsetMs);
    }
    // Turning the mode off leaves the switch as it is.
    if (settings_.audioSyncMode != MacAudioSyncMode::off && !settings_.applySyncOffsetToRecording) {
        setApplySyncOffsetToRecording(true);
    }
}

// ---- Window close ----

void PreviewSessionStore::prepareForWindowClose() {
    platform::assertMainThread();
    captureUILeaseRegistry_.reset();
    hdmiRelockTimer_.cancel();
    hdmiRelockTimer_ = {};
    cancelAudioAttachRetry();
}

}  // namespace framewell
