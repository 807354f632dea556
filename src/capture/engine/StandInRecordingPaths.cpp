#include "capture/engine/StandInRecordingPaths.h"

#include <utility>

namespace framewell {

namespace {

CaptureEngineError noPictureError(QString description) {
    CaptureEngineError error;
    error.code = PreviewSessionStore::noScreenshotFrameCode;
    error.localizedDescription = std::move(description);
    return error;
}

}  // namespace

StandInRecordingPaths::StandInRecordingPaths(QString noPictureText)
    : screenshotResult(std::unexpected(noPictureError(std::move(noPictureText)))) {}

bool StandInRecordingPaths::hasMovieFileRecorder() const {
    return movieFileRecorder;
}

void StandInRecordingPaths::startMovieFileRecording(const MovieFileStart& start) {
    calls << QStringLiteral("startMovieFileRecording");
    movieFileStarts.push_back(start);
}

void StandInRecordingPaths::stopMovieFileRecording() {
    calls << QStringLiteral("stopMovieFileRecording");
}

bool StandInRecordingPaths::isMovieFileRecording() const {
    return movieFileRecordingGeneration.has_value();
}

std::int64_t StandInRecordingPaths::movieFileRecordedSize() const {
    return movieFileSize;
}

std::optional<double> StandInRecordingPaths::movieFileRecordedSeconds() const {
    if (!movieFileTimeRuns.load()) {
        return std::nullopt;
    }
    return movieFileSeconds.load();
}

bool StandInRecordingPaths::setMovieFileRecordingPaused(std::uint64_t generation, bool paused) {
    calls << QStringLiteral("setMovieFileRecordingPaused");
    if (movieFileRecordingGeneration != generation) {
        return false;
    }
    movieFilePaused = paused;
    return true;
}

void StandInRecordingPaths::requestProcessedStill(QSize size, double timeoutSeconds, StillCompletion completion) {
    calls << QStringLiteral("requestProcessedStill");
    stillRequests.push_back(size);
    lastStillTimeout = timeoutSeconds;
    if (holdStillRequests) {
        pendingStills.push_back(std::move(completion));
        return;
    }
    completion(processedStill);
}

void StandInRecordingPaths::captureScreenshotFrame(std::optional<ProcessedFrame> still,
                                                   OutputFrameSource source, ScreenshotImageFormat format,
                                                   PreviewSessionStore::ScreenshotCompletion completion) {
    calls << QStringLiteral("captureScreenshotFrame");
    screenshotRequests.push_back(ScreenshotRequest{still.has_value(), source, format});
    if (completion) {
        completion(screenshotResult);
    }
}

void StandInRecordingPaths::reportRecordLifecycle(const QString& action, const QVariantMap& fields) {
    QString line = QStringLiteral("record_lifecycle ") + action;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        line += QLatin1Char(' ') + it.key() + QLatin1Char('=') + it.value().toString();
    }
    reports << line;
}

void StandInRecordingPaths::reportFeatureAction(const QString& feature, const QString& action) {
    reports << QStringLiteral("feature_action ") + feature + QLatin1Char(' ') + action;
}

}  // namespace framewell
