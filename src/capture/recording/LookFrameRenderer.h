#pragma once

#include "imaging/looks/LUTOutputEffectCache.h"
#include "imaging/looks/LUTOutputSelection.h"

#include <QImage>

#include <memory>
#include <mutex>
#include <optional>

namespace framewell {

namespace platform {
class FaceLandmarkDetector;
class PixelBuffer;
namespace compute {
class CommandQueue;
class ComputeDevice;
class ComputeProgram;
}  // namespace compute
}  // namespace platform

// Renders a look into finished pictures: the frames of a recording, replay
// or clip export and screenshots. Each picture goes through the look effect
// (effects shared through an effect cache, so a look's cube is built once)
// on the compute device, with skin smoothing inside the faces found in that
// picture when the look asks for it. Blocks its caller until the device is
// done: call it from export and writer queues only, never from the main
// thread or a capture queue. Thread-safe.
class LookFrameRenderer {
public:
    struct Services {
        std::shared_ptr<platform::compute::ComputeDevice> device;  // none: no look can be rendered
        std::shared_ptr<LUTOutputEffectCache> effects;             // a cache of its own when null
        // Finds the faces of a picture whose look smooths skin; none: no
        // faces, so no smoothing.
        platform::FaceLandmarkDetector* faceDetector = nullptr;
    };

    explicit LookFrameRenderer(Services services);
    ~LookFrameRenderer();
    LookFrameRenderer(const LookFrameRenderer&) = delete;
    LookFrameRenderer& operator=(const LookFrameRenderer&) = delete;

    // Whether a device is there to render with.
    bool isAvailable() const;

    // `frame` (NV12, P010, packed 4:2:2 or BGRA) with `look` as an opaque
    // 32-bit image; a look whose strength is 0 or less gives the picture
    // unchanged. Nothing when the frame cannot be read, the device is
    // missing or fails, or the effect gives no image.
    std::optional<QImage> render(const platform::PixelBuffer& frame, const LUTOutputSelection& look) const;
    // The same, written back into the NV12 `frame` (same matrix and range as
    // it was read with, chroma the mean of each 2×2 block). False, with the
    // frame untouched, on any failure or for another format.
    bool renderInPlace(platform::PixelBuffer& frame, const LUTOutputSelection& look) const;

private:
    struct Programs;
    const Programs* programs() const;

    Services services_;
    std::shared_ptr<platform::compute::CommandQueue> queue_;
    mutable std::once_flag programsOnce_;
    mutable std::unique_ptr<Programs> programs_;
};

}  // namespace framewell
