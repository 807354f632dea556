#include "enhance/enhancement/SpatialPreviewDrawableSurface.h"

#include "capture/preview/ImmediatePresentation.h"
#include "platform/Clock.h"
#include "platform/compute/ComputeDevice.h"
#include "platform/compute/Texture.h"
#include "platform/compute/TextureFormat.h"
#include "platform/media/PixelBuffer.h"

#include <utility>

namespace framewell {

SpatialPreviewDrawableSurface::SpatialPreviewDrawableSurface(std::shared_ptr<platform::compute::ComputeDevice> device)
    : device_(std::move(device)), layer_(std::make_shared<platform::SampleBufferDisplayLayer>()) {}

void SpatialPreviewDrawableSurface::setDrawableSize(QSize pixels) {
    const QSize size = pixels.isEmpty() ? QSize() : pixels;
    std::shared_ptr<platform::PixelBufferPool> replaced;
    const std::lock_guard guard(lock_);
    if (size == size_) {
        return;
    }
    size_ = size;
    // Drawables of the old size still out are freed, not returned, once the
    // old ring is gone. A size no texture can take has no ring: every frame
    // is skipped.
    const bool drawable = !size.isEmpty() && size.width() <= platform::compute::maximumTextureSide &&
                          size.height() <= platform::compute::maximumTextureSide;
    replaced = std::exchange(ring_, drawable ? platform::PixelBufferPool::make(platform::PixelFormat::bgra,
                                                                               size.width(), size.height(),
                                                                               drawableCount)
                                             : nullptr);
}

QSize SpatialPreviewDrawableSurface::drawableSize() const {
    const std::lock_guard guard(lock_);
    return size_;
}

std::optional<SpatialPreviewDrawableSurface::Drawable> SpatialPreviewDrawableSurface::nextDrawable() {
    std::shared_ptr<platform::PixelBufferPool> ring;
    {
        const std::lock_guard guard(lock_);
        ring = ring_;
    }
    if (!ring || !device_) {
        return std::nullopt;
    }
    std::shared_ptr<platform::PixelBuffer> buffer = ring->acquire();
    if (!buffer) {
        return std::nullopt;
    }
    const int width = buffer->width();
    const int height = buffer->height();
    std::shared_ptr<platform::compute::Texture> texture =
        device_->wrap(buffer, 0, platform::compute::TextureFormat::bgra8, width, height,
                      platform::compute::textureShaderWrite | platform::compute::textureShaderRead);
    if (!texture) {
        return std::nullopt;  // the buffer goes back to the ring
    }
    return Drawable{std::move(buffer), std::move(texture), width, height};
}

void SpatialPreviewDrawableSurface::present(const Drawable& drawable) {
    if (!presentImmediately(*layer_, drawable.buffer, platform::Clock::system())) {
        return;
    }
    const std::lock_guard guard(lock_);
    ++presented_;
}

std::uint64_t SpatialPreviewDrawableSurface::presentedCount() const {
    const std::lock_guard guard(lock_);
    return presented_;
}

}  // namespace framewell
