#include "enhance/enhancement/V21VideoEnhancementController.h"

#include "app/L10nManager.h"
#include "enhance/enhancement/EnhancementUserPresetStore.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <utility>

namespace framewell {

namespace {

// The built-in presets the menu offers, with their description keys.
constexpr std::array<std::pair<EnhancementPreset, const char*>, 4> menuPresets{{
    {EnhancementPreset::consoleCrisp, "sidebar.ia.preset.desc.console_crisp"},
    {EnhancementPreset::streamClean, "sidebar.ia.preset.desc.stream_clean"},
    {EnhancementPreset::supersampleAA, "sidebar.ia.preset.desc.supersample_aa"},
    {EnhancementPreset::lowLatency, "sidebar.ia.preset.desc.low_latency"},
}};

// Copies the settings a built-in preset does not own: HDR, frame
// generation, the exclusion zone, compare and rotation.
void copySettingsPresetsLeave(EnhancementProfile& into, const EnhancementProfile& from) {
    into.hdrMode = from.hdrMode;
    into.hdrTuning = from.hdrTuning;
    into.compareMode = from.compareMode;
    into.splitPosition = from.splitPosition;
    into.frameGenMode = from.frameGenMode;
    into.frameGenTuning = from.frameGenTuning;
    into.exclusionZone = from.exclusionZone;
    into.customExclusionRect = from.customExclusionRect;
    into.exclusionFeather = from.exclusionFeather;
    into.showExclusionOutline = from.showExclusionOutline;
    into.rotationQuarterTurns = from.rotationQuarterTurns;
}

// The profile with every setting a preset does not own set to the default's,
// so two profiles compare on what the preset decides.
EnhancementProfile comparableForm(const EnhancementProfile& profile) {
    EnhancementProfile form = profile;
    copySettingsPresetsLeave(form, EnhancementProfile::defaultProfile());
    return form;
}

// A saved preset's profile and the current one, without what the view
// (rotation, compare) contributes.
EnhancementProfile withoutViewSettings(EnhancementProfile profile) {
    profile.enabled = true;
    profile.rotationQuarterTurns = 0;
    profile.compareMode = EnhancementCompareMode::off;
    profile.splitPosition = 0.5F;
    return profile;
}

bool sameImageModules(const EnhancementModuleSwitches& a, const EnhancementModuleSwitches& b) {
    return a.superResolution == b.superResolution && a.clean == b.clean && a.detail == b.detail &&
           a.picture == b.picture;
}

}  // namespace

QString V21VideoEnhancementController::presetTitleKey(EnhancementPreset preset) {
    switch (preset) {
    case EnhancementPreset::off:
        return QStringLiteral("video_enhancement.off");
    case EnhancementPreset::consoleCrisp:
        return QStringLiteral("video_enhancement.preset.console_crisp");
    case EnhancementPreset::streamClean:
        return QStringLiteral("video_enhancement.preset.stream_clean");
    case EnhancementPreset::supersampleAA:
        return QStringLiteral("video_enhancement.preset.supersample_aa");
    case EnhancementPreset::lowLatency:
        return QStringLiteral("video_enhancement.preset.low_latency");
    case EnhancementPreset::custom:
        return QStringLiteral("video_enhancement.preset.custom");
    }
    return QStringLiteral("video_enhancement.preset.custom");
}

EnhancementProfile V21VideoEnhancementController::quickScenarioProfile(QuickScenario scenario) {
    switch (scenario) {
    case QuickScenario::handheldSplit: {
        EnhancementProfile profile = EnhancementProfile::forPreset(EnhancementPreset::consoleCrisp);
        profile.compareMode = EnhancementCompareMode::splitVertical;
        profile.splitPosition = 0.5F;
        return profile;
    }
    case QuickScenario::smooth60: {
        EnhancementProfile profile = EnhancementProfile::forPreset(EnhancementPreset::consoleCrisp);
        profile.frameGenMode = EnhancementFrameGenMode::smooth30To60;
        return profile;
    }
    case QuickScenario::minimapGuard: {
        EnhancementProfile profile = EnhancementProfile::forPreset(EnhancementPreset::consoleCrisp);
        profile.exclusionZone = EnhancementExclusionZone::bottomLeftMinimap;
        profile.showExclusionOutline = true;
        return profile;
    }
    case QuickScenario::darkHdrClean: {
        EnhancementProfile profile = EnhancementProfile::forPreset(EnhancementPreset::streamClean);
        profile.hdrMode = EnhancementHDRMode::toneMapProxy;
        profile.clean.denoise = 0.3F;
        profile.clean.deband = 0.48F;
        profile.cleanLayers = {
            EnhancementCleanLayerSettings{.denoise = 0.3F, .deband = 0.48F, .weight = 1.0F, .chromaDenoise = 0.0F},
            EnhancementCleanLayerSettings{.denoise = 0.18F, .deband = 0.38F, .weight = 0.65F, .chromaDenoise = 0.0F},
        };
        profile.picture.enabled = true;
        profile.picture.automatic = false;
        profile.picture.shadowLift = 0.14F;
        profile.picture.highlightProtect = 0.6F;
        profile.compareMode = EnhancementCompareMode::splitVertical;
        profile.splitPosition = 0.5F;
        return profile;
    }
    }
    return EnhancementProfile::forPreset(EnhancementPreset::consoleCrisp);
}

void V21VideoEnhancementController::applyScenePreset(EnhancementPreset preset) {
    requireMainThread("applyScenePreset");
    if (preset == EnhancementPreset::off) {
        setMasterEnabled(false, true);
        return;
    }
    const EnhancementProfile presetProfile = EnhancementProfile::forPreset(preset);
    // The preset decides the picture; the rest stays as the user set it.
    EnhancementProfile result = presetProfile;
    copySettingsPresetsLeave(result, userProfile_);
    if (!result.isValid()) {
        return;
    }
    const EnhancementModuleSwitches implied = presetProfile.moduleSwitches();
    EnhancementModuleSwitches switches = moduleSwitches_;
    switches.superResolution = implied.superResolution;
    switches.clean = implied.clean;
    switches.detail = implied.detail;
    switches.picture = implied.picture;

    lastNonOffPreset_ = preset;
    setUserProfile(result);
    setModuleSwitches(switches);
    persistActiveUserPreset(std::nullopt);
    emitUsage(QStringLiteral("scene_preset"), QStringLiteral("triggered"));
    persistSettings();
    if (profile_.enabled) {
        commitProfile(effectiveProfile());
    } else {
        setMasterEnabled(true, true);
    }
}

void V21VideoEnhancementController::applyUserPreset(const QUuid& id) {
    requireMainThread("applyUserPreset");
    const auto found = std::find_if(userPresets_.cbegin(), userPresets_.cend(),
                                    [&id](const EnhancementUserPreset& preset) { return preset.id == id; });
    if (found == userPresets_.cend()) {
        return;
    }
    const EnhancementUserPreset preset = *found;
    EnhancementProfile result = preset.profile;
    result.enabled = true;
    result.rotationQuarterTurns = userProfile_.rotationQuarterTurns;
    result.compareMode = userProfile_.compareMode;
    result.splitPosition = userProfile_.splitPosition;
    if (!result.isValid()) {
        return;
    }
    if (result.preset != EnhancementPreset::off && result.preset != EnhancementPreset::custom) {
        lastNonOffPreset_ = result.preset;
    }
    setUserProfile(result);
    setModuleSwitches(EnhancementModuleSwitches::fromDictionary(preset.switches));
    persistActiveUserPreset(id);
    emitUsage(QStringLiteral("user_preset"), QStringLiteral("triggered"));
    persistSettings();
    if (profile_.enabled) {
        commitProfile(effectiveProfile());
    } else {
        setMasterEnabled(true, true);
    }
}

void V21VideoEnhancementController::applyQuickScenario(QuickScenario scenario) {
    requireMainThread("applyQuickScenario");
    const EnhancementProfile result = quickScenarioProfile(scenario);
    lastNonOffPreset_ =
        scenario == QuickScenario::darkHdrClean ? EnhancementPreset::streamClean : EnhancementPreset::consoleCrisp;
    if (!result.isValid()) {
        return;
    }
    setUserProfile(result);
    setModuleSwitches(result.moduleSwitches());
    persistSettings();
    if (profile_.enabled) {
        commitProfile(effectiveProfile());
    } else {
        setMasterEnabled(true, true);
    }
}

void V21VideoEnhancementController::revertPreset() {
    if (const std::optional<EnhancementUserPreset> active = activeUserPreset()) {
        applyUserPreset(active->id);
    } else if (userProfile_.preset != EnhancementPreset::custom && userProfile_.preset != EnhancementPreset::off) {
        applyScenePreset(userProfile_.preset);
    }
}

void V21VideoEnhancementController::persistActiveUserPreset(const std::optional<QUuid>& id) {
    storeActiveUserPresetID(id);
    EnhancementUserPresetStore(services_.defaults).saveActiveUserPresetID(id);
}

std::optional<QUuid> V21VideoEnhancementController::loadActiveUserPresetID(platform::UserDefaults& defaults) {
    return EnhancementUserPresetStore(defaults).loadActiveUserPresetID();
}

std::optional<EnhancementUserPreset> V21VideoEnhancementController::activeUserPreset() const {
    if (!activeUserPresetID_) {
        return std::nullopt;
    }
    for (const EnhancementUserPreset& preset : userPresets_) {
        if (preset.id == *activeUserPresetID_) {
            return preset;
        }
    }
    return std::nullopt;
}

QList<EnhancementPresetChoice> V21VideoEnhancementController::presetChoices() const {
    const L10nManager& l10n = services_.l10n;
    QList<EnhancementPresetChoice> choices;
    for (const auto& [preset, descriptionKey] : menuPresets) {
        choices.append(EnhancementPresetChoice{
            .kind = preset,
            .title = l10n.text(presetTitleKey(preset)),
            .subtitle = l10n.text(QString::fromLatin1(descriptionKey)),
            .isSelected = !activeUserPresetID_ && userProfile_.preset == preset,
        });
    }
    const QLocale locale;
    const QString updatedAt = l10n.text(QStringLiteral("sidebar.ia.preset.updated_at"));
    for (const EnhancementUserPreset& preset : userPresets_) {
        const QString when = locale.toString(preset.updatedAt.toLocalTime(), QLocale::ShortFormat);
        choices.append(EnhancementPresetChoice{
            .kind = preset.id,
            .title = preset.name,
            .subtitle = L10nManager::fill(updatedAt, {when}),
            .isSelected = activeUserPresetID_ == preset.id,
        });
    }
    return choices;
}

QString V21VideoEnhancementController::activePresetTitle() const {
    if (const std::optional<EnhancementUserPreset> active = activeUserPreset()) {
        return active->name;
    }
    return services_.l10n.text(presetTitleKey(userProfile_.preset));
}

bool V21VideoEnhancementController::isPresetModified() const {
    if (const std::optional<EnhancementUserPreset> active = activeUserPreset()) {
        if (withoutViewSettings(userProfile_) != withoutViewSettings(active->profile)) {
            return true;
        }
        return moduleSwitches_.dictionary() != active->switches;
    }
    if (userProfile_.preset == EnhancementPreset::custom || userProfile_.preset == EnhancementPreset::off) {
        return false;
    }
    const EnhancementProfile presetProfile = EnhancementProfile::forPreset(userProfile_.preset);
    if (comparableForm(userProfile_) != comparableForm(presetProfile)) {
        return true;
    }
    return !sameImageModules(moduleSwitches_, presetProfile.moduleSwitches());
}

}  // namespace framewell
