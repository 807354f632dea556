#pragma once

#include "platform/audio/AudioPlaybackEngine.h"

#include <chrono>
#include <memory>

namespace framewell::platform {

// The playback graph on one PulseAudio playback stream (or PipeWire's
// PulseAudio service), on the server the environment names (PULSE_SERVER,
// else the per-user default; never starts one).
//
// The stream runs at the player's rate and channel count in 32-bit float
// and asks the server to hold no more than the target latency (30 ms unless
// told otherwise), adjusting the output's own latency to it. Its write callback, on the
// connection's own thread, pulls the scheduled buffers back to back
// (silence while nothing is queued or the player is stopped), runs the delay
// line and the main volume over the samples and hands them to the server.
// Scheduled buffers are turned into the stream's layout when they are
// scheduled, so the callback only copies. A buffer's completion runs on that
// thread once its last frame has been written; a buffer dropped by
// resetPlayer() while the stream runs completes there at the next write, and
// one dropped while no stream runs (or by stop()) completes on the calling
// thread. Completions must not call stop() or destroy the engine.
//
// stopPlayer() pauses: scheduled buffers stay queued until resetPlayer() or
// stop(). A buffer that is not in the player's format is dropped (and
// completes) instead of being played.
class PulseAudioPlaybackEngine final : public AudioPlaybackEngine {
public:
    // The longest delay the delay line holds; longer settings are clamped.
    static constexpr double maximumDelaySeconds = 2.0;

    // `timeout` bounds each wait for the server: a question about an output
    // and the opening of the stream. `targetLatency` is what the stream asks
    // the server to keep buffered; the stream is topped up in thirds of it.
    explicit PulseAudioPlaybackEngine(std::chrono::milliseconds timeout = std::chrono::seconds(5),
                                      std::chrono::milliseconds targetLatency = std::chrono::milliseconds(30));
    ~PulseAudioPlaybackEngine() override;
    PulseAudioPlaybackEngine(const PulseAudioPlaybackEngine&) = delete;
    PulseAudioPlaybackEngine& operator=(const PulseAudioPlaybackEngine&) = delete;

    // Checks with the server that the sink exists; an empty name chooses the
    // default output. Applies from the next start().
    std::expected<void, AudioPlaybackError> setOutputDevice(const QString& deviceName) override;
    // The chosen (or default) sink's rate and channel count as 32-bit float
    // interleaved; rate 0 and no channels when the server cannot be asked.
    AudioStreamDescription outputRouteFormat() override;
    void setMainVolume(double volume) override;
    void setDelay(double seconds, double wetDryMix) override;

    // Takes float32, int16 or int32 PCM with 1 to 8 channels at 8 to 192 kHz,
    // interleaved or planar; not while running unless the format is unchanged.
    void connect(const AudioStreamDescription& format) override;
    std::expected<void, AudioPlaybackError> start() override;
    // False once the stream or the connection to the server failed.
    bool isRunning() const override;
    void stop() override;

    AudioStreamDescription playerOutputFormat() const override;
    void scheduleBuffer(const SampleBuffer& buffer, std::function<void()> consumed) override;
    void play() override;
    void stopPlayer() override;
    void resetPlayer() override;
    bool isPlayerPlaying() const override;
    std::optional<std::int64_t> playerRenderSampleTime() const override;

private:
    struct Graph;

    const std::chrono::milliseconds timeout_;
    const std::chrono::milliseconds targetLatency_;
    QString deviceName_;  // empty: the default output
    std::unique_ptr<Graph> graph_;
};

}  // namespace framewell::platform
