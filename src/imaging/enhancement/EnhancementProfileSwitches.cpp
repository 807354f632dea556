#include "imaging/enhancement/EnhancementProfile.h"

namespace framewell {

namespace {

constexpr float threshold = EnhancementProfile::activityThreshold;

bool cleanModuleOn(const EnhancementProfile& profile) {
    return profile.effectiveCleanLayerCount() > 0 || profile.clean.fxaa ||
           profile.aaPlacement != EnhancementAAPlacement::off;
}

bool detailModuleOn(const EnhancementProfile& profile) {
    return profile.detail.sharpness > threshold ||
           (profile.secondPassDetail.enabled && profile.secondPassDetail.detail.sharpness > threshold);
}

}  // namespace

EnhancementModuleSwitches EnhancementProfile::moduleSwitches() const {
    EnhancementModuleSwitches switches;
    switches.frameGen = frameGenMode != EnhancementFrameGenMode::off;
    switches.superResolution = resolutionMode != SpatialResolutionMode::nativeClean;
    switches.clean = cleanModuleOn(*this);
    switches.detail = detailModuleOn(*this);
    switches.hdr = hdrMode != EnhancementHDRMode::bypass;
    switches.picture = picture.enabled;
    switches.exclusion = exclusionZone != EnhancementExclusionZone::off;
    return switches;
}

EnhancementProfile EnhancementProfile::enablingModule(const QString& moduleId) const {
    EnhancementProfile copy = *this;
    if (moduleId == u"frameGen") {
        if (copy.frameGenMode == EnhancementFrameGenMode::off) {
            copy.frameGenMode = EnhancementFrameGenMode::smooth30To60;
        }
    } else if (moduleId == u"superResolution") {
        if (copy.resolutionMode == SpatialResolutionMode::nativeClean) {
            copy.resolutionMode = SpatialResolutionMode::autoViewport;
        }
    } else if (moduleId == u"clean") {
        if (!cleanModuleOn(copy)) {
            copy.clean = EnhancementCleanSettings{.denoise = 0.15F, .deband = 0.25F, .fxaa = false,
                                                  .chromaDenoise = 0.0F};
            copy.cleanLayers.clear();
        }
    } else if (moduleId == u"detail") {
        if (!detailModuleOn(copy)) {
            copy.detail.sharpness = 0.35F;
        }
    } else if (moduleId == u"hdr") {
        if (copy.hdrMode == EnhancementHDRMode::bypass) {
            copy.hdrMode = EnhancementHDRMode::toneMapProxy;
        }
    } else if (moduleId == u"picture") {
        copy.picture.enabled = true;
        if (copy.picture.automatic && copy.picture.autoAmount <= threshold) {
            copy.picture.autoAmount = 0.5F;
        }
    } else if (moduleId == u"exclusion") {
        if (copy.exclusionZone == EnhancementExclusionZone::off) {
            copy.exclusionZone = EnhancementExclusionZone::bottomLeftMinimap;
        }
    }
    return copy;
}

EnhancementProfile EnhancementProfile::applyingModuleSwitches(const EnhancementModuleSwitches& switches) const {
    EnhancementProfile copy = *this;
    if (!switches.frameGen) {
        copy.frameGenMode = EnhancementFrameGenMode::off;
    }
    if (!switches.superResolution) {
        copy.resolutionMode = SpatialResolutionMode::nativeClean;
    }
    if (!switches.clean) {
        copy.aaPlacement = EnhancementAAPlacement::off;
        copy.clean.denoise = 0.0F;
        copy.clean.deband = 0.0F;
        copy.clean.chromaDenoise = 0.0F;
        copy.clean.fxaa = false;
        copy.cleanLayers.clear();
    }
    if (!switches.detail) {
        copy.detail.sharpness = 0.0F;
        copy.secondPassDetail.enabled = false;
    }
    if (!switches.hdr) {
        copy.hdrMode = EnhancementHDRMode::bypass;
    }
    if (!switches.picture) {
        copy.picture.enabled = false;
    }
    if (!switches.exclusion) {
        copy.exclusionZone = EnhancementExclusionZone::off;
        copy.customExclusionRect.reset();
        copy.showExclusionOutline = false;
    }
    // With no picture-changing module left, the look is shown unmixed.
    if (!switches.superResolution && !switches.clean && !switches.detail && !switches.hdr && !switches.picture) {
        copy.picture.strengthMix = 1.0F;
    }
    return copy;
}

}  // namespace framewell
