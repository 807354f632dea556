#include "platform/audio/PulseAudioPlaybackEngine.h"

#include "platform/ObjCExceptionCatcher.h"

#include "platform/audio/PulseAudioHandles.h"

#include <pulse/pulseaudio.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace framewell::platform {

namespace {

// Below this the server would be asked for nothing buffered at all.
constexpr std::chrono::milliseconds minimumLatency{3};
constexpr int minimumChannels = 1;
constexpr int maximumChannels = 8;
constexpr double minimumSampleRate = 8'000;
constexpr double maximumSampleRate = 192'000;
// Completions gathered in one write before they run; more only grow it once.
constexpr std::size_t expectedCompletionsPerWrite = 64;
// The name under which the platform's audio engine reports misuse.
const char* const misuseName = "com.apple.coreaudio.avfaudio";
// The server's special name for its default output.
const char* const defaultSinkName = "@DEFAULT_SINK@";

AudioPlaybackError serverError(int code, const QString& what) {
    return {code, what + QStringLiteral(": ") + QString::fromUtf8(pa_strerror(code))};
}

AudioPlaybackError noAnswer() { return {PA_ERR_TIMEOUT, QStringLiteral("No answer from the sound server in time")}; }

// Same samples in the same places (mono is the same either way).
bool sameLayout(const AudioStreamDescription& a, const AudioStreamDescription& b) {
    return a.sampleRate == b.sampleRate && a.channels == b.channels && a.sampleFormat == b.sampleFormat &&
           (a.interleaved == b.interleaved || a.channels == 1);
}

float readSample(const char* at, AudioSampleFormat format) {
    switch (format) {
        case AudioSampleFormat::float32: {
            float v = 0;
            std::memcpy(&v, at, sizeof v);
            return v;
        }
        case AudioSampleFormat::int16: {
            std::int16_t v = 0;
            std::memcpy(&v, at, sizeof v);
            return float(v) / 32768.0F;
        }
        case AudioSampleFormat::int32: {
            std::int32_t v = 0;
            std::memcpy(&v, at, sizeof v);
            return float(double(v) / 2147483648.0);
        }
    }
    return 0;
}

// The buffer as interleaved 32-bit float, the stream's layout.
std::vector<float> toStreamLayout(const SampleBuffer& buffer, int frames) {
    const AudioStreamDescription& format = buffer.format.audio;
    const auto channels = std::size_t(format.channels);
    std::vector<float> samples(std::size_t(frames) * channels);
    const char* data = buffer.audioData.constData();
    if (format.sampleFormat == AudioSampleFormat::float32 && (format.interleaved || channels == 1)) {
        std::memcpy(samples.data(), data, samples.size() * sizeof(float));
        return samples;
    }
    const auto bytesPerSample = std::size_t(format.bytesPerSample());
    const bool planar = !format.interleaved && channels > 1;
    for (std::size_t frame = 0; frame < std::size_t(frames); ++frame) {
        for (std::size_t channel = 0; channel < channels; ++channel) {
            const std::size_t source = planar ? channel * std::size_t(frames) + frame : frame * channels + channel;
            samples[frame * channels + channel] = readSample(data + source * bytesPerSample, format.sampleFormat);
        }
    }
    return samples;
}

struct ScheduledBuffer {
    std::vector<float> samples;  // interleaved
    std::size_t frames = 0;
    std::size_t position = 0;  // frames already written
    std::function<void()> consumed;
};

void runAll(std::vector<std::function<void()>>& completions) {
    for (auto& completion : completions) {
        if (completion) completion();
    }
    completions.clear();
}

// -- one question to the server about an output ------------------------------------------------

using pulse::ContextDeleter;
using pulse::MainloopDeleter;
using pulse::OperationDeleter;

struct SinkAnswer {
    bool done = false;
    bool found = false;
    int error = 0;
    pa_sample_spec samples{};
};

void onSinkInfo(pa_context* context, const pa_sink_info* info, int eol, void* userdata) {
    auto* answer = static_cast<SinkAnswer*>(userdata);
    if (eol < 0) {
        answer->error = pa_context_errno(context);
        answer->done = true;
        return;
    }
    if (info) {
        answer->found = true;
        answer->samples = info->sample_spec;
    }
    if (eol > 0) answer->done = true;
}

QByteArray clientName() {
    const QByteArray name = QCoreApplication::applicationName().toUtf8();
    return name.isEmpty() ? QByteArrayLiteral("ravik") : name;
}

// The sample layout of the sink `name` (the default output for an empty
// name), asked on its own connection on this thread; gives up once
// `timeout` has passed.
std::expected<pa_sample_spec, AudioPlaybackError> askSink(const QByteArray& name, std::chrono::milliseconds timeout) {
    using SteadyClock = std::chrono::steady_clock;
    const SteadyClock::time_point deadline = SteadyClock::now() + timeout;

    std::unique_ptr<pa_mainloop, MainloopDeleter> loop(pa_mainloop_new());
    if (!loop) return std::unexpected(AudioPlaybackError{-1, QStringLiteral("Cannot create the sound server loop")});
    const QByteArray client = clientName();
    std::unique_ptr<pa_context, ContextDeleter> context(
        pa_context_new(pa_mainloop_get_api(loop.get()), client.constData()));
    if (!context) {
        return std::unexpected(AudioPlaybackError{-1, QStringLiteral("Cannot create a sound server connection")});
    }
    // One turn of the loop, polling no longer than the time left.
    auto turn = [&]() -> bool {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0) return false;
        if (pa_mainloop_prepare(loop.get(), int(left.count())) < 0) return false;
        if (pa_mainloop_poll(loop.get()) < 0) return false;
        return pa_mainloop_dispatch(loop.get()) >= 0;
    };

    if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return std::unexpected(
            serverError(pa_context_errno(context.get()), QStringLiteral("Cannot reach the sound server")));
    }
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context.get());
        if (state == PA_CONTEXT_READY) break;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            return std::unexpected(
                serverError(pa_context_errno(context.get()), QStringLiteral("Cannot reach the sound server")));
        }
        if (!turn()) return std::unexpected(noAnswer());
    }

    SinkAnswer answer;
    const QByteArray sink = name.isEmpty() ? QByteArray(defaultSinkName) : name;
    std::unique_ptr<pa_operation, OperationDeleter> query(
        pa_context_get_sink_info_by_name(context.get(), sink.constData(), onSinkInfo, &answer));
    if (!query) {
        return std::unexpected(
            serverError(pa_context_errno(context.get()), QStringLiteral("Cannot ask the sound server")));
    }
    while (!answer.done) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context.get()))) {
            return std::unexpected(AudioPlaybackError{-1, QStringLiteral("The connection to the sound server ended")});
        }
        if (!turn()) return std::unexpected(noAnswer());
    }
    if (!answer.found) {
        const int code = answer.error != 0 ? answer.error : int(PA_ERR_NOENTITY);
        return std::unexpected(
            serverError(code, QStringLiteral("No output named \"%1\"").arg(QString::fromUtf8(sink))));
    }
    return answer.samples;
}

[[noreturn]] void throwMisuse(const QString& reason) {
    throw FrameworkException(QString::fromLatin1(misuseName), reason);
}

}  // namespace

// Everything the stream's thread shares with the engine's callers.
struct PulseAudioPlaybackEngine::Graph {
    // -- the connection: touched on the owning thread while no stream runs,
    //    else with the main-loop lock held (the callbacks run with it)
    pa_threaded_mainloop* mainloop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    pa_time_event* timer = nullptr;
    bool timedOut = false;

    // -- render state: the stream's thread while it runs, else the owner
    std::size_t channels = 0;
    double rate = 0;
    std::vector<float> ring;  // the delay line, interleaved
    std::size_t ringFrames = 0;
    std::size_t ringWrite = 0;
    std::vector<std::function<void()>> firing;

    // -- guarded by `lock`, held briefly and never while a completion runs
    mutable std::mutex lock;
    AudioStreamDescription playerFormat;
    bool connected = false;
    std::deque<ScheduledBuffer> queue;
    std::vector<std::function<void()>> dropped;  // to complete on the stream's thread
    bool open = false;                           // a stream's callback is there to run them

    std::atomic<bool> running{false};
    std::atomic<bool> failed{false};
    std::atomic<bool> playing{false};
    std::atomic<std::int64_t> renderedFrames{-1};
    std::atomic<float> volume{1.0F};
    std::atomic<double> delaySeconds{0.0};
    std::atomic<double> wetMix{0.0};  // 0...1

    Graph() = default;
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;
    ~Graph() { closeConnection(); }

    // Hands a dropped buffer's completion to the stream's thread, or runs it
    // here when no stream runs.
    void complete(std::function<void()> consumed) {
        if (!consumed) return;
        {
            const std::lock_guard guard(lock);
            if (open) {
                dropped.push_back(std::move(consumed));
                return;
            }
        }
        consumed();
    }

    // Drops every scheduled buffer; their completions go to the stream's
    // thread or into `now`.
    void dropQueueLocked(std::vector<std::function<void()>>& now) {
        auto& target = open ? dropped : now;
        for (ScheduledBuffer& buffer : queue) {
            if (buffer.consumed) target.push_back(std::move(buffer.consumed));
        }
        queue.clear();
    }

    // Never on the stream's thread: it joins that thread.
    void closeConnection() { pulse::closeThreadedConnection(mainloop, timer, stream, context, [] {}); }

    // Closes the stream; completions it still owed run here.
    void close(bool dropScheduled) {
        closeConnection();
        std::vector<std::function<void()>> now;
        {
            const std::lock_guard guard(lock);
            open = false;
            if (dropScheduled) dropQueueLocked(now);
            for (auto& completion : dropped) now.push_back(std::move(completion));
            dropped.clear();
        }
        running = false;
        runAll(now);
    }

    static void onContextState(pa_context* c, void* userdata) {
        auto* graph = static_cast<Graph*>(userdata);
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c))) graph->failed = true;
        pa_threaded_mainloop_signal(graph->mainloop, 0);
    }

    static void onStreamState(pa_stream* s, void* userdata) {
        auto* graph = static_cast<Graph*>(userdata);
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s))) graph->failed = true;
        pa_threaded_mainloop_signal(graph->mainloop, 0);
    }

    static void onTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
        auto* graph = static_cast<Graph*>(userdata);
        graph->timedOut = true;
        pa_threaded_mainloop_signal(graph->mainloop, 0);
    }

    static void onWrite(pa_stream* s, std::size_t requested, void* userdata) {
        auto* graph = static_cast<Graph*>(userdata);
        const std::size_t frameBytes = graph->channels * sizeof(float);
        while (requested >= frameBytes) {
            void* data = nullptr;
            std::size_t bytes = requested;
            // The server's own memory: nothing is allocated for the write.
            if (pa_stream_begin_write(s, &data, &bytes) < 0 || !data) return;
            const std::size_t frames = std::min(bytes, requested) / frameBytes;
            if (frames == 0) {
                pa_stream_cancel_write(s);
                return;
            }
            graph->render(static_cast<float*>(data), frames);
            if (pa_stream_write(s, data, frames * frameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
            requested -= frames * frameBytes;
        }
    }

    // Fills `frames` frames: the scheduled buffers while playing, silence
    // after them; then the delay line and the volume. Runs the completions
    // of what was written or dropped since the last time.
    void render(float* out, std::size_t frames) {
        std::size_t filled = 0;
        {
            const std::lock_guard guard(lock);
            if (playing.load()) {
                while (filled < frames && !queue.empty()) {
                    ScheduledBuffer& head = queue.front();
                    const std::size_t take = std::min(frames - filled, head.frames - head.position);
                    std::memcpy(out + filled * channels, head.samples.data() + head.position * channels,
                                take * channels * sizeof(float));
                    filled += take;
                    head.position += take;
                    if (head.position == head.frames) {
                        if (head.consumed) firing.push_back(std::move(head.consumed));
                        queue.pop_front();
                    }
                }
                renderedFrames.fetch_add(std::int64_t(frames));
            }
            for (auto& completion : dropped) firing.push_back(std::move(completion));
            dropped.clear();
        }
        std::fill(out + filled * channels, out + frames * channels, 0.0F);
        applyDelayAndVolume(out, frames);
        runAll(firing);
    }

    // The delay line always takes the signal in, so changing its settings
    // never plays stale history; with no wet share it passes the signal on.
    void applyDelayAndVolume(float* out, std::size_t frames) {
        const float gain = volume.load();
        const auto wet = float(wetMix.load());
        const float dry = 1.0F - wet;
        const std::size_t delay =
            std::min(std::size_t(std::llround(delaySeconds.load() * rate)), ringFrames > 0 ? ringFrames - 1 : 0);
        for (std::size_t frame = 0; frame < frames; ++frame) {
            float* sample = out + frame * channels;
            float* written = ring.data() + ringWrite * channels;
            const float* delayed = ring.data() + ((ringWrite + ringFrames - delay) % ringFrames) * channels;
            for (std::size_t channel = 0; channel < channels; ++channel) {
                written[channel] = sample[channel];
                sample[channel] = gain * (dry * sample[channel] + wet * delayed[channel]);
            }
            ringWrite = ringWrite + 1 == ringFrames ? 0 : ringWrite + 1;
        }
    }

    // Connects to the server and opens the playback stream on `sink` (the
    // default output when empty), giving up once `timeout` has passed. Runs
    // with the main-loop lock held.
    std::optional<AudioPlaybackError> openLocked(const QByteArray& sink, std::chrono::milliseconds timeout,
                                                 std::chrono::milliseconds targetLatency) {
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            return serverError(pa_context_errno(context), QStringLiteral("Cannot reach the sound server"));
        }
        const auto timeoutMicroseconds =
            pa_usec_t(std::chrono::duration_cast<std::chrono::microseconds>(timeout).count());
        timer = pa_context_rttime_new(context, pa_rtclock_now() + timeoutMicroseconds, onTimeout, this);
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(state)) {
                return serverError(pa_context_errno(context), QStringLiteral("Cannot reach the sound server"));
            }
            if (timedOut) return noAnswer();
            pa_threaded_mainloop_wait(mainloop);
        }

        pa_sample_spec samples{};
        samples.format = PA_SAMPLE_FLOAT32NE;
        samples.rate = std::uint32_t(std::lround(rate));
        samples.channels = std::uint8_t(channels);
        pa_channel_map map{};
        pa_channel_map_init_extend(&map, samples.channels, PA_CHANNEL_MAP_DEFAULT);
        stream = pa_stream_new(context, "Monitor", &samples, &map);
        if (!stream) return serverError(pa_context_errno(context), QStringLiteral("Cannot create a playback stream"));
        pa_stream_set_state_callback(stream, onStreamState, this);
        pa_stream_set_write_callback(stream, onWrite, this);

        pa_buffer_attr attributes{};
        attributes.maxlength = std::uint32_t(-1);
        const auto latencyMicroseconds =
            pa_usec_t(std::chrono::duration_cast<std::chrono::microseconds>(targetLatency).count());
        attributes.tlength = std::uint32_t(pa_usec_to_bytes(latencyMicroseconds, &samples));
        attributes.prebuf = std::uint32_t(-1);
        attributes.minreq = std::uint32_t(pa_usec_to_bytes(latencyMicroseconds / 3, &samples));
        attributes.fragsize = std::uint32_t(-1);
        if (pa_stream_connect_playback(stream, sink.isEmpty() ? nullptr : sink.constData(), &attributes,
                                       PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0) {
            return serverError(pa_context_errno(context), QStringLiteral("Cannot play to the output"));
        }
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(stream);
            if (state == PA_STREAM_READY) break;
            if (!PA_STREAM_IS_GOOD(state)) {
                return serverError(pa_context_errno(context), QStringLiteral("Cannot play to the output"));
            }
            if (timedOut) return noAnswer();
            pa_threaded_mainloop_wait(mainloop);
        }
        pa_threaded_mainloop_get_api(mainloop)->time_free(timer);
        timer = nullptr;
        return std::nullopt;
    }
};

PulseAudioPlaybackEngine::PulseAudioPlaybackEngine(std::chrono::milliseconds timeout,
                                                   std::chrono::milliseconds targetLatency)
    : timeout_(timeout),
      targetLatency_(std::max(targetLatency, minimumLatency)),
      graph_(std::make_unique<Graph>()) {}

PulseAudioPlaybackEngine::~PulseAudioPlaybackEngine() { stop(); }

std::expected<void, AudioPlaybackError> PulseAudioPlaybackEngine::setOutputDevice(const QString& deviceName) {
    if (deviceName.isEmpty()) {
        deviceName_.clear();
        return {};
    }
    const auto sink = askSink(deviceName.toUtf8(), timeout_);
    if (!sink) {
        deviceName_.clear();
        return std::unexpected(sink.error());
    }
    deviceName_ = deviceName;
    return {};
}

AudioStreamDescription PulseAudioPlaybackEngine::outputRouteFormat() {
    const auto sink = askSink(deviceName_.toUtf8(), timeout_);
    if (!sink || sink->rate == 0 || sink->channels == 0) {
        return AudioStreamDescription{0, 0, AudioSampleFormat::float32, true};
    }
    return AudioStreamDescription{double(sink->rate), int(sink->channels), AudioSampleFormat::float32, true};
}

void PulseAudioPlaybackEngine::setMainVolume(double volume) {
    graph_->volume = std::isfinite(volume) ? float(std::clamp(volume, 0.0, 1.0)) : 0.0F;
}

void PulseAudioPlaybackEngine::setDelay(double seconds, double wetDryMix) {
    graph_->delaySeconds = std::isfinite(seconds) ? std::clamp(seconds, 0.0, maximumDelaySeconds) : 0.0;
    graph_->wetMix = std::isfinite(wetDryMix) ? std::clamp(wetDryMix, 0.0, 100.0) / 100.0 : 0.0;
}

void PulseAudioPlaybackEngine::connect(const AudioStreamDescription& format) {
    const bool knownSampleFormat = format.sampleFormat == AudioSampleFormat::float32 ||
                                   format.sampleFormat == AudioSampleFormat::int16 ||
                                   format.sampleFormat == AudioSampleFormat::int32;
    if (!knownSampleFormat || format.channels < minimumChannels || format.channels > maximumChannels ||
        !std::isfinite(format.sampleRate) || format.sampleRate < minimumSampleRate ||
        format.sampleRate > maximumSampleRate) {
        throwMisuse(
            QString::asprintf("The output cannot take %g Hz with %d channels", format.sampleRate, format.channels));
    }
    Graph& g = *graph_;
    std::vector<std::function<void()>> now;
    bool refused = false;
    {
        const std::lock_guard guard(g.lock);
        if (g.connected && g.playerFormat == format) return;
        refused = g.running;
        if (!refused) {
            // Buffers scheduled in another format cannot be played any more.
            g.dropQueueLocked(now);
            g.playerFormat = format;
            g.connected = true;
        }
    }
    runAll(now);
    if (refused) throwMisuse(QStringLiteral("The player's format cannot change while the output runs"));
}

std::expected<void, AudioPlaybackError> PulseAudioPlaybackEngine::start() {
    Graph& g = *graph_;
    if (g.running && !g.failed) return {};
    AudioStreamDescription format;
    {
        const std::lock_guard guard(g.lock);
        if (!g.connected) return std::unexpected(AudioPlaybackError{-1, QStringLiteral("The player is not connected")});
        format = g.playerFormat;
    }
    // A stream that failed is replaced; what is scheduled stays.
    g.close(false);

    g.channels = std::size_t(format.channels);
    g.rate = double(std::lround(format.sampleRate));
    g.ringFrames = std::size_t(std::ceil(maximumDelaySeconds * g.rate)) + 1;
    g.ring.assign(g.ringFrames * g.channels, 0.0F);
    g.ringWrite = 0;
    g.firing.reserve(expectedCompletionsPerWrite);
    g.failed = false;
    g.timedOut = false;

    g.mainloop = pa_threaded_mainloop_new();
    if (!g.mainloop)
        return std::unexpected(AudioPlaybackError{-1, QStringLiteral("Cannot create the sound server loop")});
    const QByteArray client = clientName();
    g.context = pa_context_new(pa_threaded_mainloop_get_api(g.mainloop), client.constData());
    if (!g.context) {
        g.close(false);
        return std::unexpected(AudioPlaybackError{-1, QStringLiteral("Cannot create a sound server connection")});
    }
    pa_context_set_state_callback(g.context, Graph::onContextState, &g);
    if (pa_threaded_mainloop_start(g.mainloop) < 0) {
        g.close(false);
        return std::unexpected(AudioPlaybackError{-1, QStringLiteral("Cannot start the sound server loop")});
    }
    {
        const std::lock_guard guard(g.lock);
        g.open = true;
    }
    pa_threaded_mainloop_lock(g.mainloop);
    const std::optional<AudioPlaybackError> error = g.openLocked(deviceName_.toUtf8(), timeout_, targetLatency_);
    pa_threaded_mainloop_unlock(g.mainloop);
    if (error) {
        g.close(false);
        return std::unexpected(*error);
    }
    g.running = true;
    return {};
}

bool PulseAudioPlaybackEngine::isRunning() const { return graph_->running && !graph_->failed; }

void PulseAudioPlaybackEngine::stop() {
    graph_->playing = false;
    graph_->close(true);
}

AudioStreamDescription PulseAudioPlaybackEngine::playerOutputFormat() const {
    const std::lock_guard guard(graph_->lock);
    return graph_->connected ? graph_->playerFormat : AudioStreamDescription{0, 0, AudioSampleFormat::float32, true};
}

void PulseAudioPlaybackEngine::scheduleBuffer(const SampleBuffer& buffer, std::function<void()> consumed) {
    Graph& g = *graph_;
    AudioStreamDescription format;
    bool connected = false;
    {
        const std::lock_guard guard(g.lock);
        format = g.playerFormat;
        connected = g.connected;
    }
    const int frames = buffer.audioFrameCount();
    if (!connected || !buffer.isAudio() || !sameLayout(buffer.format.audio, format) || frames <= 0 ||
        buffer.audioData.size() != qsizetype(frames) * format.bytesPerFrame()) {
        g.complete(std::move(consumed));
        return;
    }
    ScheduledBuffer scheduled;
    scheduled.samples = toStreamLayout(buffer, frames);
    scheduled.frames = std::size_t(frames);
    scheduled.consumed = std::move(consumed);
    {
        const std::lock_guard guard(g.lock);
        if (g.connected && g.playerFormat == format) {
            g.queue.push_back(std::move(scheduled));
            return;
        }
    }
    // The format changed while the buffer was being laid out.
    g.complete(std::move(scheduled.consumed));
}

void PulseAudioPlaybackEngine::play() {
    Graph& g = *graph_;
    bool connected = false;
    {
        const std::lock_guard guard(g.lock);
        connected = g.connected;
        if (connected && isRunning() && !g.playing) {
            g.renderedFrames = 0;
            g.playing = true;
        }
    }
    if (!connected || !isRunning()) {
        throwMisuse(QStringLiteral("The player cannot play: the output is not connected and running"));
    }
}

void PulseAudioPlaybackEngine::stopPlayer() {
    const std::lock_guard guard(graph_->lock);
    graph_->playing = false;
}

void PulseAudioPlaybackEngine::resetPlayer() {
    Graph& g = *graph_;
    std::vector<std::function<void()>> now;
    {
        const std::lock_guard guard(g.lock);
        g.dropQueueLocked(now);
    }
    runAll(now);
}

bool PulseAudioPlaybackEngine::isPlayerPlaying() const { return graph_->playing; }

std::optional<std::int64_t> PulseAudioPlaybackEngine::playerRenderSampleTime() const {
    const std::int64_t frames = graph_->renderedFrames;
    if (frames < 0) return std::nullopt;
    return frames;
}

std::unique_ptr<AudioPlaybackEngine> makePulseAudioPlaybackEngine() {
    return std::make_unique<PulseAudioPlaybackEngine>();
}

}  // namespace framewell::platform
