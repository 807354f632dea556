#pragma once

#include "capture/engine/RecordingPaths.h"

#include <memory>

namespace framewell {

class FileLogger;
class L10nManager;
class LookFrameRenderer;
class ScreenshotWriter;

// The application's side of recordings and screenshots on this platform:
// there is no movie-file recorder (every recording takes the sample-buffer
// writer), processed stills come from the engine's processed frame bus, and
// screenshots are written by a ScreenshotWriter. Usage events have no sink
// yet and are dropped.
class EngineRecordingPaths final : public PreviewSessionStore::RecordingPaths {
public:
    // `engine` owns this object; `lookRenderer` may be null (a screenshot
    // that needs a look then fails).
    EngineRecordingPaths(PreviewSessionStore& engine, FileLogger& logger, L10nManager& l10n,
                         std::shared_ptr<const LookFrameRenderer> lookRenderer);
    ~EngineRecordingPaths() override;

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

    // The writer (made on first use).
    ScreenshotWriter& screenshotWriter();

private:
    PreviewSessionStore& engine_;
    FileLogger& logger_;
    L10nManager& l10n_;
    std::shared_ptr<const LookFrameRenderer> lookRenderer_;
    std::unique_ptr<ScreenshotWriter> screenshotWriter_;
};

}  // namespace framewell
