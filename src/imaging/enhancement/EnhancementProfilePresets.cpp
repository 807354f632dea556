#include "imaging/enhancement/EnhancementProfile.h"

#include <array>
#include <cstddef>

namespace framewell {

namespace {

constexpr std::size_t presetCount = 6;

// One row per numeric field that differs between presets, one column per
// preset in case order: off, consoleCrisp, streamClean, supersampleAA,
// lowLatency, custom.
using PresetRow = std::array<float, presetCount>;
constexpr PresetRow cleanDenoise{0.0F, 0.0F, 0.38F, 0.10F, 0.0F, 0.15F};
constexpr PresetRow cleanDeband{0.0F, 0.18F, 0.45F, 0.20F, 0.0F, 0.25F};
constexpr PresetRow detailSharpness{0.0F, 0.42F, 0.34F, 0.28F, 0.0F, 0.35F};
constexpr PresetRow detailAntiRinging{0.75F, 0.82F, 0.85F, 0.90F, 0.75F, 0.80F};
constexpr PresetRow hudTextProtection{0.55F, 0.60F, 0.65F, 0.55F, 0.0F, 0.55F};
constexpr PresetRow skinProtection{0.40F, 0.35F, 0.55F, 0.40F, 0.0F, 0.45F};
constexpr PresetRow pictureAutoAmount{0.60F, 0.50F, 0.65F, 0.45F, 0.60F, 0.60F};

}  // namespace

EnhancementProfile EnhancementProfile::forPreset(EnhancementPreset preset) {
    const auto column = static_cast<std::size_t>(preset);
    EnhancementProfile profile;
    profile.enabled = preset != EnhancementPreset::off;
    profile.preset = preset;
    profile.resolutionMode = preset == EnhancementPreset::supersampleAA ? SpatialResolutionMode::supersample2x
                                                                        : SpatialResolutionMode::autoViewport;
    profile.dualPassMode = preset == EnhancementPreset::lowLatency ? DualPassSRMode::off : DualPassSRMode::autoCascade;
    switch (preset) {
    case EnhancementPreset::streamClean:
        profile.aaPlacement = EnhancementAAPlacement::preSR;
        break;
    case EnhancementPreset::supersampleAA:
        profile.aaPlacement = EnhancementAAPlacement::both;
        break;
    default:
        profile.aaPlacement = EnhancementAAPlacement::off;
        break;
    }
    profile.clean.denoise = cleanDenoise.at(column);
    profile.clean.deband = cleanDeband.at(column);
    profile.clean.fxaa = preset == EnhancementPreset::streamClean || preset == EnhancementPreset::supersampleAA;
    profile.detail.sharpness = detailSharpness.at(column);
    profile.detail.antiRinging = detailAntiRinging.at(column);
    profile.protection.hudTextProtection = hudTextProtection.at(column);
    profile.protection.skinProtection = skinProtection.at(column);
    profile.picture.enabled = preset != EnhancementPreset::off && preset != EnhancementPreset::lowLatency;
    profile.picture.automatic = preset != EnhancementPreset::custom;
    profile.picture.autoAmount = pictureAutoAmount.at(column);
    return profile;
}

}  // namespace framewell
