#include "ui/MainWindowModelFixture.h"
#include "ui/main-window/ConnectionSnapshotBuilder.h"
#include "ui/main-window/PhoneControlTargeting.h"

#include <chrono>

namespace framewell::test {
namespace {

using namespace std::chrono_literals;
using Platform = StudioMacLinkControlTarget::Platform;

class PhoneControlTest : public MainWindowModelFixture {
protected:
    // A live link phone session that yields the primary phone's target.
    void liveLinkSession(const std::optional<QString>& platformText, bool secure) {
        facts.phone.hasReceivedFrame = true;
        facts.phone.activeLinkHost = QStringLiteral("192.168.1.20");
        facts.phone.activeLinkDeviceID = QStringLiteral("dev-1");
        facts.phone.hasCurrentSession = true;
        facts.phone.sessionSourceIdentity = MacPrimarySourceIdentity::ravikLink(QStringLiteral("dev-1"));
        facts.phone.sessionControlPlatformText = platformText;
        facts.phone.activeLinkUsesSecureInvitation = secure;
        facts.phone.sessionGeneration = 7;
    }
};

TEST_F(PhoneControlTest, PlatformTextsMap) {
    struct Case {
        std::optional<QString> text;
        Platform platform;
    };
    for (const Case& c : {Case{QStringLiteral(" iPadOS "), Platform::iOS}, Case{QStringLiteral("IOS"), Platform::iOS},
                          Case{QStringLiteral("android\n"), Platform::android},
                          Case{QStringLiteral(""), Platform::unknown}, Case{std::nullopt, Platform::unknown}}) {
        EXPECT_EQ(PhoneControlTargeting::platformFromText(c.text), c.platform);
    }
}

TEST_F(PhoneControlTest, OnlyASecureVersionTwoSessionIsControllable) {
    for (const bool secure : {false, true}) {
        facts = {};
        liveLinkSession(QStringLiteral("iOS"), secure);
        const std::optional<StudioMacLinkControlTarget> target = PhoneControlTargeting(facts).primaryPhoneTarget();
        ASSERT_TRUE(target);
        EXPECT_EQ(target->sourceKey, PhoneControlTargeting::primaryPhoneSourceKey());
        EXPECT_EQ(target->connectionEpoch, 7u);
        EXPECT_EQ(target->isControllable(), secure);
    }
    facts.phone.sessionSourceIdentity = MacPrimarySourceIdentity::androidADB(QStringLiteral("dev-1"));
    EXPECT_FALSE(PhoneControlTargeting(facts).primaryPhoneTarget());
}

TEST_F(PhoneControlTest, WithoutConsentTheEndpointIsReboundDisabledOnPort8100) {
    liveLinkSession(QStringLiteral("iOS"), true);
    facts.iosRemoteControlEnabled = true;
    facts.iosRemoteControlConsent = false;
    const std::unique_ptr<MainWindowModel> model = makeModel();
    model->applyPhoneAIControlWorkspaceChange();
    ASSERT_EQ(phoneControl.endpoints.size(), 1u);
    EXPECT_FALSE(phoneControl.endpoints[0].enabled);
    EXPECT_EQ(phoneControl.endpoints[0].port, 8100);
    EXPECT_EQ(phoneControl.endpoints[0].peer, QStringLiteral("192.168.1.20"));
    EXPECT_TRUE(phoneControl.resumed.isEmpty());
    EXPECT_EQ(phoneControl.mediaDevices, (std::vector<std::optional<QString>>{std::nullopt}));
    ASSERT_EQ(phoneControl.phoneConnections.size(), 1u);
    EXPECT_EQ(phoneControl.phoneConnections[0].first, QStringLiteral("dev-1"));

    facts.iosRemoteControlConsent = true;
    model->applyPhoneAIControlWorkspaceChange();
    EXPECT_TRUE(phoneControl.endpoints.back().enabled);
    EXPECT_EQ(phoneControl.resumed, QStringList{QStringLiteral("192.168.1.20:8100")});
}

TEST_F(PhoneControlTest, TheBindingRevisionMovesOnlyWhenAvailabilityFlips) {
    const std::unique_ptr<MainWindowModel> model = makeModel();
    const QUuid initial = model->bindingRevision();
    model->applyPhoneAIControlWorkspaceChange();
    model->applyPhoneAIControlWorkspaceChange();
    EXPECT_EQ(model->bindingRevision(), initial);
    EXPECT_EQ(phoneControl.disabledWith.size(), 2);  // unavailable: turned off every time
    EXPECT_EQ(phoneControl.disabledWith.front(), QStringLiteral("phone_ai_control.workspace_changed"));

    liveLinkSession(QStringLiteral("iOS"), true);
    model->applyPhoneAIControlWorkspaceChange();
    const QUuid flipped = model->bindingRevision();
    EXPECT_NE(flipped, initial);
    model->applyPhoneAIControlWorkspaceChange();
    EXPECT_EQ(model->bindingRevision(), flipped);
    EXPECT_EQ(phoneControl.revisions.size(), 1u);
    EXPECT_EQ(phoneControl.refreshCount, 4);
}

TEST_F(PhoneControlTest, TheDirectorWorkspaceNeverTargetsTheIOSRemoteControl) {
    liveLinkSession(QStringLiteral("iOS"), true);
    facts.phone.confirmedPrimarySourceIdentity = MacPrimarySourceIdentity::ravikLink(QStringLiteral("dev-1"));
    facts.studio.selectedLinkControlTarget = PhoneControlTargeting(facts).primaryPhoneTarget();
    facts.control.binding =
        PhoneControlFacts::Binding{QStringLiteral("192.168.1.20"), PhoneControlTargeting::primaryPhoneSourceKey(), 7};
    facts.control.isControlAvailable = true;
    EXPECT_TRUE(PhoneControlTargeting(facts).isIOSRemoteControlTarget());
    facts.studio.mainMode = StudioMacMainMode::director;
    EXPECT_FALSE(PhoneControlTargeting(facts).isIOSRemoteControlTarget());
    EXPECT_EQ(PhoneControlTargeting(facts).phoneControlModeText(l10n.manager()),
              QStringLiteral("android_source.view_only"));
}

class ConnectionSnapshotTest : public MainWindowModelFixture {};

TEST_F(ConnectionSnapshotTest, PixelFormatNames) {
    struct Case {
        std::optional<QString> code;
        std::optional<QString> name;
    };
    for (const Case& c :
         {Case{QStringLiteral("x420"), QStringLiteral("P010")}, Case{QStringLiteral("420v"), QStringLiteral("NV12")},
          Case{QStringLiteral("2vuy"), QStringLiteral("YUY2")}, Case{QStringLiteral("jpeg"), QStringLiteral("MJPEG")},
          Case{QStringLiteral("abcd"), QStringLiteral("ABCD")}, Case{QString(), std::nullopt},
          Case{std::nullopt, std::nullopt}}) {
        EXPECT_EQ(ConnectionSnapshotBuilder::normalizedPixelFormatName(c.code), c.name);
    }
}

TEST_F(ConnectionSnapshotTest, UsbSpeedCodesGiveTheLinkRate) {
    struct Case {
        int code;
        std::optional<std::int64_t> mbps;
    };
    for (const Case& c :
         {Case{1, std::nullopt}, Case{2, 480}, Case{3, 5000}, Case{4, 10000}, Case{5, 20000}, Case{6, std::nullopt}}) {
        CaptureDeviceInfo card{QStringLiteral("card"), QStringLiteral("Card"), {}, USBDeviceInfo{}, {}};
        card.usbInfo->usbSpeedRaw = c.code;
        facts.devices = {card};
        facts.selectedDeviceID = QStringLiteral("card");
        EXPECT_EQ(ConnectionSnapshotBuilder::make(facts).usbLinkMbps, c.mbps) << c.code;
    }
}

TEST_F(ConnectionSnapshotTest, WithoutADeviceTheDeviceFieldsAreAbsent) {
    facts.engine.currentAudioDeviceName = QStringLiteral("USB Mic");
    facts.audioMuted = true;
    facts.engine.isAudioPassthroughEnabled = true;
    facts.engine.isExternalVideoSourceActive = true;
    facts.engine.recordingResolutionLimit = RecordingResolutionLimit::p720;
    facts.engine.recordingFrameRateLimit = RecordingFrameRateLimit::fps30;
    const V21ConnectionSnapshot s = ConnectionSnapshotBuilder::make(facts);
    EXPECT_FALSE(s.sourcePresent);
    EXPECT_FALSE(s.videoReady);
    EXPECT_FALSE(s.usbLinkMbps || s.pixelFormat || s.deviceName || s.chipHint);
    EXPECT_EQ(s.audioDeviceName, QStringLiteral("USB Mic"));
    EXPECT_TRUE(s.monitoringMuted);
    EXPECT_EQ(s.recordingMaxShortSide, 0);
    EXPECT_EQ(s.recordingMaxFPS, 0);
}

TEST_F(ConnectionSnapshotTest, TheClockPublishesEqualSnapshotsOnce) {
    const std::unique_ptr<MainWindowModel> model = makeModel();
    model->startClock();
    scheduler.advance(3s);
    EXPECT_TRUE(enhancement.published.empty());  // enhancement off: nothing at all

    facts.engine.isVideoEnhancementEnabled = true;
    scheduler.advance(3s);
    EXPECT_EQ(enhancement.published.size(), 1u);
    facts.engine.measuredFPS = 59.94;
    scheduler.advance(1s);
    ASSERT_EQ(enhancement.published.size(), 2u);
    EXPECT_DOUBLE_EQ(enhancement.published.back().measuredFPS, 59.94);
    model->stopClock();
}

TEST_F(ConnectionSnapshotTest, ManySyncRequestsInOneTurnReadTheFactsOnce) {
    const std::unique_ptr<MainWindowModel> model = makeModel();
    int changes = 0;
    QObject::connect(model.get(), &MainWindowModel::changed, [&changes] { ++changes; });
    for (int i = 0; i < 60; ++i) {
        model->requestSync();
    }
    scheduler.runPending();
    EXPECT_EQ(factReads, 1);
    EXPECT_EQ(changes, 1);
    model->requestSync();
    scheduler.runPending();
    EXPECT_EQ(factReads, 2);
}

}  // namespace
}  // namespace framewell::test
