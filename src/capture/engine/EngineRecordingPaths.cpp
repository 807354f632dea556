#include "capture/engine/EngineRecordingPaths.h"

#include "app/L10nManager.h"
#include "capture/recording/LookFrameRenderer.h"
#include "capture/recording/ProcessedFrameBus.h"
#include "capture/recording/ScreenshotWriter.h"
#include "imaging/looks/LUTOutputSnapshotStore.h"

#include <utility>

namespace framewell {

namespace {

constexpr const char* noPictureKey = "error.no_frame_screenshot";
constexpr const char* encodeFailedKey = "error.png_encode_failed";

}  // namespace

EngineRecordingPaths::EngineRecordingPaths(PreviewSessionStore& engine, FileLogger& logger, L10nManager& l10n,
                                           std::shared_ptr<const LookFrameRenderer> lookRenderer)
    : engine_(engine),
      logger_(logger),
      l10n_(l10n),
      lookRenderer_(std::move(lookRenderer)) {}

EngineRecordingPaths::~EngineRecordingPaths() = default;

bool EngineRecordingPaths::hasMovieFileRecorder() const {
    return false;
}

// Without a movie-file recorder the engine never starts, stops or pauses one.
void EngineRecordingPaths::startMovieFileRecording(const MovieFileStart& /*start*/) {}

void EngineRecordingPaths::stopMovieFileRecording() {}

bool EngineRecordingPaths::isMovieFileRecording() const {
    return false;
}

std::int64_t EngineRecordingPaths::movieFileRecordedSize() const {
    return 0;
}

std::optional<double> EngineRecordingPaths::movieFileRecordedSeconds() const {
    return std::nullopt;
}

bool EngineRecordingPaths::setMovieFileRecordingPaused(std::uint64_t /*generation*/, bool /*paused*/) {
    return false;
}

void EngineRecordingPaths::requestProcessedStill(QSize size, double timeoutSeconds, StillCompletion completion) {
    engine_.processedFrameBus().requestStill(size.width(), size.height(), timeoutSeconds, std::move(completion));
}

void EngineRecordingPaths::captureScreenshotFrame(std::optional<ProcessedFrame> still,
                                                  OutputFrameSource source, ScreenshotImageFormat format,
                                                  PreviewSessionStore::ScreenshotCompletion completion) {
    ScreenshotWriter::Request request;
    if (still && still->pixelBuffer) {
        request.stillIncludesColorStyle = still->includesColorStyle;
        request.still = std::move(still->pixelBuffer);
    }
    request.latestFrame = engine_.latestFrameSnapshot();
    request.source = source;
    request.format = format;
    request.look = LUTOutputSnapshotStore::shared().selection();
    request.folder = engine_.snapshotDirectory();
    request.noPictureText = l10n_.text(QString::fromLatin1(noPictureKey));
    request.encodeFailedText = l10n_.text(QString::fromLatin1(encodeFailedKey));
    screenshotWriter().capture(std::move(request), std::move(completion));
}

void EngineRecordingPaths::reportRecordLifecycle(const QString& /*action*/, const QVariantMap& /*fields*/) {}

void EngineRecordingPaths::reportFeatureAction(const QString& /*feature*/, const QString& /*action*/) {}

ScreenshotWriter& EngineRecordingPaths::screenshotWriter() {
    if (!screenshotWriter_) {
        // Reports come from the writer's queue; reportFeatureAction keeps
        // nothing and so is safe there.
        screenshotWriter_ = std::make_unique<ScreenshotWriter>(
            logger_, lookRenderer_,
            [this](const QString& action) { reportFeatureAction(QStringLiteral("screenshot"), action); });
    }
    return *screenshotWriter_;
}

}  // namespace framewell
