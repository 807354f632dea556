#include "enhance/EnhancementControllerFixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace framewell {
namespace {

using FreezeError = V21VideoEnhancementController::ExportRecipeFreezeError;

QJsonObject parsed(const QByteArray& text) { return QJsonDocument::fromJson(text).object(); }

// The keys of every object in `text`, in the order the text lists them,
// must come out sorted.
void expectSortedKeys(const QJsonObject& object, const QString& where) {
    const QStringList keys = object.keys();
    QStringList sorted = keys;
    sorted.sort();
    EXPECT_EQ(keys, sorted) << where.toStdString();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it->isObject()) {
            expectSortedKeys(it->toObject(), where + u'.' + it.key());
        }
    }
}

// The top-level keys in the order they appear in the text itself.
QStringList keysInTextOrder(const QString& text, const QStringList& keys) {
    QList<std::pair<qsizetype, QString>> positions;
    for (const QString& key : keys) {
        // Top-level keys are indented by exactly four spaces.
        positions.append({text.indexOf(QStringLiteral("\n    \"") + key + u'"'), key});
    }
    std::ranges::sort(positions);
    QStringList ordered;
    for (const auto& [position, key] : positions) {
        ordered.append(position < 0 ? QStringLiteral("<missing %1>").arg(key) : key);
    }
    return ordered;
}

// Every setting the recipe carries, away from its default.
EnhancementProfile richProfile() {
    EnhancementProfile profile = EnhancementProfile::forPreset(EnhancementPreset::streamClean);
    profile.clean = {0.25F, 0.125F, true, 0.375F};
    profile.cleanLayers = {{0.5F, 0.25F, 0.75F, 0.125F}, {0.0625F, 0.5F, 1.0F, 0.0F}};
    profile.aaPlacement = EnhancementAAPlacement::both;
    profile.detail = {0.45F, 0.6F};
    profile.secondPassDetail = {true, {0.3F, 0.9F}};
    profile.protection = {0.55F, 0.2F};
    profile.picture.enabled = true;
    profile.picture.automatic = false;
    profile.picture.clarity = 0.2F;
    profile.hdrMode = EnhancementHDRMode::toneMapProxy;
    profile.hdrTuning = {3.0F, 0.25F};
    profile.exclusionZone = EnhancementExclusionZone::topRightMinimap;
    profile.customExclusionRect = NormalizedRect{0.25, 0.5, 0.25, 0.125};
    profile.exclusionFeather = 0.05F;
    return profile;
}

class V21VideoEnhancementControllerExportTest : public test::EnhancementControllerFixture {
protected:
    EnhancementLiveTelemetry telemetry(std::int64_t sourceWidth, std::int64_t sourceHeight, std::int64_t outputWidth,
                                       std::int64_t outputHeight) {
        EnhancementLiveTelemetry report;
        report.sourceExtent = {sourceWidth, sourceHeight};
        report.outputExtent = {outputWidth, outputHeight};
        report.workingExtent = report.outputExtent;
        return report;
    }

    QString copiedText() { return l10n.text(QStringLiteral("video_enhancement.export.status_copied")); }
    QString failedText() { return l10n.text(QStringLiteral("video_enhancement.export.status_failed")); }
};

TEST_F(V21VideoEnhancementControllerExportTest, AnEnabledRecipeCarriesTheChainWithSortedKeys) {
    const EnhancementProfile profile = richProfile();
    const auto recipe = V21VideoEnhancementController::freezeExportRecipe(
        profile, QStringLiteral("offlineVideo"), 1280, 720, 3840, 2160, SpatialPreviewExtent{2560, 1440});
    ASSERT_TRUE(recipe.has_value());

    const QJsonObject expected = parsed(R"({
        "schemaVersion": 2, "enabled": true, "backend": "apple-metalfx-spatial", "scope": "offlineVideo",
        "source": {"width": 1280, "height": 720, "format": "bgra8-unorm", "color": "srgb-sdr", "opaque": true},
        "output": {"width": 3840, "height": 2160},
        "intermediate": {"width": 2560, "height": 1440}
    })");
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        EXPECT_EQ(recipe->value(it.key()), it.value()) << it.key().toStdString();
    }
    const QJsonObject chain = recipe->value(QStringLiteral("chain")).toObject();
    EXPECT_EQ(recipe->size(), expected.size() + 1);
    EXPECT_EQ(chain.keys(), (QStringList{"aaPlacement", "clean", "cleanLayers", "detail", "exclusion", "hdrMode",
                                         "hdrTuning", "picture", "protection", "secondPassDetail"}));
    EXPECT_EQ(chain.value("clean").toObject(), profile.clean.toJson());
    EXPECT_EQ(chain.value("aaPlacement").toString(), QStringLiteral("both"));
    EXPECT_EQ(chain.value("detail").toObject(), profile.detail.toJson());
    EXPECT_EQ(chain.value("protection").toObject(), profile.protection.toJson());
    EXPECT_EQ(chain.value("picture").toObject(), profile.picture.toJson());
    EXPECT_EQ(chain.value("picture").toObject().size(), 14);
    EXPECT_EQ(chain.value("cleanLayers").toArray(),
              (QJsonArray{profile.cleanLayers.at(0).toJson(), profile.cleanLayers.at(1).toJson()}));
    EXPECT_EQ(chain.value("secondPassDetail").toObject(),
              (QJsonObject{{"enabled", true}, {"sharpness", double(0.3F)}, {"antiRinging", double(0.9F)}}));
    EXPECT_EQ(chain.value("hdrMode").toString(), QStringLiteral("toneMapProxy"));
    EXPECT_EQ(chain.value("hdrTuning").toObject(), profile.hdrTuning.toJson());
    EXPECT_EQ(chain.value("exclusion").toObject(), (QJsonObject{{"x", 0.25},
                                                                {"y", 0.5},
                                                                {"width", 0.25},
                                                                {"height", 0.125},
                                                                {"feather", double(0.05F)}}));
}

TEST_F(V21VideoEnhancementControllerExportTest, OptionalChainPartsAppearOnlyWhenTheProfileUsesThem) {
    EnhancementProfile plain = EnhancementProfile::forPreset(EnhancementPreset::consoleCrisp);
    plain.cleanLayers.clear();
    plain.secondPassDetail.enabled = false;
    plain.hdrMode = EnhancementHDRMode::bypass;
    plain.exclusionZone = EnhancementExclusionZone::off;
    plain.customExclusionRect = NormalizedRect{0.1, 0.1, 0.2, 0.2};  // kept, but the zone is off
    const auto recipe =
        V21VideoEnhancementController::freezeExportRecipe(plain, QStringLiteral("still"), 1920, 1080, 3840, 2160);
    ASSERT_TRUE(recipe.has_value());
    EXPECT_EQ(recipe->value("chain").toObject().keys(),
              (QStringList{"aaPlacement", "clean", "detail", "picture", "protection"}));
    EXPECT_FALSE(recipe->contains("intermediate"));
}

TEST_F(V21VideoEnhancementControllerExportTest, SinglePrecisionSettingsAreWidenedExactly) {
    struct Case {
        float value;
        const char* written;
    };
    for (const Case& c : {Case{0.55F, "0.550000011920929"}, Case{0.4F, "0.4000000059604645"},
                         Case{0.12F, "0.11999999731779099"}, Case{0.5F, "0.5"}}) {
        EnhancementProfile profile = EnhancementProfile::forPreset(EnhancementPreset::consoleCrisp);
        profile.protection.hudTextProtection = c.value;
        const auto recipe =
            V21VideoEnhancementController::freezeExportRecipe(profile, QStringLiteral("still"), 640, 360, 1280, 720);
        ASSERT_TRUE(recipe.has_value());
        const double written =
            recipe->value("chain").toObject().value("protection").toObject().value("hudTextProtection").toDouble();
        EXPECT_EQ(written, double(c.value)) << c.written;

        make();
        controller().setUserProfile(profile);
        controller().setMasterEnabled(true, false);
        controller().copyExportRecipe();
        ASSERT_FALSE(clipboard.writes.isEmpty());
        EXPECT_TRUE(clipboard.writes.last().contains(QStringLiteral("\"hudTextProtection\": %1,").arg(c.written)))
            << c.written;
    }
}

TEST_F(V21VideoEnhancementControllerExportTest, FreezingChecksScopeThenProfileThenSizes) {
    struct Case {
        const char* scope;
        bool enabled;
        int cleanLayers;
        std::int64_t sourceWidth, sourceHeight, outputWidth, outputHeight;
        bool intermediate;
        std::optional<FreezeError> error;
    };
    for (const Case& c : {
             Case{"still", true, 0, 1920, 1080, 3840, 2160, false, std::nullopt},
             Case{"offlineVideo", true, 3, 64, 64, 64, 64, true, std::nullopt},
             Case{"video", true, 0, 1920, 1080, 3840, 2160, false, FreezeError::unsupportedScope},
             Case{"Still", true, 0, 1920, 1080, 3840, 2160, false, FreezeError::unsupportedScope},
             Case{"video", true, 4, 1920, 1080, 63, 2160, false, FreezeError::unsupportedScope},
             Case{"still", true, 4, 1920, 1080, 3840, 2160, false, FreezeError::invalidProfile},
             Case{"still", true, 4, 1920, 1080, 63, 2160, false, FreezeError::invalidProfile},
             Case{"still", true, 0, 1920, 1080, 63, 2160, false, FreezeError::invalidDimensions},
             Case{"still", true, 0, 1920, 1080, 3840, 63, false, FreezeError::invalidDimensions},
             Case{"still", true, 0, 63, 1080, 3840, 2160, false, FreezeError::invalidDimensions},
             Case{"still", true, 0, 1920, 63, 3840, 2160, false, FreezeError::invalidDimensions},
             Case{"still", false, 0, 1920, 1080, 1920, 1080, false, std::nullopt},
             Case{"still", false, 0, 1920, 1080, 3840, 2160, false, FreezeError::invalidDimensions},
             Case{"still", false, 0, 1920, 1080, 1920, 1088, false, FreezeError::invalidDimensions},
             Case{"still", false, 0, 1920, 1080, 1920, 1080, true, FreezeError::invalidDimensions},
             Case{"still", false, 0, 63, 63, 63, 63, false, FreezeError::invalidDimensions},
         }) {
        EnhancementProfile profile = EnhancementProfile::forPreset(EnhancementPreset::streamClean);
        profile.enabled = c.enabled;
        profile.preset = c.enabled ? EnhancementPreset::streamClean : EnhancementPreset::off;
        profile.cleanLayers = QList<EnhancementCleanLayerSettings>(c.cleanLayers, {0.25F, 0.25F, 1.0F, 0.0F});
        const std::optional<SpatialPreviewExtent> intermediate =
            c.intermediate ? std::optional(SpatialPreviewExtent{64, 64}) : std::nullopt;
        const auto recipe = V21VideoEnhancementController::freezeExportRecipe(
            profile, QString::fromLatin1(c.scope), c.sourceWidth, c.sourceHeight, c.outputWidth, c.outputHeight,
            intermediate);
        const std::string what = std::string(c.scope) + " " + std::to_string(c.cleanLayers) + " layers " +
                                 std::to_string(c.sourceWidth) + "x" + std::to_string(c.sourceHeight) + " -> " +
                                 std::to_string(c.outputWidth) + "x" + std::to_string(c.outputHeight);
        ASSERT_EQ(recipe.has_value(), !c.error.has_value()) << what;
        if (c.error) {
            EXPECT_EQ(recipe.error(), *c.error) << what;
        } else {
            EXPECT_EQ(recipe->value("enabled").toBool(), c.enabled) << what;
        }
    }
}

TEST_F(V21VideoEnhancementControllerExportTest, ADisabledProfileWithTheSourceSizeGivesThePassThroughRecipe) {
    EnhancementProfile profile = richProfile();
    profile.enabled = false;
    profile.preset = EnhancementPreset::off;
    ASSERT_TRUE(profile.isValid());
    const auto recipe =
        V21VideoEnhancementController::freezeExportRecipe(profile, QStringLiteral("still"), 1280, 720, 1280, 720);
    ASSERT_TRUE(recipe.has_value());
    // The neutral values are decimals as written, not widened floats.
    EXPECT_EQ(*recipe, parsed(R"({
        "schemaVersion": 2, "enabled": false, "backend": "off", "scope": "still",
        "source": {"width": 1280, "height": 720, "format": "bgra8-unorm", "color": "srgb-sdr", "opaque": true},
        "output": {"width": 1280, "height": 720},
        "chain": {
            "clean": {"denoise": 0.0, "deband": 0.0, "fxaa": false},
            "aaPlacement": "off",
            "detail": {"sharpness": 0.0, "antiRinging": 0.75},
            "protection": {"hudTextProtection": 0.55, "skinProtection": 0.4},
            "picture": {"enabled": false, "automatic": false, "autoAmount": 0.6, "strengthMix": 1.0,
                        "shadowLift": 0.0, "highlightProtect": 0.35, "clarity": 0.12, "vibrance": 0.08,
                        "chromaKeep": 0.5, "hueShift": 0.0, "neutralBalance": 0.35, "lumaKeep": 0.25,
                        "localCompression": 0.3, "temporalStability": 0.25}
        }
    })"));
}

TEST_F(V21VideoEnhancementControllerExportTest, CopyingPutsTheRecipeOfTheLiveSizesOnTheClipboard) {
    struct Case {
        bool telemetry;
        std::int64_t sourceWidth, sourceHeight, outputWidth, outputHeight;
        std::int64_t recipeSourceWidth, recipeSourceHeight, recipeOutputWidth, recipeOutputHeight;
        std::int64_t intermediateWidth, intermediateHeight;  // 0: none
    };
    for (const Case& c : {
             // Without telemetry a 1080p source, doubled.
             Case{false, 0, 0, 0, 0, 1920, 1080, 3840, 2160, 0, 0},
             Case{true, 1280, 720, 2560, 1440, 1280, 720, 2560, 1440, 0, 0},
             // The plan fits the shown area.
             Case{true, 1280, 720, 1920, 1080, 1280, 720, 1920, 1080, 0, 0},
             // Beyond twice the source the plan upscales in two passes.
             Case{true, 640, 360, 3840, 2160, 640, 360, 2560, 1440, 1280, 720},
             // No plan fits a source beyond 8192: the doubled size, capped.
             Case{true, 8200, 4000, 3840, 2160, 8200, 4000, 3840, 2160, 0, 0},
         }) {
        V21VideoEnhancementController& made = makeRunning();
        if (c.telemetry) {
            made.applyTelemetry(telemetry(c.sourceWidth, c.sourceHeight, c.outputWidth, c.outputHeight));
        }
        clipboard.writes.clear();
        made.copyExportRecipe();
        const std::string what = std::to_string(c.sourceWidth) + "x" + std::to_string(c.sourceHeight);
        ASSERT_EQ(clipboard.writes.size(), 1) << what;
        EXPECT_EQ(made.exportStatusMessage(), copiedText()) << what;
        const QString text = clipboard.writes.front();
        const QJsonObject recipe = parsed(text.toUtf8());
        EXPECT_EQ(recipe.value("scope").toString(), QStringLiteral("still")) << what;
        EXPECT_EQ(recipe.value("source").toObject().value("width").toInteger(), c.recipeSourceWidth) << what;
        EXPECT_EQ(recipe.value("source").toObject().value("height").toInteger(), c.recipeSourceHeight) << what;
        EXPECT_EQ(recipe.value("output").toObject().value("width").toInteger(), c.recipeOutputWidth) << what;
        EXPECT_EQ(recipe.value("output").toObject().value("height").toInteger(), c.recipeOutputHeight) << what;
        const QJsonObject expectedIntermediate =
            c.intermediateWidth > 0 ? QJsonObject{{"width", qint64(c.intermediateWidth)}, {"height", qint64(c.intermediateHeight)}}
                                    : QJsonObject{};
        EXPECT_EQ(recipe.value("intermediate").toObject(), expectedIntermediate) << what;
        expectSortedKeys(recipe, QStringLiteral("recipe"));
        EXPECT_EQ(keysInTextOrder(text, recipe.keys()), recipe.keys()) << text.toStdString();
    }
}

TEST_F(V21VideoEnhancementControllerExportTest, ARecipeThatCannotBeMadeLeavesTheClipboardAlone) {
    V21VideoEnhancementController& made = makeRunning();
    clipboard.writes = {QStringLiteral("kept")};
    made.applyTelemetry(telemetry(48, 48, 96, 96));
    made.copyExportRecipe();
    EXPECT_EQ(clipboard.writes, QStringList{QStringLiteral("kept")});
    EXPECT_EQ(made.exportStatusMessage(), failedText());
}

TEST_F(V21VideoEnhancementControllerExportTest, TheStillProfileIsTheLiveOneOrTheLastPresetSwitchedOn) {
    // Running: the effective profile, compare and frame generation off,
    // everything else kept.
    V21VideoEnhancementController& running = makeRunning();
    running.applyScenePreset(EnhancementPreset::supersampleAA);
    running.setCompareMode(EnhancementCompareMode::splitVertical);
    running.setFrameGenMode(EnhancementFrameGenMode::smooth30To60);
    running.setRotation(1);
    ASSERT_NE(running.profile().compareMode, EnhancementCompareMode::off);
    EnhancementProfile expected = running.profile();
    expected.compareMode = EnhancementCompareMode::off;
    expected.frameGenMode = EnhancementFrameGenMode::off;
    EXPECT_EQ(running.stillProfile(), expected);

    // Switched off: the built-in profile of the last preset.
    running.setMasterEnabled(false, false);
    ASSERT_FALSE(running.profile().enabled);
    EXPECT_EQ(running.stillProfile(), EnhancementProfile::forPreset(EnhancementPreset::supersampleAA));
}

TEST_F(V21VideoEnhancementControllerExportTest, ACopiedRecipePastedIntoAFileImportsAsAPreset) {
    V21VideoEnhancementController& made = make();
    EnhancementProfile profile = richProfile();
    profile.exclusionZone = EnhancementExclusionZone::off;
    made.setUserProfile(profile);
    made.setModuleSwitches(profile.moduleSwitches());
    made.setMasterEnabled(true, false);
    const EnhancementProfile copied = made.stillProfile();
    ASSERT_EQ(copied.hdrMode, EnhancementHDRMode::toneMapProxy);
    ASSERT_EQ(copied.cleanLayers.size(), 2);
    made.copyExportRecipe();
    ASSERT_EQ(clipboard.writes.size(), 1);

    const QString path = temp.file(QStringLiteral("Pasted recipe.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(clipboard.writes.front().toUtf8());
    file.close();
    made.importPresetFile(path);

    ASSERT_EQ(made.userPresets().size(), 1U);
    EXPECT_EQ(made.exportStatusMessage(),
              l10n.text(QStringLiteral("video_enhancement.preset.status_imported")) + ": Pasted recipe.json");
    const EnhancementUserPreset& imported = made.userPresets().front();
    EXPECT_EQ(imported.name, QStringLiteral("Pasted recipe"));
    const EnhancementProfile& read = imported.profile;
    EXPECT_EQ(read.clean, copied.clean);
    EXPECT_EQ(read.cleanLayers, copied.cleanLayers);
    EXPECT_EQ(read.aaPlacement, copied.aaPlacement);
    EXPECT_EQ(read.detail, copied.detail);
    EXPECT_EQ(read.secondPassDetail, copied.secondPassDetail);
    EXPECT_EQ(read.protection, copied.protection);
    EXPECT_EQ(read.picture, copied.picture);
    EXPECT_EQ(read.hdrMode, copied.hdrMode);
    EXPECT_EQ(read.hdrTuning, copied.hdrTuning);
    EXPECT_EQ(made.activeUserPresetID(), imported.id);
}

}  // namespace
}  // namespace framewell
