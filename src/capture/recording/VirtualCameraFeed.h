#pragma once

#include "platform/media/SampleBuffer.h"

namespace framewell {

// The frame intake of the virtual camera's transport. The studio side
// implements it; the capture side only hands frames to it.
//
// `offer` is called from capture and renderer threads and must never block:
// an implementation keeps at most the latest frame and sends it on its own
// queue, dropping frames while it is busy or inactive.
class VirtualCameraFeed {
public:
    virtual ~VirtualCameraFeed() = default;
    virtual void offer(const platform::SampleBuffer& sample) = 0;
};

}  // namespace framewell
