#include "capture/preview/SpatialPreviewLayerRenderer.h"

#include <mutex>
#include <utility>

namespace framewell {

namespace {

struct LookFactorySlot {
    std::mutex lock;
    SpatialPreviewLayerRenderer::LookRendererFactory factory;
};

LookFactorySlot& lookFactorySlot() {
    static LookFactorySlot slot;
    return slot;
}

}  // namespace

bool SpatialPreviewLayerRenderer::choosesSpatialEnhancer(const LUTPreviewConfiguration& configuration) {
    return configuration.asksOnlyForEnhancement();
}

std::shared_ptr<AppleEffectPreviewRenderer> SpatialPreviewLayerRenderer::makeRenderer(
    const LUTPreviewConfiguration& configuration, bool /*primaryProducer*/) {
    if (choosesSpatialEnhancer(configuration)) {
        return nullptr;
    }
    LookRendererFactory factory;
    {
        LookFactorySlot& slot = lookFactorySlot();
        const std::lock_guard guard(slot.lock);
        factory = slot.factory;
    }
    return factory ? factory(configuration) : nullptr;
}

void SpatialPreviewLayerRenderer::registerLookRendererFactory(LookRendererFactory factory) {
    LookFactorySlot& slot = lookFactorySlot();
    const std::lock_guard guard(slot.lock);
    slot.factory = std::move(factory);
}

}  // namespace framewell
