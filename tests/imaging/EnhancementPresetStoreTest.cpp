#include "imaging/enhancement/EnhancementPresetStore.h"

#include "platform/JsonWriter.h"
#include "platform/UserDefaults.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace framewell {
namespace {

using platform::UserDefaults;

const QString kKey = QStringLiteral("video_enhancement.last_profile.v1");

// A valid look with a rotation and a compare view.
EnhancementProfile rotatedSplitProfile() {
    EnhancementProfile profile = EnhancementProfile::forPreset(EnhancementPreset::consoleCrisp);
    profile.rotationQuarterTurns = 1;
    profile.compareMode = EnhancementCompareMode::splitVertical;
    profile.splitPosition = 0.3F;
    return profile;
}

class EnhancementPresetStoreTest : public testing::Test {
protected:
    EnhancementPresetStoreTest() {
        QObject::connect(&defaults, &UserDefaults::valueChanged, [this](const QString& key) {
            if (key == kKey) {
                ++writes;
            }
        });
    }

    void storeBytes(const QByteArray& bytes) {
        defaults.set(kKey, bytes);
        writes = 0;
    }

    UserDefaults defaults;
    EnhancementPresetStore store{defaults};
    int writes = 0;
};

TEST_F(EnhancementPresetStoreTest, SavedProfileLoadsWithItsRotationAndWithoutItsCompareView) {
    store.save(rotatedSplitProfile());
    const std::optional<EnhancementProfile> loaded = store.load();
    ASSERT_TRUE(loaded.has_value());
    EnhancementProfile expected = rotatedSplitProfile();
    expected.compareMode = EnhancementCompareMode::off;
    EXPECT_EQ(*loaded, expected);
    EXPECT_EQ(loaded->rotationQuarterTurns, 1);

    // The entry is the stored form as compact JSON bytes.
    EXPECT_EQ(defaults.bytesValue(kKey), platform::JsonWriter::write(expected.toJson()).value());
}

TEST_F(EnhancementPresetStoreTest, SavingTheSameProfileTwiceWritesOnce) {
    store.save(rotatedSplitProfile());
    store.save(rotatedSplitProfile());
    EXPECT_EQ(writes, 1);
    // Differing only in per-run compare state, it stores the same bytes.
    EnhancementProfile comparing = rotatedSplitProfile();
    comparing.compareMode = EnhancementCompareMode::residualHeat;
    store.save(comparing);
    EXPECT_EQ(writes, 1);
    EnhancementProfile sharper = rotatedSplitProfile();
    sharper.detail.sharpness = 0.9F;
    store.save(sharper);
    EXPECT_EQ(writes, 2);
}

TEST_F(EnhancementPresetStoreTest, DisabledOrInvalidProfilesLeaveTheEntryAsItWas) {
    EnhancementProfile outOfRange = rotatedSplitProfile();
    outOfRange.rotationQuarterTurns = 4;
    EnhancementProfile nonFinite = rotatedSplitProfile();
    nonFinite.picture.clarity = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        EnhancementProfile profile;
    } cases[] = {
        {"disabled", EnhancementProfile::defaultProfile()},
        {"disabled custom", [] {
             EnhancementProfile p = rotatedSplitProfile();
             p.enabled = false;
             return p;
         }()},
        {"rotation out of range", outOfRange},
        {"not finite", nonFinite},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        storeBytes("previous entry");
        store.save(c.profile);
        EXPECT_EQ(writes, 0);
        EXPECT_EQ(defaults.bytesValue(kKey), QByteArray("previous entry"));
    }
}

TEST_F(EnhancementPresetStoreTest, EnabledProfileWithPresetOffComesBackAsCustom) {
    EnhancementProfile profile = EnhancementProfile::defaultProfile();
    profile.enabled = true;
    profile.detail.sharpness = 0.4F;
    store.save(profile);
    const std::optional<EnhancementProfile> loaded = store.load();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->preset, EnhancementPreset::custom);
    EXPECT_EQ(loaded->detail.sharpness, 0.4F);
}

TEST_F(EnhancementPresetStoreTest, UnusableEntriesLoadAsNothingAndStayInPlace) {
    const QJsonObject stored = rotatedSplitProfile().toJson();
    QJsonObject withoutSplit = stored;
    withoutSplit.remove(QStringLiteral("splitPosition"));
    QJsonObject withoutCompare = stored;
    withoutCompare.remove(QStringLiteral("compareMode"));
    QJsonObject rotatedTooFar = stored;
    rotatedTooFar.insert(QStringLiteral("rotationQuarterTurns"), 7);
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"not JSON", "\x01garbage"},
        {"an array", "[1,2]"},
        {"without splitPosition", QJsonDocument(withoutSplit).toJson()},
        {"without compareMode", QJsonDocument(withoutCompare).toJson()},
        {"not valid", QJsonDocument(rotatedTooFar).toJson()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        storeBytes(c.bytes);
        EXPECT_FALSE(store.load().has_value());
        EXPECT_EQ(writes, 0);
        EXPECT_EQ(defaults.bytesValue(kKey), c.bytes);
    }
}

TEST_F(EnhancementPresetStoreTest, OnlyBinaryDataCountsAsAnEntry) {
    EXPECT_FALSE(store.load().has_value());
    const QByteArray valid = QJsonDocument(rotatedSplitProfile().toJson()).toJson();
    defaults.set(kKey, QString::fromUtf8(valid));
    EXPECT_FALSE(store.load().has_value());
    defaults.set(kKey, valid);
    EXPECT_TRUE(store.load().has_value());
}

TEST(EnhancementPresetStoreNormalizeTest, MakesTheProfileFitForStorageWithoutClamping) {
    const EnhancementProfile profile = rotatedSplitProfile();
    EnhancementProfile expected = profile;
    expected.compareMode = EnhancementCompareMode::off;
    EXPECT_EQ(EnhancementPresetStore::normalize(profile, true), expected);
    expected.rotationQuarterTurns = 0;
    EXPECT_EQ(EnhancementPresetStore::normalize(profile, false), expected);

    EnhancementProfile off = EnhancementProfile::defaultProfile();
    const std::optional<EnhancementProfile> switchedOn = EnhancementPresetStore::normalize(off, false);
    ASSERT_TRUE(switchedOn.has_value());
    EXPECT_TRUE(switchedOn->enabled);
    EXPECT_EQ(switchedOn->preset, EnhancementPreset::custom);

    EnhancementProfile tooWide = profile;
    tooWide.splitPosition = 0.95F;
    EXPECT_FALSE(EnhancementPresetStore::normalize(tooWide, true).has_value());
    EnhancementProfile rotatedTooFar = profile;
    rotatedTooFar.rotationQuarterTurns = 4;
    EXPECT_FALSE(EnhancementPresetStore::normalize(rotatedTooFar, true).has_value());
    // A rotation that is dropped is not checked.
    EXPECT_EQ(EnhancementPresetStore::normalize(rotatedTooFar, false), expected);
}

TEST(EnhancementPresetStoreSharedTest, IsOneStore) {
    EXPECT_EQ(&EnhancementPresetStore::shared(), &EnhancementPresetStore::shared());
}

}  // namespace
}  // namespace framewell
