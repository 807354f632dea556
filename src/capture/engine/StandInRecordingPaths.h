#pragma once

#include "capture/engine/RecordingPaths.h"

#include <QStringList>

#include <atomic>
#include <vector>

namespace framewell {

// The platform side of recordings and screenshots until it exists, and the
// tests' script of it: it records every call and answers from scripted
// values. It has no movie-file recorder unless `movieFileRecorder` is set;
// a scripted recorder only records what it is told (the test reports its
// start and finish to the engine). No screenshot is saved: a screenshot
// completes with `screenshotResult`, by default the no-picture error.
class StandInRecordingPaths final : public PreviewSessionStore::RecordingPaths {
public:
    // `noPictureText`: the description of the default screenshot error.
    explicit StandInRecordingPaths(QString noPictureText);

    // Scripted answers.
    bool movieFileRecorder = false;
    std::optional<ProcessedFrame> processedStill;  // what a still request answers at once
    bool holdStillRequests = false;                         // keep them in pendingStills instead
    std::vector<StillCompletion> pendingStills;
    std::expected<QString, CaptureEngineError> screenshotResult;
    // The generation the movie-file recorder is recording (none: not
    // recording, e.g. still starting), its pause flag, its size and time.
    std::optional<std::uint64_t> movieFileRecordingGeneration;
    bool movieFilePaused = false;
    std::int64_t movieFileSize = 0;
    // What movieFileRecordedSeconds() answers (any thread): none unless set.
    std::atomic<bool> movieFileTimeRuns{false};
    std::atomic<double> movieFileSeconds{0};

    // What was asked, in order: "startMovieFileRecording",
    // "stopMovieFileRecording", "setMovieFileRecordingPaused",
    // "requestProcessedStill", "captureScreenshotFrame".
    QStringList calls;
    std::vector<MovieFileStart> movieFileStarts;
    std::vector<QSize> stillRequests;
    double lastStillTimeout = 0;
    struct ScreenshotRequest {
        bool hasStill = false;
        OutputFrameSource source = OutputFrameSource::raw;
        ScreenshotImageFormat format = ScreenshotImageFormat::png;
    };
    std::vector<ScreenshotRequest> screenshotRequests;
    // "record_lifecycle <action> key=value ...", "feature_action <feature> <action>"
    QStringList reports;

    bool hasMovieFileRecorder() const override;
    void startMovieFileRecording(const MovieFileStart& start) override;
    void stopMovieFileRecording() override;
    bool isMovieFileRecording() const override;
    std::int64_t movieFileRecordedSize() const override;
    std::optional<double> movieFileRecordedSeconds() const override;
    bool setMovieFileRecordingPaused(std::uint64_t generation, bool paused) override;
    void requestProcessedStill(QSize size, double timeoutSeconds, StillCompletion completion) override;
    void captureScreenshotFrame(std::optional<ProcessedFrame> still, OutputFrameSource source,
                                ScreenshotImageFormat format,
                                PreviewSessionStore::ScreenshotCompletion completion) override;
    void reportRecordLifecycle(const QString& action, const QVariantMap& fields) override;
    void reportFeatureAction(const QString& feature, const QString& action) override;
};

}  // namespace framewell
