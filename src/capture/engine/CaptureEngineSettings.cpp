#include "capture/engine/CaptureEngineSettings.h"

#include "platform/UserDefaults.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace framewell {

namespace {

QString key(const char* name) { return QString::fromLatin1(name); }

bool readBool(const platform::UserDefaults& defaults, const char* name, bool fallback) {
    return defaults.boolValue(key(name)).value_or(fallback);
}

// A stored number; an integer counts as a number too, since a whole value
// may have been written as one. Anything else, and NaN or infinity, is absent.
std::optional<double> readNumber(const platform::UserDefaults& defaults, const char* name) {
    const QString k = key(name);
    std::optional<double> number = defaults.doubleValue(k);
    if (!number) {
        if (const auto integer = defaults.integerValue(k)) {
            number = static_cast<double>(*integer);
        }
    }
    if (number && !std::isfinite(*number)) {
        return std::nullopt;
    }
    return number;
}

// A stored integer, saturated to the range of int.
std::optional<int> readInt(const platform::UserDefaults& defaults, const char* name) {
    const auto stored = defaults.integerValue(key(name));
    if (!stored) {
        return std::nullopt;
    }
    return static_cast<int>(std::clamp<qint64>(*stored, std::numeric_limits<int>::min(),
                                                std::numeric_limits<int>::max()));
}

template <typename E>
E readRawValue(const platform::UserDefaults& defaults, const char* name, E fallback) {
    const auto stored = defaults.stringValue(key(name));
    return stored ? fromRawValue<E>(*stored).value_or(fallback) : fallback;
}

int clampedCount(qint64 value, int low, int high) {
    return static_cast<int>(std::clamp<qint64>(value, low, high));
}

double clampedOr(double value, double low, double high, double fallback) {
    return std::isfinite(value) ? std::clamp(value, low, high) : fallback;
}

}  // namespace

double CaptureEngineSettings::clampedMonitorVolume(double volume) {
    return clampedOr(volume, minMonitorVolume, maxMonitorVolume, CaptureEngineSettings{}.monitorVolume);
}

double CaptureEngineSettings::clampedInputGainDB(double gainDB) {
    return clampedOr(gainDB, minInputGainDB, maxInputGainDB, CaptureEngineSettings{}.inputGainDB);
}

double CaptureEngineSettings::clampedNoiseGateThresholdDB(double thresholdDB) {
    return clampedOr(thresholdDB, minNoiseGateDB, maxNoiseGateDB, CaptureEngineSettings{}.noiseGateThresholdDB);
}

double CaptureEngineSettings::clampedSyncOffsetMs(double offsetMs) {
    return clampedOr(offsetMs, -maxSyncOffsetMs, maxSyncOffsetMs, 0.0);
}

double CaptureEngineSettings::clampedSensitivity(double sensitivity) {
    return clampedOr(sensitivity, minSensitivity, maxSensitivity, CaptureEngineSettings{}.hlAudioSensitivity);
}

int CaptureEngineSettings::clampedReplaySeconds(qint64 seconds) {
    return clampedCount(seconds, minReplaySeconds, maxReplaySeconds);
}

int CaptureEngineSettings::clampedHighlightExtendSeconds(qint64 seconds) {
    return clampedCount(seconds, minHighlightExtendSeconds, maxHighlightExtendSeconds);
}

int CaptureEngineSettings::clampedHighlightHourlyLimitCount(qint64 count) {
    return clampedCount(count, minHighlightHourlyLimitCount, maxHighlightHourlyLimitCount);
}

int CaptureEngineSettings::clampedHighlightRandomMinutes(qint64 minutes) {
    return clampedCount(minutes, minHighlightRandomMinutes, maxHighlightRandomMinutes);
}

int CaptureEngineSettings::clampedHighlightCooldownSeconds(qint64 seconds) {
    return clampedCount(seconds, minHighlightCooldownSeconds, maxHighlightCooldownSeconds);
}

int CaptureEngineSettings::clampedHighlightSaveSeconds(qint64 seconds) {
    return clampedCount(seconds, minHighlightSaveSeconds, maxHighlightSaveSeconds);
}

CaptureEngineSettings CaptureEngineSettings::restore(const platform::UserDefaults& defaults) {
    CaptureEngineSettings s;

    s.outputFrameSource = loadOutputFrameSource(defaults);
    // A raw-frame user gets source-size screenshots unless they chose otherwise.
    s.screenshotSizeChoice =
        loadScreenshotSizeChoice(defaults, loadOutputFrameSource(defaults) != OutputFrameSource::raw);
    s.recordingResolutionLimit = loadRecordingResolutionLimit(defaults);
    s.recordingFrameRateLimit = loadRecordingFrameRateLimit(defaults);
    if (const auto bitsPerSecond = defaults.integerValue(key(recordingAudioBitrateKey))) {
        s.recordingAudioBitrate =
            fromRawValue<RecordingAudioBitrate>(*bitsPerSecond).value_or(RecordingAudioBitrate::kbps192);
    }
    s.recordingRateControl = readRawValue(defaults, recordingRateControlKey, s.recordingRateControl);
    s.recordingHardwareEncoder = readBool(defaults, recordingHardwareEncoderKey, s.recordingHardwareEncoder);
    s.screenshotImageFormat = readRawValue(defaults, screenshotFormatKey, s.screenshotImageFormat);

    s.selectedOutputDeviceUID = defaults.stringValue(key(outputDeviceUIDKey)).value_or(QString());
    if (const auto volume = readNumber(defaults, monitorVolumeKey)) {
        s.monitorVolume = clampedMonitorVolume(*volume);
    }
    if (const auto gain = readNumber(defaults, inputGainDBKey)) {
        s.inputGainDB = clampedInputGainDB(*gain);
    }
    s.limiterEnabled = readBool(defaults, limiterKey, s.limiterEnabled);
    s.channelMode = readRawValue(defaults, channelModeKey, s.channelMode);
    if (const auto gate = readNumber(defaults, noiseGateDBKey)) {
        s.noiseGateThresholdDB = clampedNoiseGateThresholdDB(*gate);
    }
    if (const auto offset = readNumber(defaults, syncOffsetMsKey)) {
        s.audioSyncOffsetMs = clampedSyncOffsetMs(*offset);
    }
    s.applySyncOffsetToRecording = readBool(defaults, syncOffsetRecordKey, s.applySyncOffsetToRecording);
    if (const auto mode = defaults.integerValue(key(syncModeKey))) {
        s.audioSyncMode = macAudioSyncModeFromStored(*mode);
    }
    if (const auto trim = readNumber(defaults, syncManualTrimMsKey)) {
        s.audioSyncManualTrimMs = clampedSyncOffsetMs(*trim);
    }

    // A play-time total below zero can only come from a damaged store.
    s.totalPlayTime = std::max(0.0, readNumber(defaults, totalPlayTimeKey).value_or(s.totalPlayTime));
    s.isReplayEnabled = readBool(defaults, replayEnabledKey, s.isReplayEnabled);
    if (const auto seconds = defaults.integerValue(key(replaySecondsKey))) {
        s.replaySeconds = clampedReplaySeconds(*seconds);
    }

    s.isHighlightEnabled = readBool(defaults, highlightEnabledKey, s.isHighlightEnabled);
    s.hlAudioEnabled = readBool(defaults, highlightAudioEnabledKey, s.hlAudioEnabled);
    if (const auto sensitivity = readNumber(defaults, highlightAudioSensitivityKey)) {
        s.hlAudioSensitivity = clampedSensitivity(*sensitivity);
    }
    s.hlVisualEnabled = readBool(defaults, highlightVisualEnabledKey, s.hlVisualEnabled);
    if (const auto sensitivity = readNumber(defaults, highlightVisualSensitivityKey)) {
        s.hlVisualSensitivity = clampedSensitivity(*sensitivity);
    }
    s.hlRandomEnabled = readBool(defaults, highlightRandomEnabledKey, s.hlRandomEnabled);
    s.hlRandomMinutes =
        clampedHighlightRandomMinutes(readInt(defaults, highlightRandomMinutesKey).value_or(s.hlRandomMinutes));
    s.hlCooldownSeconds =
        clampedHighlightCooldownSeconds(readInt(defaults, highlightCooldownSecondsKey).value_or(s.hlCooldownSeconds));
    s.hlExtendSeconds = clampedHighlightExtendSeconds(readInt(defaults, highlightExtendSecondsKey).value_or(s.hlExtendSeconds));
    s.hlAutoSave = readBool(defaults, highlightAutoSaveKey, s.hlAutoSave);
    s.hlSaveSeconds = clampedHighlightSaveSeconds(readInt(defaults, highlightSaveSecondsKey).value_or(s.hlSaveSeconds));
    s.hlAIEnabled = readBool(defaults, highlightAIEnabledKey, s.hlAIEnabled);
    s.hlHourlyLimitEnabled = readBool(defaults, highlightHourlyLimitEnabledKey, s.hlHourlyLimitEnabled);
    s.hlHourlyLimitCount =
        clampedHighlightHourlyLimitCount(readInt(defaults, highlightHourlyLimitCountKey).value_or(s.hlHourlyLimitCount));
    return s;
}

}  // namespace framewell
