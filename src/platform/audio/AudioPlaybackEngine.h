#pragma once

#include "platform/media/FormatDescription.h"
#include "platform/media/SampleBuffer.h"

#include <QString>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace framewell::platform {

struct AudioPlaybackError {
    int code = 0;     // the sound server's error number, or -1
    QString message;  // readable description
};

// A small playback graph on one audio output: a player that plays scheduled
// PCM buffers back to back, a delay line after it and a main volume, ending
// in the output device. Built, started and stopped on one thread (the
// caller's main thread); `scheduleBuffer` may be called from any one other
// thread at a time. Completions run on the graph's own thread.
//
// Misuse the audio server refuses at connection or at play (a format it
// cannot take, a player without a connection) is thrown as
// FrameworkException, so callers run those two calls inside
// ObjCExceptionCatcher; every other failure is returned.
class AudioPlaybackEngine {
public:
    virtual ~AudioPlaybackEngine() = default;

    // Plays to the output named `deviceName` (a sink name) instead of the
    // default output. Before connect(); an error leaves the default output.
    virtual std::expected<void, AudioPlaybackError> setOutputDevice(const QString& deviceName) = 0;
    // The format the output device runs at; sample rate 0 or no channels
    // while the route is not ready.
    virtual AudioStreamDescription outputRouteFormat() = 0;
    // Main volume, 0...1 (values outside are clamped).
    virtual void setMainVolume(double volume) = 0;
    // The delay line: `seconds` of delay mixed in at `wetDryMix` percent
    // (0 = transparent, 100 = only the delayed signal).
    virtual void setDelay(double seconds, double wetDryMix) = 0;

    // Joins player → delay → output with `format`. Throws FrameworkException
    // when the format cannot be used.
    virtual void connect(const AudioStreamDescription& format) = 0;
    // Opens the output stream; the graph runs (silence until the player plays).
    virtual std::expected<void, AudioPlaybackError> start() = 0;
    virtual bool isRunning() const = 0;
    // Closes the output stream and drops everything scheduled.
    virtual void stop() = 0;

    // The format the player takes: the connection's format once connected
    // (sample rate 0 and no channels before).
    virtual AudioStreamDescription playerOutputFormat() const = 0;
    // Queues `buffer` (in playerOutputFormat()) behind the ones scheduled
    // before. `consumed` runs once the buffer has been played, or once it is
    // dropped by resetPlayer() or stop().
    virtual void scheduleBuffer(const SampleBuffer& buffer, std::function<void()> consumed) = 0;
    // Starts playing what is scheduled; throws FrameworkException when the
    // graph is not connected and running.
    virtual void play() = 0;
    virtual void stopPlayer() = 0;
    // Drops every scheduled buffer; the player stays stopped or playing.
    virtual void resetPlayer() = 0;
    virtual bool isPlayerPlaying() const = 0;
    // Frames the player has rendered since it last began playing; none
    // before it played.
    virtual std::optional<std::int64_t> playerRenderSampleTime() const = 0;
};

using AudioPlaybackEngineFactory = std::function<std::unique_ptr<AudioPlaybackEngine>()>;

// The PulseAudio backend (a playback stream on the server named by the
// environment, or the per-user default).
std::unique_ptr<AudioPlaybackEngine> makePulseAudioPlaybackEngine();

// Converts PCM between sample rates, channel counts, sample formats and
// layouts (libswresample underneath, with explicit channel matrices: mono
// is copied to both sides of stereo at full level, stereo to mono is the
// mean).
class AudioConverter {
public:
    virtual ~AudioConverter() = default;
    // None when either format is unusable (no rate, no channels).
    static std::unique_ptr<AudioConverter> make(const AudioStreamDescription& input,
                                                const AudioStreamDescription& output);
    virtual const AudioStreamDescription& inputFormat() const = 0;
    virtual const AudioStreamDescription& outputFormat() const = 0;
    // Converts one buffer in inputFormat() into outputFormat(), keeping its
    // timing; at most input frames × output rate / input rate + 1 frames
    // come out (the converter keeps a few frames of history between calls).
    virtual std::expected<SampleBuffer, QString> convert(const SampleBuffer& input) = 0;
};

}  // namespace framewell::platform
