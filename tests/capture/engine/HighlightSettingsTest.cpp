// The highlight detection settings: loading, the persisting setters, and the
// switches for detection, OCR and the periodic trigger.

#include "capture/engine/PreviewSessionStore.h"

#include "EngineTestFixture.h"
#include "capture/engine/RecordingFeatureSwitches.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace framewell {

struct HighlightSettingsTestAccess {
    static QStringList classifierStarts(const PreviewSessionStore& store) { return store.startupWatchStandIns_.calls; }
    static void setCounts(PreviewSessionStore& store, int detected, int saved) {
        store.highlightCount_ = detected;
        store.highlightSavedCount_ = saved;
    }
};

namespace {

using namespace std::chrono_literals;
using Access = HighlightSettingsTestAccess;
using Settings = CaptureEngineSettings;

class HighlightSettingsTest : public test::EngineTestFixture {
protected:
    void SetUp() override { makeSwitchedStore(); }

    void makeSwitchedStore() {
        store.reset();
        switches = std::make_shared<RecordingFeatureSwitches>();
        PreviewSessionStore::Services services = harness.services();
        services.featureSwitches = switches;
        store = std::make_unique<PreviewSessionStore>(services);
        store->setRandomHighlightTrigger([this] { ++randomTicks; });
    }

    std::shared_ptr<RecordingFeatureSwitches> switches;
    int randomTicks = 0;
};

TEST_F(HighlightSettingsTest, StoredValuesLoadWithTheirDefaultsAndSensitivityClamps) {
    struct Case {
        const char* key;
        platform::DefaultsValue stored;
        std::function<bool(const Settings&)> holds;
    };
    const std::vector<Case> cases = {
        {Settings::highlightAudioSensitivityKey, 1.7, [](const Settings& s) { return s.hlAudioSensitivity == 1.0; }},
        {Settings::highlightAudioSensitivityKey, -0.2, [](const Settings& s) { return s.hlAudioSensitivity == 0.0; }},
        {Settings::highlightVisualSensitivityKey, 0.3, [](const Settings& s) { return s.hlVisualSensitivity == 0.3; }},
        {Settings::highlightVisualSensitivityKey, "high",
         [](const Settings& s) { return s.hlVisualSensitivity == 0.5; }},
        {Settings::highlightCooldownSecondsKey, "90", [](const Settings& s) { return s.hlCooldownSeconds == 60; }},
        {Settings::highlightCooldownSecondsKey, 0, [](const Settings& s) { return s.hlCooldownSeconds == 30; }},
        {Settings::highlightRandomMinutesKey, 0, [](const Settings& s) { return s.hlRandomMinutes == 1; }},
        {Settings::highlightSaveSecondsKey, 100000, [](const Settings& s) { return s.hlSaveSeconds == Settings::maxHighlightSaveSeconds; }},
        {Settings::highlightRandomMinutesKey, 2, [](const Settings& s) { return s.hlRandomMinutes == 2; }},
        {Settings::highlightRandomMinutesKey, true, [](const Settings& s) { return s.hlRandomMinutes == 5; }},
        {Settings::highlightSaveSecondsKey, 45, [](const Settings& s) { return s.hlSaveSeconds == 45; }},
        {Settings::highlightEnabledKey, 1, [](const Settings& s) { return !s.isHighlightEnabled; }},
        {Settings::highlightAudioEnabledKey, false, [](const Settings& s) { return !s.hlAudioEnabled; }},
        {Settings::highlightAIEnabledKey, true, [](const Settings& s) { return s.hlAIEnabled; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        defaults.set(QString::fromLatin1(c.key), c.stored);
        makeSwitchedStore();
        EXPECT_TRUE(c.holds(store->settings()));
        defaults.remove(QString::fromLatin1(c.key));
    }
    makeSwitchedStore();
    const Settings& s = store->settings();
    EXPECT_FALSE(s.isHighlightEnabled);
    EXPECT_TRUE(s.hlAudioEnabled);
    EXPECT_EQ(s.hlAudioSensitivity, 0.5);
    EXPECT_TRUE(s.hlVisualEnabled);
    EXPECT_FALSE(s.hlRandomEnabled);
    EXPECT_EQ(s.hlRandomMinutes, 5);
    EXPECT_EQ(s.hlCooldownSeconds, 60);
    EXPECT_EQ(s.hlSaveSeconds, 15);
    EXPECT_FALSE(s.hlAIEnabled);
    EXPECT_EQ(store->highlightCount(), 0);
    EXPECT_EQ(store->highlightSavedCount(), 0);
    EXPECT_FALSE(store->isRandomHighlightTimerRunning());
    EXPECT_TRUE(store->sensitivityPresets().isEmpty());

    SensitivityPreset calm;
    calm.id = QUuid::createUuid();
    calm.name = QStringLiteral("Calm");
    calm.audioSensitivity = 0.2;
    ASSERT_TRUE(SensitivityPreset::saveAll({calm}, defaults));
    makeSwitchedStore();
    ASSERT_EQ(store->sensitivityPresets().size(), 1);
    EXPECT_EQ(store->sensitivityPresets().first().name, QStringLiteral("Calm"));
}

TEST_F(HighlightSettingsTest, SettersStoreTheValueWithinItsOfferedRange) {
    struct Case {
        const char* key;
        std::function<void()> set;
        std::function<bool(const Settings&)> holds;
        platform::DefaultsValue stored;
    };
    const std::vector<Case> cases = {
        {Settings::highlightAudioSensitivityKey, [this] { store->setHighlightAudioSensitivity(1.7); },
         [](const Settings& s) { return s.hlAudioSensitivity == 1.7; }, 1.7},
        {Settings::highlightVisualSensitivityKey, [this] { store->setHighlightVisualSensitivity(-0.25); },
         [](const Settings& s) { return s.hlVisualSensitivity == -0.25; }, -0.25},
        {Settings::highlightRandomMinutesKey, [this] { store->setHighlightRandomMinutes(12); },
         [](const Settings& s) { return s.hlRandomMinutes == 12; }, 12},
        {Settings::highlightCooldownSecondsKey, [this] { store->setHighlightCooldownSeconds(120); },
         [](const Settings& s) { return s.hlCooldownSeconds == 120; }, 120},
        {Settings::highlightSaveSecondsKey, [this] { store->setHighlightSaveSeconds(30); },
         [](const Settings& s) { return s.hlSaveSeconds == 30; }, 30},
        // The three highlight timings are held to their offered ranges on the
        // way in too, so a later restore reads what was written.
        {Settings::highlightRandomMinutesKey, [this] { store->setHighlightRandomMinutes(0); },
         [](const Settings& s) { return s.hlRandomMinutes == Settings::minHighlightRandomMinutes; },
         Settings::minHighlightRandomMinutes},
        {Settings::highlightRandomMinutesKey, [this] { store->setHighlightRandomMinutes(90); },
         [](const Settings& s) { return s.hlRandomMinutes == Settings::maxHighlightRandomMinutes; },
         Settings::maxHighlightRandomMinutes},
        {Settings::highlightCooldownSecondsKey, [this] { store->setHighlightCooldownSeconds(-3); },
         [](const Settings& s) { return s.hlCooldownSeconds == Settings::minHighlightCooldownSeconds; },
         Settings::minHighlightCooldownSeconds},
        {Settings::highlightCooldownSecondsKey, [this] { store->setHighlightCooldownSeconds(3600); },
         [](const Settings& s) { return s.hlCooldownSeconds == Settings::maxHighlightCooldownSeconds; },
         Settings::maxHighlightCooldownSeconds},
        {Settings::highlightSaveSecondsKey, [this] { store->setHighlightSaveSeconds(0); },
         [](const Settings& s) { return s.hlSaveSeconds == Settings::minHighlightSaveSeconds; },
         Settings::minHighlightSaveSeconds},
        {Settings::highlightSaveSecondsKey, [this] { store->setHighlightSaveSeconds(100000); },
         [](const Settings& s) { return s.hlSaveSeconds == Settings::maxHighlightSaveSeconds; },
         Settings::maxHighlightSaveSeconds},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        int changes = 0;
        const auto connection = QObject::connect(store.get(), &PreviewSessionStore::changed, [&changes] { ++changes; });
        c.set();
        QObject::disconnect(connection);
        EXPECT_TRUE(c.holds(store->settings()));
        EXPECT_EQ(defaults.value(QString::fromLatin1(c.key)), c.stored);
        EXPECT_GE(changes, 1);
    }
}

TEST_F(HighlightSettingsTest, SwitchingDetectionOnLogsItsFeaturesAndPreparesTheClassifierOnlyWithOCR) {
    struct Case {
        bool ocr;
        QString line;
        bool prepares;
    };
    const std::vector<Case> cases = {
        {false, QStringLiteral("[FeatureGate] highlight enabled (ocr=false, visual=true, audio=true)"), false},
        {true, QStringLiteral("[FeatureGate] highlight enabled (ocr=true, visual=true, audio=true)"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ocr);
        defaults.set(QString::fromLatin1(Settings::highlightAIEnabledKey), c.ocr);
        makeSwitchedStore();
        const int initsBefore = countLines(QStringLiteral("[FeatureGate] init OCR/CoreML for highlight detection"));
        store->setHighlightDetectionEnabled(true);
        EXPECT_EQ(defaults.boolValue(QString::fromLatin1(Settings::highlightEnabledKey)), true);
        EXPECT_EQ(countLines(c.line), 1);
        EXPECT_EQ(countLines(QStringLiteral("[FeatureGate] init OCR/CoreML for highlight detection (shadow=false)")) -
                      initsBefore,
                  c.prepares ? 1 : 0);
        EXPECT_EQ(Access::classifierStarts(*store).size(), c.prepares ? 1 : 0);
        EXPECT_EQ(switches->calls, QStringList{QStringLiteral("highlight on")});
        store->setHighlightDetectionEnabled(false);
    }
}

TEST_F(HighlightSettingsTest, DetectionOffEndsTheRandomTimerAndClearsTheCountersOnAgainRestartsIt) {
    store->setHighlightRandomMinutes(2);
    store->setHighlightRandomEnabled(true);  // detection off: only stored
    EXPECT_EQ(defaults.boolValue(QString::fromLatin1(Settings::highlightRandomEnabledKey)), true);
    EXPECT_FALSE(store->isRandomHighlightTimerRunning());

    store->setHighlightDetectionEnabled(true);
    EXPECT_TRUE(store->isRandomHighlightTimerRunning());
    advance(119s);
    EXPECT_EQ(randomTicks, 0);
    advance(1s);
    EXPECT_EQ(randomTicks, 1);
    advance(4min);
    EXPECT_EQ(randomTicks, 3);

    Access::setCounts(*store, 4, 2);
    store->setHighlightDetectionEnabled(false);
    EXPECT_EQ(countLines(QStringLiteral("[FeatureGate] highlight disabled")), 1);
    EXPECT_TRUE(store->settings().hlRandomEnabled);
    EXPECT_FALSE(store->isRandomHighlightTimerRunning());
    EXPECT_EQ(store->highlightCount(), 0);
    EXPECT_EQ(store->highlightSavedCount(), 0);
    EXPECT_EQ(defaults.boolValue(QString::fromLatin1(Settings::highlightEnabledKey)), false);
    advance(10min);
    EXPECT_EQ(randomTicks, 3);

    // A new period applies from the next start only.
    store->setHighlightDetectionEnabled(true);
    store->setHighlightRandomMinutes(10);
    advance(2min);
    EXPECT_EQ(randomTicks, 4);
    store->setHighlightRandomEnabled(true);  // detection on: restarts with the new period
    advance(2min);
    EXPECT_EQ(randomTicks, 4);
    advance(8min);
    EXPECT_EQ(randomTicks, 5);

    store->setHighlightRandomEnabled(false);
    EXPECT_FALSE(store->isRandomHighlightTimerRunning());
    advance(30min);
    EXPECT_EQ(randomTicks, 5);
}

TEST_F(HighlightSettingsTest, OCRSwitchLogsAndPreparesTheClassifierOnlyWhileDetectionIsOn) {
    store->setHighlightAIEnabled(true);
    EXPECT_EQ(countLines(QStringLiteral("[FeatureGate] OCR toggled true (highlight=false)")), 1);
    EXPECT_EQ(defaults.boolValue(QString::fromLatin1(Settings::highlightAIEnabledKey)), true);
    EXPECT_TRUE(Access::classifierStarts(*store).isEmpty());

    store->setHighlightDetectionEnabled(true);
    ASSERT_EQ(Access::classifierStarts(*store).size(), 1);
    store->setHighlightAIEnabled(false);
    EXPECT_EQ(countLines(QStringLiteral("[FeatureGate] OCR toggled false (highlight=true)")), 1);
    EXPECT_EQ(Access::classifierStarts(*store).size(), 1);
    store->setHighlightAIEnabled(true);
    EXPECT_EQ(Access::classifierStarts(*store).size(), 2);
    EXPECT_EQ(switches->calls, (QStringList{"ocr on", "highlight on", "ocr off", "ocr on"}));

    // Asked for with neither reason to run, the classifier is skipped.
    store->setHighlightDetectionEnabled(false);
    store->prepareHighlightClassifier();
    EXPECT_EQ(countLines(QStringLiteral("[FeatureGate] skip OCR/CoreML init (highlight=false, ocr=true, shadow=false)")),
              1);
    EXPECT_EQ(Access::classifierStarts(*store).size(), 2);
}

}  // namespace
}  // namespace framewell
