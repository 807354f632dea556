#pragma once

#include "platform/capture/V4l2CaptureDevice.h"

#include <memory>

namespace framewell::platform {

// The ioctl-backed stream node of an open /dev/videoN descriptor. It asks
// the node (VIDIOC_QUERYCAP) which capture interface it has and streams
// through it: single-planar, or multi-planar for nodes that offer only that
// one (a format in one plane, or NV12M with its chroma in a second plane).
// Takes ownership of `fd`; errno when the node captures video through
// neither interface.
std::expected<std::unique_ptr<V4l2StreamNode>, int> makeSystemStreamNode(int fd);

}  // namespace framewell::platform
