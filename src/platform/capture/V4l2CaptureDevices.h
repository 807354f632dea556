#pragma once

#include "platform/capture/CaptureDeviceDescription.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace framewell::platform {

// What the capture enumeration needs to know of one V4L2 node, in our own
// terms so that tests can script it without the kernel headers.
struct V4l2Capabilities {
    QString driver;
    QString card;
    QString busInfo;
    bool videoCapture = false;  // single-planar capture; metadata-only nodes have it false
};

struct V4l2Fraction {
    std::uint32_t numerator = 0;
    std::uint32_t denominator = 0;
    friend bool operator==(const V4l2Fraction&, const V4l2Fraction&) = default;
};

// A frame size: discrete sizes have min == max; stepwise/continuous sizes
// give their bounds.
struct V4l2FrameSize {
    std::uint32_t minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
};

// A frame interval in seconds per frame: discrete intervals have min == max.
struct V4l2FrameInterval {
    V4l2Fraction min;
    V4l2Fraction max;
};

// Colour encoding of the current format, already named in the system's terms
// (empty when the driver tells nothing).
struct V4l2CurrentFormat {
    std::uint32_t pixelFormat = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    QString yCbCrMatrix;
    QString transferFunction;
};

// The queries made on one open node (VIDIOC_QUERYCAP, ENUM_FMT,
// ENUM_FRAMESIZES, ENUM_FRAMEINTERVALS, G_FMT, G_PARM).
class V4l2Node {
public:
    virtual ~V4l2Node() = default;
    virtual std::optional<V4l2Capabilities> queryCapabilities() = 0;
    virtual std::vector<std::uint32_t> pixelFormats() = 0;
    virtual std::vector<V4l2FrameSize> frameSizes(std::uint32_t pixelFormat) = 0;
    virtual std::vector<V4l2FrameInterval> frameIntervals(std::uint32_t pixelFormat, std::uint32_t width,
                                                          std::uint32_t height) = 0;
    virtual std::optional<V4l2CurrentFormat> currentFormat() = 0;
    virtual std::optional<V4l2Fraction> currentFrameInterval() = 0;
};

// Opens nodes; the real one opens read-only and non-blocking.
class V4l2NodeOpener {
public:
    virtual ~V4l2NodeOpener() = default;
    virtual std::unique_ptr<V4l2Node> open(const QString& devicePath) = 0;
    // The ioctl-backed opener used on a running system.
    static std::unique_ptr<V4l2NodeOpener> system();
};

// Lists the video capture devices under `root` (/dev/video* and the sysfs
// tree below the same root for the USB identity). Every call reads afresh.
class V4l2CaptureDevices : public CaptureDeviceSource {
public:
    explicit V4l2CaptureDevices(QString root = QStringLiteral("/"),
                                std::shared_ptr<V4l2NodeOpener> opener = V4l2NodeOpener::system());

    std::vector<CaptureDeviceDescription> devices() const override;

    // Node names ("video0", "video2", ...) under <root>/dev, in numeric order.
    QStringList nodeNames() const;

    // Describes one node; absent when it cannot be opened or does not capture video.
    std::optional<CaptureDeviceDescription> describe(const QString& nodeName) const;

private:
    QString root_;
    std::shared_ptr<V4l2NodeOpener> opener_;
};

}  // namespace framewell::platform
