#include "platform/capture/V4l2CaptureDevice.h"

#include "platform/ObjCExceptionCatcher.h"
#include "platform/capture/CaptureFourCC.h"
#include "platform/codec/MjpegDecodePool.h"

#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>

#include <linux/videodev2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace framewell::platform {

// The device's configuration, shared with its running stream: the stream
// takes restart requests from it and writes the driver's answers into it.
struct V4l2DeviceState {
    struct Request {
        CaptureFormatDescription format;
        CaptureFrameDuration duration;
    };

    std::mutex lock;
    CaptureDeviceDescription description;  // activeFormatIndex tracks the active format
    CaptureFrameDuration minFrameDuration;
    CaptureFrameDuration maxFrameDuration;
    // The driver took a format none of the listed ones matches.
    std::optional<CaptureFormatDescription> driverFormat;
    bool lockedForConfiguration = false;
    // What ran when the lock was taken, to tell at the commit what changed.
    std::optional<int> formatAtLock;
    bool driverFormatAtLock = false;
    CaptureFrameDuration durationAtLock;

    // The running stream: how to wake it, its restart to do, and who waits
    // for that restart.
    std::uint64_t streamID = 0;
    std::function<void()> wakeStream;
    std::optional<Request> pendingRestart;
    bool restarting = false;
    std::vector<std::function<void()>> whenApplied;

    const CaptureFormatDescription* activeFormat() const {
        return driverFormat ? &*driverFormat : description.activeFormat();
    }
};

namespace {

// The capture framework's code for a failure it names no better.
constexpr int captureErrorUnknown = -11800;
constexpr std::uint32_t requestedBufferCount = 4;
// Frames in flight downstream before new ones are dropped: a movie writer
// holds up to five (its queue of four and the one encoding), so two writers
// and the preview's two must still leave capture a buffer to fill.
constexpr int pooledFrameCount = 12;
constexpr std::int32_t nanosecondsTimescale = 1'000'000'000;
constexpr std::uint32_t nv12MultiPlaneCode = v4l2_fourcc('N', 'M', '1', '2');

bool meansDeviceGone(int error) { return error == ENODEV || error == EIO || error == ENXIO || error == ENOENT; }

CaptureError disconnectedError(const QString& what) {
    return {QString::fromLatin1(captureFrameworkErrorDomain), captureErrorDeviceWasDisconnected, what};
}

CaptureError notConnectedError(const QString& what) {
    return {QString::fromLatin1(captureFrameworkErrorDomain), captureErrorDeviceNotConnected, what};
}

CaptureError unknownError(const QString& what) {
    return {QString::fromLatin1(captureFrameworkErrorDomain), captureErrorUnknown, what};
}

CaptureError formatRefusedError(const QString& what) {
    return {QString::fromLatin1(captureStartErrorDomain), captureStartErrorFormatRefused, what};
}

// `whenGone`: the code for a device that is not there, which differs between
// opening (not connected) and running (disconnected). A device another
// program holds answers EBUSY; a USB controller without the bandwidth for
// the format refuses STREAMON with ENOSPC.
CaptureError errorFor(int error, const QString& what, int whenGone) {
    const QString text = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
    if (error == EBUSY) {
        return {QString::fromLatin1(captureFrameworkErrorDomain), captureErrorDeviceInUseByAnotherApplication, text};
    }
    if (error == ENOSPC) {
        return {QString::fromLatin1(captureStartErrorDomain), captureStartErrorNotEnoughBandwidth, text};
    }
    return {QString::fromLatin1(captureFrameworkErrorDomain), meansDeviceGone(error) ? whenGone : captureErrorUnknown,
            text};
}

// a/b against c/d for valid durations (small numbers: no overflow).
int compareDurations(CaptureFrameDuration a, CaptureFrameDuration b) {
    const std::int64_t left = a.numerator * b.denominator;
    const std::int64_t right = b.numerator * a.denominator;
    return left < right ? -1 : (left > right ? 1 : 0);
}

MediaTime mediaTimeFor(CaptureFrameDuration duration) {
    if (!duration.isValid() || duration.denominator > std::numeric_limits<std::int32_t>::max()) {
        return MediaTime::invalid();
    }
    return {duration.numerator, std::int32_t(duration.denominator)};
}

CaptureFrameDuration fastestDuration(const CaptureFormatDescription* format) {
    CaptureFrameDuration fastest;
    if (!format) return fastest;
    for (const CaptureFrameRateRange& range : format->frameRateRanges) {
        if (range.minFrameDuration.isValid() &&
            (!fastest.isValid() || compareDurations(range.minFrameDuration, fastest) < 0)) {
            fastest = range.minFrameDuration;
        }
    }
    return fastest;
}

bool offersDuration(const CaptureFormatDescription* format, CaptureFrameDuration duration) {
    if (!format || !duration.isValid() || duration.numerator == 0) return false;
    for (const CaptureFrameRateRange& range : format->frameRateRanges) {
        if (range.minFrameDuration.isValid() && range.maxFrameDuration.isValid() &&
            compareDurations(range.minFrameDuration, duration) <= 0 &&
            compareDurations(duration, range.maxFrameDuration) <= 0) {
            return true;
        }
    }
    return false;
}

// What the driver runs after an open or a restart.
struct DriverAnswer {
    std::uint32_t pixelFormat = 0;
    int width = 0;
    int height = 0;
    std::optional<V4l2Fraction> interval;
};

// The device takes the driver's answer as its active format and durations.
void adoptDriverAnswer(V4l2DeviceState& state, const DriverAnswer& answer, const CaptureFormatDescription& asked) {
    // A two-plane NV12 is the same picture as NV12.
    const QString name =
        CaptureFourCC::nameForV4l2(answer.pixelFormat == nv12MultiPlaneCode ? v4l2_fourcc('N', 'V', '1', '2')
                                                                             : answer.pixelFormat);
    const std::lock_guard guard(state.lock);
    state.driverFormat.reset();
    const auto& formats = state.description.formats;
    const auto listed = std::find_if(formats.begin(), formats.end(), [&](const CaptureFormatDescription& f) {
        return f.fourCC == name && f.width == answer.width && f.height == answer.height;
    });
    if (listed != formats.end()) {
        state.description.activeFormatIndex = int(listed - formats.begin());
    } else {
        CaptureFormatDescription taken = asked;
        taken.fourCC = name;
        taken.width = answer.width;
        taken.height = answer.height;
        state.driverFormat = std::move(taken);
    }
    if (answer.interval) {
        state.minFrameDuration = state.maxFrameDuration = {answer.interval->numerator, answer.interval->denominator};
    }
}

struct StreamState;

// The stream whose decoded frames the calling thread is handing on, if any:
// a decode worker inside a delivery cannot wait for the decode workers.
thread_local const StreamState* deliveringFor = nullptr;

// Everything the stream thread touches. Released by whoever drops it last,
// always after the thread has stopped using it.
struct StreamState : std::enable_shared_from_this<StreamState> {
    std::unique_ptr<V4l2StreamNode> node;
    int wakeFd = -1;

    PixelFormat delivered = PixelFormat::nv12;
    bool compressed = false;
    int width = 0;
    int height = 0;
    std::size_t bytesPerLine = 0;
    // How the driver's frames map to colour, from the negotiated format.
    Colorimetry colorimetry;
    MediaTime frameDuration;
    std::shared_ptr<PixelBufferPool> pool;

    const Clock* clock = nullptr;
    CaptureStreamSink sink;
    std::shared_ptr<std::atomic<bool>> deviceLost;
    std::shared_ptr<V4l2DeviceState> device;
    std::uint64_t streamID = 0;
    std::atomic<bool> stopRequested{false};
    // Frames dropped because every pooled buffer was still out downstream.
    std::uint64_t framesDroppedWithoutBuffer = 0;
    // Pictures dropped and failed by decoders a restart replaced.
    std::uint64_t earlierDecodeDrops = 0;
    std::uint64_t earlierDecodeFailures = 0;
    int decodeWorkers = 0;
    int decodeSlots = 0;
    // Last: stopped first, before anything its workers deliver through.
    std::unique_ptr<MjpegDecodePool> decodePool;

    StreamState() = default;
    StreamState(const StreamState&) = delete;
    StreamState& operator=(const StreamState&) = delete;
    ~StreamState() {
        decodePool.reset();
        node.reset();  // stream off, unmap, close
        if (wakeFd >= 0) ::close(wakeFd);
    }

    void wake() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeFd, &one, sizeof one);
    }

    void requestStop() {
        stopRequested = true;
        wake();
    }

    void fail(const CaptureError& error) {
        if (error.code == captureErrorDeviceWasDisconnected) deviceLost->store(true);
        if (!stopRequested && sink.onFailure) sink.onFailure(error);
    }

    void deliver(const SampleBuffer& sample) const {
        if (!stopRequested && sink.onSample) sink.onSample(sample);
    }

    // S_FMT and S_PARM for `format` at `duration`, and what delivery needs
    // for the driver's answer. The node is not streaming.
    std::expected<void, CaptureError> configure(const CaptureFormatDescription& format, CaptureFrameDuration duration,
                                                int whenGone) {
        const std::optional<PixelFormat> pixels = V4l2CaptureDevice::deliveredPixelFormat(format.fourCC);
        const std::uint32_t pixelFormat = CaptureFourCC::v4l2ForName(format.fourCC);
        if (!pixels || pixelFormat == 0) {
            return std::unexpected(formatRefusedError(QStringLiteral("Frames in %1 cannot be captured").arg(format.fourCC)));
        }
        V4l2StreamNode::Format wanted;
        wanted.pixelFormat = pixelFormat;
        wanted.width = std::uint32_t(std::max(format.width, 0));
        wanted.height = std::uint32_t(std::max(format.height, 0));
        const auto set = node->setFormat(wanted);
        if (!set) return std::unexpected(errorFor(set.error(), QStringLiteral("Setting the capture format failed"), whenGone));
        // The driver answers with what it will really send.
        const bool sameCode = set->pixelFormat == pixelFormat ||
                              (*pixels == PixelFormat::nv12 && !compressedCode(format) && set->pixelFormat == nv12MultiPlaneCode);
        if (!sameCode || set->width == 0 || set->height == 0 || set->width > 16384 || set->height > 16384) {
            return std::unexpected(formatRefusedError(QStringLiteral("The capture device refused the format %1 %2x%3")
                                                          .arg(format.fourCC)
                                                          .arg(format.width)
                                                          .arg(format.height)));
        }
        const bool sizeChanged = int(set->width) != width || int(set->height) != height || *pixels != delivered;
        delivered = *pixels;
        compressed = compressedCode(format);
        width = int(set->width);
        height = int(set->height);
        const std::size_t packedRow =
            delivered == PixelFormat::nv12 ? std::size_t(width) : std::size_t((width + 1) / 2) * 4;
        bytesPerLine = set->bytesPerLine != 0 ? set->bytesPerLine : packedRow;
        colorimetry = colorimetryForV4l2(set->colour);

        frameDuration = mediaTimeFor(duration);
        if (duration.isValid() && duration.numerator > 0 &&
            duration.numerator <= std::numeric_limits<std::uint32_t>::max() &&
            duration.denominator <= std::numeric_limits<std::uint32_t>::max()) {
            // Drivers without a settable rate refuse; they stream at their own.
            if (const auto runs =
                    node->setFrameInterval({std::uint32_t(duration.numerator), std::uint32_t(duration.denominator)})) {
                frameDuration = mediaTimeFor({runs->numerator, runs->denominator});
            }
        }

        bool slotsChanged = false;
        if (compressed) {
            // Two workers per 1080p worth of pixels, up to the processors; a
            // restart to a larger size gets more of them.
            const int perFullHD = int((std::int64_t(width) * height + 1920 * 1080 - 1) / (1920 * 1080));
            const int workers = std::min(std::max(2 * perFullHD, 2), MjpegDecodePool::defaultWorkerCount());
            if (!decodePool || workers > decodeWorkers) {
                const int pooled = workers + 2;
                if (decodePool) keepDropCounts();
                decodePool.reset();
                decodePool = std::make_unique<MjpegDecodePool>(workers, pooled, deliveryFromDecoders());
                decodeWorkers = workers;
                slotsChanged = pooled != decodeSlots;
                decodeSlots = pooled;
            }
            if (!decodePool->isValid()) {
                return std::unexpected(unknownError(QStringLiteral("No Motion-JPEG decoder is available")));
            }
        }
        if (sizeChanged || slotsChanged || !pool) {
            // Frames still out keep their own buffers from the old pool.
            pool = PixelBufferPool::make(delivered, width, height, pooledFrameCount + decodeSlots);
        }
        return {};
    }

    // Decoded frames go on from the decode workers. The workers hold the
    // state only while they deliver: whoever drops it last ends the stream,
    // even a worker.
    MjpegDecodePool::Delivery deliveryFromDecoders() {
        return [weak = weak_from_this()](const SampleBuffer& sample) {
            const std::shared_ptr<StreamState> state = weak.lock();
            if (!state) return;
            const StreamState* const outer = std::exchange(deliveringFor, state.get());
            state->deliver(sample);
            deliveringFor = outer;
        };
    }

    bool isDeliveringOnThisThread() const { return deliveringFor == this; }

    // Ends the decode workers: nothing they decode is delivered afterwards.
    void stopDecoding() {
        if (decodePool) decodePool->stop();
    }

    // Keeps the counts of decoders a restart replaces, for the summary.
    void keepDropCounts() {
        earlierDecodeDrops += decodePool->droppedWhileFull();
        earlierDecodeFailures += decodePool->failedToDecode();
    }

    // What the stream dropped, in the log once it ends: a card sending
    // faster than the decoders or the consumers keep up loses frames, and
    // the log tells which.
    void logDrops() const {
        const std::uint64_t decodeDrops = earlierDecodeDrops + (decodePool ? decodePool->droppedWhileFull() : 0);
        const std::uint64_t decodeFailures = earlierDecodeFailures + (decodePool ? decodePool->failedToDecode() : 0);
        if (framesDroppedWithoutBuffer == 0 && decodeDrops == 0 && decodeFailures == 0) return;
        qWarning("V4L2 capture stream: %llu frames dropped while every buffer was in use, %llu while every decoder "
                 "was busy, %llu Motion-JPEG frames did not decode",
                 static_cast<unsigned long long>(framesDroppedWithoutBuffer),
                 static_cast<unsigned long long>(decodeDrops), static_cast<unsigned long long>(decodeFailures));
    }

    static bool compressedCode(const CaptureFormatDescription& format) { return format.fourCC == QLatin1String("dmb1"); }

    // G_FMT and G_PARM after a start, into the device.
    void reportDriverAnswer(const CaptureFormatDescription& asked) {
        DriverAnswer answer;
        if (const auto running = node->currentFormat()) {
            answer = {running->pixelFormat, int(running->width), int(running->height), std::nullopt};
            colorimetry = colorimetryForV4l2(running->colour);
        } else {
            answer = {CaptureFourCC::v4l2ForName(asked.fourCC), width, height, std::nullopt};
        }
        answer.interval = node->currentFrameInterval();
        if (answer.interval) frameDuration = mediaTimeFor({answer.interval->numerator, answer.interval->denominator});
        adoptDriverAnswer(*device, answer, asked);
    }

    // Stream off, the new format and interval, new buffers, stream on.
    std::expected<void, CaptureError> restart(const V4l2DeviceState::Request& request) {
        if (const auto stopped = node->stop(); !stopped) {
            return std::unexpected(errorFor(stopped.error(), QStringLiteral("Stopping the capture stream failed"),
                                            captureErrorDeviceWasDisconnected));
        }
        if (auto configured = configure(request.format, request.duration, captureErrorDeviceWasDisconnected);
            !configured) {
            return configured;
        }
        if (const auto started = node->start(requestedBufferCount); !started) {
            return std::unexpected(errorFor(started.error(), QStringLiteral("Restarting the capture stream failed"),
                                            captureErrorDeviceWasDisconnected));
        }
        reportDriverAnswer(request.format);
        return {};
    }

    // Runs the restart the device asked for, if any, then whoever waited
    // for it. False when the stream cannot go on.
    bool restartIfAsked() {
        std::optional<V4l2DeviceState::Request> request;
        {
            const std::lock_guard guard(device->lock);
            request = std::exchange(device->pendingRestart, std::nullopt);
            device->restarting = request.has_value();
        }
        if (!request) return true;
        const auto restarted = restart(*request);
        std::vector<std::function<void()>> waiting;
        {
            const std::lock_guard guard(device->lock);
            device->restarting = false;
            // A commit made meanwhile restarts once more before its waiters run.
            if (!device->pendingRestart || !restarted) waiting = std::exchange(device->whenApplied, {});
        }
        if (!restarted) fail(restarted.error());
        for (const auto& applied : waiting) applied();
        return restarted.has_value();
    }

    // The stream has ended: the device has no stream to wake, and nobody
    // waits for a restart that will not come.
    void detachFromDevice() {
        std::vector<std::function<void()>> waiting;
        {
            const std::lock_guard guard(device->lock);
            if (device->streamID != streamID) return;
            device->wakeStream = nullptr;
            device->pendingRestart.reset();
            waiting = std::exchange(device->whenApplied, {});
        }
        for (const auto& applied : waiting) applied();
    }

    // A frame as a sample, or handed to the decoders; dropped when the
    // driver marks it bad, it does not fit, or no pooled buffer is free.
    std::optional<SampleBuffer> sampleFor(const V4l2StreamNode::Frame& frame) {
        if (frame.damaged) return std::nullopt;
        std::shared_ptr<PixelBuffer> pixels = pool->acquire();
        if (!pixels) {
            ++framesDroppedWithoutBuffer;
            return std::nullopt;
        }
        const std::int64_t stamp =
            frame.monotonicNanoseconds
                ? *frame.monotonicNanoseconds
                : std::chrono::duration_cast<std::chrono::nanoseconds>(clock->monotonicNow().time_since_epoch())
                      .count();
        // Decoded Motion-JPEG frames get the decoder's colorimetry instead.
        pixels->setColorimetry(colorimetry);
        SampleBuffer sample;
        sample.format = FormatDescription::video(delivered, width, height);
        sample.presentationTime = {stamp, nanosecondsTimescale};
        sample.duration = frameDuration;
        sample.pixelBuffer = std::move(pixels);
        if (compressed) {
            // Copied once, so the buffer goes back to the driver at once;
            // delivered by the decoders in order. The pool counts what it drops.
            decodePool->submit(frame.data, std::move(sample));
            return std::nullopt;
        }
        if (!V4l2CaptureDevice::copyFrame(frame.data, bytesPerLine, *sample.pixelBuffer, frame.chroma)) {
            return std::nullopt;
        }
        return sample;
    }

    void run() {
        runLoop();
        detachFromDevice();
        logDrops();
    }

    void runLoop() {
        for (;;) {
            pollfd fds[2] = {{node->pollDescriptor(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                fail(errorFor(errno, QStringLiteral("Waiting for a frame failed"), captureErrorDeviceWasDisconnected));
                return;
            }
            if (stopRequested) return;
            if (fds[1].revents != 0) {
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t read = ::read(wakeFd, &count, sizeof count);
                if (stopRequested) return;
                if (!restartIfAsked()) return;
                continue;
            }
            if (fds[0].revents == 0) continue;

            const std::expected<V4l2StreamNode::Frame, int> frame = node->dequeue();
            if (!frame) {
                if (frame.error() == EAGAIN) {
                    // An error or hang-up with no frame to take repeats
                    // forever: the device has gone.
                    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
                        fail(disconnectedError(QStringLiteral("The capture device stopped answering")));
                        return;
                    }
                    continue;
                }
                fail(errorFor(frame.error(), QStringLiteral("Taking a frame from the device failed"),
                              captureErrorDeviceWasDisconnected));
                return;
            }
            std::optional<SampleBuffer> sample = sampleFor(*frame);
            // Back to the driver before anyone downstream sees the copy.
            if (const auto requeued = node->requeue(frame->index); !requeued) {
                fail(errorFor(requeued.error(), QStringLiteral("Giving a buffer back to the device failed"),
                              captureErrorDeviceWasDisconnected));
                return;
            }
            if (sample) deliver(*sample);
        }
    }
};

class V4l2Stream final : public CaptureDeviceStream {
public:
    explicit V4l2Stream(std::shared_ptr<StreamState> state) : state_(std::move(state)) {
        thread_ = std::thread([state = state_] { state->run(); });
        threadId_ = thread_.get_id();
    }

    ~V4l2Stream() override {
        if (onOwnThread()) {
            // Dropped from one of its own callbacks: the thread cannot join
            // itself, nor a decode worker the workers. The stream thread
            // ends when the callback returns, and whoever holds the state
            // last closes the device.
            state_->requestStop();
            if (thread_.joinable()) thread_.detach();
            return;
        }
        stop();
    }
    V4l2Stream(const V4l2Stream&) = delete;
    V4l2Stream& operator=(const V4l2Stream&) = delete;

    void stop() override {
        if (onOwnThread()) {
            state_->requestStop();  // joined later, from another thread or the destructor
            return;
        }
        const std::lock_guard guard(stopLock_);
        if (!thread_.joinable()) return;
        state_->requestStop();
        thread_.join();
        // Frames still decoding are dropped, and none is delivered once this returns.
        state_->stopDecoding();
        // The last reference: stream off, unmap, close.
        state_.reset();
    }

private:
    // The stream thread, or a decode worker handing this stream a frame.
    bool onOwnThread() const {
        return std::this_thread::get_id() == threadId_ || (state_ && state_->isDeliveringOnThisThread());
    }

    std::mutex stopLock_;
    std::shared_ptr<StreamState> state_;
    std::thread thread_;
    std::thread::id threadId_;
};

[[noreturn]] void throwNotLocked(const char* what) {
    throw FrameworkException(QStringLiteral("NSGenericException"),
                             QStringLiteral("%1 called without lockForConfiguration").arg(QLatin1String(what)));
}

void requireLocked(const V4l2DeviceState& state, const char* what) {
    if (!state.lockedForConfiguration) throwNotLocked(what);
}

[[noreturn]] void throwDurationNotOffered(CaptureFrameDuration duration) {
    throw FrameworkException(QStringLiteral("NSInvalidArgumentException"),
                             QStringLiteral("The active format does not offer a frame duration of %1/%2")
                                 .arg(duration.numerator)
                                 .arg(duration.denominator));
}

std::atomic<std::uint64_t> nextStreamID{1};

}  // namespace

V4l2CaptureDevice::V4l2CaptureDevice(CaptureDeviceDescription description, const Clock& clock,
                                     std::shared_ptr<V4l2StreamNodeOpener> opener)
    : clock_(clock), opener_(std::move(opener)), state_(std::make_shared<V4l2DeviceState>()) {
    V4l2DeviceState& s = *state_;
    s.description = std::move(description);
    // A device always runs some format: the first one when the driver's
    // current format matched none of those it lists.
    if (!s.description.activeFormat() && !s.description.formats.empty()) s.description.activeFormatIndex = 0;
    s.minFrameDuration = s.description.activeMinFrameDuration.isValid() ? s.description.activeMinFrameDuration
                                                                        : fastestDuration(s.activeFormat());
    // V4L2 runs one fixed rate: both ends start on it.
    s.maxFrameDuration = s.minFrameDuration;
}

QString V4l2CaptureDevice::uniqueID() const {
    const std::lock_guard guard(state_->lock);
    return state_->description.uniqueID;
}

QString V4l2CaptureDevice::modelID() const {
    const std::lock_guard guard(state_->lock);
    return state_->description.modelID;
}

QString V4l2CaptureDevice::localizedName() const {
    const std::lock_guard guard(state_->lock);
    return state_->description.name;
}

bool V4l2CaptureDevice::hasMediaType(CaptureMediaType type) const { return type == CaptureMediaType::video; }

bool V4l2CaptureDevice::isConnected() const {
    if (lost_->load()) return false;
    const std::lock_guard guard(state_->lock);
    return QFileInfo::exists(state_->description.devicePath);
}

std::vector<CaptureFormatDescription> V4l2CaptureDevice::formats() const {
    const std::lock_guard guard(state_->lock);
    return state_->description.formats;
}

std::optional<CaptureFormatDescription> V4l2CaptureDevice::activeFormat() const {
    const std::lock_guard guard(state_->lock);
    const CaptureFormatDescription* active = state_->activeFormat();
    return active ? std::optional(*active) : std::nullopt;
}

CaptureFrameDuration V4l2CaptureDevice::activeVideoMinFrameDuration() const {
    const std::lock_guard guard(state_->lock);
    return state_->minFrameDuration;
}

CaptureFrameDuration V4l2CaptureDevice::activeVideoMaxFrameDuration() const {
    const std::lock_guard guard(state_->lock);
    return state_->maxFrameDuration;
}

CaptureDeviceDescription V4l2CaptureDevice::description() const {
    const std::lock_guard guard(state_->lock);
    CaptureDeviceDescription d = state_->description;
    d.activeMinFrameDuration = state_->minFrameDuration;
    return d;
}

std::expected<void, CaptureError> V4l2CaptureDevice::lockForConfiguration() {
    if (!isConnected()) {
        return std::unexpected(notConnectedError(QStringLiteral("The capture device is not connected")));
    }
    V4l2DeviceState& s = *state_;
    const std::lock_guard guard(s.lock);
    if (!s.lockedForConfiguration) {
        s.formatAtLock = s.description.activeFormatIndex;
        s.driverFormatAtLock = s.driverFormat.has_value();
        s.durationAtLock = s.minFrameDuration;
    }
    s.lockedForConfiguration = true;
    return {};
}

void V4l2CaptureDevice::unlockForConfiguration() {
    V4l2DeviceState& s = *state_;
    std::function<void()> wake;
    {
        const std::lock_guard guard(s.lock);
        if (!s.lockedForConfiguration) return;
        s.lockedForConfiguration = false;
        const bool changed = s.description.activeFormatIndex != s.formatAtLock ||
                             s.driverFormat.has_value() != s.driverFormatAtLock || s.minFrameDuration != s.durationAtLock;
        const CaptureFormatDescription* active = s.activeFormat();
        if (changed && active && s.wakeStream) {
            s.pendingRestart = V4l2DeviceState::Request{*active, s.minFrameDuration};
            wake = s.wakeStream;
        }
    }
    if (wake) wake();
}

void V4l2CaptureDevice::whenConfigurationApplied(std::function<void()> applied) {
    if (!applied) return;
    {
        const std::lock_guard guard(state_->lock);
        if (state_->pendingRestart || state_->restarting) {
            state_->whenApplied.push_back(std::move(applied));
            return;
        }
    }
    applied();
}

void V4l2CaptureDevice::setActiveFormat(const CaptureFormatDescription& format) {
    V4l2DeviceState& s = *state_;
    const std::lock_guard guard(s.lock);
    requireLocked(s, "setActiveFormat:");
    for (std::size_t i = 0; i < s.description.formats.size(); ++i) {
        const CaptureFormatDescription& offered = s.description.formats[i];
        if (offered.fourCC == format.fourCC && offered.width == format.width && offered.height == format.height) {
            s.description.activeFormatIndex = int(i);
            s.driverFormat.reset();
            s.minFrameDuration = s.maxFrameDuration = fastestDuration(s.activeFormat());
            return;
        }
    }
    throw FrameworkException(QStringLiteral("NSInvalidArgumentException"),
                             QStringLiteral("The device does not offer the format %1 %2x%3")
                                 .arg(format.fourCC)
                                 .arg(format.width)
                                 .arg(format.height));
}

void V4l2CaptureDevice::setActiveVideoMinFrameDuration(CaptureFrameDuration duration) {
    V4l2DeviceState& s = *state_;
    const std::lock_guard guard(s.lock);
    requireLocked(s, "setActiveVideoMinFrameDuration:");
    if (!duration.isValid()) {
        s.minFrameDuration = fastestDuration(s.activeFormat());
    } else if (offersDuration(s.activeFormat(), duration)) {
        s.minFrameDuration = duration;
    } else {
        throwDurationNotOffered(duration);
    }
    if (!s.maxFrameDuration.isValid() || compareDurations(s.maxFrameDuration, s.minFrameDuration) < 0)
        s.maxFrameDuration = s.minFrameDuration;
}

void V4l2CaptureDevice::setActiveVideoMaxFrameDuration(CaptureFrameDuration duration) {
    V4l2DeviceState& s = *state_;
    const std::lock_guard guard(s.lock);
    requireLocked(s, "setActiveVideoMaxFrameDuration:");
    if (!duration.isValid()) {
        s.maxFrameDuration = fastestDuration(s.activeFormat());
    } else if (offersDuration(s.activeFormat(), duration)) {
        s.maxFrameDuration = duration;
    } else {
        throwDurationNotOffered(duration);
    }
    if (!s.minFrameDuration.isValid() || compareDurations(s.maxFrameDuration, s.minFrameDuration) < 0)
        s.minFrameDuration = s.maxFrameDuration;
}

std::optional<PixelFormat> V4l2CaptureDevice::deliveredPixelFormat(const QString& fourCC) {
    if (fourCC == QLatin1String("420v") || fourCC == QLatin1String("dmb1")) return PixelFormat::nv12;
    if (fourCC == QLatin1String("yuvs")) return PixelFormat::yuy2;
    if (fourCC == QLatin1String("2vuy")) return PixelFormat::uyvy;
    return std::nullopt;
}

bool V4l2CaptureDevice::copyFrame(std::span<const std::byte> frame, std::size_t bytesPerLine,
                                  PixelBuffer& destination, std::span<const std::byte> chroma) {
    struct PlaneCopy {
        std::span<const std::byte> source;
        std::size_t sourceOffset;
        std::size_t rowBytes;
        std::size_t rows;
    };
    const auto width = std::size_t(std::max(destination.width(), 0));
    const auto height = std::size_t(std::max(destination.height(), 0));
    const std::size_t chromaPairs = (width + 1) / 2;
    std::array<PlaneCopy, 2> copies{};
    int planes = 0;
    switch (destination.format()) {
    case PixelFormat::yuy2:
    case PixelFormat::uyvy:
        copies[0] = {frame, 0, chromaPairs * 4, height};
        planes = 1;
        break;
    case PixelFormat::nv12:
        copies[0] = {frame, 0, width, height};
        copies[1] = chroma.empty() ? PlaneCopy{frame, bytesPerLine * height, chromaPairs * 2, (height + 1) / 2}
                                   : PlaneCopy{chroma, 0, chromaPairs * 2, (height + 1) / 2};
        planes = 2;
        break;
    default: return false;
    }
    if (destination.planeCount() != planes) return false;

    // Check everything before writing anything.
    for (int p = 0; p < planes; ++p) {
        const PlaneCopy& c = copies[std::size_t(p)];
        if (c.rows == 0) continue;
        if (bytesPerLine < c.rowBytes || destination.plane(p).bytesPerRow < c.rowBytes ||
            destination.plane(p).height < int(c.rows)) {
            return false;
        }
        const std::size_t end = c.sourceOffset + bytesPerLine * (c.rows - 1) + c.rowBytes;
        if (end > c.source.size()) return false;
    }
    for (int p = 0; p < planes; ++p) {
        const PlaneCopy& c = copies[std::size_t(p)];
        PixelBuffer::Plane& plane = destination.plane(p);
        const std::byte* source = c.source.data() + c.sourceOffset;
        std::byte* target = plane.data;
        for (std::size_t row = 0; row < c.rows; ++row) {
            std::memcpy(target, source, c.rowBytes);
            source += bytesPerLine;
            target += plane.bytesPerRow;
        }
    }
    return true;
}

std::expected<std::unique_ptr<CaptureDeviceStream>, CaptureError> V4l2CaptureDevice::openStream(
    CaptureStreamSink sink) {
    CaptureFormatDescription format;
    CaptureFrameDuration duration;
    QString path;
    {
        const std::lock_guard guard(state_->lock);
        const CaptureFormatDescription* active = state_->activeFormat();
        if (!active) return std::unexpected(unknownError(QStringLiteral("The capture device offers no format")));
        format = *active;
        duration = state_->minFrameDuration;
        path = state_->description.devicePath;
    }
    if (!deliveredPixelFormat(format.fourCC) || CaptureFourCC::v4l2ForName(format.fourCC) == 0) {
        return std::unexpected(formatRefusedError(QStringLiteral("Frames in %1 cannot be captured").arg(format.fourCC)));
    }

    auto state = std::make_shared<StreamState>();
    state->clock = &clock_;
    state->deviceLost = lost_;
    state->device = state_;
    state->streamID = nextStreamID.fetch_add(1);

    std::expected<std::unique_ptr<V4l2StreamNode>, int> opened = std::unexpected(ENODEV);
    if (opener_) opened = opener_->open(path);
    if (!opened) {
        if (meansDeviceGone(opened.error())) lost_->store(true);
        return std::unexpected(errorFor(opened.error(), QStringLiteral("Opening the capture device failed"),
                                        captureErrorDeviceNotConnected));
    }
    state->node = std::move(*opened);
    if (auto configured = state->configure(format, duration, captureErrorDeviceNotConnected); !configured) {
        return std::unexpected(configured.error());
    }
    state->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->wakeFd < 0) {
        return std::unexpected(errorFor(errno, QStringLiteral("Creating the stream's stop signal failed"),
                                        captureErrorDeviceNotConnected));
    }
    if (const auto started = state->node->start(requestedBufferCount); !started) {
        return std::unexpected(errorFor(started.error(), QStringLiteral("Starting the capture stream failed"),
                                        captureErrorDeviceNotConnected));
    }
    state->reportDriverAnswer(format);
    state->sink = std::move(sink);
    {
        // Commits from now on restart this stream. The wake holds the
        // state weakly: the device may outlive the stream.
        const std::lock_guard guard(state_->lock);
        state_->streamID = state->streamID;
        state_->pendingRestart.reset();
        state_->wakeStream = [weak = std::weak_ptr<StreamState>(state)] {
            if (const auto running = weak.lock()) running->wake();
        };
    }
    return std::make_unique<V4l2Stream>(std::move(state));
}

}  // namespace framewell::platform
