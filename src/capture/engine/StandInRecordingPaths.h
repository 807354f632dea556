#pragma once

#include "capture/engine/RecordingPaths.h"

#include <QStringList>

#include <vector>

namespace framewell {

// The recording outputs until they exist: answers from scripted values and
// records every call, so the engine's start decisions can be seen. It writes
// nothing: no writer runs, no screenshot is saved (a screenshot completes
// with `screenshotResult`, by default the no-picture error).
class StandInRecordingPaths final : public PreviewSessionStore::RecordingPaths {
public:
    // `recordingFolder` is where recordings would be published;
    // `noPictureText` the description of the default screenshot error.
    StandInRecordingPaths(QString recordingFolder, QString noPictureText);

    // Scripted answers.
    std::optional<QString> diskRefusal;
    QString folder;
    std::optional<CaptureEngineError> stagingError;
    std::optional<CaptureEngineError> writerError;
    std::shared_ptr<platform::PixelBuffer> processedStill;  // what a still request answers at once
    bool holdStillRequests = false;                         // keep them in pendingStills instead
    std::vector<StillCompletion> pendingStills;
    std::expected<QString, CaptureEngineError> screenshotResult;
    // The sample-buffer writer: running once a start succeeded, and its
    // pause flag.
    bool fourKWriterRunning = false;
    bool fourKWriterPaused = false;
    // The generation the movie output is recording (none: not recording,
    // e.g. still starting) and whether that recording is paused.
    std::optional<std::uint64_t> movieFileRecordingGeneration;
    bool movieFilePaused = false;

    // What was asked, in order: "diskSpaceRefusal", "recordingDirectory",
    // "rawStagingURL", "startFourKRecordingWriter", "beginRecordingLifecycle",
    // "startMovieFileRecording", "startRecordingTimer", "requestProcessedStill",
    // "captureScreenshotFrame", "toggleFourKRecordingPause",
    // "setMovieFileRecordingPaused".
    QStringList calls;
    std::vector<SampleBufferWriterStart> writerStarts;
    std::vector<MovieFileStart> movieFileStarts;
    std::vector<LUTOutputRecipe> lifecycleRecipes;
    std::vector<QSize> stillRequests;
    double lastStillTimeout = 0;
    struct ScreenshotRequest {
        bool hasStill = false;
        OutputFrameSource source = OutputFrameSource::raw;
        ScreenshotImageFormat format = ScreenshotImageFormat::png;
    };
    std::vector<ScreenshotRequest> screenshotRequests;
    QStringList reports;  // "record_lifecycle <action> key=value ...", "feature_action <feature> <action>"

    std::optional<QString> diskSpaceRefusal() override;
    QString recordingDirectory() override;
    std::expected<QString, CaptureEngineError> rawStagingURL(const QString& publicationURL) override;
    std::expected<void, CaptureEngineError> startFourKRecordingWriter(const SampleBufferWriterStart& start) override;
    std::uint64_t beginRecordingLifecycle(const QString& stagingURL, const QString& publicationURL,
                                          const LUTOutputRecipe& recipe) override;
    void startMovieFileRecording(const MovieFileStart& start) override;
    void startRecordingTimer() override;
    std::optional<bool> toggleFourKRecordingPause() override;
    bool setMovieFileRecordingPaused(const std::shared_ptr<platform::CaptureOutput>& output, std::uint64_t generation,
                                     bool paused) override;
    void requestProcessedStill(QSize size, double timeoutSeconds, StillCompletion completion) override;
    void captureScreenshotFrame(std::shared_ptr<platform::PixelBuffer> still, OutputFrameSource source,
                                ScreenshotImageFormat format,
                                PreviewSessionStore::ScreenshotCompletion completion) override;
    void reportRecordLifecycle(const QString& action, const QVariantMap& fields) override;
    void reportFeatureAction(const QString& feature, const QString& action) override;

private:
    std::uint64_t recordingGeneration_ = 0;
};

}  // namespace framewell
