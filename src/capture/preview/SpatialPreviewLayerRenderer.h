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
// The look renderer lives above capture and registers its factory at
// start. The GPU enhancement renderer is not part of this build yet, so
// that branch makes none: the preview shows the capture picture and the
// primary view reports the enhancement bypass.
class SpatialPreviewLayerRenderer {
public:
    using LookRendererFactory =
        std::function<std::shared_ptr<AppleEffectPreviewRenderer>(const LUTPreviewConfiguration& configuration)>;

    static std::shared_ptr<AppleEffectPreviewRenderer> makeRenderer(const LUTPreviewConfiguration& configuration,
                                                                    bool primaryProducer);
    // Whether makeRenderer picks the GPU enhancement renderer.
    static bool choosesSpatialEnhancer(const LUTPreviewConfiguration& configuration);

    // Installs the look renderer's factory (empty removes it). Any thread.
    static void registerLookRendererFactory(LookRendererFactory factory);
};

}  // namespace framewell
