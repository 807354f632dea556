#include "imaging/looks/LUTPreviewFilters.h"

#include "imaging/looks/LUTFiniteBoundsCrop.h"
#include "platform/compute/EnhancementImageKernelRecords.h"

#include <cmath>
#include <string_view>

namespace framewell {

namespace compute = platform::compute;

namespace {

// One pass of a filter kernel over the input's texture (texture 0, edge
// texels repeated outward) into a new texture of its size (texture 1),
// then cropped to the input's extent.
std::optional<EnhancementImage> runFilter(const EnhancementImageEncoder& encoder, std::string_view kernel,
                                          const EnhancementImage& image, const void* record, std::size_t recordSize) {
    const auto pipeline = encoder.imagePipeline(kernel);
    if (!pipeline || !image.isUsable()) {
        return std::nullopt;
    }
    const auto& in = image.texture();
    auto out = encoder.makeTexture(in->width(), in->height(), compute::TextureFormat::rgba16f);
    if (!out) {
        return std::nullopt;
    }
    compute::ComputePass pass(pipeline);
    pass.bind(0, in).bind(1, out).dispatch(out->width(), out->height());
    if (record != nullptr) {
        pass.setRecordBytes(record, recordSize);
    }
    if (!encoder.encode(pass)) {
        return std::nullopt;
    }
    return cropToFiniteBounds(encoder, EnhancementImage(std::move(out), image.extent()), image.extent());
}

}  // namespace

std::optional<EnhancementImage> applyPreviewFXAA(const EnhancementImageEncoder& encoder,
                                                 const EnhancementImage& image) {
    return runFilter(encoder, "previewFXAA", image, nullptr, 0);
}

std::optional<EnhancementImage> applyPreviewCAS(const EnhancementImageEncoder& encoder, const EnhancementImage& image,
                                                float amount) {
    if (!std::isfinite(amount) || amount < 0.0f || amount > 1.0f) {
        return std::nullopt;
    }
    if (amount == 0.0f) {
        return image;
    }
    compute::PreviewCasParams p;
    p.amount = amount;
    return runFilter(encoder, "previewCAS", image, &p, sizeof p);
}

}  // namespace framewell
