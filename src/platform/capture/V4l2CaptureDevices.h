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
    // Multi-planar capture (V4L2_CAP_VIDEO_CAPTURE_MPLANE), the only API of
    // many PCIe cards; a node with just this one answers its format queries
    // for the multi-planar buffer type.
    bool videoCaptureMultiplanar = false;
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
// tree below the same root for the USB identity and the attachment). Every
// call reads afresh.
//
// Only the pixel formats the capture path can stream are offered (see
// V4l2CaptureDevice::deliveredPixelFormat); a node that offers none of them
// (a camera that only sends H.264, an infrared sensor with only GREY) is not
// listed, because a device without formats cannot be previewed and the
// engine takes a format-less device for an audio endpoint.
//
// How a device is attached, from /sys/class/video4linux/<node>:
//   - driver "v4l2 loopback", or a node under /sys/devices/virtual: virtual;
//   - a USB device above the node: USB, with its UVC class (bInterfaceClass
//     0x0e of the interface the node hangs on) and its port's `removable`;
//   - else a PCI function above the node: PCI;
//   - else a node on the machine's own bus: on-board.
// Without sysfs (a tree that lacks the node) the bus info of QUERYCAP tells
// USB ("usb-"), PCI ("PCI:", "PCIe:") and on-board ("platform:") apart.
// The device type follows: the built-in camera is an on-board camera or a
// USB Video Class device on a fixed port; everything else (removable or
// unknown USB ports, PCI cards, virtual nodes) is external. Whether an
// external device is a capture card is the capture layer's call, which
// knows the capture chips.
class V4l2CaptureDevices : public CaptureDeviceSource {
public:
    explicit V4l2CaptureDevices(QString root = QStringLiteral("/"),
                                std::shared_ptr<V4l2NodeOpener> opener = V4l2NodeOpener::system());

    std::vector<CaptureDeviceDescription> devices() const override;

    // Node names ("video0", "video2", ...) under <root>/dev, in numeric order.
    QStringList nodeNames() const;

    // Describes one node; absent when it cannot be opened, does not capture
    // video or offers no format the capture path can stream.
    std::optional<CaptureDeviceDescription> describe(const QString& nodeName) const;

private:
    void describeAttachment(const QString& nodeName, const V4l2Capabilities& caps,
                            CaptureDeviceDescription& description) const;

    QString root_;
    std::shared_ptr<V4l2NodeOpener> opener_;
};

}  // namespace framewell::platform
