#pragma once

#include "capture/preview/AppleEffectPreviewRenderer.h"
#include "imaging/looks/LUTPreviewConfiguration.h"

#include <functional>
#include <memory>

namespace framewell {

// Builds the preview renderer a configuration needs: the look renderer
// when the enhancement profile is off or invalid, or sharpening or
// anti-aliasing is on; the GPU enhancement renderer otherwise.
//
// Both renderers live above capture and register their factories at
// start. A factory that is not registered, or that cannot build its
// renderer (no compute device, kernels that do not build), makes none:
// there is no second choice, the preview shows the capture picture and,
// for an enhancement configuration, the primary view reports the bypass.
class SpatialPreviewLayerRenderer {
public:
    using LookRendererFactory =
        std::function<std::shared_ptr<AppleEffectPreviewRenderer>(const LUTPreviewConfiguration& configuration)>;
    using EnhancementRendererFactory = std::function<std::shared_ptr<AppleEffectPreviewRenderer>(
        const LUTPreviewConfiguration& configuration, bool primaryProducer)>;

    static std::shared_ptr<AppleEffectPreviewRenderer> makeRenderer(const LUTPreviewConfiguration& configuration,
                                                                    bool primaryProducer);
    // Whether makeRenderer picks the GPU enhancement renderer.
    static bool choosesSpatialEnhancer(const LUTPreviewConfiguration& configuration);

    // Install the renderers' factories (empty removes one). Any thread.
    static void registerLookRendererFactory(LookRendererFactory factory);
    static void registerEnhancementRendererFactory(EnhancementRendererFactory factory);
};

}  // namespace framewell
