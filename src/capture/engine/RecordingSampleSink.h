#pragma once

#include "platform/media/SampleBuffer.h"

#include <cstdint>
#include <optional>

namespace framewell {

// What external (phone and link) ingest hands to the recording side of the
// engine: callback telemetry, the replay ring's samples, the sample-buffer
// recording writer and the monitor delivery. The engine starts and stops the
// ring itself. PreviewSessionStore::makeRecordingSampleSink() gives the
// engine's own sink, whose writer calls reach the engine's sample-buffer
// writer; the idle sink below drops everything.
//
// Threads: the sample and telemetry calls and the generation setters come
// from the phone source's queues and must be thread-safe (each side guards
// its own state with its own short lock).
class RecordingSampleSink {
public:
    virtual ~RecordingSampleSink() = default;

    virtual void recordVideoTelemetry(const platform::SampleBuffer& sample, double now) = 0;
    virtual void recordAudioTelemetry(const platform::SampleBuffer& sample, double now) = 0;
    virtual void resetVideoTelemetry() = 0;
    virtual void resetAudioTelemetry() = 0;

    // The external generation whose samples the replay ring and the writer
    // accept; none: they accept no external samples.
    virtual void setReplayExternalSourceGeneration(std::optional<std::uint64_t> generation) = 0;
    virtual void setFourKRecordingExternalSourceGeneration(std::optional<std::uint64_t> generation) = 0;
    // Appends only while the ring runs and `generation` is the accepted one.
    virtual void appendReplaySample(const platform::SampleBuffer& sample, bool isVideo, std::uint64_t generation) = 0;
    // Appends only while the writer records and `generation` is the accepted one.
    virtual void appendFourKRecordingSample(const platform::SampleBuffer& sample, bool isVideo,
                                            std::uint64_t generation) = 0;
    // Queues `sample` for the monitor; dropped while 128 or more are pending.
    virtual void enqueuePassthroughAudio(const platform::SampleBuffer& sample, std::uint64_t generation) = 0;
};

// No recording side attached: samples are dropped.
class IdleRecordingSampleSink final : public RecordingSampleSink {
public:
    void recordVideoTelemetry(const platform::SampleBuffer&, double) override {}
    void recordAudioTelemetry(const platform::SampleBuffer&, double) override {}
    void resetVideoTelemetry() override {}
    void resetAudioTelemetry() override {}
    void setReplayExternalSourceGeneration(std::optional<std::uint64_t>) override {}
    void setFourKRecordingExternalSourceGeneration(std::optional<std::uint64_t>) override {}
    void appendReplaySample(const platform::SampleBuffer&, bool, std::uint64_t) override {}
    void appendFourKRecordingSample(const platform::SampleBuffer&, bool, std::uint64_t) override {}
    void enqueuePassthroughAudio(const platform::SampleBuffer&, std::uint64_t) override {}
};

}  // namespace framewell
