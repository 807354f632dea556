#pragma once

#include "imaging/looks/LUTPreviewConfiguration.h"
#include "imaging/looks/LUTLiveFaceTracker.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/SampleBuffer.h"

#include <memory>
#include <optional>

namespace framewell {

// The preview effects (look, sharpening, anti-aliasing) one external video
// renderer applies to its frames, with its own output buffer pool and face
// tracker. Used on the renderer's render queue only.
//
// The GPU effect chain is not part of this build: apply() hands back the
// frame's picture copied into a buffer of the pool, unchanged, and fails
// exactly where the real processor would for the frame's shape.
class MacExternalPreviewEffects {
public:
    static constexpr int maximumSide = 8192;

    // A new sample buffer with the processed picture, or none when the frame
    // cannot be processed (no picture, a side below 1 or above 8192, no
    // buffer from the pool). `sample` is not changed.
    std::optional<platform::SampleBuffer> apply(const platform::SampleBuffer& sample,
                                                const LUTPreviewConfiguration& configuration);

    // Drops the output pool (made again for the next processed frame).
    void dropPool() {
        pool.reset();
        width = 0;
        height = 0;
    }

    // Calls of apply() since creation.
    int applyCount() const { return applyCount_; }

    std::shared_ptr<platform::PixelBufferPool> pool;
    int width = 0;
    int height = 0;
    LUTLiveFaceTracker faceTracker = LUTLiveFaceTracker::withSystemServices();

private:
    int applyCount_ = 0;
};

}  // namespace framewell
