#include "imaging/enhancement/EnhancementPresetDocument.h"

#include "imaging/enhancement/EnhancementPresetStore.h"
#include "platform/JsonWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <variant>

namespace framewell {
namespace {

using Document = EnhancementPresetDocument;
using ImportError = EnhancementPresetDocument::ImportError;

QByteArray bytesOf(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

QJsonObject presetDocument(const QJsonValue& version, const QJsonObject& profile) {
    return QJsonObject{{"format", "ravik.enhancement-preset"}, {"version", version}, {"profile", profile}};
}

QJsonObject recipe(const QJsonObject& chain) { return QJsonObject{{"schemaVersion", 2}, {"chain", chain}}; }

QJsonObject with(QJsonObject object, const QString& key, const QJsonValue& value) {
    object.insert(key, value);
    return object;
}

QJsonObject without(QJsonObject object, const QStringList& keys) {
    for (const QString& key : keys) {
        object.remove(key);
    }
    return object;
}

EnhancementProfile baseWith(const std::function<void(EnhancementProfile&)>& change) {
    EnhancementProfile profile = Document::baseProfile();
    change(profile);
    return profile;
}

// A valid, non-default look with per-run state that a file must not carry.
EnhancementProfile rotatedSplitProfile() {
    EnhancementProfile profile = EnhancementProfile::forPreset(EnhancementPreset::streamClean);
    profile.rotationQuarterTurns = 1;
    profile.compareMode = EnhancementCompareMode::splitVertical;
    profile.cleanLayers = {{0.25F, 0.5F, 0.75F, 0.125F}};
    profile.customExclusionRect = NormalizedRect{0.015, 0.7, 0.215, 0.275};
    return profile;
}

TEST(EnhancementPresetDocumentTest, ImportErrorsCompareByCaseAndOnlyNewerVersionByVersion) {
    EXPECT_EQ(ImportError::newerVersion(2), ImportError::newerVersion(2));
    EXPECT_NE(ImportError::newerVersion(2), ImportError::newerVersion(3));
    EXPECT_EQ(ImportError::unreadable(), ImportError::unreadable());
    EXPECT_NE(ImportError::unreadable(), ImportError::unsupportedFormat());
    EXPECT_NE(ImportError::invalidProfile(), ImportError::newerVersion(0));
    EXPECT_EQ(ImportError::newerVersion(7).version(), 7);
}

TEST(EnhancementPresetDocumentTest, BaseProfileIsTheDefaultsSwitchedOnAsCustom) {
    const EnhancementProfile base = Document::baseProfile();
    EXPECT_TRUE(base.enabled);
    EXPECT_EQ(base.preset, EnhancementPreset::custom);
    EXPECT_TRUE(base.isValid());
    EXPECT_EQ(base.detail.antiRinging, 0.75F);
    EXPECT_EQ(base.splitPosition, 0.5F);
    EXPECT_EQ(baseWith([](EnhancementProfile& p) {
                  p.enabled = false;
                  p.preset = EnhancementPreset::off;
              }),
              EnhancementProfile::defaultProfile());
}

TEST(EnhancementPresetDocumentTest, EncodeWritesASortedIndentedDocumentOfTheNormalisedProfile) {
    const EnhancementProfile profile = rotatedSplitProfile();
    const QDateTime exportedAt(QDate(2026, 12, 17), QTime(23, 40, 5, 678), QTimeZone::utc());
    const auto bytes = Document::encode(profile, QStringLiteral("Evening stream"), exportedAt);
    ASSERT_TRUE(bytes.has_value());

    // One key per line; the top-level keys, at the first indent, in sorted order.
    QStringList topLevel;
    const QRegularExpression keyLine(QStringLiteral("^    \"([A-Za-z]+)\":"));
    for (const QByteArray& line : bytes->split('\n')) {
        if (const QRegularExpressionMatch match = keyLine.match(QString::fromUtf8(line)); match.hasMatch()) {
            topLevel.append(match.captured(1));
        }
    }
    EXPECT_EQ(topLevel, (QStringList{"exportedAt", "format", "name", "platform", "profile", "version"}));

    const QJsonObject document = QJsonDocument::fromJson(*bytes).object();
    EXPECT_EQ(document.value("exportedAt").toString(), QStringLiteral("2026-12-17T23:40:05Z"));
    EXPECT_EQ(document.value("format").toString(), QStringLiteral("ravik.enhancement-preset"));
    EXPECT_EQ(document.value("version"), QJsonValue(1));
    EXPECT_EQ(document.value("platform").toString(), QStringLiteral("linux"));
    EXPECT_EQ(document.value("name").toString(), QStringLiteral("Evening stream"));
    ASSERT_TRUE(document.value("profile").isObject());  // nested, not an embedded string
    const std::optional<EnhancementProfile> normalized = EnhancementPresetStore::normalize(profile, false);
    ASSERT_TRUE(normalized.has_value());
    EXPECT_EQ(document.value("profile").toObject(), normalized->toJson());
    EXPECT_EQ(normalized->rotationQuarterTurns, 0);
    EXPECT_EQ(normalized->compareMode, EnhancementCompareMode::off);

    const auto decoded = Document::decode(*bytes);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, *normalized);
}

TEST(EnhancementPresetDocumentTest, ExportTimeIsWrittenInUtc) {
    const QDateTime later(QDate(2026, 12, 18), QTime(1, 40, 5), QTimeZone(2 * 3600));
    const auto bytes = Document::encode(Document::baseProfile(), std::nullopt, later);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(QJsonDocument::fromJson(*bytes).object().value("exportedAt").toString(),
              QStringLiteral("2026-12-17T23:40:05Z"));
}

TEST(EnhancementPresetDocumentTest, NameIsWrittenOnlyWhenGivenAndNotEmpty) {
    const struct {
        std::optional<QString> name;
        std::optional<QString> written;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral(" Late \"night\" ü "), QStringLiteral(" Late \"night\" ü ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.value_or(QStringLiteral("<none>")).toStdString());
        const auto bytes = Document::encode(Document::baseProfile(), c.name, QDateTime::currentDateTimeUtc());
        ASSERT_TRUE(bytes.has_value());
        const QJsonObject document = QJsonDocument::fromJson(*bytes).object();
        EXPECT_EQ(document.contains("name"), c.written.has_value());
        if (c.written) {
            EXPECT_EQ(document.value("name").toString(), *c.written);
        }
    }
}

TEST(EnhancementPresetDocumentTest, EncodeRefusesAProfileThatDoesNotNormalise) {
    EnhancementProfile profile = Document::baseProfile();
    profile.detail.sharpness = 1.5F;
    const auto bytes = Document::encode(profile, QStringLiteral("x"), QDateTime::currentDateTimeUtc());
    ASSERT_FALSE(bytes.has_value());
    EXPECT_EQ(bytes.error(), Document::EncodeError::invalidProfile);
}

struct DecodeCase {
    const char* name;
    QByteArray bytes;
    // The profile the document imports as, or the error it is refused with.
    std::variant<EnhancementProfile, ImportError> expected;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class EnhancementPresetDocumentDecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(EnhancementPresetDocumentDecodeTest, ImportsOrRefuses) {
    const auto decoded = Document::decode(GetParam().bytes);
    if (const auto* error = std::get_if<ImportError>(&GetParam().expected)) {
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error(), *error) << "case " << int(decoded.error().kind()) << " version "
                                           << decoded.error().version();
        return;
    }
    ASSERT_TRUE(decoded.has_value()) << "refused with case " << int(decoded.error().kind());
    EXPECT_EQ(*decoded, std::get<EnhancementProfile>(GetParam().expected));
    EXPECT_TRUE(decoded->isValid());
}

const QJsonObject kChain{{"detail", QJsonObject{{"sharpness", 0.5}, {"antiRinging", 0.25}}},
                         {"hdrMode", "toneMapProxy"},
                         {"exclusion", QJsonObject{{"zone", "bottomBar"}}},
                         {"exclusionZone", "bottomBar"}};

EnhancementProfile chainProfile() {
    return baseWith([](EnhancementProfile& p) {
        p.detail = {0.5F, 0.25F};
        p.hdrMode = EnhancementHDRMode::toneMapProxy;
    });
}

QJsonObject layerWithout(const QString& key) {
    return without(QJsonObject{{"denoise", 0.5}, {"deband", 0.25}, {"weight", 1.0}, {"chromaDenoise", 0.5}}, {key});
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, EnhancementPresetDocumentDecodeTest,
    testing::Values(
        DecodeCase{"NotJson", "{\"format\": ", ImportError::unreadable()},
        DecodeCase{"Empty", "", ImportError::unreadable()},
        DecodeCase{"Array", "[{\"format\": \"ravik.enhancement-preset\"}]", ImportError::unreadable()},
        DecodeCase{"EmptyObject", "{}", ImportError::unsupportedFormat()},
        DecodeCase{"NeitherFormatNorSchema", bytesOf({{"profile", QJsonObject{}}, {"chain", QJsonObject{}}}),
                   ImportError::unsupportedFormat()},
        DecodeCase{"VersionTwo", bytesOf(presetDocument(2, {})), ImportError::newerVersion(2)},
        DecodeCase{"VersionTwoPointZero", bytesOf(presetDocument(2.0, {})), ImportError::newerVersion(2)},
        DecodeCase{"VersionBeyondInt", bytesOf(presetDocument(1e12, {})),
                   ImportError::newerVersion(std::numeric_limits<int>::max())},
        DecodeCase{"VersionZero", bytesOf(presetDocument(0, {})), ImportError::unsupportedFormat()},
        DecodeCase{"VersionNegative", bytesOf(presetDocument(-1, {})), ImportError::unsupportedFormat()},
        DecodeCase{"VersionFractional", bytesOf(presetDocument(1.5, {})), ImportError::unsupportedFormat()},
        DecodeCase{"VersionString", bytesOf(presetDocument("1", {})), ImportError::unsupportedFormat()},
        DecodeCase{"VersionBoolean", bytesOf(presetDocument(true, {})), ImportError::unsupportedFormat()},
        DecodeCase{"VersionMissing", bytesOf(without(presetDocument(1, {}), {"version"})),
                   ImportError::unsupportedFormat()},
        DecodeCase{"OtherFormatEvenWithARecipe",
                   bytesOf(with(recipe(kChain), "format", "ravik.enhancement-recipe")),
                   ImportError::unsupportedFormat()},
        DecodeCase{"ProfileMissing", bytesOf(without(presetDocument(1, {}), {"profile"})),
                   ImportError::invalidProfile()},
        DecodeCase{"ProfileNotAnObject", bytesOf(with(presetDocument(1, {}), "profile", QJsonArray{})),
                   ImportError::invalidProfile()},
        DecodeCase{"ProfileAsText", bytesOf(with(presetDocument(1, {}), "profile", "{}")),
                   ImportError::invalidProfile()},
        DecodeCase{"NumberForBoolean", bytesOf(presetDocument(1, {{"enabled", 1}})), ImportError::invalidProfile()},
        DecodeCase{"UnknownPreset", bytesOf(presetDocument(1, {{"preset", "cinematic"}})),
                   ImportError::invalidProfile()},
        DecodeCase{"FractionalRotation", bytesOf(presetDocument(1, {{"rotationQuarterTurns", 1.5}})),
                   ImportError::invalidProfile()},
        DecodeCase{"OutOfRangeIsNotClamped", bytesOf(presetDocument(1, {{"detail", QJsonObject{{"sharpness", 2}}}})),
                   ImportError::invalidProfile()},
        DecodeCase{"LayerWithoutDeband", bytesOf(presetDocument(1, {{"cleanLayers", QJsonArray{layerWithout("deband")}}})),
                   ImportError::invalidProfile()},
        DecodeCase{"LayerWithoutWeight", bytesOf(presetDocument(1, {{"cleanLayers", QJsonArray{layerWithout("weight")}}})),
                   ImportError::invalidProfile()},
        DecodeCase{"RecipeSwitchedOff", bytesOf(with(recipe(kChain), "enabled", false)), ImportError::invalidProfile()},
        DecodeCase{"RecipeSwitchedOffAsZero", bytesOf(with(recipe(kChain), "enabled", 0)),
                   ImportError::invalidProfile()},
        DecodeCase{"RecipeOfAnotherSchema", bytesOf(with(recipe(kChain), "schemaVersion", 1)),
                   ImportError::unsupportedFormat()},
        DecodeCase{"RecipeSchemaAsText", bytesOf(with(recipe(kChain), "schemaVersion", "2")),
                   ImportError::unsupportedFormat()},
        DecodeCase{"RecipeChainNotAnObject", bytesOf(with(recipe(kChain), "chain", QJsonArray{})),
                   ImportError::unsupportedFormat()},
        DecodeCase{"RecipeWithBadChainValue", bytesOf(recipe({{"hdrMode", "dazzling"}})),
                   ImportError::invalidProfile()}));

INSTANTIATE_TEST_SUITE_P(
    Imports, EnhancementPresetDocumentDecodeTest,
    testing::Values(
        DecodeCase{"OnlySharpness", bytesOf(presetDocument(1, {{"detail", QJsonObject{{"sharpness", 0.4}}}})),
                   baseWith([](EnhancementProfile& p) { p.detail.sharpness = 0.4F; })},
        DecodeCase{"VersionOnePointZero", bytesOf(presetDocument(1.0, {})), Document::baseProfile()},
        DecodeCase{"RotationAndCompareDropped",
                   bytesOf(presetDocument(1, {{"rotationQuarterTurns", 1}, {"compareMode", "splitHorizontal"}})),
                   Document::baseProfile()},
        DecodeCase{"PresetOffBecomesCustom", bytesOf(presetDocument(1, {{"preset", "off"}, {"enabled", false}})),
                   Document::baseProfile()},
        DecodeCase{"OtherPresetKept", bytesOf(presetDocument(1, {{"preset", "consoleCrisp"}})),
                   baseWith([](EnhancementProfile& p) { p.preset = EnhancementPreset::consoleCrisp; })},
        DecodeCase{"NullKeepsTheBase",
                   bytesOf(presetDocument(1, {{"detail", QJsonValue::Null},
                                              {"splitPosition", QJsonValue::Null},
                                              {"picture", QJsonObject{{"clarity", QJsonValue::Null}, {"vibrance", 0.5}}}})),
                   baseWith([](EnhancementProfile& p) { p.picture.vibrance = 0.5F; })},
        DecodeCase{"LayerWithoutChromaDenoise",
                   bytesOf(presetDocument(1, {{"cleanLayers", QJsonArray{layerWithout("chromaDenoise")}}})),
                   baseWith([](EnhancementProfile& p) { p.cleanLayers = {{0.5F, 0.25F, 1.0F, 0.0F}}; })},
        DecodeCase{"WithoutCompareModeAndSplit",
                   bytesOf(presetDocument(1, without(rotatedSplitProfile().toJson(), {"compareMode", "splitPosition"}))),
                   [] {
                       EnhancementProfile p = rotatedSplitProfile();
                       p.rotationQuarterTurns = 0;
                       p.compareMode = EnhancementCompareMode::off;
                       return p;
                   }()},
        DecodeCase{"Wave2WithOnlyAMultiplier", bytesOf(presetDocument(1, {{"wave2", QJsonObject{{"fgMultiplier", 3}}}})),
                   baseWith([](EnhancementProfile& p) { p.wave2.fgMultiplier = 3; })},
        DecodeCase{"UnknownKeysIgnored",
                   bytesOf(with(presetDocument(1, {{"futureKnob", 3}, {"detail", QJsonObject{{"futureDetail", true}}}}),
                                "comment", "made by hand")),
                   Document::baseProfile()},
        DecodeCase{"Recipe", bytesOf(recipe(kChain)), chainProfile()},
        DecodeCase{"RecipeWithNumericFormat", bytesOf(with(recipe(kChain), "format", 7)), chainProfile()},
        DecodeCase{"RecipeSwitchedOn", bytesOf(with(recipe(kChain), "enabled", true)), chainProfile()},
        DecodeCase{"RecipeSwitchAsText", bytesOf(with(recipe(kChain), "enabled", "false")), chainProfile()},
        DecodeCase{"RecipeSecondPassWithoutSwitch",
                   bytesOf(recipe({{"secondPassDetail", QJsonObject{{"sharpness", 0.3}, {"antiRinging", 0.5}}}})),
                   baseWith([](EnhancementProfile& p) { p.secondPassDetail = {true, {0.3F, 0.5F}}; })},
        DecodeCase{"RecipeSecondPassSwitchedOff",
                   bytesOf(recipe({{"secondPassDetail", QJsonObject{{"enabled", false}, {"sharpness", 0.3}}}})),
                   baseWith([](EnhancementProfile& p) { p.secondPassDetail = {false, {0.3F, 0.75F}}; })}));

TEST(EnhancementPresetDocumentTest, LegacyConversionTakesOnlyTheListedChainValues) {
    const QJsonObject chain{{"clean", QJsonObject{{"denoise", 0.2}}},
                            {"aaPlacement", "postSR"},
                            {"detail", QJsonObject{{"sharpness", 0.1}}},
                            {"protection", QJsonObject{{"skinProtection", 0.3}}},
                            {"picture", QJsonObject{{"enabled", true}}},
                            {"cleanLayers", QJsonArray{}},
                            {"hdrMode", "bypass"},
                            {"hdrTuning", QJsonObject{{"peakHeadroom", 2}}},
                            {"secondPassDetail", QJsonObject{{"sharpness", 0.4}, {"ignored", 1}}},
                            {"exclusion", QJsonObject{{"zone", "custom"}}},
                            {"resolutionMode", "native"},
                            {"compareMode", "original"}};
    QJsonObject expected = without(chain, {"secondPassDetail", "exclusion", "resolutionMode", "compareMode"});
    expected.insert("secondPassDetail", QJsonObject{{"enabled", true}, {"detail", QJsonObject{{"sharpness", 0.4}}}});
    EXPECT_EQ(Document::legacyProfileObject(chain), expected);
    EXPECT_EQ(Document::legacyProfileObject({{"secondPassDetail", 3}}), QJsonObject{});
}

TEST(EnhancementPresetDocumentTest, MergeRecursesIntoObjectsKeepsOnNullAndReplacesTheRest) {
    const QJsonObject base{{"a", QJsonObject{{"b", QJsonObject{{"c", 1}, {"d", 2}}}, {"e", 3}}},
                           {"list", QJsonArray{1, 2, 3}},
                           {"scalar", 4},
                           {"kept", "yes"}};
    const QJsonObject overlay{{"a", QJsonObject{{"b", QJsonObject{{"c", 10}, {"f", QJsonValue::Null}}}}},
                              {"list", QJsonArray{9}},
                              {"scalar", QJsonObject{{"now", "object"}}},
                              {"kept", QJsonValue::Null},
                              {"added", false},
                              {"absentNull", QJsonValue::Null}};
    const QJsonObject expected{{"a", QJsonObject{{"b", QJsonObject{{"c", 10}, {"d", 2}}}, {"e", 3}}},
                               {"list", QJsonArray{9}},
                               {"scalar", QJsonObject{{"now", "object"}}},
                               {"kept", "yes"},
                               {"added", false}};
    EXPECT_EQ(Document::mergeProfileObject(base, overlay), expected);
}

}  // namespace
}  // namespace framewell
