#pragma once

#include "imaging/enhancement/OutputFrameSource.h"
#include "capture/RecordingCodec.h"
#include "capture/ScreenshotImageFormat.h"
#include "capture/engine/PreviewSessionStore.h"
#include "capture/recording/ProcessedFrame.h"
#include "platform/capture/CaptureOutput.h"
#include "platform/media/PixelBuffer.h"

#include <QSize>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace framewell {

// What the engine leaves to the platform around a recording or a
// screenshot: a movie-file recorder where the platform has one, the
// processed still and the screenshot writer, and the usage reports. The
// engine itself checks the disk, picks the folders, stages the files, keeps
// the recording generations and runs the sample-buffer writer.
//
// Main thread unless a method says otherwise.
class PreviewSessionStore::RecordingPaths {
public:
    virtual ~RecordingPaths() = default;

    // ---- Movie-file recorder ----
    // Whether the platform records capture straight into a movie file. When
    // it does not (Linux), every recording takes the sample-buffer writer.
    virtual bool hasMovieFileRecorder() const = 0;
    struct MovieFileStart {
        std::shared_ptr<platform::CaptureOutput> output;
        QString stagingURL;
        RecordingCodec codec = RecordingCodec::hevc;
        std::uint64_t generation = 0;
    };
    // Starts the recorder into the staging file. It answers through
    // PreviewSessionStore::movieFileRecordingDidStart and ...DidFinish with
    // the staging file's path.
    virtual void startMovieFileRecording(const MovieFileStart& start) = 0;
    // Tells the recorder to close its file; the finish report follows.
    virtual void stopMovieFileRecording() = 0;
    virtual bool isMovieFileRecording() const = 0;
    // Bytes written so far (0 when unknown).
    virtual std::int64_t movieFileRecordedSize() const = 0;
    // Any thread: seconds recorded so far; none unless recording and not paused.
    virtual std::optional<double> movieFileRecordedSeconds() const = 0;
    // Pauses or resumes the recording of `generation`; false, with nothing
    // changed, when the recorder is not recording it.
    virtual bool setMovieFileRecordingPaused(std::uint64_t generation, bool paused) = 0;

    // ---- Screenshots ----
    // One processed still of `size` (0 x 0: the renderer's own size), or none
    // once `timeoutSeconds` pass first. The completion may run on any thread.
    using StillCompletion = std::function<void(std::optional<ProcessedFrame> still)>;
    virtual void requestProcessedStill(QSize size, double timeoutSeconds, StillCompletion completion) = 0;
    // Writes the screenshot from `still` or, without one, from the latest
    // captured frame, and completes with the file or an error (code 14 when
    // there is no picture at all).
    virtual void captureScreenshotFrame(std::optional<ProcessedFrame> still, OutputFrameSource source,
                                        ScreenshotImageFormat format, ScreenshotCompletion completion) = 0;

    // ---- Usage reports ----
    // "record_lifecycle" with an event ("record_started", "record_completed",
    // "record_failed") and its fields ("duration_ms", "error_code",
    // "resolution"); the reporter applies the user's telemetry choice and
    // never blocks the caller.
    virtual void reportRecordLifecycle(const QString& action, const QVariantMap& fields) = 0;
    // A "feature_action" usage event; sent only when usage telemetry is on.
    virtual void reportFeatureAction(const QString& feature, const QString& action) = 0;
};

}  // namespace framewell
