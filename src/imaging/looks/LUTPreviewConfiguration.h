#pragma once

#include "imaging/enhancement/EnhancementProfile.h"
#include "imaging/looks/LUTCoreImageEffect.h"

#include <memory>

namespace framewell {

// What the live preview applies: the look and its strength, the preview
// sharpening and anti-aliasing, and the enhancement profile the
// configuration was built with. A value, copied freely; the effect is
// shared and immutable.
struct LUTPreviewConfiguration {
    std::shared_ptr<const LUTCoreImageEffect> effect;
    float strength = 0.0F;  // 0...1
    float cas = 0.0F;       // sharpening amount, 0...1; 0 = off
    bool fxaa = false;      // anti-aliasing
    EnhancementProfile enhancementProfile;

    // A look that changes the picture: present at a strength above 0.
    bool hasLook() const { return effect != nullptr && strength > 0.0F; }
    // Whether the enhancement renderer has work: an enabled, valid profile.
    bool asksForEnhancement() const { return enhancementProfile.enabled && enhancementProfile.isValid(); }
    // Whether anything is to be done to the preview at all: enhancement,
    // sharpening, anti-aliasing or a look. Without it the plain capture
    // preview shows and frames go nowhere.
    bool asksForProcessing() const { return asksForEnhancement() || cas > 0.0F || fxaa || hasLook(); }
    // Only GPU enhancement: the finishing filters are off (a look may ride
    // along, the enhancement renderer draws it).
    bool asksOnlyForEnhancement() const { return asksForEnhancement() && !(cas > 0.0F) && !fxaa; }
};

}  // namespace framewell
