// The ioctl-backed V4L2 node. The enumeration built on top of it is tested
// with scripted nodes; this file runs against the emulated devices of the
// tests and by hand on machines with capture devices.
#include "platform/capture/V4l2CaptureDevices.h"
#include "platform/capture/V4l2Ioctl.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace framewell::platform {
namespace {


QString fixedText(const __u8* bytes, std::size_t size) {
    return QString::fromUtf8(reinterpret_cast<const char*>(bytes), qsizetype(strnlen(reinterpret_cast<const char*>(bytes), size)));
}

QString matrixName(__u32 encoding) {
    switch (encoding) {
    case V4L2_YCBCR_ENC_601:
    case V4L2_YCBCR_ENC_XV601: return QStringLiteral("ITU_R_601_4");
    case V4L2_YCBCR_ENC_709:
    case V4L2_YCBCR_ENC_XV709: return QStringLiteral("ITU_R_709_2");
    case V4L2_YCBCR_ENC_BT2020:
    case V4L2_YCBCR_ENC_BT2020_CONST_LUM: return QStringLiteral("ITU_R_2020");
    case V4L2_YCBCR_ENC_SMPTE240M: return QStringLiteral("SMPTE_240M_1995");
    default: return {};
    }
}

QString transferName(__u32 transfer) {
    switch (transfer) {
    case V4L2_XFER_FUNC_709: return QStringLiteral("ITU_R_709_2");
    case V4L2_XFER_FUNC_SRGB: return QStringLiteral("sRGB");
    case V4L2_XFER_FUNC_SMPTE240M: return QStringLiteral("SMPTE_240M_1995");
    case V4L2_XFER_FUNC_NONE: return QStringLiteral("Linear");
    case V4L2_XFER_FUNC_SMPTE2084: return QStringLiteral("SMPTE_ST_2084_PQ");
    default: return {};
    }
}

// The current format's colour, in the system's terms (both empty when the
// driver leaves the colour space to the default).
void describeColour(std::uint32_t colorspaceValue, std::uint32_t ycbcrEnc, std::uint32_t xferFunc,
                    V4l2CurrentFormat& result) {
    if (colorspaceValue == V4L2_COLORSPACE_DEFAULT) return;
    const auto colorspace = v4l2_colorspace(colorspaceValue);
    const __u32 encoding =
        ycbcrEnc == V4L2_YCBCR_ENC_DEFAULT ? __u32(V4L2_MAP_YCBCR_ENC_DEFAULT(colorspace)) : __u32(ycbcrEnc);
    const __u32 transfer =
        xferFunc == V4L2_XFER_FUNC_DEFAULT ? __u32(V4L2_MAP_XFER_FUNC_DEFAULT(colorspace)) : __u32(xferFunc);
    result.yCbCrMatrix = matrixName(encoding);
    result.transferFunction = transferName(transfer);
}

// A node with only the multi-planar capture API is asked with the
// multi-planar buffer type; every other node with the single-planar one.
class SystemNode final : public V4l2Node {
public:
    // Asks QUERYCAP at once, so the buffer type is known whatever is asked first.
    explicit SystemNode(int fd) : fd_(fd) { (void)queryCapabilities(); }
    ~SystemNode() override { ::close(fd_); }
    SystemNode(const SystemNode&) = delete;
    SystemNode& operator=(const SystemNode&) = delete;

    std::optional<V4l2Capabilities> queryCapabilities() override {
        v4l2_capability cap{};
        if (v4l2Ioctl(fd_, VIDIOC_QUERYCAP, &cap) != 0) return std::nullopt;
        const __u32 caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        V4l2Capabilities result;
        result.driver = fixedText(cap.driver, sizeof cap.driver);
        result.card = fixedText(cap.card, sizeof cap.card);
        result.busInfo = fixedText(cap.bus_info, sizeof cap.bus_info);
        result.videoCapture = (caps & V4L2_CAP_VIDEO_CAPTURE) != 0;
        result.videoCaptureMultiplanar = (caps & V4L2_CAP_VIDEO_CAPTURE_MPLANE) != 0;
        bufferType_ = !result.videoCapture && result.videoCaptureMultiplanar ? V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE
                                                                            : V4L2_BUF_TYPE_VIDEO_CAPTURE;
        return result;
    }

    std::vector<std::uint32_t> pixelFormats() override {
        std::vector<std::uint32_t> result;
        v4l2_fmtdesc desc{};
        desc.type = bufferType_;
        for (desc.index = 0; v4l2Ioctl(fd_, VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index) result.push_back(desc.pixelformat);
        return result;
    }

    std::vector<V4l2FrameSize> frameSizes(std::uint32_t pixelFormat) override {
        std::vector<V4l2FrameSize> result;
        v4l2_frmsizeenum size{};
        size.pixel_format = pixelFormat;
        for (size.index = 0; v4l2Ioctl(fd_, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                result.push_back({size.discrete.width, size.discrete.height, size.discrete.width, size.discrete.height});
            } else {
                result.push_back({size.stepwise.min_width, size.stepwise.min_height, size.stepwise.max_width,
                                  size.stepwise.max_height});
                break;  // stepwise and continuous come as one entry
            }
        }
        return result;
    }

    std::vector<V4l2FrameInterval> frameIntervals(std::uint32_t pixelFormat, std::uint32_t width,
                                                  std::uint32_t height) override {
        std::vector<V4l2FrameInterval> result;
        v4l2_frmivalenum ival{};
        ival.pixel_format = pixelFormat;
        ival.width = width;
        ival.height = height;
        for (ival.index = 0; v4l2Ioctl(fd_, VIDIOC_ENUM_FRAMEINTERVALS, &ival) == 0; ++ival.index) {
            if (ival.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
                const V4l2Fraction f{ival.discrete.numerator, ival.discrete.denominator};
                result.push_back({f, f});
            } else {
                result.push_back({{ival.stepwise.min.numerator, ival.stepwise.min.denominator},
                                  {ival.stepwise.max.numerator, ival.stepwise.max.denominator}});
                break;
            }
        }
        return result;
    }

    std::optional<V4l2CurrentFormat> currentFormat() override {
        v4l2_format fmt{};
        fmt.type = bufferType_;
        if (v4l2Ioctl(fd_, VIDIOC_G_FMT, &fmt) != 0) return std::nullopt;
        V4l2CurrentFormat result;
        if (bufferType_ == V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE) {
            const auto& pix = fmt.fmt.pix_mp;
            result.pixelFormat = pix.pixelformat;
            result.width = pix.width;
            result.height = pix.height;
            describeColour(pix.colorspace, pix.ycbcr_enc, pix.xfer_func, result);
        } else {
            const auto& pix = fmt.fmt.pix;
            result.pixelFormat = pix.pixelformat;
            result.width = pix.width;
            result.height = pix.height;
            describeColour(pix.colorspace, pix.ycbcr_enc, pix.xfer_func, result);
        }
        return result;
    }

    std::optional<V4l2Fraction> currentFrameInterval() override {
        v4l2_streamparm parm{};
        parm.type = bufferType_;
        if (v4l2Ioctl(fd_, VIDIOC_G_PARM, &parm) != 0) return std::nullopt;
        if (!(parm.parm.capture.capability & V4L2_CAP_TIMEPERFRAME)) return std::nullopt;
        return V4l2Fraction{parm.parm.capture.timeperframe.numerator, parm.parm.capture.timeperframe.denominator};
    }

private:
    int fd_;
    __u32 bufferType_ = V4L2_BUF_TYPE_VIDEO_CAPTURE;
};

class SystemOpener final : public V4l2NodeOpener {
public:
    std::unique_ptr<V4l2Node> open(const QString& devicePath) override {
        const QByteArray path = QFile::encodeName(devicePath);
        const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return nullptr;
        return std::make_unique<SystemNode>(fd);
    }
};

}  // namespace

std::unique_ptr<V4l2NodeOpener> V4l2NodeOpener::system() { return std::make_unique<SystemOpener>(); }

}  // namespace framewell::platform
