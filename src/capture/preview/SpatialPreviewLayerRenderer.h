#pragma once

#include "capture/engine/LUTPreviewHub.h"

#include <memory>

namespace framewell {

// Builds the preview renderer a configuration needs: the look-only renderer
// when the enhancement profile is off or invalid, or sharpening or
// anti-aliasing is on; the enhancement renderer otherwise.
//
// The GPU renderers are not part of this build yet, so no renderer can be
// created: the preview shows the capture picture and the primary view
// reports the enhancement bypass.
class SpatialPreviewLayerRenderer {
public:
    static std::shared_ptr<AppleEffectPreviewRenderer> makeRenderer(const LUTPreviewConfiguration& configuration,
                                                                    bool primaryProducer);
};

}  // namespace framewell
