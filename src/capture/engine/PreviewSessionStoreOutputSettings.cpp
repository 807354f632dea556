// The output and recording choices of the settings views: which frames the
// outputs carry, screenshot size and format, recording limits and encoder.

#include "capture/engine/PreviewSessionStore.h"

namespace framewell {

namespace {

QString key(const char* name) { return QString::fromLatin1(name); }

}  // namespace

// There is no debounce: what the user picked is on disk before anything else
// can read the defaults, and a repeated pick rewrites the same value.

void PreviewSessionStore::setOutputFrameSource(OutputFrameSource source) {
    settings_.outputFrameSource = source;
    emit changed();
    defaults_.set(key(CaptureEngineSettings::outputFrameSourceKey), rawValue(settings_.outputFrameSource));
}

void PreviewSessionStore::setScreenshotSizeChoice(ScreenshotSizeChoice choice) {
    settings_.screenshotSizeChoice = choice;
    emit changed();
    defaults_.set(key(CaptureEngineSettings::screenshotSizeKey), rawValue(settings_.screenshotSizeChoice));
}

void PreviewSessionStore::setRecordingResolutionLimit(RecordingResolutionLimit limit) {
    settings_.recordingResolutionLimit = limit;
    emit changed();
    defaults_.set(key(CaptureEngineSettings::recordingOutputResolutionKey),
                  rawValue(settings_.recordingResolutionLimit));
}

void PreviewSessionStore::setRecordingFrameRateLimit(RecordingFrameRateLimit limit) {
    settings_.recordingFrameRateLimit = limit;
    emit changed();
    defaults_.set(key(CaptureEngineSettings::recordingOutputFrameRateKey), rawValue(settings_.recordingFrameRateLimit));
}

void PreviewSessionStore::setRecordingRateControl(RecordingRateControl rateControl) {
    settings_.recordingRateControl = rateControl;
    emit changed();
    defaults_.set(key(CaptureEngineSettings::recordingRateControlKey), rawValue(settings_.recordingRateControl));
}

void PreviewSessionStore::setRecordingHardwareEncoder(bool enabled) {
    settings_.recordingHardwareEncoder = enabled;
    emit changed();
    defaults_.set(key(CaptureEngineSettings::recordingHardwareEncoderKey), settings_.recordingHardwareEncoder);
}

void PreviewSessionStore::setScreenshotImageFormat(ScreenshotImageFormat format) {
    settings_.screenshotImageFormat = format;
    emit changed();
    defaults_.set(key(CaptureEngineSettings::screenshotFormatKey), rawValue(settings_.screenshotImageFormat));
}

}  // namespace framewell
