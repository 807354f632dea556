#include "capture/engine/CaptureEngineSettings.h"

#include "platform/UserDefaults.h"

#include <QVariant>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace framewell {
namespace {

using Settings = CaptureEngineSettings;

// Every restored field in a comparable form; enumerations by their stored text.
struct Field {
    const char* name;
    std::function<QVariant(const Settings&)> read;
};

const std::vector<Field>& fields() {
    static const std::vector<Field> all = {
        {"outputFrameSource", [](const Settings& s) { return QVariant(rawValue(s.outputFrameSource)); }},
        {"screenshotSizeChoice", [](const Settings& s) { return QVariant(rawValue(s.screenshotSizeChoice)); }},
        {"recordingResolutionLimit", [](const Settings& s) { return QVariant(rawValue(s.recordingResolutionLimit)); }},
        {"recordingFrameRateLimit", [](const Settings& s) { return QVariant(rawValue(s.recordingFrameRateLimit)); }},
        {"recordingAudioBitrate", [](const Settings& s) { return QVariant(rawValue(s.recordingAudioBitrate)); }},
        {"recordingRateControl", [](const Settings& s) { return QVariant(rawValue(s.recordingRateControl)); }},
        {"recordingHardwareEncoder", [](const Settings& s) { return QVariant(s.recordingHardwareEncoder); }},
        {"screenshotImageFormat", [](const Settings& s) { return QVariant(rawValue(s.screenshotImageFormat)); }},
        {"selectedOutputDeviceUID", [](const Settings& s) { return QVariant(s.selectedOutputDeviceUID); }},
        {"monitorVolume", [](const Settings& s) { return QVariant(s.monitorVolume); }},
        {"inputGainDB", [](const Settings& s) { return QVariant(s.inputGainDB); }},
        {"limiterEnabled", [](const Settings& s) { return QVariant(s.limiterEnabled); }},
        {"channelMode", [](const Settings& s) { return QVariant(rawValue(s.channelMode)); }},
        {"noiseGateThresholdDB", [](const Settings& s) { return QVariant(s.noiseGateThresholdDB); }},
        {"audioSyncOffsetMs", [](const Settings& s) { return QVariant(s.audioSyncOffsetMs); }},
        {"applySyncOffsetToRecording", [](const Settings& s) { return QVariant(s.applySyncOffsetToRecording); }},
        {"audioSyncMode", [](const Settings& s) { return QVariant(rawValue(s.audioSyncMode)); }},
        {"audioSyncManualTrimMs", [](const Settings& s) { return QVariant(s.audioSyncManualTrimMs); }},
        {"totalPlayTime", [](const Settings& s) { return QVariant(s.totalPlayTime); }},
        {"isReplayEnabled", [](const Settings& s) { return QVariant(s.isReplayEnabled); }},
        {"replaySeconds", [](const Settings& s) { return QVariant(s.replaySeconds); }},
        {"isHighlightEnabled", [](const Settings& s) { return QVariant(s.isHighlightEnabled); }},
        {"hlAudioEnabled", [](const Settings& s) { return QVariant(s.hlAudioEnabled); }},
        {"hlAudioSensitivity", [](const Settings& s) { return QVariant(s.hlAudioSensitivity); }},
        {"hlVisualEnabled", [](const Settings& s) { return QVariant(s.hlVisualEnabled); }},
        {"hlVisualSensitivity", [](const Settings& s) { return QVariant(s.hlVisualSensitivity); }},
        {"hlRandomEnabled", [](const Settings& s) { return QVariant(s.hlRandomEnabled); }},
        {"hlRandomMinutes", [](const Settings& s) { return QVariant(s.hlRandomMinutes); }},
        {"hlCooldownSeconds", [](const Settings& s) { return QVariant(s.hlCooldownSeconds); }},
        {"hlExtendSeconds", [](const Settings& s) { return QVariant(s.hlExtendSeconds); }},
        {"hlAutoSave", [](const Settings& s) { return QVariant(s.hlAutoSave); }},
        {"hlSaveSeconds", [](const Settings& s) { return QVariant(s.hlSaveSeconds); }},
        {"hlAIEnabled", [](const Settings& s) { return QVariant(s.hlAIEnabled); }},
        {"hlHourlyLimitEnabled", [](const Settings& s) { return QVariant(s.hlHourlyLimitEnabled); }},
        {"hlHourlyLimitCount", [](const Settings& s) { return QVariant(s.hlHourlyLimitCount); }},
    };
    return all;
}

QVariant fieldOf(const Settings& settings, const char* name) {
    for (const Field& field : fields()) {
        if (qstrcmp(field.name, name) == 0) {
            return field.read(settings);
        }
    }
    ADD_FAILURE() << "no field " << name;
    return {};
}

TEST(CaptureEngineSettings, FirstLaunchGivesTheDocumentedDefaults) {
    const std::vector<std::pair<const char*, QVariant>> expected = {
        {"outputFrameSource", QStringLiteral("match_preview")},
        {"screenshotSizeChoice", QStringLiteral("enhanced")},
        {"recordingResolutionLimit", QStringLiteral("source")},
        {"recordingFrameRateLimit", QStringLiteral("source")},
        {"recordingAudioBitrate", 192000},
        {"recordingRateControl", QStringLiteral("vbr")},
        {"recordingHardwareEncoder", true},
        {"screenshotImageFormat", QStringLiteral("png")},
        {"selectedOutputDeviceUID", QString()},
        {"monitorVolume", 1.0},
        {"inputGainDB", 0.0},
        {"limiterEnabled", true},
        {"channelMode", QStringLiteral("stereo")},
        {"noiseGateThresholdDB", -96.0},
        {"audioSyncOffsetMs", 0.0},
        {"applySyncOffsetToRecording", false},
        {"audioSyncMode", 0},
        {"audioSyncManualTrimMs", 0.0},
        {"totalPlayTime", 0.0},
        {"isReplayEnabled", false},
        {"replaySeconds", 15},
        {"isHighlightEnabled", false},
        {"hlAudioEnabled", true},
        {"hlAudioSensitivity", 0.5},
        {"hlVisualEnabled", true},
        {"hlVisualSensitivity", 0.5},
        {"hlRandomEnabled", false},
        {"hlRandomMinutes", 5},
        {"hlCooldownSeconds", 60},
        {"hlExtendSeconds", 3},
        {"hlAutoSave", true},
        {"hlSaveSeconds", 15},
        {"hlAIEnabled", false},
        {"hlHourlyLimitEnabled", true},
        {"hlHourlyLimitCount", 20},
    };
    ASSERT_EQ(expected.size(), fields().size()) << "every restored field has a first-launch row";

    const platform::UserDefaults empty;
    const Settings restored = Settings::restore(empty);
    for (const auto& [name, value] : expected) {
        EXPECT_EQ(fieldOf(restored, name), value) << name;
    }
}

TEST(CaptureEngineSettings, KeysAreTheStoredNames) {
    // The stored names are shared with earlier installations; a typo loses the user's settings.
    const std::vector<std::pair<const char*, const char*>> keys = {
        {Settings::outputFrameSourceKey, "output.frame_source.v1"},
        {Settings::screenshotSizeKey, "output.screenshot_size.v1"},
        {Settings::recordingOutputResolutionKey, "recording.output_resolution.v1"},
        {Settings::recordingOutputFrameRateKey, "recording.output_frame_rate.v1"},
        {Settings::recordingAudioBitrateKey, "recording.audio_bitrate.v1"},
        {Settings::recordingRateControlKey, "recording.rate_control.v1"},
        {Settings::recordingHardwareEncoderKey, "recording.hw_encoder.v1"},
        {Settings::screenshotFormatKey, "screenshot.format.v1"},
        {Settings::outputDeviceUIDKey, "audio.output_device.uid.v1"},
        {Settings::monitorVolumeKey, "audio.monitor_volume.v1"},
        {Settings::inputGainDBKey, "audio.input_gain_db.v1"},
        {Settings::limiterKey, "audio.limiter.v1"},
        {Settings::channelModeKey, "audio.channel_mode.v1"},
        {Settings::noiseGateDBKey, "audio.noise_gate_db.v1"},
        {Settings::syncOffsetMsKey, "audio.sync_offset_ms.v1"},
        {Settings::syncOffsetRecordKey, "audio.sync_offset_record.v1"},
        {Settings::syncModeKey, "audio.sync_mode.v1"},
        {Settings::syncManualTrimMsKey, "audio.sync_manual_trim_ms.v1"},
        {Settings::totalPlayTimeKey, "totalPlayTime"},
        {Settings::replayEnabledKey, "isReplayEnabled"},
        {Settings::replaySecondsKey, "replaySeconds"},
        {Settings::highlightEnabledKey, "hlEnabled"},
        {Settings::highlightAudioEnabledKey, "hlAudioEnabled"},
        {Settings::highlightAudioSensitivityKey, "hlAudioSens"},
        {Settings::highlightVisualEnabledKey, "hlVisualEnabled"},
        {Settings::highlightVisualSensitivityKey, "hlVisualSens"},
        {Settings::highlightRandomEnabledKey, "hlRandomEnabled"},
        {Settings::highlightRandomMinutesKey, "hlRandomMinutes"},
        {Settings::highlightCooldownSecondsKey, "hlCooldownSeconds"},
        {Settings::highlightExtendSecondsKey, "hlExtendSeconds"},
        {Settings::highlightAutoSaveKey, "hlAutoSave"},
        {Settings::highlightSaveSecondsKey, "hlSaveSeconds"},
        {Settings::highlightAIEnabledKey, "hlAIEnabled"},
        {Settings::highlightHourlyLimitEnabledKey, "hlHourlyLimitEnabled"},
        {Settings::highlightHourlyLimitCountKey, "hlHourlyLimitCount"},
    };
    for (const auto& [constant, text] : keys) {
        EXPECT_STREQ(constant, text);
    }
}

TEST(CaptureEngineSettings, StoredValuesAreReadByTheirRules) {
    using Stored = std::vector<std::pair<const char*, platform::DefaultsValue>>;
    struct Case {
        const char* name;
        Stored stored;
        const char* field;
        QVariant expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        // Screenshot size follows a raw frame source unless chosen.
        {"rawSourceGivesSourceScreenshots", {{"output.frame_source.v1", "raw"}}, "screenshotSizeChoice", QStringLiteral("source")},
        {"rawSourceKeepsChosenSize", {{"output.frame_source.v1", "raw"}, {"output.screenshot_size.v1", "enhanced"}},
         "screenshotSizeChoice", QStringLiteral("enhanced")},
        {"rawSourceUnknownSize", {{"output.frame_source.v1", "raw"}, {"output.screenshot_size.v1", "big"}},
         "screenshotSizeChoice", QStringLiteral("source")},
        {"processedSourceEnhancedScreenshots", {{"output.frame_source.v1", "processed"}}, "screenshotSizeChoice",
         QStringLiteral("enhanced")},
        {"frameSourceIsCaseSensitive", {{"output.frame_source.v1", "RAW"}}, "outputFrameSource", QStringLiteral("match_preview")},
        {"wrongTypeFrameSourceKeepsEnhanced", {{"output.frame_source.v1", true}}, "screenshotSizeChoice", QStringLiteral("enhanced")},
        {"resolutionLimit", {{"recording.output_resolution.v1", "p720"}}, "recordingResolutionLimit", QStringLiteral("p720")},
        {"frameRateLimit", {{"recording.output_frame_rate.v1", "fps30"}}, "recordingFrameRateLimit", QStringLiteral("fps30")},
        {"frameRateLimitUnknown", {{"recording.output_frame_rate.v1", "fps24"}}, "recordingFrameRateLimit", QStringLiteral("source")},
        // Audio bit rate: only the two other offered integers move it off 192 kbit/s.
        {"bitrate128", {{"recording.audio_bitrate.v1", 128000}}, "recordingAudioBitrate", 128000},
        {"bitrate320", {{"recording.audio_bitrate.v1", 320000}}, "recordingAudioBitrate", 320000},
        {"bitrate256000", {{"recording.audio_bitrate.v1", 256000}}, "recordingAudioBitrate", 192000},
        {"bitrateText", {{"recording.audio_bitrate.v1", "320000"}}, "recordingAudioBitrate", 192000},
        {"rateControlCbr", {{"recording.rate_control.v1", "cbr"}}, "recordingRateControl", QStringLiteral("cbr")},
        {"rateControlUpperCase", {{"recording.rate_control.v1", "CBR"}}, "recordingRateControl", QStringLiteral("vbr")},
        {"screenshotJpeg", {{"screenshot.format.v1", "jpeg"}}, "screenshotImageFormat", QStringLiteral("jpeg")},
        {"screenshotJpg", {{"screenshot.format.v1", "jpg"}}, "screenshotImageFormat", QStringLiteral("png")},
        {"channelMode", {{"audio.channel_mode.v1", "mono"}}, "channelMode", QStringLiteral("mono")},
        {"outputDevice", {{"audio.output_device.uid.v1", "alsa_output.usb-1"}}, "selectedOutputDeviceUID",
         QStringLiteral("alsa_output.usb-1")},
        // Clamps.
        {"gainAbove", {{"audio.input_gain_db.v1", 30.0}}, "inputGainDB", 12.0},
        {"gainBelow", {{"audio.input_gain_db.v1", -30.0}}, "inputGainDB", -12.0},
        {"gainInRange", {{"audio.input_gain_db.v1", -3.5}}, "inputGainDB", -3.5},
        {"noiseGateAbove", {{"audio.noise_gate_db.v1", -10.0}}, "noiseGateThresholdDB", -20.0},
        {"noiseGateBelow", {{"audio.noise_gate_db.v1", -200.0}}, "noiseGateThresholdDB", -96.0},
        {"syncOffsetBelow", {{"audio.sync_offset_ms.v1", -500.0}}, "audioSyncOffsetMs", -200.0},
        {"manualTrimAbove", {{"audio.sync_manual_trim_ms.v1", 900.0}}, "audioSyncManualTrimMs", 200.0},
        {"volumeAbove", {{"audio.monitor_volume.v1", 1.7}}, "monitorVolume", 1.0},
        {"volumeWholeNumber", {{"audio.monitor_volume.v1", 0}}, "monitorVolume", 0.0},
        {"volumeNotANumber", {{"audio.monitor_volume.v1", nan}}, "monitorVolume", 1.0},
        {"audioSensitivityBelow", {{"hlAudioSens", -0.2}}, "hlAudioSensitivity", 0.0},
        {"visualSensitivityAbove", {{"hlVisualSens", 3.0}}, "hlVisualSensitivity", 1.0},
        {"playTimeKept", {{"totalPlayTime", 3690.5}}, "totalPlayTime", 3690.5},
        {"playTimeNegative", {{"totalPlayTime", -5.0}}, "totalPlayTime", 0.0},
        // Sync mode.
        {"syncModeManual", {{"audio.sync_mode.v1", 1}}, "audioSyncMode", 1},
        {"syncModeOff", {{"audio.sync_mode.v1", 2}}, "audioSyncMode", 2},
        {"syncModeSeven", {{"audio.sync_mode.v1", 7}}, "audioSyncMode", 0},
        {"syncModeText", {{"audio.sync_mode.v1", "1"}}, "audioSyncMode", 0},
        // Values of another type read as absent.
        {"encoderText", {{"recording.hw_encoder.v1", "no"}}, "recordingHardwareEncoder", true},
        {"encoderOff", {{"recording.hw_encoder.v1", false}}, "recordingHardwareEncoder", false},
        {"limiterInteger", {{"audio.limiter.v1", 0}}, "limiterEnabled", true},
        {"channelModeInteger", {{"audio.channel_mode.v1", 1}}, "channelMode", QStringLiteral("stereo")},
        {"gainText", {{"audio.input_gain_db.v1", "6"}}, "inputGainDB", 0.0},
        {"highlightText", {{"hlEnabled", "true"}}, "isHighlightEnabled", false},
        {"autoSaveInteger", {{"hlAutoSave", 0}}, "hlAutoSave", true},
        {"saveSecondsDouble", {{"hlSaveSeconds", 30.0}}, "hlSaveSeconds", 15},
        {"replayText", {{"replaySeconds", "30"}}, "replaySeconds", 15},
        {"replayDouble", {{"replaySeconds", 30.0}}, "replaySeconds", 15},
        {"outputDeviceInteger", {{"audio.output_device.uid.v1", 3}}, "selectedOutputDeviceUID", QString()},
        // Replay length and the highlight counts are held to their offered ranges.
        {"replayZero", {{"replaySeconds", 0}}, "replaySeconds", Settings::minReplaySeconds},
        {"replayNegative", {{"replaySeconds", -30}}, "replaySeconds", Settings::minReplaySeconds},
        {"replayInRange", {{"replaySeconds", 45}}, "replaySeconds", 45},
        {"replayAtMaximum", {{"replaySeconds", 600}}, "replaySeconds", 600},
        {"replayAboveMaximum", {{"replaySeconds", 601}}, "replaySeconds", 600},
        {"replayHuge", {{"replaySeconds", qint64{1} << 40}}, "replaySeconds", 600},
        {"extendAboveOffered", {{"hlExtendSeconds", 90}}, "hlExtendSeconds", Settings::maxHighlightExtendSeconds},
        {"extendNegative", {{"hlExtendSeconds", -1}}, "hlExtendSeconds", Settings::minHighlightExtendSeconds},
        {"hourlyLimitZero", {{"hlHourlyLimitCount", 0}}, "hlHourlyLimitCount", Settings::minHighlightHourlyLimitCount},
        {"hourlyLimitAboveOffered", {{"hlHourlyLimitCount", 500}}, "hlHourlyLimitCount",
         Settings::maxHighlightHourlyLimitCount},
        {"hourlyLimitAsStored", {{"hlHourlyLimitCount", 50}}, "hlHourlyLimitCount", 50},
        // The highlight timings are held to what the settings offer: a stored
        // 0 would fire the timed trigger or lift the cooldown every second.
        {"randomMinutesZero", {{"hlRandomMinutes", 0}}, "hlRandomMinutes", 1},
        {"randomMinutesInRange", {{"hlRandomMinutes", 12}}, "hlRandomMinutes", 12},
        {"randomMinutesAboveOffered", {{"hlRandomMinutes", 31}}, "hlRandomMinutes", 30},
        {"randomMinutesSaturated", {{"hlRandomMinutes", qint64{1} << 40}}, "hlRandomMinutes", 30},
        {"cooldownZero", {{"hlCooldownSeconds", 0}}, "hlCooldownSeconds", 30},
        {"cooldownNegative", {{"hlCooldownSeconds", -60}}, "hlCooldownSeconds", 30},
        {"cooldownOffered", {{"hlCooldownSeconds", 120}}, "hlCooldownSeconds", 120},
        {"cooldownAboveOffered", {{"hlCooldownSeconds", 3600}}, "hlCooldownSeconds", 300},
        {"saveSecondsZero", {{"hlSaveSeconds", 0}}, "hlSaveSeconds", 5},
        {"saveSecondsInRange", {{"hlSaveSeconds", 45}}, "hlSaveSeconds", 45},
        {"saveSecondsHuge", {{"hlSaveSeconds", qint64{1} << 40}}, "hlSaveSeconds", 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::UserDefaults defaults;
        for (const auto& [key, value] : c.stored) {
            defaults.set(QString::fromLatin1(key), value);
        }
        EXPECT_EQ(fieldOf(Settings::restore(defaults), c.field), c.expected);
    }
}

TEST(CaptureEngineSettings, AudioValuesRestoreIntoOneConsistentSet) {
    // The published audio values and the processing snapshot read the same
    // keys; a full store of in-range values comes back unchanged.
    platform::UserDefaults defaults;
    defaults.set(QString::fromLatin1(Settings::inputGainDBKey), 6.0);
    defaults.set(QString::fromLatin1(Settings::limiterKey), false);
    defaults.set(QString::fromLatin1(Settings::channelModeKey), "swap");
    defaults.set(QString::fromLatin1(Settings::noiseGateDBKey), -40.0);
    defaults.set(QString::fromLatin1(Settings::syncOffsetMsKey), 35.0);
    defaults.set(QString::fromLatin1(Settings::syncOffsetRecordKey), true);
    const Settings restored = Settings::restore(defaults);
    EXPECT_EQ(restored.inputGainDB, 6.0);
    EXPECT_FALSE(restored.limiterEnabled);
    EXPECT_EQ(restored.channelMode, AudioChannelMode::swapLR);
    EXPECT_EQ(restored.noiseGateThresholdDB, -40.0);
    EXPECT_EQ(restored.audioSyncOffsetMs, 35.0);
    EXPECT_TRUE(restored.applySyncOffsetToRecording);
    EXPECT_EQ(Settings::restore(defaults), restored) << "restoring twice gives the same settings";
}

template <typename E, std::size_t N>
void expectStoredForms(const RawValueTable<E, N>& table, const std::vector<const char*>& texts) {
    ASSERT_EQ(table.size(), texts.size());
    for (std::size_t i = 0; i < N; ++i) {
        EXPECT_EQ(rawValue(table[i].first), QString::fromLatin1(texts[i]));
        EXPECT_EQ(fromRawValue<E>(QString::fromLatin1(texts[i])), table[i].first);
    }
}

TEST(CaptureEngineSettings, OutputEnumerationsUseTheirStoredTexts) {
    expectStoredForms(outputFrameSourceRawValues, {"raw", "processed", "match_preview"});
    expectStoredForms(screenshotSizeChoiceRawValues, {"source", "enhanced"});
    expectStoredForms(recordingResolutionLimitRawValues, {"source", "p1080", "p720"});
    expectStoredForms(recordingFrameRateLimitRawValues, {"source", "fps60", "fps30"});
    EXPECT_EQ(fromRawValue<OutputFrameSource>(u"matchPreview"), std::nullopt);

    // Sync mode integers, and everything else reads as automatic.
    for (const MacAudioSyncMode mode : {MacAudioSyncMode::automatic, MacAudioSyncMode::manual, MacAudioSyncMode::off}) {
        EXPECT_EQ(macAudioSyncModeFromStored(rawValue(mode)), mode);
    }
    EXPECT_EQ(macAudioSyncModeFromStored(-1), MacAudioSyncMode::automatic);
    EXPECT_EQ(macAudioSyncModeFromStored(3), MacAudioSyncMode::automatic);

    // An unknown stored size falls back by the caller's choice.
    platform::UserDefaults defaults;
    defaults.set(QString::fromLatin1(screenshotSizeChoiceKey), "huge");
    EXPECT_EQ(loadScreenshotSizeChoice(defaults, true), ScreenshotSizeChoice::enhanced);
    EXPECT_EQ(loadScreenshotSizeChoice(defaults, false), ScreenshotSizeChoice::source);
}

TEST(CaptureEngineSettings, ClampsForWritingMatchTheRead) {
    struct Case {
        std::function<double(double)> clamp;
        double in;
        double out;
    };
    const double inf = std::numeric_limits<double>::infinity();
    for (const Case& c : std::vector<Case>{
             {Settings::clampedMonitorVolume, -0.5, 0.0},
             {Settings::clampedMonitorVolume, inf, 1.0},
             {Settings::clampedInputGainDB, 12.5, 12.0},
             {Settings::clampedNoiseGateThresholdDB, 0.0, -20.0},
             {Settings::clampedSyncOffsetMs, 250.0, 200.0},
             {Settings::clampedSyncOffsetMs, -inf, 0.0},
             {Settings::clampedSensitivity, 0.25, 0.25},
         }) {
        EXPECT_EQ(c.clamp(c.in), c.out) << c.in;
    }
    for (const auto& [in, out] : std::vector<std::pair<qint64, int>>{{4, 5}, {5, 5}, {30, 30}, {600, 600}, {601, 600}}) {
        EXPECT_EQ(Settings::clampedReplaySeconds(in), out) << in;
    }
}

}  // namespace
}  // namespace framewell
