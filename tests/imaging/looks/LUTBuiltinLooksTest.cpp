#include "imaging/looks/LUTContractGenerated.h"
#include "imaging/looks/LUTCoreImageEffect.h"

#include "platform/Sha256Digest.h"

#include "LookDeviceTest.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <variant>

// The English table is a resource of the static ravik_app library; make
// sure its initialiser is linked in. Outside any namespace, as Qt requires.
static void registerEnglishTable() { Q_INIT_RESOURCE(l10n); }

namespace framewell {
namespace {

const std::vector<LUTBuiltinLook>& looks() { return LUTContractGenerated::builtinLooks(); }

QByteArray shippedBytes(const LUTBuiltinLook& look) {
    QFile file(LUTContractGenerated::builtinLookFolder() + QLatin1Char('/') + look.canonicalFileName);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << look.canonicalFileName.toStdString();
    return file.readAll();
}

bool isNotFound(const LUTContractGenerated::LoadError& error) {
    const auto* fileError = std::get_if<platform::FileError>(&error);
    return fileError && fileError->code == platform::FileError::Code::notFound;
}

// Every row obeys the table's rules: the key and file names follow from the
// id and the revision, strength and variant are shared, swatches and digest
// have their exact form; ids are unique, the groups and categories have
// their sizes and the starter looks sit at their places.
TEST(LUTBuiltinLooksTest, EveryRowFollowsTheTableRules) {
    ASSERT_EQ(looks().size(), 62U);
    static const QRegularExpression idShape(QStringLiteral("^([a-z]+)\\.([a-z]+(?:-[a-z]+)*)$"));
    static const QRegularExpression fileShape(QStringLiteral("^canonical_(.+)_r([12])\\.rvlut$"));
    static const QRegularExpression hexShape(QStringLiteral("^#[0-9A-F]{6}$"));
    static const QRegularExpression digestShape(QStringLiteral("^[0-9a-f]{64}$"));
    static const QSet<QString> categories = {QStringLiteral("game"), QStringLiteral("live_commerce"),
                                             QStringLiteral("ecommerce"), QStringLiteral("creative")};
    QSet<QString> ids;
    std::map<QString, int> groups;
    std::map<QString, int> perCategory;
    std::vector<int> starterRows;
    for (std::size_t i = 0; i < looks().size(); ++i) {
        const LUTBuiltinLook& look = looks()[i];
        SCOPED_TRACE(look.id.toStdString());
        const auto id = idShape.match(look.id);
        ASSERT_TRUE(id.hasMatch());
        ids.insert(look.id);
        ++groups[id.captured(1)];
        ++perCategory[look.category];
        EXPECT_TRUE(categories.contains(look.category));
        if (id.captured(1) == QStringLiteral("starter"))
            starterRows.push_back(int(i) + 1);

        QString slug = id.captured(2);
        slug.replace(QLatin1Char('-'), QLatin1Char('_'));
        const QString stem = id.captured(1) + QLatin1Char('_') + slug;
        const auto file = fileShape.match(look.canonicalFileName);
        ASSERT_TRUE(file.hasMatch());
        EXPECT_EQ(file.captured(1), stem);
        EXPECT_EQ(look.previewFileName, stem + QStringLiteral("_r") + file.captured(2) + QStringLiteral("__streamer.jpg"));
        EXPECT_EQ(look.displayNameKey, QStringLiteral("lut.look.") + slug);
        EXPECT_EQ(look.goalKey, QStringLiteral("lut.goal.") + slug);
        EXPECT_EQ(look.variantKey, QStringLiteral("lut.variant.balanced"));
        EXPECT_EQ(look.defaultStrength, 0.78F);
        EXPECT_EQ(look.previewHexes.size(), 5);
        for (const QString& hex : look.previewHexes)
            EXPECT_TRUE(hexShape.match(hex).hasMatch()) << hex.toStdString();
        EXPECT_TRUE(digestShape.match(look.canonicalSHA256).hasMatch());
        EXPECT_EQ(LUTContractGenerated::builtinLook(look.id), &look);
    }
    EXPECT_EQ(ids.size(), 62);
    EXPECT_EQ(groups, (std::map<QString, int>{{QStringLiteral("starter"), 4},
                                              {QStringLiteral("game"), 15},
                                              {QStringLiteral("live"), 16},
                                              {QStringLiteral("commerce"), 12},
                                              {QStringLiteral("creative"), 15}}));
    EXPECT_EQ(perCategory, (std::map<QString, int>{{QStringLiteral("game"), 16},
                                                   {QStringLiteral("live_commerce"), 19},
                                                   {QStringLiteral("ecommerce"), 12},
                                                   {QStringLiteral("creative"), 15}}));
    EXPECT_EQ(starterRows, (std::vector<int>{1, 4, 10, 50}));
}

TEST(LUTBuiltinLooksTest, NamedRowsHaveTheirExactValues) {
    struct Case {
        std::size_t row;
        const char* id;
        const char* category;
        const char* previewFileName;
        const char* canonicalFileName;
        QStringList previewHexes;  // empty: made from the look's file
    };
    const Case cases[] = {
        {1, "starter.game-clear", "game", "starter_game_clear_r2__streamer.jpg", "canonical_starter_game_clear_r2.rvlut",
         {"#041931", "#1168F8", "#E0895F", "#1ECA49", "#FBD741"}},
        {2, "game.dark-detail", "game", "game_dark_detail_r2__streamer.jpg", "canonical_game_dark_detail_r2.rvlut",
         {"#1F364E", "#2F7FF8", "#DF9C7A", "#3ECF67", "#F8DB63"}},
        {3, "game.color-pop", "game", "game_color_pop_r2__streamer.jpg", "canonical_game_color_pop_r2.rvlut",
         {"#041B35", "#0A6AF4", "#E98858", "#12CD40", "#FDD531"}},
        {27, "live.dehaze", "live_commerce", "live_dehaze_r2__streamer.jpg", "canonical_live_dehaze_r2.rvlut", {}},
        {9, "commerce.apparel-true-color", "ecommerce", "commerce_apparel_true_color_r1__streamer.jpg",
         "canonical_commerce_apparel_true_color_r1.rvlut", {}},
        {62, "creative.emerald-noir", "creative", "creative_emerald_noir_r1__streamer.jpg",
         "canonical_creative_emerald_noir_r1.rvlut", {}},
    };
    for (const Case& c : cases) {
        const LUTBuiltinLook& look = looks().at(c.row - 1);
        EXPECT_EQ(look.id, QString::fromLatin1(c.id));
        EXPECT_EQ(look.category, QString::fromLatin1(c.category));
        EXPECT_EQ(look.previewFileName, QString::fromLatin1(c.previewFileName));
        EXPECT_EQ(look.canonicalFileName, QString::fromLatin1(c.canonicalFileName));
        if (!c.previewHexes.isEmpty()) {
            EXPECT_EQ(look.previewHexes, c.previewHexes) << c.id;
        }
    }
    EXPECT_EQ(looks()[26].displayNameKey, QStringLiteral("lut.look.dehaze"));
    EXPECT_EQ(looks()[26].goalKey, QStringLiteral("lut.goal.dehaze"));
    EXPECT_EQ(LUTContractGenerated::builtinLook(u"live.Dehaze"), nullptr);
    EXPECT_EQ(LUTContractGenerated::builtinLook(u""), nullptr);
}

TEST(LUTBuiltinLooksTest, EveryTextKeyHasAnEnglishEntry) {
    registerEnglishTable();
    QFile file(QStringLiteral(":/l10n/en.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject english = QJsonDocument::fromJson(file.readAll()).object();
    for (const LUTBuiltinLook& look : looks()) {
        for (const QString& key : {look.displayNameKey, look.variantKey, look.goalKey}) {
            EXPECT_FALSE(english.value(key).toString().isEmpty()) << key.toStdString();
        }
    }
}

// The files compiled into the program are exactly the table's, each
// matches its digest and decodes at a supported size under its id. Loading
// does not compare digests; this is where a stale file or digest shows.
TEST(LUTBuiltinLooksTest, ShippedFilesMatchTheirDigestsAndDecode) {
    QStringList expected;
    for (const LUTBuiltinLook& look : looks())
        expected.push_back(look.canonicalFileName);
    QStringList shipped = QDir(LUTContractGenerated::builtinLookFolder()).entryList(QDir::Files);
    expected.sort();
    shipped.sort();
    EXPECT_EQ(shipped, expected);

    qint64 total = 0;
    for (const LUTBuiltinLook& look : looks()) {
        SCOPED_TRACE(look.id.toStdString());
        const QByteArray bytes = shippedBytes(look);
        total += bytes.size();
        EXPECT_EQ(platform::Sha256Digest::of(bytes).hexString(), look.canonicalSHA256);
        const auto decoded = LUTCanonical::decode(bytes, look.id);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_TRUE(LUTCanonical::isSupportedDimension(decoded->dimension()));
        EXPECT_EQ(decoded->skinSmoothingAmount(), LUTCanonical::skinSmoothingAmount(look.id));
        const auto loaded = LUTContractGenerated::loadBuiltinCanonical(look.id);
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(*loaded, *decoded);
    }
    // The files are compiled into the program: they stay small.
    EXPECT_LT(total, 8 * 1024 * 1024);
    // The looks that ask for skin smoothing get it from their id.
    EXPECT_FLOAT_EQ(LUTContractGenerated::loadBuiltinCanonical(u"live.beauty-soft")->skinSmoothingAmount(), 0.60F);
    EXPECT_EQ(LUTContractGenerated::loadBuiltinCanonical(u"starter.natural")->skinSmoothingAmount(), 0.0F);
}

TEST(LUTBuiltinLooksTest, LoadingFailsWithoutTheLookOrItsFileAndDoesNotCompareDigests) {
    const test::TempDir folder;
    const LUTBuiltinLook& dehaze = looks()[26];
    const LUTBuiltinLook& natural = looks()[9];
    const LUTBuiltinLook& beauty = *LUTContractGenerated::builtinLook(u"live.beauty-soft");
    // A file that decodes but is not the shipped one: another look's bytes.
    const QByteArray other = shippedBytes(natural);
    QFile swapped(folder.file(dehaze.canonicalFileName));
    ASSERT_TRUE(swapped.open(QIODevice::WriteOnly) && swapped.write(other) == other.size());
    swapped.close();
    // A damaged file: the magic is wrong.
    QByteArray damaged = shippedBytes(beauty);
    damaged[0] = 'X';
    QFile broken(folder.file(beauty.canonicalFileName));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly) && broken.write(damaged) == damaged.size());
    broken.close();

    EXPECT_TRUE(isNotFound(LUTContractGenerated::loadBuiltinCanonical(u"live.no-such-look").error()));
    EXPECT_TRUE(isNotFound(LUTContractGenerated::loadBuiltinCanonical(u"live.dehaze ").error()));
    EXPECT_TRUE(isNotFound(LUTContractGenerated::loadBuiltinCanonical(natural.id, folder.path()).error()));
    const auto loaded = LUTContractGenerated::loadBuiltinCanonical(dehaze.id, folder.path());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->encoded(), other);
    EXPECT_NE(platform::Sha256Digest::of(other).hexString(), dehaze.canonicalSHA256);
    const auto refused = LUTContractGenerated::loadBuiltinCanonical(beauty.id, folder.path());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(std::get<LUTCanonicalError>(refused.error()), LUTCanonicalError::of(LUTCanonicalError::Case::invalidMagic));
}

// The swatches after the first three rows are the five reference colours
// as the look effect renders them at full strength (to the nearest 8-bit
// step; the effect works in half floats).
class LUTBuiltinLookSwatchesTest : public test::LookDeviceTest {};

TEST_F(LUTBuiltinLookSwatchesTest, SwatchesAreTheReferenceColoursThroughTheLook) {
    const auto& references = LUTContractGenerated::swatchReferenceColors;
    const EnhancementImage strip = picture(5, 1, [&](int x, int) {
        const auto& c = references[std::size_t(x)];
        return Rgba{float(c[0]) / 255.0f, float(c[1]) / 255.0f, float(c[2]) / 255.0f, 1.0f};
    });
    for (std::size_t row = 3; row < looks().size(); ++row) {
        const LUTBuiltinLook& look = looks()[row];
        SCOPED_TRACE(look.id.toStdString());
        const auto canonical = LUTContractGenerated::loadBuiltinCanonical(look.id);
        ASSERT_TRUE(canonical.has_value());
        const LUTCoreImageEffect effect(*canonical);
        const auto rendered = effect.apply(encoder, strip, {}, 1.0f);
        ASSERT_TRUE(rendered.has_value());
        const std::vector<Rgba> pixels = pixelsOf(*rendered);
        ASSERT_EQ(pixels.size(), 5U);
        for (std::size_t i = 0; i < 5; ++i) {
            const QString hex = look.previewHexes[qsizetype(i)];
            for (int channel = 0; channel < 3; ++channel) {
                const int expected = hex.mid(1 + 2 * channel, 2).toInt(nullptr, 16);
                const float got = pixels[i][std::size_t(channel)] * 255.0f;
                EXPECT_LE(std::fabs(got - float(expected)), 1.0f) << hex.toStdString() << " channel " << channel;
            }
        }
    }
}

}  // namespace
}  // namespace framewell
