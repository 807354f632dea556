#pragma once

#include "capture/preview/PreviewRendererSurface.h"
#include "platform/display/SampleBufferDisplayLayer.h"

#include <QSize>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace framewell {

namespace platform {
class PixelBuffer;
class PixelBufferPool;
}  // namespace platform

namespace platform::compute {
class ComputeDevice;
class Texture;
}  // namespace platform::compute

// Where the enhancement renderer draws: drawables of the preview view's
// pixel size (bounds × device pixel ratio, handed over on every resize),
// BGRA buffers from a ring of three wrapped as storage textures. Presenting
// shows a drawable at once on the renderer's display layer, drawn 1:1 (the
// compose pass already letterboxes); a drawable that is dropped instead
// goes back to its ring. Thread-safe.
class SpatialPreviewDrawableSurface final : public PreviewRendererSurface {
public:
    static constexpr int drawableCount = 3;

    struct Drawable {
        std::shared_ptr<platform::PixelBuffer> buffer;
        std::shared_ptr<platform::compute::Texture> texture;  // over the buffer, shader write
        int width = 0;
        int height = 0;
    };

    explicit SpatialPreviewDrawableSurface(std::shared_ptr<platform::compute::ComputeDevice> device);

    // PreviewRendererSurface.
    std::shared_ptr<platform::SampleBufferDisplayLayer> displayLayer() const override { return layer_; }
    void setDrawableSize(QSize pixels) override;

    // The size drawables are made at; 0 × 0 until the view is laid out.
    QSize drawableSize() const;
    // A drawable of the current size, or none when the size is empty or all
    // three are in use (the frame is skipped, never waited for).
    std::optional<Drawable> nextDrawable();
    // Shows the drawable now.
    void present(const Drawable& drawable);
    std::uint64_t presentedCount() const;

private:
    std::shared_ptr<platform::compute::ComputeDevice> device_;
    std::shared_ptr<platform::SampleBufferDisplayLayer> layer_;
    mutable std::mutex lock_;  // guards the fields below
    QSize size_;
    std::shared_ptr<platform::PixelBufferPool> ring_;
    std::uint64_t presented_ = 0;
};

}  // namespace framewell
