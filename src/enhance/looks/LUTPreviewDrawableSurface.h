#pragma once

#include "platform/display/SampleBufferDisplayLayer.h"
#include "platform/media/PixelBuffer.h"

#include <QSize>

#include <memory>

namespace framewell {

// Where the look preview renderer draws: it asks for the picture size, a
// BGRA buffer of that size to draw into, and shows each finished buffer.
// Called on the renderer's queue and the compute device's completion
// thread, never at once from two.
class LUTPreviewDrawableSurface {
public:
    virtual ~LUTPreviewDrawableSurface() = default;

    // The size to draw a source of that size at; empty skips the frame.
    virtual QSize drawableSize(QSize source) = 0;
    // A BGRA buffer of `size`, or null when none is free (the frame is
    // skipped, never waited for).
    virtual std::shared_ptr<platform::PixelBuffer> nextDrawable(QSize size) = 0;
    // Shows a buffer drawn by nextDrawable's caller.
    virtual void present(const std::shared_ptr<platform::PixelBuffer>& drawable) = 0;
    // The layer the preview view shows.
    virtual std::shared_ptr<platform::SampleBufferDisplayLayer> displayLayer() const = 0;
};

}  // namespace framewell
