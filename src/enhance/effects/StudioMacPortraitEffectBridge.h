#pragma once

#include "enhance/effects/StudioMacPictureFaceRegions.h"
#include "imaging/looks/LUTFaceRegion.h"
#include "imaging/portrait/PortraitEffect.h"
#include "imaging/portrait/StudioMacPortraitSettings.h"
#include "platform/compute/PortraitKernelRecords.h"

#include <QString>

#include <memory>
#include <optional>
#include <span>

namespace framewell {

// Portrait retouching of the director's layers: skin smoothing, face
// slimming, eye enlargement, brightening and a rosy tint, inside the faces
// the director's face cache knows for the layer's source. The director
// finds it by name (registeredName) in PortraitEffectRegistry.
//
// Threads: process may run on any thread; it touches only the request and
// the thread-safe face cache. Nothing is reported: a request that cannot be
// read gives nothing, a failing pass gives the unprocessed input back.
class StudioMacPortraitEffectBridge final : public PortraitEffect {
public:
    static constexpr const char* registeredName = "StudioMacPortraitEffectBridge";
    // At most this many faces are retouched per frame.
    static constexpr std::size_t maximumFaces = 3;

    // Over the given face cache (the application passes
    // StudioMacPictureFaceRegions::withSystemServices()).
    explicit StudioMacPortraitEffectBridge(std::unique_ptr<StudioMacPictureFaceRegions> faces);

    // Registers a factory making bridges over the system's face cache under
    // registeredName.
    static void registerWithSystemServices();

    void setEnabled(const QVariant& enabled) override;
    std::optional<EnhancementImage> process(const EnhancementImageEncoder& encoder,
                                            const QVariantMap& request) override;

    // The retouched picture for these faces (only the first three count);
    // the input when nothing is asked or there is no face; nothing when a
    // kernel is missing or a pass fails.
    static std::optional<EnhancementImage> renderPortrait(const EnhancementImageEncoder& encoder,
                                                          const EnhancementImage& image,
                                                          const StudioMacPortraitSettings& settings,
                                                          std::span<const LUTFaceRegion> faces);

    // The smoothing blur's radius in pixels for a picture `width` wide: 2.5 %
    // of the widest face, held within 1..5.
    static float blurRadius(double width, std::span<const LUTFaceRegion> faces);
    // The warp of one face over a picture of the extent's size: boxes in
    // pixels, origin at the lower-left corner.
    static platform::compute::PortraitShapeParams shapeParams(const LUTFaceRegion& face, const EnhancementRect& extent,
                                                              const StudioMacPortraitSettings& settings);

private:
    std::unique_ptr<StudioMacPictureFaceRegions> faces_;
};

}  // namespace framewell
