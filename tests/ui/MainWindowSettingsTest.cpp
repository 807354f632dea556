#include "ui/MainWindowModelFixture.h"

#include <QDir>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace framewell::test {
namespace {

using Settings = MainWindowSettings;

class MainWindowSettingsTest : public MainWindowModelFixture {};

TEST_F(MainWindowSettingsTest, EmptyStoreReadsEveryDefault) {
    const Settings settings(defaults);
    EXPECT_EQ(settings.read(Settings::recordingCodecRaw), QStringLiteral("H.265 (HEVC)"));
    EXPECT_EQ(settings.read(Settings::containerFormatRaw), QStringLiteral("MP4"));
    EXPECT_EQ(settings.read(Settings::compMonitorThreshold), 230);
    EXPECT_DOUBLE_EQ(settings.read(Settings::compLineOpacity), 0.9);
    EXPECT_EQ(settings.read(Settings::preferredAppearanceRaw), QStringLiteral("system"));
    EXPECT_TRUE(settings.read(Settings::showDiagnostics));
    EXPECT_TRUE(settings.read(Settings::audioCaptureEnabled));
    EXPECT_FALSE(settings.read(Settings::isMirrorEnabled));
    EXPECT_EQ(settings.read(Settings::customRecordingDir), QString());
}

TEST_F(MainWindowSettingsTest, WrongTypesAndUnconvertibleNumbersReadAsTheDefault) {
    defaults.set(QStringLiteral("monitor.analysis.threshold.v1"), QStringLiteral("230"));
    defaults.set(QStringLiteral("compositionGuides.lineOpacity.v1"), std::numeric_limits<double>::quiet_NaN());
    defaults.set(QStringLiteral("recordingStartDelay"), qint64{1} << 40);
    defaults.set(QStringLiteral("recordingCodec"), true);
    const Settings settings(defaults);
    EXPECT_EQ(settings.read(Settings::compMonitorThreshold), 230);
    EXPECT_DOUBLE_EQ(settings.read(Settings::compLineOpacity), 0.9);
    EXPECT_EQ(settings.read(Settings::recordingStartDelay), 0);
    EXPECT_EQ(settings.read(Settings::recordingCodecRaw), QStringLiteral("H.265 (HEVC)"));
}

TEST_F(MainWindowSettingsTest, WritesGoToTheKeyAndReadBack) {
    Settings settings(defaults);
    settings.write(Settings::recordingStartDelay, 5);
    settings.write(Settings::recordingCodecRaw, QStringLiteral("H.264"));
    EXPECT_EQ(defaults.integerValue(QStringLiteral("recordingStartDelay")), 5);
    EXPECT_EQ(settings.read(Settings::recordingCodecRaw), QStringLiteral("H.264"));
}

TEST_F(MainWindowSettingsTest, AFreshWindowTakesItsOnboardingStateFromTheStore) {
    struct Case {
        std::optional<bool> stored;
        bool showOnboarding;
        MacFirstRunAudience audience;
    };
    for (const Case& c : {Case{std::nullopt, true, MacFirstRunAudience::newUser},
                          Case{false, true, MacFirstRunAudience::newUser},
                          Case{true, false, MacFirstRunAudience::upgrade}}) {
        defaults.remove(QStringLiteral("macOS_onboardingComplete"));
        if (c.stored) {
            defaults.set(QStringLiteral("macOS_onboardingComplete"), *c.stored);
        }
        const std::unique_ptr<MainWindowModel> model = makeModel();
        EXPECT_EQ(model->presentation().showOnboarding, c.showOnboarding);
        EXPECT_EQ(model->presentation().firstRunAudience, c.audience);
        EXPECT_EQ(model->presentation().firstRunTourStep, -1);
        EXPECT_EQ(model->presentation().compactWindowSize, QSize(384, 216));
        EXPECT_FALSE(model->presentation().fullscreenTransitionGate.activeTransition);
        EXPECT_EQ(model->viewState().directorDockHeight, 280);
        EXPECT_EQ(model->facts().selectedAudioDeviceID, QStringLiteral("none"));
        EXPECT_EQ(model->facts().lastSnapshotPath, QStringLiteral("-"));
    }
}

}  // namespace
}  // namespace framewell::test
