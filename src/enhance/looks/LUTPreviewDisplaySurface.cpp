#include "enhance/looks/LUTPreviewDisplaySurface.h"

#include "capture/recording/ProcessedFrameBus.h"

#include <chrono>

namespace framewell {

namespace {
constexpr std::int32_t hostTimescale = 1'000'000'000;
}  // namespace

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
    const double now = std::chrono::duration<double>(clock_.monotonicNow().time_since_epoch()).count();
    std::optional<platform::SampleBuffer> sample =
        makeReadySampleBuffer(drawable, platform::MediaTime::fromSeconds(now, hostTimescale),
                              platform::MediaTime::fromSeconds(1.0 / 30.0, hostTimescale));
    if (!sample) {
        return;
    }
    sample->displayImmediately = true;
    if (layer_->status() == platform::SampleBufferDisplayLayer::Status::failed ||
        layer_->requiresFlushToResumeDecoding()) {
        layer_->flush();
    }
    // A full layer drops the picture; the next one follows within a frame.
    if (layer_->isReadyForMoreMediaData()) {
        layer_->enqueue(*sample);
    }
}

}  // namespace framewell
