#pragma once

#include "platform/Clock.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <mutex>
#include <optional>

namespace framewell {

class FileLogger;

// What the single-source capture path has actually done: how many video and
// audio sample callbacks arrived from the outputs the capture engine bound,
// when the last of each arrived, what format they carried, how the audio
// output was last set up, which format was requested, and the lifecycle stage
// with its recent history. Its snapshot is the runtime evidence of diagnostic
// reports.
//
// Callable from any thread. The per-sample calls run on the capture callback
// queues for every frame: they only try the lock, compare one pointer and
// store a few numbers; a sample that finds the lock busy is not counted, so
// the counts are lower bounds (and the snapshot says so).
class CaptureDiagnosticRecorder final {
public:
    // Identity of a capture output. Compared, never dereferenced or kept alive.
    using SampleSource = const void*;

    struct AudioFormat {
        double sampleRate = 0;           // Hz
        std::uint32_t channelCount = 0;
    };

    static constexpr qsizetype maxStageLength = 80;  // user-perceived characters
    static constexpr qsizetype maxTransitions = 8;
    static constexpr std::int64_t maxCallbackAgeMilliseconds = std::int64_t{1} << 62;

    explicit CaptureDiagnosticRecorder(FileLogger& logger, const platform::Clock& clock = platform::Clock::system());
    // Logs through FileLogger::shared().
    CaptureDiagnosticRecorder();

    CaptureDiagnosticRecorder(const CaptureDiagnosticRecorder&) = delete;
    CaptureDiagnosticRecorder& operator=(const CaptureDiagnosticRecorder&) = delete;

    // Starts a new capture configuration: sources unbound, counters and
    // formats cleared, stage "configuring" as the only transition. Writes no
    // log line. `requestedFormat` is "1920x1080", "automatic" or "unknown".
    void reset(const QString& requestedFormat);

    // Records a lifecycle stage (its first 80 user-perceived characters), also
    // when it equals the current one, and logs "Capture lifecycle stage=<stage>".
    void recordStage(const QString& stage);

    void bindVideoSource(SampleSource output);
    void bindAudioSource(SampleSource output);
    // Unbinds the audio source and clears the audio counters and input format;
    // the last output set-up stays.
    void clearAudio();

    // Counts one video callback when `output` is the bound video source and
    // `arrivalSeconds` (monotonic media clock) is finite. Never blocks.
    void observeVideoSample(SampleSource output, double arrivalSeconds, std::int32_t width, std::int32_t height,
                            std::uint32_t pixelFormat) noexcept;
    // Counts one audio callback likewise; a format whose rate is not finite
    // and positive, or whose channel count is 0, leaves that value unknown.
    void observeAudioSample(SampleSource output, double arrivalSeconds,
                            std::optional<AudioFormat> format) noexcept;

    // The audio passthrough output's set-up: a non-finite rate is unknown;
    // the channel count is kept as passed, 0 included.
    void recordOutputSetup(double sampleRate, std::uint32_t channels);

    // The JSON-ready snapshot ("schema_version" "1"), built under the lock so
    // its values agree with each other. `now` is the monotonic media clock in
    // seconds; `muted` unknown gives null.
    QJsonObject snapshotJSON(const QString& platform, const QString& captureState, std::optional<bool> muted,
                             const QString& outputRouteType, double now) const;

    // Milliseconds from `last` to `now`, truncated and capped at 2^62; none
    // when `last` is none, `now` is not finite or earlier than `last`.
    static std::optional<std::int64_t> callbackAgeMilliseconds(std::optional<double> last, double now);

    // A reading of the monotonic clock in the seconds the sample calls and
    // the snapshot take.
    static double mediaSeconds(platform::MonotonicTime time);

private:
    FileLogger& logger_;
    const platform::Clock& clock_;

    mutable std::mutex mutex_;  // guards every field below
    SampleSource videoSource_ = nullptr;
    SampleSource audioSource_ = nullptr;
    std::int64_t videoCount_ = 0;
    std::int64_t audioCount_ = 0;
    std::optional<double> lastVideo_;
    std::optional<double> lastAudio_;
    std::int32_t videoWidth_ = 0;
    std::int32_t videoHeight_ = 0;
    std::uint32_t videoSubtype_ = 0;
    std::optional<double> sampleRate_;
    std::optional<std::uint32_t> channels_;
    std::optional<double> outputSampleRate_;
    std::optional<std::uint32_t> outputChannels_;
    QString requestedFormat_;
    QString stage_;
    QStringList transitions_;  // oldest first
    platform::WallTime stageChangedAt_;
};

}  // namespace framewell
