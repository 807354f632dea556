#pragma once

#include "capture/recording/VirtualCameraFeed.h"

#include <atomic>
#include <cstdint>

namespace framewell {

// The virtual camera's frame transport: hands frames to the camera
// service's sink stream without ever blocking the caller.
//
// The camera service is not part of this build yet, so the transport is
// never active and drops every frame it is offered.
class StudioMacCameraTransport final : public VirtualCameraFeed {
public:
    void offer(const platform::SampleBuffer& sample) override;
    // Frames offered (and dropped) so far.
    std::uint64_t droppedFrames() const { return dropped_.load(); }

private:
    std::atomic<std::uint64_t> dropped_{0};
};

}  // namespace framewell
