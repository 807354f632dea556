#pragma once

#include "imaging/enhancement/EnhancementEnums.h"
#include "imaging/enhancement/EnhancementModuleSwitches.h"
#include "imaging/enhancement/EnhancementPictureControl.h"
#include "imaging/enhancement/EnhancementSettings.h"
#include "imaging/enhancement/Wave2EnhancementSettings.h"
#include "platform/DecodeError.h"

#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <cstdint>
#include <expected>
#include <optional>
#include <utility>

namespace framewell {

// How the preview picture is enhanced: which stages run, with which
// strengths, the untouched exclusion zone and the compare view. A plain value:
// the controller edits a copy and checks it with isValid(); an invalid profile
// is never used, it is refused or replaced by defaultProfile().
struct EnhancementProfile {
    // Counts as "above zero" for strengths and weights (strict).
    static constexpr float activityThreshold = 0.0001F;
    static constexpr int maximumCleanLayers = 3;

    bool enabled = false;
    EnhancementPreset preset = EnhancementPreset::off;
    SpatialResolutionMode resolutionMode = SpatialResolutionMode::autoViewport;
    DualPassSRMode dualPassMode = DualPassSRMode::autoCascade;
    EnhancementAAPlacement aaPlacement = EnhancementAAPlacement::off;
    EnhancementHDRMode hdrMode = EnhancementHDRMode::bypass;
    std::int64_t rotationQuarterTurns = 0;
    EnhancementCleanSettings clean;
    QList<EnhancementCleanLayerSettings> cleanLayers;
    EnhancementDetailSettings detail;
    SecondPassDetailOverride secondPassDetail;
    EnhancementProtectionSettings protection;
    EnhancementPictureControl picture;
    EnhancementFrameGenMode frameGenMode = EnhancementFrameGenMode::off;
    EnhancementExclusionZone exclusionZone = EnhancementExclusionZone::off;
    std::optional<NormalizedRect> customExclusionRect;
    bool showExclusionOutline = false;
    float exclusionFeather = 0.012F;
    EnhancementFrameGenTuning frameGenTuning;
    EnhancementHDRTuning hdrTuning;
    Wave2EnhancementSettings wave2;
    EnhancementCompareMode compareMode = EnhancementCompareMode::off;
    float splitPosition = 0.5F;

    // The all-defaults profile (disabled, preset off), built once.
    static const EnhancementProfile& defaultProfile();

    // The built-in profile of `preset`; `off` gives defaultProfile().
    static EnhancementProfile forPreset(EnhancementPreset preset);

    bool isValid() const;

    // The zone's rectangle (the custom one when present), inside the unit
    // square; none while the zone is off.
    std::optional<NormalizedRect> resolvedExclusionRect() const;
    QList<EnhancementCleanLayerSettings> effectiveCleanLayers() const;
    int effectiveCleanLayerCount() const;
    bool runsAntiAliasingBeforeSR() const;
    bool runsAntiAliasingAfterSR() const;
    bool hasActiveProcessing() const;
    double gpuBudgetMilliseconds() const;
    // Whether both profiles need the same chain of passes and textures.
    bool hasSameStageChain(const EnhancementProfile& other) const;
    QStringList activeStageLabels(bool upscalerActive, std::int64_t srPassCount, bool supersampled,
                                  bool hdrToneMapped, bool lookActive, bool frameGenBlending) const;

    // Which modules this profile uses, and copies that switch one module on
    // (changing only neutral settings; an unknown id changes nothing) or
    // neutralise every switched-off module.
    EnhancementModuleSwitches moduleSwitches() const;
    EnhancementProfile enablingModule(const QString& moduleId) const;
    EnhancementProfile applyingModuleSwitches(const EnhancementModuleSwitches& switches) const;

    // Applies `change` to a copy of `wave2`, normalises it and stores it back;
    // an explicit SR tier lifts nativeClean to target4K, as the plan would
    // otherwise never upscale.
    template <typename Change>
    void updateWave2(Change&& change) {
        Wave2EnhancementSettings copy = wave2;
        std::forward<Change>(change)(copy);
        wave2 = copy.normalized();
        liftNativeCleanForTargetTier();
    }

    // The stored form. Reading starts from the defaults, requires every key
    // but the five optional ones, and repairs a gamut compression within
    // 0.0001 of 0.85 to 0.5 and an out-of-set multiplier to 2. Writing leaves
    // out an absent custom rectangle; non-finite numbers are refused by
    // platform::JsonWriter when the object becomes text.
    static std::expected<EnhancementProfile, DecodeError> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;

    friend bool operator==(const EnhancementProfile&, const EnhancementProfile&) = default;

private:
    void liftNativeCleanForTargetTier();
};

}  // namespace framewell
