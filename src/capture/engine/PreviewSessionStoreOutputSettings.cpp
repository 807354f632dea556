// The output and recording choices of the settings views: which frames the
// outputs carry, screenshot size and format, recording limits and encoder.

#include "capture/engine/PreviewSessionStore.h"

namespace framewell {

// There is no debounce: what the user picked is on disk before anything else
// can read the defaults, and a repeated pick rewrites the same value.

void PreviewSessionStore::setOutputFrameSource(OutputFrameSource source) {
    storeSetting(&CaptureEngineSettings::outputFrameSource, source, CaptureEngineSettings::outputFrameSourceKey);
}

void PreviewSessionStore::setScreenshotSizeChoice(ScreenshotSizeChoice choice) {
    storeSetting(&CaptureEngineSettings::screenshotSizeChoice, choice, CaptureEngineSettings::screenshotSizeKey);
}

void PreviewSessionStore::setRecordingResolutionLimit(RecordingResolutionLimit limit) {
    storeSetting(&CaptureEngineSettings::recordingResolutionLimit, limit,
                 CaptureEngineSettings::recordingOutputResolutionKey);
}

void PreviewSessionStore::setRecordingFrameRateLimit(RecordingFrameRateLimit limit) {
    storeSetting(&CaptureEngineSettings::recordingFrameRateLimit, limit,
                 CaptureEngineSettings::recordingOutputFrameRateKey);
}

void PreviewSessionStore::setRecordingRateControl(RecordingRateControl rateControl) {
    storeSetting(&CaptureEngineSettings::recordingRateControl, rateControl,
                 CaptureEngineSettings::recordingRateControlKey);
}

void PreviewSessionStore::setRecordingHardwareEncoder(bool enabled) {
    storeSetting(&CaptureEngineSettings::recordingHardwareEncoder, enabled,
                 CaptureEngineSettings::recordingHardwareEncoderKey);
}

void PreviewSessionStore::setScreenshotImageFormat(ScreenshotImageFormat format) {
    storeSetting(&CaptureEngineSettings::screenshotImageFormat, format, CaptureEngineSettings::screenshotFormatKey);
}

}  // namespace framewell
