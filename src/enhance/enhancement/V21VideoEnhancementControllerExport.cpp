#include "enhance/enhancement/V21VideoEnhancementController.h"

#include "app/L10nManager.h"
#include "imaging/enhancement/SpatialResolutionPlan.h"
#include "platform/JsonWriter.h"

#include <QJsonArray>
#include <QLatin1StringView>
#include <QUtf8StringView>

#include <algorithm>

namespace framewell {

namespace {

using FreezeError = V21VideoEnhancementController::ExportRecipeFreezeError;

constexpr int recipeSchemaVersion = 2;
// The backend name older readers of the recipe know; it names the upscaler
// role, not the hardware this build runs on.
constexpr QLatin1StringView enhancedBackend{"apple-metalfx-spatial"};
constexpr QLatin1StringView passThroughBackend{"off"};
constexpr QLatin1StringView stillScope{"still"};
constexpr QLatin1StringView offlineVideoScope{"offlineVideo"};

// Every side of a recipe is at least this.
constexpr std::int64_t smallestSide = 64;
// Without telemetry the recipe describes a 1080p source.
constexpr SpatialPreviewExtent fallbackSource{1920, 1080};
constexpr std::int64_t largestTargetWidth = 3840;
constexpr std::int64_t largestTargetHeight = 2160;

constexpr QLatin1StringView copiedKey{"video_enhancement.export.status_copied"};
constexpr QLatin1StringView failedKey{"video_enhancement.export.status_failed"};

QJsonObject sizeObject(std::int64_t width, std::int64_t height) {
    return {{QLatin1StringView("width"), qint64(width)}, {QLatin1StringView("height"), qint64(height)}};
}

// Twice the source, each side kept within 64 and the 3840×2160 frame.
SpatialPreviewExtent doubledTarget(const SpatialPreviewExtent& source) {
    return {std::clamp(source.width * 2, smallestSide, largestTargetWidth),
            std::clamp(source.height * 2, smallestSide, largestTargetHeight)};
}

// The chain of an enabled profile: only what a still render reads.
QJsonObject enabledChain(const EnhancementProfile& profile) {
    QJsonObject chain{{QLatin1StringView("clean"), profile.clean.toJson()},
                      {QLatin1StringView("aaPlacement"), rawValue(profile.aaPlacement)},
                      {QLatin1StringView("detail"), profile.detail.toJson()},
                      {QLatin1StringView("protection"), profile.protection.toJson()},
                      {QLatin1StringView("picture"), profile.picture.toJson()}};
    if (!profile.cleanLayers.isEmpty()) {
        QJsonArray layers;
        const qsizetype count = std::min<qsizetype>(profile.cleanLayers.size(), EnhancementProfile::maximumCleanLayers);
        for (qsizetype index = 0; index < count; ++index) {
            layers.append(profile.cleanLayers.at(index).toJson());
        }
        chain.insert(QLatin1StringView("cleanLayers"), layers);
    }
    if (profile.secondPassDetail.enabled) {
        // Flat beside its switch, as readers of the recipe expect.
        QJsonObject secondPass = profile.secondPassDetail.detail.toJson();
        secondPass.insert(QLatin1StringView("enabled"), true);
        chain.insert(QLatin1StringView("secondPassDetail"), secondPass);
    }
    if (profile.hdrMode == EnhancementHDRMode::toneMapProxy) {
        chain.insert(QLatin1StringView("hdrMode"), rawValue(profile.hdrMode));
        chain.insert(QLatin1StringView("hdrTuning"), profile.hdrTuning.toJson());
    }
    if (const std::optional<NormalizedRect> zone = profile.resolvedExclusionRect()) {
        chain.insert(QLatin1StringView("exclusion"),
                     QJsonObject{{QLatin1StringView("x"), zone->x},
                                 {QLatin1StringView("y"), zone->y},
                                 {QLatin1StringView("width"), zone->width},
                                 {QLatin1StringView("height"), zone->height},
                                 {QLatin1StringView("feather"), double(profile.exclusionFeather)}});
    }
    return chain;
}

// The chain of the pass-through recipe: neutral values written as the
// decimals they are, not as widened single-precision settings.
QJsonObject neutralChain() {
    return {{QLatin1StringView("clean"),
             QJsonObject{{QLatin1StringView("denoise"), 0.0},
                         {QLatin1StringView("deband"), 0.0},
                         {QLatin1StringView("fxaa"), false}}},
            {QLatin1StringView("aaPlacement"), passThroughBackend},
            {QLatin1StringView("detail"),
             QJsonObject{{QLatin1StringView("sharpness"), 0.0}, {QLatin1StringView("antiRinging"), 0.75}}},
            {QLatin1StringView("protection"),
             QJsonObject{{QLatin1StringView("hudTextProtection"), 0.55}, {QLatin1StringView("skinProtection"), 0.4}}},
            {QLatin1StringView("picture"),
             QJsonObject{{QLatin1StringView("enabled"), false},
                         {QLatin1StringView("automatic"), false},
                         {QLatin1StringView("autoAmount"), 0.6},
                         {QLatin1StringView("strengthMix"), 1.0},
                         {QLatin1StringView("shadowLift"), 0.0},
                         {QLatin1StringView("highlightProtect"), 0.35},
                         {QLatin1StringView("clarity"), 0.12},
                         {QLatin1StringView("vibrance"), 0.08},
                         {QLatin1StringView("chromaKeep"), 0.5},
                         {QLatin1StringView("hueShift"), 0.0},
                         {QLatin1StringView("neutralBalance"), 0.35},
                         {QLatin1StringView("lumaKeep"), 0.25},
                         {QLatin1StringView("localCompression"), 0.3},
                         {QLatin1StringView("temporalStability"), 0.25}}}};
}

}  // namespace

EnhancementProfile V21VideoEnhancementController::stillProfile() const {
    EnhancementProfile still = profile_;
    if (!still.enabled) {
        still = EnhancementProfile::forPreset(lastNonOffPreset_ == EnhancementPreset::off ? EnhancementPreset::consoleCrisp
                                                                                        : lastNonOffPreset_);
    }
    still.enabled = true;
    still.compareMode = EnhancementCompareMode::off;
    still.frameGenMode = EnhancementFrameGenMode::off;
    return still;
}

std::expected<QJsonObject, V21VideoEnhancementController::ExportRecipeFreezeError>
V21VideoEnhancementController::freezeExportRecipe(const EnhancementProfile& profile, const QString& scope,
                                                  std::int64_t sourceWidth, std::int64_t sourceHeight,
                                                  std::int64_t outputWidth, std::int64_t outputHeight,
                                                  const std::optional<SpatialPreviewExtent>& intermediate) {
    if (scope != stillScope && scope != offlineVideoScope) {
        return std::unexpected(FreezeError::unsupportedScope);
    }
    // Validation comes before anything is written, so a profile the writer
    // would have to cut (more clean layers than the chain runs) is refused.
    if (!profile.isValid()) {
        return std::unexpected(FreezeError::invalidProfile);
    }
    if (std::min({sourceWidth, sourceHeight, outputWidth, outputHeight}) < smallestSide) {
        return std::unexpected(FreezeError::invalidDimensions);
    }
    const bool passThrough = !profile.enabled;
    if (passThrough && (intermediate || outputWidth != sourceWidth || outputHeight != sourceHeight)) {
        return std::unexpected(FreezeError::invalidDimensions);
    }
    QJsonObject source = sizeObject(sourceWidth, sourceHeight);
    source.insert(QLatin1StringView("format"), QLatin1StringView("bgra8-unorm"));
    source.insert(QLatin1StringView("color"), QLatin1StringView("srgb-sdr"));
    source.insert(QLatin1StringView("opaque"), true);
    QJsonObject recipe{{QLatin1StringView("schemaVersion"), recipeSchemaVersion},
                       {QLatin1StringView("enabled"), !passThrough},
                       {QLatin1StringView("backend"), passThrough ? passThroughBackend : enhancedBackend},
                       {QLatin1StringView("scope"), scope},
                       {QLatin1StringView("source"), source},
                       {QLatin1StringView("output"), sizeObject(outputWidth, outputHeight)},
                       {QLatin1StringView("chain"), passThrough ? neutralChain() : enabledChain(profile)}};
    if (intermediate) {
        recipe.insert(QLatin1StringView("intermediate"), sizeObject(intermediate->width, intermediate->height));
    }
    return recipe;
}

void V21VideoEnhancementController::copyExportRecipe() {
    requireMainThread("copyExportRecipe");
    const EnhancementProfile still = stillProfile();
    const SpatialPreviewExtent source = telemetry_ ? telemetry_->sourceExtent : fallbackSource;
    const SpatialPreviewExtent target = telemetry_ ? telemetry_->outputExtent : doubledTarget(source);
    const std::optional<SpatialResolutionPlan> plan = SpatialResolutionPlan::make(
        source.width, source.height, target.width, target.height, still.resolutionMode, false,
        SpatialResolutionPlan::standardMaximumScale, still.dualPassMode, SpatialResolutionPlan::standardPixelBudget);
    // Without a plan the recipe still names the doubled size, whatever the
    // live output was.
    const SpatialPreviewExtent output = plan ? plan->working : doubledTarget(source);
    const std::optional<SpatialPreviewExtent> intermediate = plan ? plan->intermediate : std::nullopt;

    const std::expected<QJsonObject, ExportRecipeFreezeError> recipe = freezeExportRecipe(
        still, QString(stillScope), source.width, source.height, output.width, output.height, intermediate);
    if (!recipe) {
        setExportStatusMessage(services_.l10n.text(QString(failedKey)));
        return;
    }
    const std::expected<QByteArray, platform::JsonWriter::Error> bytes =
        platform::JsonWriter::write(*recipe, platform::JsonWriter::Format::indented);
    if (!bytes || !QUtf8StringView(*bytes).isValidUtf8()) {
        setExportStatusMessage(services_.l10n.text(QString(failedKey)));
        return;
    }
    services_.clipboard.setText(QString::fromUtf8(*bytes));
    setExportStatusMessage(services_.l10n.text(QString(copiedKey)));
}

}  // namespace framewell
