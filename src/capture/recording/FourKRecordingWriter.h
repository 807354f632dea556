#pragma once

#include "capture/ContainerFormat.h"
#include "capture/RecordingAudioBitrate.h"
#include "capture/RecordingBitrate.h"
#include "capture/RecordingCodec.h"
#include "capture/RecordingFrameRateLimit.h"
#include "capture/RecordingRateControl.h"
#include "capture/RecordingResolutionLimit.h"
#include "capture/engine/AudioDSPSnapshot.h"
#include "capture/recording/ProcessedFrame.h"
#include "capture/recording/RecordingFrameDecimator.h"
#include "imaging/enhancement/EnhancementRecordingPlan.h"
#include "platform/media/MediaTime.h"
#include "platform/media/SampleBuffer.h"

#include <QSize>
#include <QString>

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace framewell {

class FileLogger;
class ProcessedFrameBus;
namespace platform {
class MovieWriter;
class SerialQueue;
}  // namespace platform

// An error of the recording writer as the engine reports it.
struct RecordingWriterError {
    QString domain;
    int code = 0;
    QString description;
    friend bool operator==(const RecordingWriterError&, const RecordingWriterError&) = default;
};

// What decides how the sample-buffer writer records.
struct FourKRecordingPlanInputs {
    QSize sourceSize;  // the actual capture resolution
    RecordingCodec codec = RecordingCodec::hevc;
    RecordingBitrate bitrate = RecordingBitrate::medium;
    bool pcmAudio = false;
    ContainerFormat container = ContainerFormat::mov;
    bool processed = false;
    bool matchPreview = false;
    RecordingResolutionLimit resolutionLimit = RecordingResolutionLimit::source;
    RecordingFrameRateLimit frameRateLimit = RecordingFrameRateLimit::source;
    RecordingRateControl rateControl = RecordingRateControl::vbr;
    RecordingAudioBitrate audioBitrate = RecordingAudioBitrate::kbps192;
    bool hardwareEncoder = true;
    // Source rate inputs: verified 4K uses the coordinator's verified rate,
    // everything else the measured one.
    bool verifiedFourK = false;
    double verifiedFPS = 0;
    double measuredFPS = 0;
    // Preview matching: the live enhancement's output extent (when the
    // enhancement runs) and whether frame generation blends frames.
    std::optional<QSize> previewExtent;
    bool frameGenerationBlends = false;
};

// The writer's settings, derived once at the start of a recording.
struct FourKRecordingPlan {
    ContainerFormat container = ContainerFormat::mov;  // ProRes forces mov
    RecordingCodec codec = RecordingCodec::hevc;
    QSize sourceSize;
    QSize outputSize;
    int sourceFPS = 0;     // E
    int preLimitFPS = 0;   // L
    int recordedFPS = 0;   // D
    bool generatedFrames = false;
    std::int64_t averageBitRate = 0;
    int maxKeyFrameInterval = 0;  // frames; 0 for ProRes (no compression properties)
    bool pcmAudio = false;        // 16-bit little-endian linear PCM instead of AAC
    std::int64_t audioBitRate = 192'000;
    bool processed = false;
    bool matchPreview = false;
    bool hardwareEncoder = true;  // H.264 and HEVC through a hardware encoder where one opens
    // A decimator with interval 1/D when a frame-rate limit thins frames.
    std::optional<RecordingFrameDecimator> decimator;

    static FourKRecordingPlan make(const FourKRecordingPlanInputs& inputs);
    // "[4K Recording] writer started source=..." as the start logs it.
    QString startLogLine() const;
};

// How one recording ended, handed to the engine's completion.
struct FourKRecordingFinish {
    bool completed = false;                    // the writer finished the file
    std::optional<RecordingWriterError> error;  // why not, when the writer knows
    std::optional<QString> url;
    int videoAccepted = 0;
    int videoBackpressureDrops = 0;
    int audioAccepted = 0;
    int audioBackpressureDrops = 0;
    // What the frame choice did, for the engine's own accounting.
    int processedFrames = 0;
    int processedFallbacks = 0;
    int generatedFrames = 0;
    int nonMonotonicDrops = 0;
};

// The sample-buffer recording writer: records capture, external or
// processed frames and the audio into one movie file through a
// platform::MovieWriter, re-timing both media onto the movie's timeline and
// counting what it drops. The movie writer encodes on its own thread; the
// state here sits behind one lock that calls hold only to decide and queue a
// sample (audio processing runs outside it), so appends from the video and
// the audio thread never wait on an encoder. Opening the file and its
// encoders and finishing it run on the finish queue.
class FourKRecordingWriter {
public:
    struct Services {
        ProcessedFrameBus* bus = nullptr;
        FileLogger* logger = nullptr;
        std::function<double()> now;  // host media clock seconds (the bus's clock)
        std::function<AudioDSPSnapshot()> audioDSPSnapshot;
        // Records the look of a written frame at `seconds` in the file:
        // `styled` frames already carry it (no look is recorded for them).
        std::function<void(double seconds, bool styled)> recordLook;
        // Where the writer is opened and finished; the completions run there.
        std::shared_ptr<platform::SerialQueue> finishQueue;
        // Test seam: runs on the encode thread before each video frame is
        // encoded (a slow encoder).
        std::function<void()> beforeVideoEncodeForTesting;
    };

    explicit FourKRecordingWriter(Services services);
    ~FourKRecordingWriter();
    FourKRecordingWriter(const FourKRecordingWriter&) = delete;
    FourKRecordingWriter& operator=(const FourKRecordingWriter&) = delete;

    using FinishCompletion = std::function<void(FourKRecordingFinish)>;

    // Arms the writer for `path` and opens the file and its encoders on the
    // finish queue; samples are left out (uncounted) until it is open.
    // Refused at once with codes 24 ("4K recording encoder configuration is
    // unsupported") and 25 ("4K recording writer failed to start", also
    // while a recording runs) of "RavikFramewell". When the opening fails
    // (no file, no encoder: "RavikFramewell.MovieWriter" with the movie
    // writer's error number), the writer lets the recording go as a finish
    // would and calls `openFailed` on the finish queue with the failure;
    // nothing is kept at the path. A finish asked for before that reports
    // the failure itself instead.
    std::expected<void, RecordingWriterError> start(const QString& path, const FourKRecordingPlan& plan,
                                                    FinishCompletion openFailed = {});

    // noWriter: the sample is the recording's but no writer runs (the
    // movie-file output records); handled: nothing more for the caller to do.
    enum class AppendResult { noWriter, handled };
    // Any thread. `sourceGeneration` is the external source's generation
    // (none for capture samples); `processedFrame` a frame pushed by the bus.
    AppendResult append(const platform::SampleBuffer& sample, bool isVideo, std::optional<std::uint64_t> sourceGeneration,
                        const std::optional<ProcessedFrame>& processedFrame = std::nullopt);
    // The external source whose samples the writer takes; none: the capture device's.
    void setExternalSourceGeneration(std::optional<std::uint64_t> generation);

    bool hasWriter() const;
    std::optional<QString> url() const;
    // Lock-free readings for the once-a-second display: bytes handed to the
    // running recording's file (0 without one) and whether the running
    // writer's queue for a medium has room (false without an open writer).
    std::int64_t bytesWritten() const;
    bool isReadyForMoreMediaData(bool isVideo) const;
    // Inverts the pause flag and answers it; none when no writer runs.
    std::optional<bool> togglePause();

    // Detaches the writer and finishes it on the finish queue, then calls
    // `completion` there. False (nothing changes) when no writer exists.
    bool finish(FinishCompletion completion);

private:
    struct State;
    // What the bus push handler holds weakly: the writer while it lives. The
    // handler keeps `lock` for its whole call, so the destructor, which
    // clears `writer` under it, never runs while a pushed frame is appended.
    struct PushTarget {
        std::mutex lock;
        FourKRecordingWriter* writer = nullptr;
    };

    void appendPushed(const ProcessedFrame& frame);
    AppendResult appendVideo(const platform::SampleBuffer& sample, bool captureSample,
                             const std::optional<ProcessedFrame>& processedFrame);
    AppendResult appendAudio(const platform::SampleBuffer& sample, std::optional<std::uint64_t> sourceGeneration);
    // On the finish queue once the movie writer's opening ended.
    void opened(const std::shared_ptr<platform::MovieWriter>& writer, std::uint64_t serial,
                FinishCompletion& openFailed);
    // Under the lock: the running recording's counters, and the state reset.
    FourKRecordingFinish detachLocked();
    void log(const QString& level, const QString& message) const;

    Services services_;
    mutable std::mutex lock_;  // fourKRecordingLock
    std::unique_ptr<State> state_;
    // The running movie writer for the lock-free readings.
    std::atomic<std::shared_ptr<platform::MovieWriter>> current_;
    std::shared_ptr<PushTarget> self_;  // held weakly by the bus push handler and the opening
};

}  // namespace framewell
