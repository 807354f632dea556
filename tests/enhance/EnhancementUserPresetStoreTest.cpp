#include "enhance/enhancement/EnhancementUserPresetStore.h"

#include "platform/JsonWriter.h"
#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>

namespace framewell {
namespace {

const QString presetsKey(EnhancementUserPresetStore::userPresetsKey);
const QString switchesKey(EnhancementUserPresetStore::moduleSwitchesKey);
const QString vcamKey(EnhancementUserPresetStore::virtualCameraEnhancementKey);
const QString activeKey(EnhancementUserPresetStore::activeUserPresetKey);

const QUuid firstID = QUuid::fromString(QStringLiteral("11111111-1111-4111-8111-111111111111"));
const QUuid secondID = QUuid::fromString(QStringLiteral("22222222-2222-4222-8222-222222222222"));
const QUuid thirdID = QUuid::fromString(QStringLiteral("33333333-3333-4333-8333-333333333333"));

EnhancementUserPreset preset(const QUuid& id, const QString& name,
                             EnhancementPreset look = EnhancementPreset::consoleCrisp) {
    EnhancementUserPreset made;
    made.id = id;
    made.name = name;
    made.updatedAt = QDateTime::fromSecsSinceEpoch(1'767'225'600, Qt::UTC);
    made.profile = EnhancementProfile::forPreset(look);
    made.switches = made.profile.moduleSwitches().dictionary();
    return made;
}

QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

class EnhancementUserPresetStoreTest : public ::testing::Test {
protected:
    // Stores the elements as a JSON array written by hand (element text kept).
    void storeElements(const QList<QByteArray>& elements) {
        defaults.set(presetsKey, QByteArray('[' + elements.join(", ") + ']'));
    }
    QByteArray stored() const { return defaults.bytesValue(presetsKey).value_or(QByteArray()); }

    platform::UserDefaults defaults;
    EnhancementUserPresetStore store{defaults};
};

TEST_F(EnhancementUserPresetStoreTest, AnElementThatDoesNotReadIsSkippedOnLoadAndWrittenBackUnchanged) {
    QJsonObject withoutSwitches = preset(secondID, QStringLiteral("Second")).toJson();
    withoutSwitches.remove(QStringLiteral("switches"));
    // Written with a layout and number forms this program would not produce.
    const QByteArray damaged = "{ \"extra\" : 1.50,\n " + compact(withoutSwitches).mid(1);
    storeElements({compact(preset(firstID, QStringLiteral("First")).toJson()), damaged,
                   compact(preset(thirdID, QStringLiteral("Third")).toJson())});

    const std::vector<EnhancementUserPreset> loaded = store.loadUserPresets();
    ASSERT_EQ(loaded.size(), 2U);
    EXPECT_EQ(loaded[0].id, firstID);
    EXPECT_EQ(loaded[1].id, thirdID);

    // The user removes "First": the damaged element stays, after the rest.
    store.saveUserPresets({loaded[1]});
    const QByteArray expected = '[' + *platform::JsonWriter::write(loaded[1].toJson()) + ',' + damaged + ']';
    EXPECT_EQ(stored(), expected);
    ASSERT_EQ(store.loadUserPresets().size(), 1U);
    EXPECT_EQ(store.loadUserPresets()[0], loaded[1]);
}

TEST_F(EnhancementUserPresetStoreTest, PresetsThisVersionCannotUseAreKeptNotLost) {
    QJsonObject laterVersion = preset(secondID, QStringLiteral("Later")).toJson();
    QJsonObject profile = laterVersion.value(QStringLiteral("profile")).toObject();
    profile.insert(QStringLiteral("preset"), QStringLiteral("cinematicNight"));  // a value a later version adds
    laterVersion.insert(QStringLiteral("profile"), profile);
    EnhancementUserPreset outOfRange = preset(thirdID, QStringLiteral("Loud"));
    outOfRange.profile.clean.denoise = 1.5F;  // reads, but is not a valid profile
    storeElements({compact(laterVersion), compact(outOfRange.toJson()), "42", "\"text ] with , marks\""});

    EXPECT_TRUE(store.loadUserPresets().empty());
    const EnhancementUserPreset added = preset(firstID, QStringLiteral("New"));
    store.saveUserPresets({added});

    const QJsonArray array = QJsonDocument::fromJson(stored()).array();
    ASSERT_EQ(array.size(), 5);
    EXPECT_EQ(array[0].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("New"));
    EXPECT_EQ(array[1].toObject(), laterVersion);
    EXPECT_EQ(array[2].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Loud"));
    EXPECT_EQ(array[3].toInt(), 42);
    EXPECT_EQ(array[4].toString(), QStringLiteral("text ] with , marks"));
    ASSERT_EQ(store.loadUserPresets().size(), 1U);
    EXPECT_EQ(store.loadUserPresets()[0], added);
}

TEST_F(EnhancementUserPresetStoreTest, LoadingMakesTheProfileFitForUseAndKeepsItsRotation) {
    EnhancementUserPreset stored = preset(firstID, QStringLiteral("Split"));
    stored.profile.preset = EnhancementPreset::off;
    stored.profile.enabled = false;
    stored.profile.compareMode = EnhancementCompareMode::splitVertical;
    stored.profile.rotationQuarterTurns = 3;
    storeElements({compact(stored.toJson())});

    const std::vector<EnhancementUserPreset> loaded = store.loadUserPresets();
    ASSERT_EQ(loaded.size(), 1U);
    EXPECT_TRUE(loaded[0].profile.enabled);
    EXPECT_EQ(loaded[0].profile.preset, EnhancementPreset::custom);
    EXPECT_EQ(loaded[0].profile.compareMode, EnhancementCompareMode::off);
    EXPECT_EQ(loaded[0].profile.rotationQuarterTurns, 3);
}

TEST_F(EnhancementUserPresetStoreTest, StoredFormUsesUpperCaseIdsAndIsoDates) {
    store.saveUserPresets({preset(firstID, QStringLiteral("First"), EnhancementPreset::streamClean)});
    const QJsonObject object = QJsonDocument::fromJson(stored()).array().at(0).toObject();
    EXPECT_EQ(object.value(QStringLiteral("id")).toString(), QStringLiteral("11111111-1111-4111-8111-111111111111"));
    EXPECT_EQ(object.value(QStringLiteral("updatedAt")).toString(), QStringLiteral("2026-01-01T00:00:00Z"));
    EXPECT_EQ(object.keys(), (QStringList{QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("profile"),
                                          QStringLiteral("switches"), QStringLiteral("updatedAt")}));
}

TEST_F(EnhancementUserPresetStoreTest, UnusableStoredListsLoadAsNoPresets) {
    for (const QByteArray& bytes : {QByteArray("not json"), QByteArray("{\"id\": 1}"), QByteArray("[1, 2"),
                                    QByteArray("[{\"id\": \"nope\"}]")}) {
        defaults.set(presetsKey, bytes);
        EXPECT_TRUE(store.loadUserPresets().empty()) << bytes.toStdString();
        EXPECT_EQ(stored(), bytes) << "loading never rewrites";
    }
    defaults.set(presetsKey, QStringLiteral("a string, not data"));
    EXPECT_TRUE(store.loadUserPresets().empty());
}

TEST_F(EnhancementUserPresetStoreTest, AListThatCannotBeEncodedIsNotWritten) {
    store.saveUserPresets({preset(firstID, QStringLiteral("Kept"))});
    const QByteArray before = stored();
    EnhancementUserPreset broken = preset(secondID, QStringLiteral("Broken"));
    broken.profile.clean.deband = std::numeric_limits<float>::quiet_NaN();
    store.saveUserPresets({broken});
    EXPECT_EQ(stored(), before);
}

TEST_F(EnhancementUserPresetStoreTest, ModuleSwitchesReadOnlyFromADictionaryOfBooleans) {
    using platform::DefaultsDictionary;
    EnhancementModuleSwitches cleanOnly;
    cleanOnly.clean = true;
    struct Case {
        std::optional<platform::DefaultsValue> stored;
        std::optional<EnhancementModuleSwitches> loaded;
    };
    for (const Case& c : {
             Case{std::nullopt, std::nullopt},
             Case{platform::DefaultsValue(QStringLiteral("clean")), std::nullopt},
             Case{DefaultsDictionary{{QStringLiteral("clean"), true}, {QStringLiteral("hdr"), QStringLiteral("yes")}},
                  std::nullopt},
             Case{DefaultsDictionary{{QStringLiteral("clean"), true}, {QStringLiteral("hdr"), 1}}, std::nullopt},
             Case{DefaultsDictionary{{QStringLiteral("clean"), true}}, cleanOnly},
             Case{DefaultsDictionary{{QStringLiteral("clean"), true}, {QStringLiteral("future"), false}}, cleanOnly},
             Case{DefaultsDictionary{}, EnhancementModuleSwitches{}},
         }) {
        if (c.stored) {
            defaults.set(switchesKey, *c.stored);
        } else {
            defaults.remove(switchesKey);
        }
        EXPECT_EQ(store.loadModuleSwitches(), c.loaded);
    }

    EnhancementModuleSwitches saved;
    saved.frameGen = true;
    saved.exclusion = true;
    store.saveModuleSwitches(saved);
    EXPECT_EQ(defaults.dictionaryValue(switchesKey)->size(), 7);
    EXPECT_EQ(store.loadModuleSwitches(), saved);
}

TEST_F(EnhancementUserPresetStoreTest, TheVirtualCameraFlagReadsTrueUnlessAStoredBooleanSaysOtherwise) {
    struct Case {
        std::optional<platform::DefaultsValue> stored;
        bool loaded;
    };
    for (const Case& c : {
             Case{std::nullopt, true},
             Case{platform::DefaultsValue(QStringLiteral("no")), true},
             Case{platform::DefaultsValue(0), true},
             Case{platform::DefaultsValue(false), false},
             Case{platform::DefaultsValue(true), true},
         }) {
        if (c.stored) {
            defaults.set(vcamKey, *c.stored);
        } else {
            defaults.remove(vcamKey);
        }
        EXPECT_EQ(store.loadVirtualCameraEnhancement(), c.loaded);
    }
    store.saveVirtualCameraEnhancement(false);
    EXPECT_FALSE(store.loadVirtualCameraEnhancement());
}

TEST_F(EnhancementUserPresetStoreTest, TheActivePresetIdCountsOnlyWhileThatPresetIsStored) {
    store.saveUserPresets({preset(firstID, QStringLiteral("First"))});
    struct Case {
        std::optional<platform::DefaultsValue> stored;
        std::optional<QUuid> loaded;
    };
    for (const Case& c : {
             Case{std::nullopt, std::nullopt},
             Case{platform::DefaultsValue(QStringLiteral("11111111-1111-4111-8111-111111111111")), firstID},
             Case{platform::DefaultsValue(QStringLiteral("11111111-1111-4111-8111-111111111111").toLower()), firstID},
             Case{platform::DefaultsValue(QStringLiteral("{11111111-1111-4111-8111-111111111111}")), std::nullopt},
             Case{platform::DefaultsValue(QStringLiteral("22222222-2222-4222-8222-222222222222")), std::nullopt},
             Case{platform::DefaultsValue(QStringLiteral("not an id")), std::nullopt},
         }) {
        if (c.stored) {
            defaults.set(activeKey, *c.stored);
        } else {
            defaults.remove(activeKey);
        }
        EXPECT_EQ(store.loadActiveUserPresetID(), c.loaded);
    }
    store.saveActiveUserPresetID(firstID);
    EXPECT_EQ(defaults.stringValue(activeKey), QStringLiteral("11111111-1111-4111-8111-111111111111"));
    store.saveActiveUserPresetID(std::nullopt);
    EXPECT_FALSE(defaults.contains(activeKey));
}

}  // namespace
}  // namespace framewell
