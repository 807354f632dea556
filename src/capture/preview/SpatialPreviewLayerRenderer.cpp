#include "capture/preview/SpatialPreviewLayerRenderer.h"

#include <mutex>
#include <utility>

namespace framewell {

namespace {

struct FactorySlots {
    std::mutex lock;
    SpatialPreviewLayerRenderer::LookRendererFactory look;
    SpatialPreviewLayerRenderer::EnhancementRendererFactory enhancement;
};

FactorySlots& factorySlots() {
    static FactorySlots factories;
    return factories;
}

}  // namespace

bool SpatialPreviewLayerRenderer::choosesSpatialEnhancer(const LUTPreviewConfiguration& configuration) {
    return configuration.asksOnlyForEnhancement();
}

std::shared_ptr<AppleEffectPreviewRenderer> SpatialPreviewLayerRenderer::makeRenderer(
    const LUTPreviewConfiguration& configuration, bool primaryProducer) {
    FactorySlots& factories = factorySlots();
    if (choosesSpatialEnhancer(configuration)) {
        EnhancementRendererFactory factory;
        {
            const std::lock_guard guard(factories.lock);
            factory = factories.enhancement;
        }
        return factory ? factory(configuration, primaryProducer) : nullptr;
    }
    LookRendererFactory factory;
    {
        const std::lock_guard guard(factories.lock);
        factory = factories.look;
    }
    return factory ? factory(configuration) : nullptr;
}

void SpatialPreviewLayerRenderer::registerLookRendererFactory(LookRendererFactory factory) {
    FactorySlots& factories = factorySlots();
    const std::lock_guard guard(factories.lock);
    factories.look = std::move(factory);
}

void SpatialPreviewLayerRenderer::registerEnhancementRendererFactory(EnhancementRendererFactory factory) {
    FactorySlots& factories = factorySlots();
    const std::lock_guard guard(factories.lock);
    factories.enhancement = std::move(factory);
}

}  // namespace framewell
