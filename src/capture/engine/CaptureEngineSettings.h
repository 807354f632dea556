#pragma once

#include "capture/AudioChannelMode.h"
#include "imaging/enhancement/OutputFrameSource.h"
#include "capture/RecordingAudioBitrate.h"
#include "capture/RecordingFrameRateLimit.h"
#include "capture/RecordingRateControl.h"
#include "capture/RecordingResolutionLimit.h"
#include "capture/ScreenshotImageFormat.h"
#include "capture/ScreenshotSizeChoice.h"
#include "capture/engine/MacAudioSyncMode.h"

#include <QString>

namespace framewell::platform {
class UserDefaults;
}

namespace framewell {

// The user's capture settings as the capture engine restores them at start:
// output and recording choices, monitor and capture audio, replay, play time
// and highlight detection. The colour-grading state and the sensitivity
// presets have loaders of their own and are not part of this record.
//
// restore() never fails: a missing value, a value of another type or a text
// outside its enumeration gives the default; a number outside its range is
// clamped. Setters persist through the key constants below and reuse the
// clamp functions so that what is written is what a later restore reads.
struct CaptureEngineSettings {
    // Output and recording.
    static constexpr const char* outputFrameSourceKey = framewell::outputFrameSourceKey;
    static constexpr const char* screenshotSizeKey = screenshotSizeChoiceKey;
    static constexpr const char* recordingOutputResolutionKey = recordingResolutionLimitKey;
    static constexpr const char* recordingOutputFrameRateKey = recordingFrameRateLimitKey;
    static constexpr const char* recordingAudioBitrateKey = "recording.audio_bitrate.v1";
    static constexpr const char* recordingRateControlKey = "recording.rate_control.v1";
    static constexpr const char* recordingHardwareEncoderKey = "recording.hw_encoder.v1";
    static constexpr const char* screenshotFormatKey = "screenshot.format.v1";
    // Audio.
    static constexpr const char* outputDeviceUIDKey = "audio.output_device.uid.v1";
    static constexpr const char* monitorVolumeKey = "audio.monitor_volume.v1";
    static constexpr const char* inputGainDBKey = "audio.input_gain_db.v1";
    static constexpr const char* limiterKey = "audio.limiter.v1";
    static constexpr const char* channelModeKey = "audio.channel_mode.v1";
    static constexpr const char* noiseGateDBKey = "audio.noise_gate_db.v1";
    static constexpr const char* syncOffsetMsKey = "audio.sync_offset_ms.v1";
    static constexpr const char* syncOffsetRecordKey = "audio.sync_offset_record.v1";
    static constexpr const char* syncModeKey = "audio.sync_mode.v1";
    static constexpr const char* syncManualTrimMsKey = "audio.sync_manual_trim_ms.v1";
    // Play time, replay and highlights.
    static constexpr const char* totalPlayTimeKey = "totalPlayTime";
    static constexpr const char* replayEnabledKey = "isReplayEnabled";
    static constexpr const char* replaySecondsKey = "replaySeconds";
    static constexpr const char* highlightEnabledKey = "hlEnabled";
    static constexpr const char* highlightAudioEnabledKey = "hlAudioEnabled";
    static constexpr const char* highlightAudioSensitivityKey = "hlAudioSens";
    static constexpr const char* highlightVisualEnabledKey = "hlVisualEnabled";
    static constexpr const char* highlightVisualSensitivityKey = "hlVisualSens";
    static constexpr const char* highlightRandomEnabledKey = "hlRandomEnabled";
    static constexpr const char* highlightRandomMinutesKey = "hlRandomMinutes";
    static constexpr const char* highlightCooldownSecondsKey = "hlCooldownSeconds";
    static constexpr const char* highlightExtendSecondsKey = "hlExtendSeconds";
    static constexpr const char* highlightAutoSaveKey = "hlAutoSave";
    static constexpr const char* highlightSaveSecondsKey = "hlSaveSeconds";
    static constexpr const char* highlightAIEnabledKey = "hlAIEnabled";
    static constexpr const char* highlightHourlyLimitEnabledKey = "hlHourlyLimitEnabled";
    static constexpr const char* highlightHourlyLimitCountKey = "hlHourlyLimitCount";

    // Ranges applied on read and on write.
    static constexpr double minMonitorVolume = 0.0;
    static constexpr double maxMonitorVolume = 1.0;
    static constexpr double minInputGainDB = -12.0;
    static constexpr double maxInputGainDB = 12.0;
    static constexpr double minNoiseGateDB = -96.0;
    static constexpr double maxNoiseGateDB = -20.0;
    static constexpr double maxSyncOffsetMs = 200.0;  // symmetric: -200...200, also for the manual trim
    static constexpr double minSensitivity = 0.0;
    static constexpr double maxSensitivity = 1.0;
    // The replay ring keeps at least a few seconds and at most ten minutes;
    // a longer ring would hold more encoded video than the working folder is
    // meant for, and 0 would save empty clips.
    static constexpr int minReplaySeconds = 5;
    static constexpr int maxReplaySeconds = 600;

    OutputFrameSource outputFrameSource = OutputFrameSource::matchPreview;
    ScreenshotSizeChoice screenshotSizeChoice = ScreenshotSizeChoice::enhanced;
    RecordingResolutionLimit recordingResolutionLimit = RecordingResolutionLimit::source;
    RecordingFrameRateLimit recordingFrameRateLimit = RecordingFrameRateLimit::source;
    RecordingAudioBitrate recordingAudioBitrate = RecordingAudioBitrate::kbps192;
    RecordingRateControl recordingRateControl = RecordingRateControl::vbr;
    bool recordingHardwareEncoder = true;
    ScreenshotImageFormat screenshotImageFormat = ScreenshotImageFormat::png;

    QString selectedOutputDeviceUID;  // empty: the system's default output
    double monitorVolume = 1.0;
    double inputGainDB = 0.0;
    bool limiterEnabled = true;
    AudioChannelMode channelMode = AudioChannelMode::stereo;
    double noiseGateThresholdDB = -96.0;
    double audioSyncOffsetMs = 0.0;
    bool applySyncOffsetToRecording = false;
    MacAudioSyncMode audioSyncMode = MacAudioSyncMode::automatic;
    double audioSyncManualTrimMs = 0.0;

    double totalPlayTime = 0.0;  // seconds
    bool isReplayEnabled = false;
    int replaySeconds = 15;

    bool isHighlightEnabled = false;
    bool hlAudioEnabled = true;
    double hlAudioSensitivity = 0.5;
    bool hlVisualEnabled = true;
    double hlVisualSensitivity = 0.5;
    bool hlRandomEnabled = false;
    int hlRandomMinutes = 5;
    int hlCooldownSeconds = 60;
    int hlExtendSeconds = 3;
    bool hlAutoSave = true;
    int hlSaveSeconds = 15;
    bool hlAIEnabled = false;
    bool hlHourlyLimitEnabled = true;
    int hlHourlyLimitCount = 20;

    static CaptureEngineSettings restore(const platform::UserDefaults& defaults);

    // Clamps shared by restore and the setters. A value that is not a finite
    // number gives the row's default.
    static double clampedMonitorVolume(double volume);
    static double clampedInputGainDB(double gainDB);
    static double clampedNoiseGateThresholdDB(double thresholdDB);
    static double clampedSyncOffsetMs(double offsetMs);  // offset and manual trim
    static double clampedSensitivity(double sensitivity);
    static int clampedReplaySeconds(qint64 seconds);
    // The highlight extension and the hourly save limit as the settings offer them.
    static constexpr int minHighlightExtendSeconds = 0;
    static constexpr int maxHighlightExtendSeconds = 60;
    static constexpr int minHighlightHourlyLimitCount = 1;
    static constexpr int maxHighlightHourlyLimitCount = 100;
    static int clampedHighlightExtendSeconds(qint64 seconds);
    static int clampedHighlightHourlyLimitCount(qint64 count);
    // The timed trigger's interval (the settings' stepper offers 1 to 30
    // minutes), the cooldown between two highlights (the pickers offer 30 s
    // to 5 min) and a highlight clip's length (held like the replay length).
    // A stored 0 would otherwise fire a highlight every second.
    static constexpr int minHighlightRandomMinutes = 1;
    static constexpr int maxHighlightRandomMinutes = 30;
    static constexpr int minHighlightCooldownSeconds = 30;
    static constexpr int maxHighlightCooldownSeconds = 300;
    static constexpr int minHighlightSaveSeconds = minReplaySeconds;
    static constexpr int maxHighlightSaveSeconds = maxReplaySeconds;
    static int clampedHighlightRandomMinutes(qint64 minutes);
    static int clampedHighlightCooldownSeconds(qint64 seconds);
    static int clampedHighlightSaveSeconds(qint64 seconds);

    friend bool operator==(const CaptureEngineSettings&, const CaptureEngineSettings&) = default;
};

}  // namespace framewell
