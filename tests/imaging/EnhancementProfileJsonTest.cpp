#include "imaging/enhancement/EnhancementProfile.h"
#include "platform/JsonWriter.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

namespace framewell {
namespace {

QJsonObject storedDefault() { return EnhancementProfile::defaultProfile().toJson(); }

std::expected<EnhancementProfile, DecodeError> readAfter(const std::function<void(QJsonObject&)>& change) {
    QJsonObject object = storedDefault();
    change(object);
    return EnhancementProfile::fromJson(object);
}

void setNested(QJsonObject& object, const QString& record, const QString& key, const QJsonValue& value) {
    QJsonObject nested = object.value(record).toObject();
    nested.insert(key, value);
    object.insert(record, nested);
}

TEST(EnhancementProfileJsonTest, WritesEveryKeyAndLeavesOutAnAbsentRectangle) {
    const QJsonObject object = storedDefault();
    EXPECT_EQ(object.size(), 22);
    EXPECT_FALSE(object.contains(QStringLiteral("customExclusionRect")));
    EXPECT_EQ(object.value("wave2").toObject().size(), 22);
    EXPECT_EQ(object.value("picture").toObject().size(), 14);
    EXPECT_EQ(object.value("wave2").toObject().value("srTargetTier").toString(), QStringLiteral("auto"));

    EnhancementProfile profile;
    profile.customExclusionRect = NormalizedRect{0.015, 0.7, 0.215, 0.275};
    const QJsonArray rect = profile.toJson().value("customExclusionRect").toArray();
    EXPECT_EQ(rect, (QJsonArray{QJsonArray{0.015, 0.7}, QJsonArray{0.215, 0.275}}));
}

TEST(EnhancementProfileJsonTest, OptionalKeysReadAsDefaults) {
    const auto read = readAfter([](QJsonObject& o) {
        for (const char* key : {"customExclusionRect", "exclusionFeather", "frameGenTuning", "hdrTuning", "wave2"}) {
            o.remove(QLatin1StringView(key));
        }
        o.insert(QStringLiteral("customExclusionRect"), QJsonValue::Null);
        setNested(o, "clean", "chromaDenoise", QJsonValue::Null);
        o.insert(QStringLiteral("cleanLayers"), QJsonArray{QJsonObject{{"denoise", 0.5}, {"deband", 0.25}, {"weight", 1}}});
        o.insert(QStringLiteral("unknownKey"), 3);
        setNested(o, "detail", "unknownNested", true);
    });
    ASSERT_TRUE(read.has_value()) << read.error().describe().toStdString();
    EnhancementProfile expected;
    expected.cleanLayers = {{0.5F, 0.25F, 1.0F, 0.0F}};
    EXPECT_EQ(*read, expected);
}

struct FailureCase {
    const char* name;
    std::function<void(QJsonObject&)> change;
    DecodeError error;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class EnhancementProfileJsonFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(EnhancementProfileJsonFailureTest, RefusesTheWholeProfile) {
    const auto read = readAfter(GetParam().change);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), GetParam().error);
}

using Code = DecodeError::Code;

INSTANTIATE_TEST_SUITE_P(
    Cases, EnhancementProfileJsonFailureTest,
    testing::Values(
        FailureCase{"MissingCompareMode", [](QJsonObject& o) { o.remove("compareMode"); },
                    {Code::missingKey, "compareMode"}},
        FailureCase{"NullSplitPosition", [](QJsonObject& o) { o.insert("splitPosition", QJsonValue::Null); },
                    {Code::missingKey, "splitPosition"}},
        FailureCase{"NumericEnabled", [](QJsonObject& o) { o.insert("enabled", 1); }, {Code::wrongType, "enabled"}},
        FailureCase{"UnknownPreset", [](QJsonObject& o) { o.insert("preset", "ConsoleCrisp"); },
                    {Code::invalidValue, "preset"}},
        FailureCase{"FractionalRotation", [](QJsonObject& o) { o.insert("rotationQuarterTurns", 1.5); },
                    {Code::invalidValue, "rotationQuarterTurns"}},
        FailureCase{"FractionalMultiplier", [](QJsonObject& o) { setNested(o, "wave2", "fgMultiplier", 1.5); },
                    {Code::invalidValue, "fgMultiplier"}},
        FailureCase{"BeyondFloatRange", [](QJsonObject& o) { o.insert("exclusionFeather", 1e39); },
                    {Code::invalidValue, "exclusionFeather"}},
        FailureCase{"Wave2MissingOneKey",
                    [](QJsonObject& o) {
                        QJsonObject wave2 = o.value("wave2").toObject();
                        wave2.remove("fgSceneCutGuard");
                        o.insert("wave2", wave2);
                    },
                    {Code::missingKey, "fgSceneCutGuard"}},
        FailureCase{"Wave2UnknownCase", [](QJsonObject& o) { setNested(o, "wave2", "srTargetTier", "t8k"); },
                    {Code::invalidValue, "srTargetTier"}},
        FailureCase{"LayerWithoutWeight",
                    [](QJsonObject& o) {
                        o.insert("cleanLayers", QJsonArray{QJsonObject{{"denoise", 0.5}, {"deband", 0.25}}});
                    },
                    {Code::missingKey, "cleanLayers"}},
        FailureCase{"TuningMissingKey",
                    [](QJsonObject& o) { o.insert("hdrTuning", QJsonObject{{"peakHeadroom", 3.0}}); },
                    {Code::missingKey, "gamutCompression"}},
        FailureCase{"RectOfWrongShape",
                    [](QJsonObject& o) { o.insert("customExclusionRect", QJsonArray{0.1, 0.1, 0.2, 0.2}); },
                    {Code::wrongType, "customExclusionRect"}}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(EnhancementProfileJsonTest, RepairsGamutAndMultiplier) {
    struct Case {
        double gamut;
        float expected;
    };
    const Case cases[] = {{0.85, 0.5F}, {0.8501, 0.5F}, {0.8502, 0.8502F}, {0.8499, 0.8499F}, {0.84, 0.84F}};
    for (const Case& c : cases) {
        const auto read = readAfter([&](QJsonObject& o) {
            o.insert("hdrTuning", QJsonObject{{"peakHeadroom", 3.0}, {"gamutCompression", c.gamut}});
        });
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->hdrTuning.peakHeadroom, 3.0F);
        EXPECT_EQ(read->hdrTuning.gamutCompression, c.expected) << c.gamut;
    }
    struct MultiplierCase {
        qint64 stored;
        std::int64_t expected;
    };
    for (const MultiplierCase& c : {MultiplierCase{5, 2}, MultiplierCase{6, 6}, MultiplierCase{-2, 2}}) {
        const auto read = readAfter([&](QJsonObject& o) { setNested(o, "wave2", "fgMultiplier", c.stored); });
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->wave2.fgMultiplier, c.expected) << c.stored;
    }
}

TEST(EnhancementProfileJsonTest, ReadsOutOfRangeValuesAsTheyStand) {
    const auto read = readAfter([](QJsonObject& o) {
        o.insert("rotationQuarterTurns", 7);
        setNested(o, "clean", "denoise", -0.5);
        o.insert("preset", "consoleCrisp");
    });
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->rotationQuarterTurns, 7);
    EXPECT_EQ(read->clean.denoise, -0.5F);
    EXPECT_EQ(read->preset, EnhancementPreset::consoleCrisp);
    EXPECT_FALSE(read->isValid());
}

TEST(EnhancementProfileJsonTest, RoundTripsThroughTextButForTheRepairs) {
    EnhancementProfile profile = EnhancementProfile::forPreset(EnhancementPreset::streamClean);
    profile.cleanLayers = {{0.1F, 0.2F, 0.3F, 0.4F}, {0.7F, 0.0F, 1.0F, 0.01F}};
    profile.customExclusionRect = NormalizedRect{0.1234567891, 0.2, -0.3, 0.4};
    profile.exclusionFeather = 0.0123F;
    profile.rotationQuarterTurns = 3;
    profile.picture.hueShift = -0.2F;
    profile.wave2.srTargetTier = Wave2SRTargetTier::t5k;
    profile.wave2.fgDupRemovalMode = Wave2DupRemovalMode::lock60To30;
    profile.wave2.fgMultiplier = 6;

    for (const auto format : {platform::JsonWriter::Format::compact, platform::JsonWriter::Format::indented}) {
        const auto text = platform::JsonWriter::write(profile.toJson(), format);
        ASSERT_TRUE(text.has_value());
        const auto read = EnhancementProfile::fromJson(QJsonDocument::fromJson(*text).object());
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, profile);
    }

    EnhancementProfile repaired = profile;
    repaired.hdrTuning.gamutCompression = 0.85F;
    repaired.wave2.fgMultiplier = 5;
    const auto text = platform::JsonWriter::write(repaired.toJson());
    ASSERT_TRUE(text.has_value());
    const auto read = EnhancementProfile::fromJson(QJsonDocument::fromJson(*text).object());
    ASSERT_TRUE(read.has_value());
    EnhancementProfile expected = profile;
    expected.wave2.fgMultiplier = 2;
    EXPECT_EQ(*read, expected);
}

TEST(EnhancementProfileJsonTest, NonFiniteNumbersHaveNoStoredForm) {
    EnhancementProfile profile;
    profile.picture.clarity = std::numeric_limits<float>::infinity();
    EXPECT_EQ(platform::JsonWriter::write(profile.toJson()),
              std::unexpected(platform::JsonWriter::Error::nonFiniteNumber));
    profile = {};
    profile.customExclusionRect = NormalizedRect{0.1, std::nan(""), 0.2, 0.2};
    EXPECT_FALSE(platform::JsonWriter::write(profile.toJson()).has_value());
}

}  // namespace
}  // namespace framewell
