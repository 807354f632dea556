#pragma once

#include "capture/ContainerFormat.h"
#include "capture/OutputFrameSource.h"
#include "capture/RecordingBitrate.h"
#include "capture/RecordingCodec.h"
#include "capture/RecordingFrameRateLimit.h"
#include "capture/RecordingResolutionLimit.h"
#include "capture/ScreenshotImageFormat.h"
#include "capture/engine/LUTOutputRecipe.h"
#include "capture/engine/PreviewSessionStore.h"
#include "platform/capture/CaptureOutput.h"
#include "platform/media/PixelBuffer.h"

#include <QSize>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace framewell {

// What the engine hands over to the recording outputs when a recording or a
// screenshot starts: the free-space check, the recording folder, staging
// files, the two recording writers, the recording timer, the processed still
// and the screenshot writer, and the usage reports of both. The recording
// outputs implement it; until they exist the engine uses
// StandInRecordingPaths. Main thread unless a method says otherwise.
class PreviewSessionStore::RecordingPaths {
public:
    virtual ~RecordingPaths() = default;

    // The refusal text when the recording volume has too little free space to
    // record; when space is only short it publishes the warning itself and
    // answers none.
    virtual std::optional<QString> diskSpaceRefusal() = 0;
    // The folder new recordings are published in. The caller creates it.
    virtual QString recordingDirectory() = 0;
    // Prepares the staging file beside the publication path that the writer
    // fills until the finaliser publishes it.
    virtual std::expected<QString, CaptureEngineError> rawStagingURL(const QString& publicationURL) = 0;

    struct SampleBufferWriterStart {
        QString stagingURL;
        QString publicationURL;
        LUTOutputRecipe recipe;
        QSize frameSize;
        RecordingCodec codec = RecordingCodec::hevc;
        RecordingBitrate bitrate = RecordingBitrate::medium;
        bool pcmAudio = false;
        ContainerFormat container = ContainerFormat::mov;
        bool processed = false;
        bool matchPreview = false;
        RecordingResolutionLimit resolutionLimit = RecordingResolutionLimit::source;
        RecordingFrameRateLimit frameRateLimit = RecordingFrameRateLimit::source;
    };
    // Starts the writer the engine feeds frame by frame. The writer begins
    // the recording generation, sets the recording state and starts the
    // recording timer itself.
    virtual std::expected<void, CaptureEngineError> startFourKRecordingWriter(const SampleBufferWriterStart& start) = 0;

    // Movie-file path: a new recording generation bound to the staging file,
    // the publication path and the recipe.
    virtual std::uint64_t beginRecordingLifecycle(const QString& stagingURL, const QString& publicationURL,
                                                  const LUTOutputRecipe& recipe) = 0;
    struct MovieFileStart {
        std::shared_ptr<platform::CaptureOutput> output;
        QString stagingURL;
        RecordingCodec codec = RecordingCodec::hevc;
        std::uint64_t generation = 0;
    };
    // Asks the movie output for the codec (keeping the output's own settings
    // when it refuses, with both logged), sets a 2 s fragment interval and
    // starts it into the staging file for the generation.
    virtual void startMovieFileRecording(const MovieFileStart& start) = 0;
    // The one-second recording timer of the movie-file path.
    virtual void startRecordingTimer() = 0;

    // Pausing a running recording. The sample-buffer writer inverts its
    // pause flag under its own lock (its sample path leaves samples out
    // while paused) and answers the new value; none when no such writer
    // runs.
    virtual std::optional<bool> toggleFourKRecordingPause() = 0;
    // Pauses or resumes the movie output's recording of `generation`;
    // false, with nothing changed, when the output is not recording it.
    virtual bool setMovieFileRecordingPaused(const std::shared_ptr<platform::CaptureOutput>& output,
                                             std::uint64_t generation, bool paused) = 0;

    // One processed still of `size` (0 x 0: the renderer's own size), or none
    // once `timeoutSeconds` pass first. The completion may run on any thread.
    using StillCompletion = std::function<void(std::shared_ptr<platform::PixelBuffer> still)>;
    virtual void requestProcessedStill(QSize size, double timeoutSeconds, StillCompletion completion) = 0;
    // Writes the screenshot from `still` or, without one, from the latest
    // captured frame, and completes with the file or an error (code 14 when
    // there is no picture at all).
    virtual void captureScreenshotFrame(std::shared_ptr<platform::PixelBuffer> still, OutputFrameSource source,
                                        ScreenshotImageFormat format, ScreenshotCompletion completion) = 0;

    // Usage reports: "record_lifecycle" with an action ("record_started",
    // "record_failed") and its fields; the reporter applies the user's
    // telemetry choice.
    virtual void reportRecordLifecycle(const QString& action, const QVariantMap& fields) = 0;
    // A "feature_action" usage event; sent only when usage telemetry is on.
    virtual void reportFeatureAction(const QString& feature, const QString& action) = 0;
};

}  // namespace framewell
