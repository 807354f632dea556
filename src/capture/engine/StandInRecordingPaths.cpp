#include "capture/engine/StandInRecordingPaths.h"

#include <QFileInfo>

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

StandInRecordingPaths::StandInRecordingPaths(QString recordingFolder, QString noPictureText)
    : folder(std::move(recordingFolder)), screenshotResult(std::unexpected(noPictureError(std::move(noPictureText)))) {}

std::optional<QString> StandInRecordingPaths::diskSpaceRefusal() {
    calls << QStringLiteral("diskSpaceRefusal");
    return diskRefusal;
}

QString StandInRecordingPaths::recordingDirectory() {
    calls << QStringLiteral("recordingDirectory");
    return folder;
}

std::expected<QString, CaptureEngineError> StandInRecordingPaths::rawStagingURL(const QString& publicationURL) {
    calls << QStringLiteral("rawStagingURL");
    if (stagingError) {
        return std::unexpected(*stagingError);
    }
    const QFileInfo publication(publicationURL);
    return publication.absolutePath() + QStringLiteral("/raw-") + publication.fileName();
}

std::expected<void, CaptureEngineError> StandInRecordingPaths::startFourKRecordingWriter(
    const SampleBufferWriterStart& start) {
    calls << QStringLiteral("startFourKRecordingWriter");
    writerStarts.push_back(start);
    if (writerError) {
        return std::unexpected(*writerError);
    }
    fourKWriterRunning = true;
    fourKWriterPaused = false;
    return {};
}

std::uint64_t StandInRecordingPaths::beginRecordingLifecycle(const QString&, const QString&,
                                                             const LUTOutputRecipe& recipe) {
    calls << QStringLiteral("beginRecordingLifecycle");
    lifecycleRecipes.push_back(recipe);
    return ++recordingGeneration_;
}

void StandInRecordingPaths::startMovieFileRecording(const MovieFileStart& start) {
    calls << QStringLiteral("startMovieFileRecording");
    movieFileStarts.push_back(start);
}

void StandInRecordingPaths::startRecordingTimer() {
    calls << QStringLiteral("startRecordingTimer");
}

std::optional<bool> StandInRecordingPaths::toggleFourKRecordingPause() {
    calls << QStringLiteral("toggleFourKRecordingPause");
    if (!fourKWriterRunning) {
        return std::nullopt;
    }
    fourKWriterPaused = !fourKWriterPaused;
    return fourKWriterPaused;
}

bool StandInRecordingPaths::setMovieFileRecordingPaused(const std::shared_ptr<platform::CaptureOutput>& output,
                                                        std::uint64_t generation, bool paused) {
    calls << QStringLiteral("setMovieFileRecordingPaused");
    if (!output || movieFileRecordingGeneration != generation) {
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

void StandInRecordingPaths::captureScreenshotFrame(std::shared_ptr<platform::PixelBuffer> still,
                                                   OutputFrameSource source, ScreenshotImageFormat format,
                                                   PreviewSessionStore::ScreenshotCompletion completion) {
    calls << QStringLiteral("captureScreenshotFrame");
    screenshotRequests.push_back(ScreenshotRequest{still != nullptr, source, format});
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
