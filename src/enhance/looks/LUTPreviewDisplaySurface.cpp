#include "enhance/looks/LUTPreviewDisplaySurface.h"

#include "capture/preview/ImmediatePresentation.h"

namespace framewell {

LUTPreviewDisplaySurface::LUTPreviewDisplaySurface(const platform::Clock& clock)
    : clock_(clock), layer_(std::make_shared<platform::SampleBufferDisplayLayer>(clock)) {}

QSize LUTPreviewDisplaySurface::drawableSize(QSize source) {
    return source;
}

std::shared_ptr<platform::PixelBuffer> LUTPreviewDisplaySurface::nextDrawable(QSize size) {
    if (size.isEmpty()) {
        return nullptr;
    }
    std::shared_ptr<platform::PixelBufferPool> pool;
    {
        const std::lock_guard guard(lock_);
        if (!pool_ || pool_->size() != size) {
            pool_ = platform::PixelBufferPool::make(platform::PixelFormat::bgra, size.width(), size.height(),
                                                    drawableCount);
        }
        pool = pool_;
    }
    return pool->acquire();
}

void LUTPreviewDisplaySurface::present(const std::shared_ptr<platform::PixelBuffer>& drawable) {
    presentImmediately(*layer_, drawable, clock_);
}

}  // namespace framewell
