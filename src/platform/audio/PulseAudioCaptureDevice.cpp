#include "platform/audio/PulseAudioCaptureDevice.h"

#include "platform/ObjCExceptionCatcher.h"
#include "platform/usb/UsbDevices.h"

#include "platform/audio/PulseAudioHandles.h"

#include <pulse/pulseaudio.h>

#include <QCoreApplication>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace framewell::platform {

namespace {

// The capture framework's code for a failure it names no better.
constexpr int captureErrorUnknown = -11800;
constexpr pa_usec_t fragmentMicroseconds = 10'000;
constexpr std::uint32_t fallbackSampleRate = 48'000;
constexpr std::uint8_t maximumChannels = 2;
constexpr std::int32_t nanosecondsTimescale = 1'000'000'000;
// Stamps follow the frame count while the measured recording time stays
// this close to it; a larger gap (a hole, a stall) starts a new timeline.
constexpr std::int64_t retimeThresholdNanoseconds = 30'000'000;

CaptureError unknownError(const QString& what) {
    return {QString::fromLatin1(captureFrameworkErrorDomain), captureErrorUnknown, what};
}

CaptureError disconnectedError(const QString& what) {
    return {QString::fromLatin1(captureFrameworkErrorDomain), captureErrorDeviceWasDisconnected, what};
}

CaptureError notConnectedError(const QString& what) {
    return {QString::fromLatin1(captureFrameworkErrorDomain), captureErrorDeviceNotConnected, what};
}

struct RecordState;

// The record state whose callback this thread is running, so that a stop
// from inside a callback is told apart from one on another thread.
thread_local const RecordState* runningCallback = nullptr;

class CallbackScope {
public:
    explicit CallbackScope(const RecordState* state) : previous_(runningCallback) { runningCallback = state; }
    ~CallbackScope() { runningCallback = previous_; }
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

private:
    const RecordState* previous_;
};

// The connection, the record stream and what the callbacks need. Every
// member is touched with the main-loop lock held (callbacks run with it).
struct RecordState {
    pa_threaded_mainloop* mainloop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    pa_time_event* timer = nullptr;

    bool timedOut = false;
    bool sourceInfoDone = false;
    bool sourceFound = false;
    pa_sample_spec sourceSamples{};

    bool started = false;
    bool stopping = false;
    bool failed = false;
    CaptureStreamSink sink;
    const Clock* clock = nullptr;
    std::shared_ptr<std::atomic<bool>> sourceLost;
    AudioStreamDescription layout;
    std::size_t frameBytes = 0;
    bool anchored = false;
    std::int64_t anchorNanoseconds = 0;
    std::int64_t framesSinceAnchor = 0;

    RecordState() = default;
    RecordState(const RecordState&) = delete;
    RecordState& operator=(const RecordState&) = delete;
    ~RecordState() { tearDown(); }

    // Never from the main-loop thread: it joins that thread.
    void tearDown() {
        pulse::closeThreadedConnection(mainloop, timer, stream, context, [this] { stopping = true; });
    }

    QString serverError() const { return QString::fromUtf8(pa_strerror(pa_context_errno(context))); }

    void fail(const CaptureError& error) {
        if (!started || stopping || failed) return;
        failed = true;
        sourceLost->store(true);
        if (sink.onFailure) sink.onFailure(error);
    }

    static void onContextState(pa_context* context, void* userdata) {
        auto* state = static_cast<RecordState*>(userdata);
        const CallbackScope scope(state);
        pa_threaded_mainloop_signal(state->mainloop, 0);
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
            state->fail(
                disconnectedError(QStringLiteral("The connection to the sound server ended: ") + state->serverError()));
        }
    }

    static void onStreamState(pa_stream* stream, void* userdata) {
        auto* state = static_cast<RecordState*>(userdata);
        const CallbackScope scope(state);
        pa_threaded_mainloop_signal(state->mainloop, 0);
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
            state->fail(disconnectedError(QStringLiteral("The audio input was disconnected: ") + state->serverError()));
        }
    }

    static void onTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
        auto* state = static_cast<RecordState*>(userdata);
        state->timedOut = true;
        pa_threaded_mainloop_signal(state->mainloop, 0);
    }

    static void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
        auto* state = static_cast<RecordState*>(userdata);
        if (info) {
            state->sourceFound = true;
            state->sourceSamples = info->sample_spec;
        }
        if (eol != 0) {
            state->sourceInfoDone = true;
            pa_threaded_mainloop_signal(state->mainloop, 0);
        }
    }

    static void onRead(pa_stream* stream, size_t, void* userdata) {
        auto* state = static_cast<RecordState*>(userdata);
        const CallbackScope scope(state);
        state->readAvailable(stream);
    }

    std::int64_t nowNanoseconds() const {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(clock->monotonicNow().time_since_epoch()).count();
    }

    // When the first frame of the piece at the read position was recorded:
    // now less what the server and our buffer still hold ahead of us.
    std::int64_t recordedNanoseconds(pa_stream* s) const {
        std::int64_t recorded = nowNanoseconds();
        pa_usec_t latency = 0;
        int negative = 0;
        if (pa_stream_get_latency(s, &latency, &negative) == 0) {
            const auto latencyNanoseconds = std::int64_t(latency) * 1'000;
            recorded += negative ? latencyNanoseconds : -latencyNanoseconds;
        }
        return recorded;
    }

    std::int64_t presentationNanoseconds(std::int64_t recorded, std::size_t frames) {
        const auto rate = std::int64_t(layout.sampleRate);
        const std::int64_t expected = anchorNanoseconds + framesSinceAnchor * 1'000'000'000 / rate;
        if (!anchored || std::llabs(recorded - expected) > retimeThresholdNanoseconds) {
            anchored = true;
            anchorNanoseconds = recorded;
            framesSinceAnchor = 0;
        }
        const std::int64_t stamp = anchorNanoseconds + framesSinceAnchor * 1'000'000'000 / rate;
        framesSinceAnchor += std::int64_t(frames);
        return stamp;
    }

    void readAvailable(pa_stream* s) {
        while (!stopping) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
            if (!data) {
                // A hole in the recording: the timeline restarts after it.
                anchored = false;
                pa_stream_drop(s);
                continue;
            }
            const std::size_t frames = bytes / frameBytes;
            if (frames == 0) {
                pa_stream_drop(s);
                continue;
            }
            SampleBuffer sample;
            sample.format = FormatDescription::audioPCM(layout);
            sample.presentationTime = {presentationNanoseconds(recordedNanoseconds(s), frames), nanosecondsTimescale};
            sample.duration = {std::int64_t(frames), std::int32_t(layout.sampleRate)};
            sample.audioData = QByteArray(static_cast<const char*>(data), qsizetype(frames * frameBytes));
            pa_stream_drop(s);
            if (!stopping && sink.onSample) sink.onSample(sample);
        }
    }

    // Connects, asks for the source's layout and starts recording from it,
    // giving up once `timeout` has passed. Runs with the lock held.
    std::optional<CaptureError> openLocked(const QByteArray& sourceName, std::chrono::milliseconds timeout) {
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            return unknownError(QStringLiteral("Cannot reach the sound server: ") + serverError());
        }
        const auto timeoutMicroseconds =
            pa_usec_t(std::chrono::duration_cast<std::chrono::microseconds>(timeout).count());
        timer = pa_context_rttime_new(context, pa_rtclock_now() + timeoutMicroseconds, onTimeout, this);
        const CaptureError noAnswer = unknownError(QStringLiteral("No answer from the sound server in time"));

        for (;;) {
            const pa_context_state_t s = pa_context_get_state(context);
            if (s == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(s))
                return unknownError(QStringLiteral("Cannot reach the sound server: ") + serverError());
            if (timedOut) return noAnswer;
            pa_threaded_mainloop_wait(mainloop);
        }

        pa_operation* query = pa_context_get_source_info_by_name(context, sourceName.constData(), onSourceInfo, this);
        if (!query) return unknownError(QStringLiteral("Cannot ask the sound server: ") + serverError());
        while (!sourceInfoDone && !timedOut && PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
            pa_threaded_mainloop_wait(mainloop);
        if (!sourceInfoDone) pa_operation_cancel(query);
        pa_operation_unref(query);
        if (!sourceInfoDone)
            return timedOut ? noAnswer : unknownError(QStringLiteral("The connection to the sound server ended"));
        if (!sourceFound) return notConnectedError(QStringLiteral("The audio input is not available"));

        pa_sample_spec wanted{};
        wanted.format = PA_SAMPLE_FLOAT32LE;
        wanted.rate = sourceSamples.rate != 0 ? sourceSamples.rate : fallbackSampleRate;
        wanted.channels = std::uint8_t(std::clamp<int>(sourceSamples.channels, 1, maximumChannels));
        pa_channel_map map{};
        pa_channel_map_init_extend(&map, wanted.channels, PA_CHANNEL_MAP_DEFAULT);
        layout = AudioStreamDescription{double(wanted.rate), int(wanted.channels), AudioSampleFormat::float32, true};
        frameBytes = pa_frame_size(&wanted);

        const QByteArray streamName = QByteArrayLiteral("Capture");
        stream = pa_stream_new(context, streamName.constData(), &wanted, &map);
        if (!stream) return unknownError(QStringLiteral("Cannot create a record stream: ") + serverError());
        pa_stream_set_state_callback(stream, onStreamState, this);
        pa_stream_set_read_callback(stream, onRead, this);

        pa_buffer_attr attributes{};
        attributes.maxlength = std::uint32_t(-1);
        attributes.tlength = std::uint32_t(-1);
        attributes.prebuf = std::uint32_t(-1);
        attributes.minreq = std::uint32_t(-1);
        attributes.fragsize = std::uint32_t(pa_usec_to_bytes(fragmentMicroseconds, &wanted));
        // Never follow the source elsewhere: when it goes, the stream fails
        // and the owner hears of it.
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                             PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(stream, sourceName.constData(), &attributes, flags) < 0) {
            return unknownError(QStringLiteral("Cannot record from the audio input: ") + serverError());
        }
        for (;;) {
            const pa_stream_state_t s = pa_stream_get_state(stream);
            if (s == PA_STREAM_READY) break;
            if (!PA_STREAM_IS_GOOD(s)) {
                return pa_context_errno(context) == PA_ERR_NOENTITY
                           ? notConnectedError(QStringLiteral("The audio input is not available"))
                           : unknownError(QStringLiteral("Cannot record from the audio input: ") + serverError());
            }
            if (timedOut) return noAnswer;
            pa_threaded_mainloop_wait(mainloop);
        }
        pa_threaded_mainloop_get_api(mainloop)->time_free(timer);
        timer = nullptr;
        started = true;
        return std::nullopt;
    }
};

class PulseAudioStream final : public CaptureDeviceStream {
public:
    explicit PulseAudioStream(std::shared_ptr<RecordState> state) : state_(std::move(state)) {}

    ~PulseAudioStream() override {
        if (runningCallback == state_.get()) {
            // Dropped from one of its own callbacks, on the main-loop thread,
            // which cannot join itself: end the deliveries now and let a
            // short-lived thread take the connection down once the callback
            // has returned.
            state_->stopping = true;
            std::thread([state = std::move(state_)] { state->tearDown(); }).detach();
            return;
        }
        stop();
    }
    PulseAudioStream(const PulseAudioStream&) = delete;
    PulseAudioStream& operator=(const PulseAudioStream&) = delete;

    void stop() override {
        if (runningCallback == state_.get()) {
            // Inside a callback the lock is already held: no sample or
            // failure goes out after this; the teardown waits for a stop
            // from another thread or the destructor.
            state_->stopping = true;
            return;
        }
        const std::lock_guard guard(stopLock_);
        state_->tearDown();
    }

private:
    std::mutex stopLock_;
    std::shared_ptr<RecordState> state_;
};

[[noreturn]] void throwNoFormats(bool locked, const char* what) {
    if (!locked) {
        throw FrameworkException(QStringLiteral("NSGenericException"),
                                 QStringLiteral("%1 called without lockForConfiguration").arg(QLatin1String(what)));
    }
    throw FrameworkException(QStringLiteral("NSInvalidArgumentException"),
                             QStringLiteral("An audio input offers no video formats"));
}

}  // namespace

PulseAudioCaptureDevice::PulseAudioCaptureDevice(AudioSource source, const Clock& clock,
                                                 std::chrono::milliseconds openTimeout)
    : source_(std::move(source)), clock_(clock), openTimeout_(openTimeout) {}

QString PulseAudioCaptureDevice::uniqueID() const { return source_.name; }

QString PulseAudioCaptureDevice::modelID() const {
    if (source_.bus == QLatin1String("usb") && (source_.vendorID != 0 || source_.productID != 0)) {
        UsbDeviceEntry entry;
        entry.vendorID = source_.vendorID;
        entry.productID = source_.productID;
        return UsbDevices::captureModelId(entry);
    }
    return source_.bus;
}

QString PulseAudioCaptureDevice::localizedName() const { return source_.description; }

bool PulseAudioCaptureDevice::hasMediaType(CaptureMediaType type) const { return type == CaptureMediaType::audio; }

bool PulseAudioCaptureDevice::isConnected() const { return !lost_->load(); }

std::vector<CaptureFormatDescription> PulseAudioCaptureDevice::formats() const { return {}; }

std::optional<CaptureFormatDescription> PulseAudioCaptureDevice::activeFormat() const { return std::nullopt; }

CaptureFrameDuration PulseAudioCaptureDevice::activeVideoMinFrameDuration() const { return {}; }

CaptureFrameDuration PulseAudioCaptureDevice::activeVideoMaxFrameDuration() const { return {}; }

CaptureDeviceDescription PulseAudioCaptureDevice::description() const {
    CaptureDeviceDescription d;
    d.uniqueID = uniqueID();
    d.modelID = modelID();
    d.name = source_.description;
    if (source_.bus == QLatin1String("usb")) {
        d.deviceType = CaptureDeviceType::externalCamera;
        d.transportType = captureTransportUSB;
    } else {
        d.deviceType = CaptureDeviceType::builtInCamera;
        d.transportType = source_.bus == QLatin1String("pci") ? captureTransportPCI : captureTransportUnknown;
    }
    return d;
}

std::expected<void, CaptureError> PulseAudioCaptureDevice::lockForConfiguration() {
    if (!isConnected()) return std::unexpected(notConnectedError(QStringLiteral("The audio input is not connected")));
    locked_ = true;
    return {};
}

void PulseAudioCaptureDevice::unlockForConfiguration() { locked_ = false; }

void PulseAudioCaptureDevice::setActiveFormat(const CaptureFormatDescription&) {
    throwNoFormats(locked_, "setActiveFormat:");
}

void PulseAudioCaptureDevice::setActiveVideoMinFrameDuration(CaptureFrameDuration) {
    throwNoFormats(locked_, "setActiveVideoMinFrameDuration:");
}

void PulseAudioCaptureDevice::setActiveVideoMaxFrameDuration(CaptureFrameDuration) {
    throwNoFormats(locked_, "setActiveVideoMaxFrameDuration:");
}

std::expected<std::unique_ptr<CaptureDeviceStream>, CaptureError> PulseAudioCaptureDevice::openStream(
    CaptureStreamSink sink) {
    auto state = std::make_shared<RecordState>();
    state->clock = &clock_;
    state->sourceLost = lost_;
    state->sink = std::move(sink);

    state->mainloop = pa_threaded_mainloop_new();
    if (!state->mainloop) return std::unexpected(unknownError(QStringLiteral("Cannot create the sound server loop")));
    const QByteArray clientName = QCoreApplication::applicationName().toUtf8();
    state->context = pa_context_new(pa_threaded_mainloop_get_api(state->mainloop),
                                    clientName.isEmpty() ? "ravik" : clientName.constData());
    if (!state->context)
        return std::unexpected(unknownError(QStringLiteral("Cannot create a sound server connection")));
    pa_context_set_state_callback(state->context, RecordState::onContextState, state.get());
    if (pa_threaded_mainloop_start(state->mainloop) < 0) {
        return std::unexpected(unknownError(QStringLiteral("Cannot start the sound server loop")));
    }

    std::optional<CaptureError> error;
    pa_threaded_mainloop_lock(state->mainloop);
    error = state->openLocked(source_.name.toUtf8(), openTimeout_);
    pa_threaded_mainloop_unlock(state->mainloop);
    if (error) {
        if (error->code == captureErrorDeviceNotConnected) lost_->store(true);
        return std::unexpected(*error);  // the state takes the connection down
    }
    return std::make_unique<PulseAudioStream>(std::move(state));
}

}  // namespace framewell::platform
