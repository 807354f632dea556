#include "capture/preview/SpatialPreviewLayerRenderer.h"

namespace framewell {

std::shared_ptr<AppleEffectPreviewRenderer> SpatialPreviewLayerRenderer::makeRenderer(
    const LUTPreviewConfiguration& /*configuration*/, bool /*primaryProducer*/) {
    return nullptr;
}

}  // namespace framewell
