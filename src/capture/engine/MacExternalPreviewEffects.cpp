#include "capture/engine/MacExternalPreviewEffects.h"

#include <algorithm>
#include <cstring>

namespace framewell {

namespace {
// Output buffers alive at once: one on screen, one queued, one being made.
constexpr int poolBuffers = 3;
}  // namespace

std::optional<platform::SampleBuffer> MacExternalPreviewEffects::apply(const platform::SampleBuffer& sample,
                                                                       const LUTPreviewConfiguration&) {
    ++applyCount_;
    const std::shared_ptr<platform::PixelBuffer>& input = sample.pixelBuffer;
    if (!input || input->width() < 1 || input->height() < 1 || input->width() > maximumSide ||
        input->height() > maximumSide) {
        return std::nullopt;
    }
    if (!pool || width != input->width() || height != input->height() || pool->format() != input->format()) {
        pool = platform::PixelBufferPool::make(input->format(), input->width(), input->height(), poolBuffers);
        width = input->width();
        height = input->height();
    }
    std::shared_ptr<platform::PixelBuffer> output = pool ? pool->acquire() : nullptr;
    if (!output) {
        return std::nullopt;
    }
    for (int i = 0; i < input->planeCount(); ++i) {
        const auto& from = input->plane(i);
        auto& to = output->plane(i);
        const std::size_t rowBytes = std::min(from.bytesPerRow, to.bytesPerRow);
        for (int row = 0; row < std::min(from.height, to.height); ++row) {
            std::memcpy(to.data + std::size_t(row) * to.bytesPerRow, from.data + std::size_t(row) * from.bytesPerRow,
                        rowBytes);
        }
    }
    platform::SampleBuffer processed = sample;
    processed.pixelBuffer = std::move(output);
    return processed;
}

}  // namespace framewell
