#include "enhance/enhancement/V21VideoEnhancementController.h"

#include <algorithm>
#include <cmath>

namespace framewell {

namespace {

// Brings a finite value into lo..hi; a value that is not a number passes
// unchanged and fails validation later. With lo 0, everything at or below 0
// (negative zero too) becomes 0.
float clamped(float value, float lo, float hi) {
    if (lo == 0.0F && value <= 0.0F) {
        return 0.0F;
    }
    if (value < lo) {
        return lo;
    }
    if (value > hi) {
        return hi;
    }
    return value;
}

float unitClamped(float value) { return clamped(value, 0.0F, 1.0F); }

double clampedOrigin(double origin, double size) {
    if (origin <= 0.0) {
        origin = 0.0;
    }
    return std::min(origin, 1.0 - size);
}

double clampedSize(double size) {
    const double magnitude = std::abs(size);
    if (magnitude < 0.04) {
        return 0.04;
    }
    if (magnitude > 0.96) {
        return 0.96;
    }
    return magnitude;
}

void assignCustomExclusionRect(EnhancementProfile& profile, double x, double y, double width, double height) {
    if (profile.exclusionZone == EnhancementExclusionZone::off) {
        profile.exclusionZone = EnhancementExclusionZone::bottomLeftMinimap;
    }
    const double clampedWidth = clampedSize(width);
    const double clampedHeight = clampedSize(height);
    profile.customExclusionRect =
        NormalizedRect{clampedOrigin(x, clampedWidth), clampedOrigin(y, clampedHeight), clampedWidth, clampedHeight};
}

void copyResolvedPicture(EnhancementPictureControl& picture, EnhancementPreset preset) {
    const ResolvedPictureParameters resolved = picture.resolvedParameters(preset);
    picture.shadowLift = resolved.shadowLift;
    picture.highlightProtect = resolved.highlightProtect;
    picture.clarity = resolved.clarity;
    picture.vibrance = resolved.vibrance;
    picture.chromaKeep = resolved.chromaKeep;
    picture.hueShift = resolved.hueShift;
    picture.neutralBalance = resolved.neutralBalance;
    picture.lumaKeep = resolved.lumaKeep;
    picture.localCompression = resolved.localCompression;
    picture.temporalStability = resolved.temporalStability;
}

}  // namespace

void V21VideoEnhancementController::editUserProfile(const char* operation,
                                                    const std::function<void(EnhancementProfile&)>& change) {
    requireMainThread(operation);
    EnhancementProfile copy = userProfile_;
    change(copy);
    copy.enabled = true;
    if (copy.preset == EnhancementPreset::off) {
        copy.preset =
            lastNonOffPreset_ == EnhancementPreset::off ? EnhancementPreset::consoleCrisp : lastNonOffPreset_;
    }
    if (!copy.isValid() || copy == userProfile_) {
        return;
    }
    setUserProfile(copy);
    persistSettings();
    if (profile_.enabled) {
        commitProfile(effectiveProfile());
    }
}

void V21VideoEnhancementController::startSplitCompare() {
    editUserProfile("startSplitCompare", [](EnhancementProfile& p) {
        p.compareMode = EnhancementCompareMode::splitVertical;
        p.splitPosition = 0.5F;
    });
}

void V21VideoEnhancementController::setCompareMode(EnhancementCompareMode mode) {
    editUserProfile("setCompareMode", [mode](EnhancementProfile& p) { p.compareMode = mode; });
}

void V21VideoEnhancementController::setSplitPosition(float position) {
    editUserProfile("setSplitPosition",
                    [position](EnhancementProfile& p) { p.splitPosition = clamped(position, 0.1F, 0.9F); });
}

void V21VideoEnhancementController::setResolutionMode(SpatialResolutionMode mode) {
    editUserProfile("setResolutionMode", [mode](EnhancementProfile& p) { p.resolutionMode = mode; });
}

void V21VideoEnhancementController::setDualPassMode(DualPassSRMode mode) {
    editUserProfile("setDualPassMode", [mode](EnhancementProfile& p) { p.dualPassMode = mode; });
}

void V21VideoEnhancementController::setRotationQuarterTurns(std::int64_t turns) {
    editUserProfile("setRotationQuarterTurns", [turns](EnhancementProfile& p) { p.rotationQuarterTurns = turns; });
}

void V21VideoEnhancementController::setRotation(std::int64_t turns) {
    requireMainThread("setRotation");
    if (profile_.enabled) {
        setRotationQuarterTurns(turns & 3);
    }
}

void V21VideoEnhancementController::setAntiAliasingEnabled(bool enabled) {
    editUserProfile("setAntiAliasingEnabled", [enabled](EnhancementProfile& p) {
        if (!enabled) {
            p.aaPlacement = EnhancementAAPlacement::off;
            p.clean.fxaa = false;
        } else if (p.aaPlacement == EnhancementAAPlacement::off) {
            p.aaPlacement = EnhancementAAPlacement::postSR;
            p.clean.fxaa = false;
        } else {
            p.clean.fxaa =
                p.aaPlacement == EnhancementAAPlacement::preSR || p.aaPlacement == EnhancementAAPlacement::both;
        }
    });
}

void V21VideoEnhancementController::setAAPlacement(EnhancementAAPlacement placement) {
    editUserProfile("setAAPlacement", [placement](EnhancementProfile& p) {
        p.aaPlacement = placement;
        p.clean.fxaa = placement == EnhancementAAPlacement::preSR || placement == EnhancementAAPlacement::both;
    });
}

void V21VideoEnhancementController::setCleanDenoise(float value) {
    editUserProfile("setCleanDenoise", [value](EnhancementProfile& p) { p.clean.denoise = unitClamped(value); });
}

void V21VideoEnhancementController::setCleanDeband(float value) {
    editUserProfile("setCleanDeband", [value](EnhancementProfile& p) { p.clean.deband = unitClamped(value); });
}

void V21VideoEnhancementController::setCleanChromaDenoise(float value) {
    editUserProfile("setCleanChromaDenoise",
                    [value](EnhancementProfile& p) { p.clean.chromaDenoise = unitClamped(value); });
}

void V21VideoEnhancementController::setCleanLayers(const QList<EnhancementCleanLayerSettings>& layers) {
    editUserProfile("setCleanLayers", [&layers](EnhancementProfile& p) {
        p.cleanLayers = layers.mid(0, EnhancementProfile::maximumCleanLayers);
    });
}

void V21VideoEnhancementController::collapseCleanLayers(const std::optional<EnhancementCleanLayerSettings>& layer) {
    editUserProfile("collapseCleanLayers", [&layer](EnhancementProfile& p) {
        if (layer) {
            p.clean.denoise = layer->denoise * layer->weight;
            p.clean.deband = layer->deband * layer->weight;
            p.clean.chromaDenoise = layer->chromaDenoise * layer->weight;
        }
        p.cleanLayers.clear();
    });
}

void V21VideoEnhancementController::updateCleanLayer(
    int index, double value, const std::function<void(EnhancementCleanLayerSettings&, float)>& edit) {
    QList<EnhancementCleanLayerSettings> layers = userProfile_.cleanLayers;
    if (index < 0 || index >= layers.size()) {
        return;
    }
    EnhancementCleanLayerSettings& layer = layers[index];
    edit(layer, static_cast<float>(value));
    layer.denoise = unitClamped(layer.denoise);
    layer.deband = unitClamped(layer.deband);
    layer.weight = unitClamped(layer.weight);
    layer.chromaDenoise = unitClamped(layer.chromaDenoise);
    setCleanLayers(layers);
}

void V21VideoEnhancementController::addCleanLayer() {
    QList<EnhancementCleanLayerSettings> layers = userProfile_.cleanLayers;
    if (layers.size() != 2) {
        return;
    }
    layers.append(EnhancementCleanLayerSettings{
        .denoise = layers[1].denoise * 0.7F, .deband = layers[1].deband * 0.7F, .weight = 0.5F, .chromaDenoise = 0.0F});
    setCleanLayers(layers);
}

void V21VideoEnhancementController::removeLastCleanLayer() {
    QList<EnhancementCleanLayerSettings> layers = userProfile_.cleanLayers;
    if (layers.isEmpty()) {
        return;
    }
    layers.removeLast();
    if (layers.size() >= 2) {
        setCleanLayers(layers);
    } else if (layers.size() == 1) {
        collapseCleanLayers(layers.first());
    } else {
        collapseCleanLayers(std::nullopt);
    }
}

void V21VideoEnhancementController::setDetailSharpness(float value) {
    editUserProfile("setDetailSharpness", [value](EnhancementProfile& p) { p.detail.sharpness = unitClamped(value); });
}

void V21VideoEnhancementController::setDetailAntiRinging(float value) {
    editUserProfile("setDetailAntiRinging",
                    [value](EnhancementProfile& p) { p.detail.antiRinging = unitClamped(value); });
}

void V21VideoEnhancementController::setSecondPassDetailEnabled(bool enabled) {
    editUserProfile("setSecondPassDetailEnabled",
                    [enabled](EnhancementProfile& p) { p.secondPassDetail.enabled = enabled; });
}

void V21VideoEnhancementController::setSecondPassSharpness(float value) {
    editUserProfile("setSecondPassSharpness",
                    [value](EnhancementProfile& p) { p.secondPassDetail.detail.sharpness = unitClamped(value); });
}

void V21VideoEnhancementController::setSecondPassAntiRinging(float value) {
    editUserProfile("setSecondPassAntiRinging",
                    [value](EnhancementProfile& p) { p.secondPassDetail.detail.antiRinging = unitClamped(value); });
}

void V21VideoEnhancementController::setHudTextProtection(float value) {
    editUserProfile("setHudTextProtection",
                    [value](EnhancementProfile& p) { p.protection.hudTextProtection = unitClamped(value); });
}

void V21VideoEnhancementController::setSkinProtection(float value) {
    editUserProfile("setSkinProtection",
                    [value](EnhancementProfile& p) { p.protection.skinProtection = unitClamped(value); });
}

void V21VideoEnhancementController::setPictureAutomatic(bool automatic) {
    editUserProfile("setPictureAutomatic", [automatic](EnhancementProfile& p) {
        if (!automatic && p.picture.automatic) {
            // Switching to manual starts from what automatic showed.
            copyResolvedPicture(p.picture, p.preset);
        }
        p.picture.automatic = automatic;
    });
}

void V21VideoEnhancementController::adoptAutoPicture(EnhancementPreset preset) {
    editUserProfile("adoptAutoPicture", [preset](EnhancementProfile& p) {
        copyResolvedPicture(p.picture, preset);
        p.picture.automatic = false;
    });
}

void V21VideoEnhancementController::setPictureAutoAmount(float value) {
    editUserProfile("setPictureAutoAmount",
                    [value](EnhancementProfile& p) { p.picture.autoAmount = unitClamped(value); });
}

void V21VideoEnhancementController::setPictureStrengthMix(float value) {
    editUserProfile("setPictureStrengthMix",
                    [value](EnhancementProfile& p) { p.picture.strengthMix = clamped(value, 0.0F, 2.0F); });
}

void V21VideoEnhancementController::setPictureShadowLift(float value) {
    editUserProfile("setPictureShadowLift",
                    [value](EnhancementProfile& p) { p.picture.shadowLift = clamped(value, -0.5F, 0.5F); });
}

void V21VideoEnhancementController::setPictureHighlightProtect(float value) {
    editUserProfile("setPictureHighlightProtect",
                    [value](EnhancementProfile& p) { p.picture.highlightProtect = unitClamped(value); });
}

void V21VideoEnhancementController::setPictureClarity(float value) {
    editUserProfile("setPictureClarity",
                    [value](EnhancementProfile& p) { p.picture.clarity = clamped(value, -0.5F, 0.5F); });
}

void V21VideoEnhancementController::setPictureVibrance(float value) {
    editUserProfile("setPictureVibrance",
                    [value](EnhancementProfile& p) { p.picture.vibrance = clamped(value, -0.5F, 0.5F); });
}

void V21VideoEnhancementController::setPictureChromaKeep(float value) {
    editUserProfile("setPictureChromaKeep",
                    [value](EnhancementProfile& p) { p.picture.chromaKeep = unitClamped(value); });
}

void V21VideoEnhancementController::setPictureHueShift(float value) {
    editUserProfile("setPictureHueShift",
                    [value](EnhancementProfile& p) { p.picture.hueShift = clamped(value, -0.25F, 0.25F); });
}

void V21VideoEnhancementController::setPictureNeutralBalance(float value) {
    editUserProfile("setPictureNeutralBalance",
                    [value](EnhancementProfile& p) { p.picture.neutralBalance = unitClamped(value); });
}

void V21VideoEnhancementController::setPictureLumaKeep(float value) {
    editUserProfile("setPictureLumaKeep", [value](EnhancementProfile& p) { p.picture.lumaKeep = unitClamped(value); });
}

void V21VideoEnhancementController::setPictureLocalCompression(float value) {
    editUserProfile("setPictureLocalCompression",
                    [value](EnhancementProfile& p) { p.picture.localCompression = unitClamped(value); });
}

void V21VideoEnhancementController::setPictureTemporalStability(float value) {
    editUserProfile("setPictureTemporalStability",
                    [value](EnhancementProfile& p) { p.picture.temporalStability = unitClamped(value); });
}

void V21VideoEnhancementController::selectFrameGenMode(EnhancementFrameGenMode mode) {
    editUserProfile("selectFrameGenMode", [mode](EnhancementProfile& p) { p.frameGenMode = mode; });
}

void V21VideoEnhancementController::setFrameGenBlendStrength(float value) {
    editUserProfile("setFrameGenBlendStrength",
                    [value](EnhancementProfile& p) { p.frameGenTuning.blendStrength = unitClamped(value); });
}

void V21VideoEnhancementController::setFrameGenMotionTolerance(float value) {
    editUserProfile("setFrameGenMotionTolerance", [value](EnhancementProfile& p) {
        p.frameGenTuning.motionTolerance = clamped(value, 0.1F, 0.5F);
    });
}

void V21VideoEnhancementController::setHdrPeakHeadroom(float value) {
    editUserProfile("setHdrPeakHeadroom",
                    [value](EnhancementProfile& p) { p.hdrTuning.peakHeadroom = clamped(value, 1.25F, 8.0F); });
}

void V21VideoEnhancementController::setHdrGamutCompression(float value) {
    editUserProfile("setHdrGamutCompression",
                    [value](EnhancementProfile& p) { p.hdrTuning.gamutCompression = unitClamped(value); });
}

void V21VideoEnhancementController::updateWave2(const std::function<void(Wave2EnhancementSettings&)>& edit) {
    editUserProfile("updateWave2", [&edit](EnhancementProfile& p) { p.updateWave2(edit); });
}

void V21VideoEnhancementController::resetWave2() {
    editUserProfile("resetWave2", [](EnhancementProfile& p) { p.wave2 = EnhancementProfile::defaultProfile().wave2; });
}

void V21VideoEnhancementController::selectExclusionZone(EnhancementExclusionZone zone, bool revealOutline) {
    editUserProfile("selectExclusionZone", [zone, revealOutline](EnhancementProfile& p) {
        p.exclusionZone = zone;
        p.customExclusionRect.reset();
        if (revealOutline) {
            p.showExclusionOutline = true;
        }
    });
}

void V21VideoEnhancementController::setCustomExclusionRect(double x, double y, double width, double height) {
    editUserProfile("setCustomExclusionRect",
                    [=](EnhancementProfile& p) { assignCustomExclusionRect(p, x, y, width, height); });
}

void V21VideoEnhancementController::clearCustomExclusionRect() {
    editUserProfile("clearCustomExclusionRect", [](EnhancementProfile& p) { p.customExclusionRect.reset(); });
}

void V21VideoEnhancementController::setShowExclusionOutline(bool show) {
    editUserProfile("setShowExclusionOutline", [show](EnhancementProfile& p) {
        p.showExclusionOutline = show;
        if (show && p.exclusionZone == EnhancementExclusionZone::off) {
            p.exclusionZone = EnhancementExclusionZone::bottomLeftMinimap;
        }
    });
}

void V21VideoEnhancementController::hideExclusionOutline() {
    editUserProfile("hideExclusionOutline", [](EnhancementProfile& p) { p.showExclusionOutline = false; });
}

void V21VideoEnhancementController::setExclusionFeather(float value) {
    editUserProfile("setExclusionFeather",
                    [value](EnhancementProfile& p) { p.exclusionFeather = clamped(value, 0.0F, 0.08F); });
}

NormalizedRect V21VideoEnhancementController::editableExclusionRect() const {
    EnhancementProfile copy = userProfile_;
    if (copy.exclusionZone == EnhancementExclusionZone::off) {
        copy.exclusionZone = EnhancementExclusionZone::bottomLeftMinimap;
    }
    return copy.resolvedExclusionRect().value_or(NormalizedRect{});
}

bool V21VideoEnhancementController::anyPictureModuleOn() const {
    return moduleSwitches_.clean || moduleSwitches_.superResolution || moduleSwitches_.detail ||
           moduleSwitches_.picture;
}

double V21VideoEnhancementController::budgetLimitMilliseconds() const {
    if (telemetry_ && telemetry_->budgetLimitMilliseconds) {
        return *telemetry_->budgetLimitMilliseconds;
    }
    return profile_.gpuBudgetMilliseconds();
}

void V21VideoEnhancementController::resetBudget() {
    requireMainThread("resetBudget");
    if (!profile_.enabled) {
        return;
    }
    const EnhancementProfile effective = effectiveProfile();
    if (!effective.isValid()) {
        refuseInvalidEffectiveProfile("budget reset");
        return;
    }
    setActiveStages({});
    setTelemetry(std::nullopt);
    // Handing the default first makes the renderer drop its ladder and
    // statistics before the profile comes back.
    services_.commitToHub(EnhancementProfile::defaultProfile());
    setProfile(effective);
    setStatus(Status::starting());
    services_.commitToHub(effective);
}

}  // namespace framewell
