#include "platform/capture/V4l2CaptureDevice.h"
#include "platform/capture/V4l2Ioctl.h"

#include "platform/ObjCExceptionCatcher.h"
#include "platform/capture/CaptureFourCC.h"
#include "platform/codec/MjpegDecoder.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace framewell::platform {

namespace {

// The capture framework's code for a failure it names no better.
constexpr int captureErrorUnknown = -11800;
constexpr std::uint32_t requestedBufferCount = 4;
// Frames in flight downstream before new ones are dropped: a movie writer
// holds up to five (its queue of four and the one encoding), so two writers
// and the preview's two must still leave capture a buffer to fill.
constexpr int pooledFrameCount = 12;
constexpr std::int32_t nanosecondsTimescale = 1'000'000'000;


bool meansDeviceGone(int error) { return error == ENODEV || error == EIO || error == ENXIO || error == ENOENT; }

CaptureError disconnectedError(const QString& what) {
    return {QString::fromLatin1(captureFrameworkErrorDomain), captureErrorDeviceWasDisconnected, what};
}

CaptureError notConnectedError(const QString& what) {
    return {QString::fromLatin1(captureFrameworkErrorDomain), captureErrorDeviceNotConnected, what};
}

// `whenGone`: the code for a device that is not there, which differs between
// opening (not connected) and running (disconnected).
CaptureError errorFor(int error, const QString& what, int whenGone) {
    const QString text = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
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

struct MappedBuffer {
    void* start = MAP_FAILED;
    std::size_t length = 0;
};

class SystemStreamNode final : public V4l2StreamNode {
public:
    explicit SystemStreamNode(int fd) : fd_(fd) {}
    ~SystemStreamNode() override {
        if (streaming_) {
            int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            v4l2Ioctl(fd_, VIDIOC_STREAMOFF, &type);
        }
        for (const MappedBuffer& buffer : buffers_)
            if (buffer.start != MAP_FAILED) ::munmap(buffer.start, buffer.length);
        ::close(fd_);
    }
    SystemStreamNode(const SystemStreamNode&) = delete;
    SystemStreamNode& operator=(const SystemStreamNode&) = delete;

    std::expected<Format, int> setFormat(const Format& wanted) override {
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        fmt.fmt.pix.width = wanted.width;
        fmt.fmt.pix.height = wanted.height;
        fmt.fmt.pix.pixelformat = wanted.pixelFormat;
        fmt.fmt.pix.field = V4L2_FIELD_NONE;
        if (v4l2Ioctl(fd_, VIDIOC_S_FMT, &fmt) != 0) return std::unexpected(errno);
        return Format{fmt.fmt.pix.pixelformat, fmt.fmt.pix.width, fmt.fmt.pix.height, fmt.fmt.pix.bytesperline};
    }

    std::optional<V4l2Fraction> setFrameInterval(V4l2Fraction interval) override {
        v4l2_streamparm parm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        parm.parm.capture.timeperframe.numerator = interval.numerator;
        parm.parm.capture.timeperframe.denominator = interval.denominator;
        if (v4l2Ioctl(fd_, VIDIOC_S_PARM, &parm) != 0 || !(parm.parm.capture.capability & V4L2_CAP_TIMEPERFRAME) ||
            parm.parm.capture.timeperframe.denominator == 0) {
            return std::nullopt;
        }
        return V4l2Fraction{parm.parm.capture.timeperframe.numerator, parm.parm.capture.timeperframe.denominator};
    }

    std::expected<void, int> start(std::uint32_t bufferCount) override {
        v4l2_requestbuffers request{};
        request.count = bufferCount;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        if (v4l2Ioctl(fd_, VIDIOC_REQBUFS, &request) != 0) return std::unexpected(errno);
        if (request.count < 2) return std::unexpected(ENOBUFS);
        buffers_.resize(request.count);
        for (std::uint32_t i = 0; i < request.count; ++i) {
            v4l2_buffer buffer = emptyBuffer();
            buffer.index = i;
            if (v4l2Ioctl(fd_, VIDIOC_QUERYBUF, &buffer) != 0) return std::unexpected(errno);
            void* start = ::mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buffer.m.offset);
            if (start == MAP_FAILED) return std::unexpected(errno);
            buffers_[i] = {start, buffer.length};
        }
        for (std::uint32_t i = 0; i < request.count; ++i) {
            if (auto queued = requeue(i); !queued) return queued;
        }
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (v4l2Ioctl(fd_, VIDIOC_STREAMON, &type) != 0) return std::unexpected(errno);
        streaming_ = true;
        return {};
    }

    int pollDescriptor() const override { return fd_; }

    std::expected<Frame, int> dequeue() override {
        v4l2_buffer buffer = emptyBuffer();
        if (v4l2Ioctl(fd_, VIDIOC_DQBUF, &buffer) != 0) return std::unexpected(errno);
        if (buffer.index >= buffers_.size()) return std::unexpected(EINVAL);
        const MappedBuffer& mapped = buffers_[buffer.index];
        // Some drivers leave the length of uncompressed frames out.
        const std::size_t used = buffer.bytesused != 0 ? buffer.bytesused : mapped.length;
        Frame frame;
        frame.index = buffer.index;
        frame.data = {static_cast<const std::byte*>(mapped.start), std::min(used, mapped.length)};
        frame.damaged = (buffer.flags & V4L2_BUF_FLAG_ERROR) != 0;
        const bool monotonic = (buffer.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
        if (monotonic && (buffer.timestamp.tv_sec != 0 || buffer.timestamp.tv_usec != 0)) {
            frame.monotonicNanoseconds =
                std::int64_t(buffer.timestamp.tv_sec) * 1'000'000'000 + std::int64_t(buffer.timestamp.tv_usec) * 1'000;
        }
        return frame;
    }

    std::expected<void, int> requeue(std::uint32_t index) override {
        v4l2_buffer buffer = emptyBuffer();
        buffer.index = index;
        if (v4l2Ioctl(fd_, VIDIOC_QBUF, &buffer) != 0) return std::unexpected(errno);
        return {};
    }

private:
    static v4l2_buffer emptyBuffer() {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        return buffer;
    }

    int fd_;
    bool streaming_ = false;
    std::vector<MappedBuffer> buffers_;
};

class SystemStreamNodeOpener final : public V4l2StreamNodeOpener {
public:
    std::expected<std::unique_ptr<V4l2StreamNode>, int> open(const QString& devicePath) override {
        const QByteArray path = QFile::encodeName(devicePath);
        const int fd = ::open(path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return std::unexpected(errno);
        return std::make_unique<SystemStreamNode>(fd);
    }
};

// Everything the stream thread touches. Released by whoever drops it last,
// always after the thread has stopped using it.
struct StreamState {
    std::unique_ptr<V4l2StreamNode> node;
    int stopFd = -1;

    PixelFormat delivered = PixelFormat::nv12;
    bool compressed = false;
    int width = 0;
    int height = 0;
    std::size_t bytesPerLine = 0;
    MediaTime frameDuration;
    std::shared_ptr<PixelBufferPool> pool;
    std::unique_ptr<MjpegDecoder> decoder;

    const Clock* clock = nullptr;
    CaptureStreamSink sink;
    std::shared_ptr<std::atomic<bool>> deviceLost;
    std::atomic<bool> stopRequested{false};

    StreamState() = default;
    StreamState(const StreamState&) = delete;
    StreamState& operator=(const StreamState&) = delete;
    ~StreamState() {
        node.reset();  // stream off, unmap, close
        if (stopFd >= 0) ::close(stopFd);
    }

    void requestStop() {
        stopRequested = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(stopFd, &one, sizeof one);
    }

    void fail(const CaptureError& error) {
        if (error.code == captureErrorDeviceWasDisconnected) deviceLost->store(true);
        if (!stopRequested && sink.onFailure) sink.onFailure(error);
    }

    // The frame as a sample; none when it is dropped (a frame the driver
    // marks bad, one that does not decode, or no free pool buffer).
    std::optional<SampleBuffer> sampleFor(const V4l2StreamNode::Frame& frame) {
        if (frame.damaged) return std::nullopt;
        std::shared_ptr<PixelBuffer> pixels = pool->acquire();
        if (!pixels) return std::nullopt;
        const bool filled = compressed ? decoder->decode(frame.data, *pixels).has_value()
                                       : V4l2CaptureDevice::copyFrame(frame.data, bytesPerLine, *pixels);
        if (!filled) return std::nullopt;
        const std::int64_t stamp =
            frame.monotonicNanoseconds
                ? *frame.monotonicNanoseconds
                : std::chrono::duration_cast<std::chrono::nanoseconds>(clock->monotonicNow().time_since_epoch())
                      .count();
        SampleBuffer sample;
        sample.format = FormatDescription::video(delivered, width, height);
        sample.presentationTime = {stamp, nanosecondsTimescale};
        sample.duration = frameDuration;
        sample.pixelBuffer = std::move(pixels);
        return sample;
    }

    void run() {
        for (;;) {
            pollfd fds[2] = {{node->pollDescriptor(), POLLIN, 0}, {stopFd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                fail(errorFor(errno, QStringLiteral("Waiting for a frame failed"), captureErrorDeviceWasDisconnected));
                return;
            }
            if (stopRequested || fds[1].revents != 0) return;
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
            if (sample && !stopRequested && sink.onSample) sink.onSample(*sample);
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
        if (std::this_thread::get_id() == threadId_) {
            // Dropped from one of its own callbacks: the thread cannot join
            // itself. It ends when the callback returns and the state it
            // holds closes the device.
            state_->requestStop();
            if (thread_.joinable()) thread_.detach();
            return;
        }
        stop();
    }
    V4l2Stream(const V4l2Stream&) = delete;
    V4l2Stream& operator=(const V4l2Stream&) = delete;

    void stop() override {
        if (std::this_thread::get_id() == threadId_) {
            state_->requestStop();  // joined later, from another thread or the destructor
            return;
        }
        const std::lock_guard guard(stopLock_);
        if (!thread_.joinable()) return;
        state_->requestStop();
        thread_.join();
        // The last reference: stream off, unmap, close.
        state_.reset();
    }

private:
    std::mutex stopLock_;
    std::shared_ptr<StreamState> state_;
    std::thread thread_;
    std::thread::id threadId_;
};

[[noreturn]] void throwNotLocked(const char* what) {
    throw FrameworkException(QStringLiteral("NSGenericException"),
                             QStringLiteral("%1 called without lockForConfiguration").arg(QLatin1String(what)));
}

}  // namespace

std::shared_ptr<V4l2StreamNodeOpener> V4l2StreamNodeOpener::system() {
    static const auto opener = std::make_shared<SystemStreamNodeOpener>();
    return opener;
}

V4l2CaptureDevice::V4l2CaptureDevice(CaptureDeviceDescription description, const Clock& clock,
                                     std::shared_ptr<V4l2StreamNodeOpener> opener)
    : clock_(clock), opener_(std::move(opener)), description_(std::move(description)) {
    // A device always runs some format: the first one when the driver's
    // current format matched none of those it lists.
    if (!description_.activeFormat() && !description_.formats.empty()) description_.activeFormatIndex = 0;
    minFrameDuration_ =
        description_.activeMinFrameDuration.isValid() ? description_.activeMinFrameDuration : defaultDurationLocked();
    // V4L2 runs one fixed rate: both ends start on it.
    maxFrameDuration_ = minFrameDuration_;
}

QString V4l2CaptureDevice::uniqueID() const {
    const std::lock_guard guard(lock_);
    return description_.uniqueID;
}

QString V4l2CaptureDevice::modelID() const {
    const std::lock_guard guard(lock_);
    return description_.modelID;
}

QString V4l2CaptureDevice::localizedName() const {
    const std::lock_guard guard(lock_);
    return description_.name;
}

bool V4l2CaptureDevice::hasMediaType(CaptureMediaType type) const { return type == CaptureMediaType::video; }

bool V4l2CaptureDevice::isConnected() const {
    if (lost_->load()) return false;
    const std::lock_guard guard(lock_);
    return QFileInfo::exists(description_.devicePath);
}

std::vector<CaptureFormatDescription> V4l2CaptureDevice::formats() const {
    const std::lock_guard guard(lock_);
    return description_.formats;
}

std::optional<CaptureFormatDescription> V4l2CaptureDevice::activeFormat() const {
    const std::lock_guard guard(lock_);
    const CaptureFormatDescription* active = activeFormatLocked();
    return active ? std::optional(*active) : std::nullopt;
}

CaptureFrameDuration V4l2CaptureDevice::activeVideoMinFrameDuration() const {
    const std::lock_guard guard(lock_);
    return minFrameDuration_;
}

CaptureFrameDuration V4l2CaptureDevice::activeVideoMaxFrameDuration() const {
    const std::lock_guard guard(lock_);
    return maxFrameDuration_;
}

CaptureDeviceDescription V4l2CaptureDevice::description() const {
    const std::lock_guard guard(lock_);
    CaptureDeviceDescription d = description_;
    d.activeMinFrameDuration = minFrameDuration_;
    return d;
}

std::expected<void, CaptureError> V4l2CaptureDevice::lockForConfiguration() {
    if (!isConnected()) {
        return std::unexpected(notConnectedError(QStringLiteral("The capture device is not connected")));
    }
    const std::lock_guard guard(lock_);
    lockedForConfiguration_ = true;
    return {};
}

void V4l2CaptureDevice::unlockForConfiguration() {
    const std::lock_guard guard(lock_);
    lockedForConfiguration_ = false;
}

void V4l2CaptureDevice::requireLocked(const char* what) const {
    if (!lockedForConfiguration_) throwNotLocked(what);
}

const CaptureFormatDescription* V4l2CaptureDevice::activeFormatLocked() const { return description_.activeFormat(); }

CaptureFrameDuration V4l2CaptureDevice::defaultDurationLocked() const {
    const CaptureFormatDescription* active = activeFormatLocked();
    CaptureFrameDuration fastest;
    if (!active) return fastest;
    for (const CaptureFrameRateRange& range : active->frameRateRanges) {
        if (range.minFrameDuration.isValid() &&
            (!fastest.isValid() || compareDurations(range.minFrameDuration, fastest) < 0)) {
            fastest = range.minFrameDuration;
        }
    }
    return fastest;
}

bool V4l2CaptureDevice::offersDurationLocked(CaptureFrameDuration duration) const {
    const CaptureFormatDescription* active = activeFormatLocked();
    if (!active || !duration.isValid() || duration.numerator == 0) return false;
    for (const CaptureFrameRateRange& range : active->frameRateRanges) {
        if (range.minFrameDuration.isValid() && range.maxFrameDuration.isValid() &&
            compareDurations(range.minFrameDuration, duration) <= 0 &&
            compareDurations(duration, range.maxFrameDuration) <= 0) {
            return true;
        }
    }
    return false;
}

void V4l2CaptureDevice::setActiveFormat(const CaptureFormatDescription& format) {
    const std::lock_guard guard(lock_);
    requireLocked("setActiveFormat:");
    for (std::size_t i = 0; i < description_.formats.size(); ++i) {
        const CaptureFormatDescription& offered = description_.formats[i];
        if (offered.fourCC == format.fourCC && offered.width == format.width && offered.height == format.height) {
            description_.activeFormatIndex = int(i);
            minFrameDuration_ = maxFrameDuration_ = defaultDurationLocked();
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
    const std::lock_guard guard(lock_);
    requireLocked("setActiveVideoMinFrameDuration:");
    if (!duration.isValid()) {
        minFrameDuration_ = defaultDurationLocked();
    } else if (offersDurationLocked(duration)) {
        minFrameDuration_ = duration;
    } else {
        throw FrameworkException(QStringLiteral("NSInvalidArgumentException"),
                                 QStringLiteral("The active format does not offer a frame duration of %1/%2")
                                     .arg(duration.numerator)
                                     .arg(duration.denominator));
    }
    if (!maxFrameDuration_.isValid() || compareDurations(maxFrameDuration_, minFrameDuration_) < 0)
        maxFrameDuration_ = minFrameDuration_;
}

void V4l2CaptureDevice::setActiveVideoMaxFrameDuration(CaptureFrameDuration duration) {
    const std::lock_guard guard(lock_);
    requireLocked("setActiveVideoMaxFrameDuration:");
    if (!duration.isValid()) {
        maxFrameDuration_ = defaultDurationLocked();
    } else if (offersDurationLocked(duration)) {
        maxFrameDuration_ = duration;
    } else {
        throw FrameworkException(QStringLiteral("NSInvalidArgumentException"),
                                 QStringLiteral("The active format does not offer a frame duration of %1/%2")
                                     .arg(duration.numerator)
                                     .arg(duration.denominator));
    }
    if (!minFrameDuration_.isValid() || compareDurations(maxFrameDuration_, minFrameDuration_) < 0)
        minFrameDuration_ = maxFrameDuration_;
}

std::optional<PixelFormat> V4l2CaptureDevice::deliveredPixelFormat(const QString& fourCC) {
    if (fourCC == QLatin1String("420v") || fourCC == QLatin1String("dmb1")) return PixelFormat::nv12;
    if (fourCC == QLatin1String("yuvs")) return PixelFormat::yuy2;
    if (fourCC == QLatin1String("2vuy")) return PixelFormat::uyvy;
    return std::nullopt;
}

bool V4l2CaptureDevice::copyFrame(std::span<const std::byte> frame, std::size_t bytesPerLine,
                                  PixelBuffer& destination) {
    struct PlaneCopy {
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
        copies[0] = {0, chromaPairs * 4, height};
        planes = 1;
        break;
    case PixelFormat::nv12:
        copies[0] = {0, width, height};
        copies[1] = {bytesPerLine * height, chromaPairs * 2, (height + 1) / 2};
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
        if (end > frame.size()) return false;
    }
    for (int p = 0; p < planes; ++p) {
        const PlaneCopy& c = copies[std::size_t(p)];
        PixelBuffer::Plane& plane = destination.plane(p);
        const std::byte* source = frame.data() + c.sourceOffset;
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
        const std::lock_guard guard(lock_);
        const CaptureFormatDescription* active = activeFormatLocked();
        if (!active) {
            return std::unexpected(CaptureError{QString::fromLatin1(captureFrameworkErrorDomain), captureErrorUnknown,
                                                QStringLiteral("The capture device offers no format")});
        }
        format = *active;
        duration = minFrameDuration_;
        path = description_.devicePath;
    }
    const std::optional<PixelFormat> delivered = deliveredPixelFormat(format.fourCC);
    const std::uint32_t pixelFormat = CaptureFourCC::v4l2ForName(format.fourCC);
    if (!delivered || pixelFormat == 0) {
        return std::unexpected(CaptureError{QString::fromLatin1(captureFrameworkErrorDomain), captureErrorUnknown,
                                            QStringLiteral("Frames in %1 cannot be captured").arg(format.fourCC)});
    }

    auto state = std::make_shared<StreamState>();
    state->clock = &clock_;
    state->deviceLost = lost_;
    state->delivered = *delivered;
    state->compressed = format.fourCC == QLatin1String("dmb1");

    std::expected<std::unique_ptr<V4l2StreamNode>, int> opened = std::unexpected(ENODEV);
    if (opener_) opened = opener_->open(path);
    if (!opened) {
        if (meansDeviceGone(opened.error())) lost_->store(true);
        return std::unexpected(errorFor(opened.error(), QStringLiteral("Opening the capture device failed"),
                                        captureErrorDeviceNotConnected));
    }
    state->node = std::move(*opened);

    V4l2StreamNode::Format wanted;
    wanted.pixelFormat = pixelFormat;
    wanted.width = std::uint32_t(std::max(format.width, 0));
    wanted.height = std::uint32_t(std::max(format.height, 0));
    const auto set = state->node->setFormat(wanted);
    if (!set) {
        return std::unexpected(
            errorFor(set.error(), QStringLiteral("Setting the capture format failed"), captureErrorDeviceNotConnected));
    }
    // The driver answers with what it will really send.
    if (set->pixelFormat != pixelFormat || set->width == 0 || set->height == 0 || set->width > 16384 ||
        set->height > 16384) {
        return std::unexpected(CaptureError{QString::fromLatin1(captureFrameworkErrorDomain), captureErrorUnknown,
                                            QStringLiteral("The capture device refused the format %1 %2x%3")
                                                .arg(format.fourCC)
                                                .arg(format.width)
                                                .arg(format.height)});
    }
    state->width = int(set->width);
    state->height = int(set->height);
    const std::size_t packedRow =
        *delivered == PixelFormat::nv12 ? std::size_t(state->width) : std::size_t((state->width + 1) / 2) * 4;
    state->bytesPerLine = set->bytesPerLine != 0 ? set->bytesPerLine : packedRow;

    state->frameDuration = mediaTimeFor(duration);
    if (duration.isValid() && duration.numerator > 0 &&
        duration.numerator <= std::numeric_limits<std::uint32_t>::max() &&
        duration.denominator <= std::numeric_limits<std::uint32_t>::max()) {
        // Drivers without a settable rate refuse; they stream at their own.
        if (const auto runs = state->node->setFrameInterval(
                {std::uint32_t(duration.numerator), std::uint32_t(duration.denominator)})) {
            state->frameDuration = mediaTimeFor({runs->numerator, runs->denominator});
        }
    }

    state->pool = PixelBufferPool::make(*delivered, state->width, state->height, pooledFrameCount);
    if (state->compressed) {
        state->decoder = std::make_unique<MjpegDecoder>();
        if (!state->decoder->isValid()) {
            return std::unexpected(CaptureError{QString::fromLatin1(captureFrameworkErrorDomain), captureErrorUnknown,
                                                QStringLiteral("No Motion-JPEG decoder is available")});
        }
    }
    state->stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->stopFd < 0) {
        return std::unexpected(errorFor(errno, QStringLiteral("Creating the stream's stop signal failed"),
                                        captureErrorDeviceNotConnected));
    }
    if (const auto started = state->node->start(requestedBufferCount); !started) {
        return std::unexpected(errorFor(started.error(), QStringLiteral("Starting the capture stream failed"),
                                        captureErrorDeviceNotConnected));
    }
    state->sink = std::move(sink);
    return std::make_unique<V4l2Stream>(std::move(state));
}

}  // namespace framewell::platform
