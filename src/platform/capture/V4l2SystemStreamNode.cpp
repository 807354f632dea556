#include "platform/capture/V4l2SystemStreamNode.h"

#include "platform/capture/V4l2Ioctl.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/mman.h>
#include <unistd.h>

namespace framewell::platform {

namespace {

struct MappedPlane {
    void* start = MAP_FAILED;
    std::size_t length = 0;
};

// One driver buffer: a single mapping, or one per plane.
struct MappedBuffer {
    std::array<MappedPlane, 2> planes{};
    std::uint32_t planeCount = 0;
};

class SystemStreamNode final : public V4l2StreamNode {
public:
    SystemStreamNode(int fd, bool multiPlanar)
        : fd_(fd), multiPlanar_(multiPlanar),
          type_(multiPlanar ? V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE : V4L2_BUF_TYPE_VIDEO_CAPTURE) {}
    ~SystemStreamNode() override {
        (void)stop();
        ::close(fd_);
    }
    SystemStreamNode(const SystemStreamNode&) = delete;
    SystemStreamNode& operator=(const SystemStreamNode&) = delete;

    std::expected<Format, int> setFormat(const Format& wanted) override {
        v4l2_format fmt{};
        fmt.type = type_;
        if (multiPlanar_) {
            fmt.fmt.pix_mp.width = wanted.width;
            fmt.fmt.pix_mp.height = wanted.height;
            fmt.fmt.pix_mp.pixelformat = wanted.pixelFormat;
            fmt.fmt.pix_mp.field = V4L2_FIELD_NONE;
        } else {
            fmt.fmt.pix.width = wanted.width;
            fmt.fmt.pix.height = wanted.height;
            fmt.fmt.pix.pixelformat = wanted.pixelFormat;
            fmt.fmt.pix.field = V4L2_FIELD_NONE;
        }
        if (v4l2Ioctl(fd_, VIDIOC_S_FMT, &fmt) != 0) return std::unexpected(errno);
        return formatOf(fmt);
    }

    std::optional<V4l2Fraction> setFrameInterval(V4l2Fraction interval) override {
        v4l2_streamparm parm{};
        parm.type = type_;
        parm.parm.capture.timeperframe.numerator = interval.numerator;
        parm.parm.capture.timeperframe.denominator = interval.denominator;
        if (v4l2Ioctl(fd_, VIDIOC_S_PARM, &parm) != 0) return std::nullopt;
        return intervalOf(parm);
    }

    std::expected<Format, int> currentFormat() override {
        v4l2_format fmt{};
        fmt.type = type_;
        if (v4l2Ioctl(fd_, VIDIOC_G_FMT, &fmt) != 0) return std::unexpected(errno);
        return formatOf(fmt);
    }

    std::optional<V4l2Fraction> currentFrameInterval() override {
        v4l2_streamparm parm{};
        parm.type = type_;
        if (v4l2Ioctl(fd_, VIDIOC_G_PARM, &parm) != 0) return std::nullopt;
        return intervalOf(parm);
    }

    std::expected<void, int> start(std::uint32_t bufferCount) override {
        v4l2_requestbuffers request{};
        request.count = bufferCount;
        request.type = type_;
        request.memory = V4L2_MEMORY_MMAP;
        if (v4l2Ioctl(fd_, VIDIOC_REQBUFS, &request) != 0) return std::unexpected(errno);
        allocated_ = request.count > 0;
        if (request.count < 2) return std::unexpected(ENOBUFS);
        buffers_.assign(request.count, {});
        for (std::uint32_t i = 0; i < request.count; ++i) {
            std::array<v4l2_plane, VIDEO_MAX_PLANES> planes{};
            v4l2_buffer buffer = emptyBuffer(planes);
            buffer.index = i;
            if (v4l2Ioctl(fd_, VIDIOC_QUERYBUF, &buffer) != 0) return std::unexpected(errno);
            MappedBuffer& mapped = buffers_[i];
            if (multiPlanar_) {
                if (buffer.length == 0 || buffer.length > mapped.planes.size()) return std::unexpected(EINVAL);
                for (std::uint32_t p = 0; p < buffer.length; ++p) {
                    if (auto done = map(mapped, planes[p].length, planes[p].m.mem_offset); !done) return done;
                }
            } else if (auto done = map(mapped, buffer.length, buffer.m.offset); !done) {
                return done;
            }
        }
        for (std::uint32_t i = 0; i < request.count; ++i) {
            if (auto queued = requeue(i); !queued) return queued;
        }
        int type = type_;
        if (v4l2Ioctl(fd_, VIDIOC_STREAMON, &type) != 0) return std::unexpected(errno);
        streaming_ = true;
        return {};
    }

    std::expected<void, int> stop() override {
        int error = 0;
        if (streaming_) {
            int type = type_;
            if (v4l2Ioctl(fd_, VIDIOC_STREAMOFF, &type) != 0) error = errno;
            streaming_ = false;
        }
        for (const MappedBuffer& buffer : buffers_) {
            for (std::uint32_t p = 0; p < buffer.planeCount; ++p)
                ::munmap(buffer.planes[p].start, buffer.planes[p].length);
        }
        buffers_.clear();
        if (allocated_) {
            // Without freeing them the driver refuses a new format (EBUSY).
            v4l2_requestbuffers request{};
            request.count = 0;
            request.type = type_;
            request.memory = V4L2_MEMORY_MMAP;
            if (v4l2Ioctl(fd_, VIDIOC_REQBUFS, &request) != 0 && error == 0) error = errno;
            allocated_ = false;
        }
        if (error != 0) return std::unexpected(error);
        return {};
    }

    int pollDescriptor() const override { return fd_; }

    std::expected<Frame, int> dequeue() override {
        std::array<v4l2_plane, VIDEO_MAX_PLANES> planes{};
        v4l2_buffer buffer = emptyBuffer(planes);
        if (v4l2Ioctl(fd_, VIDIOC_DQBUF, &buffer) != 0) return std::unexpected(errno);
        if (buffer.index >= buffers_.size()) return std::unexpected(EINVAL);
        const MappedBuffer& mapped = buffers_[buffer.index];
        Frame frame;
        frame.index = buffer.index;
        if (multiPlanar_) {
            const std::uint32_t count = std::min(buffer.length, mapped.planeCount);
            if (count == 0) return std::unexpected(EINVAL);
            frame.data = planeData(mapped.planes[0], planes[0].bytesused, planes[0].data_offset);
            if (count > 1) frame.chroma = planeData(mapped.planes[1], planes[1].bytesused, planes[1].data_offset);
        } else {
            frame.data = planeData(mapped.planes[0], buffer.bytesused, 0);
        }
        frame.damaged = (buffer.flags & V4L2_BUF_FLAG_ERROR) != 0;
        const bool monotonic = (buffer.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
        if (monotonic && (buffer.timestamp.tv_sec != 0 || buffer.timestamp.tv_usec != 0)) {
            frame.monotonicNanoseconds =
                std::int64_t(buffer.timestamp.tv_sec) * 1'000'000'000 + std::int64_t(buffer.timestamp.tv_usec) * 1'000;
        }
        return frame;
    }

    std::expected<void, int> requeue(std::uint32_t index) override {
        std::array<v4l2_plane, VIDEO_MAX_PLANES> planes{};
        v4l2_buffer buffer = emptyBuffer(planes);
        buffer.index = index;
        if (v4l2Ioctl(fd_, VIDIOC_QBUF, &buffer) != 0) return std::unexpected(errno);
        return {};
    }

private:
    v4l2_buffer emptyBuffer(std::array<v4l2_plane, VIDEO_MAX_PLANES>& planes) const {
        v4l2_buffer buffer{};
        buffer.type = type_;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (multiPlanar_) {
            buffer.m.planes = planes.data();
            buffer.length = VIDEO_MAX_PLANES;
        }
        return buffer;
    }

    Format formatOf(const v4l2_format& fmt) const {
        if (!multiPlanar_) {
            const auto& pix = fmt.fmt.pix;
            // The encoding, quantization and transfer are defined only when
            // the core marks them so; otherwise the colour space decides.
            const bool extended = pix.priv == V4L2_PIX_FMT_PRIV_MAGIC;
            return Format{pix.pixelformat, pix.width, pix.height, pix.bytesperline,
                          {pix.colorspace, extended ? pix.ycbcr_enc : 0U, extended ? pix.quantization : 0U,
                           extended ? pix.xfer_func : 0U}};
        }
        const auto& mp = fmt.fmt.pix_mp;
        return Format{mp.pixelformat, mp.width, mp.height, mp.num_planes > 0 ? mp.plane_fmt[0].bytesperline : 0,
                      {mp.colorspace, mp.ycbcr_enc, mp.quantization, mp.xfer_func}};
    }

    static std::optional<V4l2Fraction> intervalOf(const v4l2_streamparm& parm) {
        if (!(parm.parm.capture.capability & V4L2_CAP_TIMEPERFRAME) || parm.parm.capture.timeperframe.denominator == 0 ||
            parm.parm.capture.timeperframe.numerator == 0) {
            return std::nullopt;
        }
        return V4l2Fraction{parm.parm.capture.timeperframe.numerator, parm.parm.capture.timeperframe.denominator};
    }

    std::expected<void, int> map(MappedBuffer& buffer, std::size_t length, std::uint32_t offset) {
        if (buffer.planeCount >= buffer.planes.size()) return std::unexpected(EINVAL);
        void* start = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, offset);
        if (start == MAP_FAILED) return std::unexpected(errno);
        buffer.planes[buffer.planeCount++] = {start, length};
        return {};
    }

    // Some drivers leave the length of uncompressed frames out.
    static std::span<const std::byte> planeData(const MappedPlane& plane, std::size_t used, std::size_t offset) {
        const std::size_t end = std::min(used != 0 ? used : plane.length, plane.length);
        const std::size_t begin = std::min(offset, end);
        return {static_cast<const std::byte*>(plane.start) + begin, end - begin};
    }

    int fd_;
    bool multiPlanar_;
    std::uint32_t type_;
    bool streaming_ = false;
    bool allocated_ = false;
    std::vector<MappedBuffer> buffers_;
};

class SystemStreamNodeOpener final : public V4l2StreamNodeOpener {
public:
    std::expected<std::unique_ptr<V4l2StreamNode>, int> open(const QString& devicePath) override {
        const QByteArray path = QFile::encodeName(devicePath);
        const int fd = ::open(path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return std::unexpected(errno);
        return makeSystemStreamNode(fd);
    }
};

}  // namespace

std::expected<std::unique_ptr<V4l2StreamNode>, int> makeSystemStreamNode(int fd) {
    v4l2_capability caps{};
    if (v4l2Ioctl(fd, VIDIOC_QUERYCAP, &caps) != 0) {
        const int error = errno;
        ::close(fd);
        return std::unexpected(error);
    }
    // The node's own capabilities, when the driver tells them apart from
    // those of the whole device.
    const std::uint32_t nodeCaps = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    const bool single = (nodeCaps & V4L2_CAP_VIDEO_CAPTURE) != 0;
    const bool multi = (nodeCaps & V4L2_CAP_VIDEO_CAPTURE_MPLANE) != 0;
    if ((!single && !multi) || !(nodeCaps & V4L2_CAP_STREAMING)) {
        ::close(fd);
        return std::unexpected(EOPNOTSUPP);
    }
    return std::make_unique<SystemStreamNode>(fd, !single);
}

std::shared_ptr<V4l2StreamNodeOpener> V4l2StreamNodeOpener::system() {
    static const auto opener = std::make_shared<SystemStreamNodeOpener>();
    return opener;
}

}  // namespace framewell::platform
