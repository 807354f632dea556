#pragma once

#include "enhance/looks/LUTPreviewDrawableSurface.h"
#include "platform/Clock.h"

#include <memory>
#include <mutex>

namespace framewell {

// The look preview's own display layer. Pictures are drawn at the
// source's size and the preview view scales the layer with its video
// gravity; drawables come from a pool of three, so a display that falls
// behind makes the renderer skip frames rather than wait.
class LUTPreviewDisplaySurface final : public LUTPreviewDrawableSurface {
public:
    static constexpr int drawableCount = 3;

    explicit LUTPreviewDisplaySurface(const platform::Clock& clock = platform::Clock::system());

    QSize drawableSize(QSize source) override;
    std::shared_ptr<platform::PixelBuffer> nextDrawable(QSize size) override;
    void present(const std::shared_ptr<platform::PixelBuffer>& drawable) override;
    std::shared_ptr<platform::SampleBufferDisplayLayer> displayLayer() const override { return layer_; }

private:
    const platform::Clock& clock_;
    std::shared_ptr<platform::SampleBufferDisplayLayer> layer_;
    std::mutex lock_;  // guards pool_
    std::shared_ptr<platform::PixelBufferPool> pool_;
};

}  // namespace framewell
