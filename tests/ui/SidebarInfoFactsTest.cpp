#include "capture/CaptureDeviceDescriptions.h"
#include "support/TestL10nTable.h"
#include "ui/main-window/MainWindowFacts.h"
#include "ui/main-window/SidebarInfoFacts.h"

#include <gtest/gtest.h>

#include <QJsonObject>

#include <functional>
#include <memory>
#include <vector>

namespace framewell::test {
namespace {

using Level = SidebarIALevel;
using UpgradeState = Resolution4KCoordinator::UpgradeState;

// Keys echo themselves, except the link title, whose English text the held
// link's system row strips.
class SidebarInfoFactsTest : public ::testing::Test {
protected:
    SidebarInfoHostFacts info() const { return sidebarInfoHostFacts(facts, l10n.manager()); }

    static SidebarInfoItem item(const char* label, const QString& value, Level level = Level::normal) {
        return SidebarInfoItem{QString::fromLatin1(label), value, level, std::nullopt};
    }

    TestL10nTable l10n{QJsonObject{{QStringLiteral("ravik_link.title"), QStringLiteral("RAVIK Link")}}};
    MainWindowFacts facts;
};

void presentLink(MainWindowFacts& f, const QString& name) {
    const QUuid id = QUuid::createUuid();
    f.studio.singlePresentedLinkID = id;
    f.studio.retainedLinkLayers = {{id, name}};
}

void holdExternal(MainWindowFacts& f, std::optional<MacPrimarySourceIdentity> identity, const QString& name) {
    f.engine.isExternalVideoSourceActive = true;
    f.engine.confirmedPrimarySource = std::move(identity);
    f.engine.externalVideoSourceName = name;
}

void connectPrimaryPhone(MainWindowFacts& f, PhoneSourceFacts::AudioState audio) {
    f.phone.confirmedPrimarySourceIdentity = MacPrimarySourceIdentity::androidADB(QStringLiteral("serial"));
    f.phone.activeTransport = PhoneSourceFacts::Mode::usb;
    f.phone.connectedDeviceName = QStringLiteral("Pixel Android");
    f.phone.audioState = audio;
}

// A capture card whose sound arrives from the chosen input.
void selectCaptureCard(MainWindowFacts& f) {
    f.devices = {CaptureDeviceInfo{QStringLiteral("card"), QStringLiteral("USB Video"), {}, {}, {}}};
    f.selectedDeviceID = QStringLiteral("card");
    f.selectedAudioDeviceID = QStringLiteral("usb-mic");
    f.micAuthStatus = platform::CaptureAuthorizationStatus::authorized;
    f.engine.currentAudioDeviceName = QStringLiteral("USB Audio");
    f.engine.hasAudioDataOutput = true;
    f.engine.hasReceivedAudioSample = true;
}

std::shared_ptr<const platform::CaptureDeviceDescription> builtInCameraDescription() {
    auto description = std::make_shared<platform::CaptureDeviceDescription>();
    description->uniqueID = QStringLiteral("cam");
    description->name = QStringLiteral("Integrated Camera");
    description->deviceType = platform::CaptureDeviceType::builtInCamera;
    return description;
}

TEST_F(SidebarInfoFactsTest, TheSourceDecidesTypeRowsAndAudio) {
    using Audio = PhoneSourceFacts::AudioState;
    const QString link = QStringLiteral("RAVIK Link");
    struct Case {
        const char* name;
        std::function<void(MainWindowFacts&)> setUp;
        QString deviceType;
        std::vector<SidebarInfoItem> extras;
        QString audioText;
        bool audioWarning;
    };
    const std::vector<Case> cases{
        {"a retained link picture names its platform from the layer's name",
         [](MainWindowFacts& f) {
             presentLink(f, QStringLiteral("Ana's iPhone"));
             f.engine.hasReceivedAudioSample = true;
         },
         link,
         {item("android_source.system", QStringLiteral("iOS")),
          item("sidebar.transport", QStringLiteral("android_source.mode_link"))},
         QStringLiteral("android_source.audio_receiving_short"),
         false},
        {"a retained link without sound yet warns",
         [](MainWindowFacts& f) { presentLink(f, QStringLiteral("Ana's iPhone")); },
         link,
         {item("android_source.system", QStringLiteral("iOS")),
          item("sidebar.transport", QStringLiteral("android_source.mode_link"))},
         QStringLiteral("android_source.audio_waiting"),
         true},
        {"a held link shows the iOS word alone and warns even while sound arrives",
         [](MainWindowFacts& f) {
             holdExternal(f, MacPrimarySourceIdentity::ravikLink(QStringLiteral("peer")), QStringLiteral("Ana's iPhone"));
             f.engine.hasReceivedAudioSample = true;
         },
         link,
         {item("android_source.system", QStringLiteral("iOS")),
          item("sidebar.transport", QStringLiteral("android_source.mode_link"))},
         QStringLiteral("android_source.audio_receiving_short"),
         true},
        {"a held link without a platform word shows the link title",
         [](MainWindowFacts& f) {
             holdExternal(f, MacPrimarySourceIdentity::ravikLink(QStringLiteral("peer")), QStringLiteral("Studio feed"));
         },
         link,
         {item("android_source.system", link), item("sidebar.transport", QStringLiteral("android_source.mode_link"))},
         QStringLiteral("android_source.audio_waiting"),
         true},
        {"a held Android phone",
         [](MainWindowFacts& f) {
             holdExternal(f, MacPrimarySourceIdentity::androidADB(QStringLiteral("serial")), QStringLiteral("Pixel"));
         },
         QStringLiteral("android_source.title"),
         {item("android_source.system", QStringLiteral("Android")),
          item("sidebar.transport", QStringLiteral("android_source.mode_usb"))},
         QStringLiteral("android_source.audio_waiting"),
         true},
        {"a held source of unknown kind",
         [](MainWindowFacts& f) { holdExternal(f, std::nullopt, QString()); },
         QStringLiteral("android_source.device"),
         {item("android_source.system", QStringLiteral("—")), item("sidebar.transport", QStringLiteral("—"))},
         QStringLiteral("android_source.audio_waiting"),
         true},
        {"a primary phone that cannot be controlled shows the control row dimmed",
         [](MainWindowFacts& f) { connectPrimaryPhone(f, Audio::receiving); },
         QStringLiteral("android_source.title"),
         {item("android_source.system", QStringLiteral("Android")),
          item("sidebar.transport", QStringLiteral("android_source.mode_usb")),
          item("android_source.control", QStringLiteral("android_source.view_only"), Level::secondary)},
         QStringLiteral("android_source.audio_receiving"),
         false},
        {"a primary phone with USB control and waiting sound",
         [](MainWindowFacts& f) {
             connectPrimaryPhone(f, Audio::waiting);
             f.phone.isUSBControlAvailable = true;
         },
         QStringLiteral("android_source.title"),
         {item("android_source.system", QStringLiteral("Android")),
          item("sidebar.transport", QStringLiteral("android_source.mode_usb")),
          item("android_source.control", QStringLiteral("ios_remote_control.mode_active"))},
         QStringLiteral("android_source.audio_waiting"),
         true},
        {"a capture card with its sound arriving", selectCaptureCard, QStringLiteral("sidebar.capture_card"), {},
         QStringLiteral("USB Audio · audio.capturing"), false},
        {"a camera without microphone permission",
         [](MainWindowFacts& f) {
             selectCaptureCard(f);
             f.devices.front().device = builtInCameraDescription();
             f.micAuthStatus = platform::CaptureAuthorizationStatus::denied;
         },
         QStringLiteral("sidebar.camera_mirrored"),
         {},
         QStringLiteral("USB Audio · onboarding.permission_mic_toast"),
         true},
        {"a selected id that left the list shows nothing",
         [](MainWindowFacts& f) {
             selectCaptureCard(f);
             f.selectedDeviceID = QStringLiteral("gone");
         },
         QString(),
         {},
         QString(),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        facts = {};
        c.setUp(facts);
        const SidebarInfoHostFacts result = info();
        EXPECT_EQ(result.deviceType, c.deviceType);
        EXPECT_EQ(result.sourceExtras, c.extras);
        EXPECT_EQ(result.audioText, c.audioText);
        EXPECT_EQ(result.audioWarning, c.audioWarning);
    }
}

TEST_F(SidebarInfoFactsTest, OnlyANativeDeviceShowsColourAndFourK) {
    struct Case {
        const char* name;
        UpgradeState state;
        QString fourKText;
        Level level;
    };
    const std::vector<Case> cases{
        {"idle", UpgradeState::idle(), QStringLiteral("res4k.status.idle"), Level::normal},
        {"upgraded", UpgradeState::upgraded(3840, 2160), QStringLiteral("res4k.status.upgraded"), Level::normal},
        {"rolled back names the reason", UpgradeState::rolledBack(QStringLiteral("no frames")),
         QStringLiteral("res4k.status.rolledback · no frames"), Level::warning},
        {"failed names the reason", UpgradeState::failed(QStringLiteral("switch hung")),
         QStringLiteral("res4k.status.failed_needunplug · switch hung"), Level::warning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        facts = {};
        selectCaptureCard(facts);
        facts.engine.fourKState = c.state;
        const SidebarInfoHostFacts result = info();
        EXPECT_EQ(result.fourKText, c.fourKText);
        EXPECT_EQ(result.fourKLevel, c.level);
        EXPECT_TRUE(result.colorText.isEmpty());  // a record built by hand has no platform device

        // The same coordinator state says nothing while a phone is shown.
        connectPrimaryPhone(facts, PhoneSourceFacts::AudioState::receiving);
        EXPECT_TRUE(info().fourKText.isEmpty());
        EXPECT_EQ(info().fourKLevel, Level::normal);
    }

    facts = {};
    selectCaptureCard(facts);
    facts.devices.front().device = builtInCameraDescription();
    EXPECT_EQ(info().colorText, CaptureDeviceDescriptions::colorDescription(*builtInCameraDescription(), l10n.manager()));
    EXPECT_FALSE(info().colorText.isEmpty());
}

TEST_F(SidebarInfoFactsTest, RecordingRowsFollowTheEngine) {
    struct Case {
        const char* name;
        bool recording;
        bool liveFrame;
        qint64 bytes;
        std::optional<QString> elapsed;
        std::optional<QString> size;
        Level signalLevel;
    };
    const std::vector<Case> cases{
        {"a 0-byte recording shows the time but no size", true, false, 0, QStringLiteral("01:05"), std::nullopt,
         Level::normal},
        {"a recording with bytes shows both", true, true, 2048, QStringLiteral("01:05"), QStringLiteral("2.0 KB"),
         Level::normal},
        {"a negative size shows none", true, true, -5, QStringLiteral("01:05"), std::nullopt, Level::normal},
        {"no recording shows neither, whatever the engine counted", false, true, 2048, std::nullopt, std::nullopt,
         Level::normal},
        {"no live frame and no recording warns on the signal", false, false, 0, std::nullopt, std::nullopt,
         Level::warning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        facts = {};
        facts.engine.isRecording = c.recording;
        facts.engine.hasLiveFrame = c.liveFrame;
        facts.engine.recordingDuration = 65.4;
        facts.engine.recordedFileSize = c.bytes;
        const SidebarInfoHostFacts result = info();
        EXPECT_EQ(result.isRecording, c.recording);
        EXPECT_EQ(result.recordingElapsed, c.elapsed);
        EXPECT_EQ(result.recordingSize, c.size);
        EXPECT_EQ(result.signalLevel, c.signalLevel);
        EXPECT_EQ(result.signalText, c.recording ? QStringLiteral("signal.recording") : QStringLiteral("signal.standby"));
    }
}

TEST_F(SidebarInfoFactsTest, StoredBitrateShowsItsNameAndAnyOtherTextMedium) {
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("low"), QStringLiteral("bitrate.low")},
        {QStringLiteral("high"), QStringLiteral("bitrate.high")},
        {QStringLiteral("medium"), QStringLiteral("bitrate.medium")},
        {QStringLiteral("ultra"), QStringLiteral("bitrate.medium")},
        {QStringLiteral("High"), QStringLiteral("bitrate.medium")},
    };
    for (const auto& [raw, shown] : cases) {
        facts.recordingBitrateRaw = raw;
        EXPECT_EQ(info().recordingBitrate, shown) << raw.toStdString();
    }
}

TEST_F(SidebarInfoFactsTest, PlayTimesShowOnlyOnceThereIsPlayTime) {
    struct Case {
        const char* name;
        double session;
        double total;
        std::optional<QString> sessionText;
        std::optional<QString> totalText;
    };
    const std::vector<Case> cases{
        {"no play time at all", 0, 0, std::nullopt, std::nullopt},
        {"a first session: the total equals it", 65, 0, QStringLiteral("01:05"), QStringLiteral("01:05")},
        {"earlier play only", 0, 3600, QStringLiteral("00:00"), QStringLiteral("1:00:00")},
        {"the total adds the running session", 30, 3600, QStringLiteral("00:30"), QStringLiteral("1:00:30")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        facts.engine.gameSessionDuration = c.session;
        facts.engine.totalPlayTime = c.total;
        const SidebarInfoHostFacts result = info();
        EXPECT_EQ(result.sessionTime, c.sessionText);
        EXPECT_EQ(result.totalTime, c.totalText);
    }
}

TEST_F(SidebarInfoFactsTest, MachineRowsAndTheErrorComeFromTheEngine) {
    SidebarInfoHostFacts result = info();
    EXPECT_EQ(result.chip, std::nullopt);
    EXPECT_EQ(result.errorText, std::nullopt);
    EXPECT_EQ(result.cpuPercent, std::optional<double>(0));

    facts.engine.systemChipName = QStringLiteral("Ryzen 7 7840U");
    facts.engine.cpuPercent = 12.5;
    facts.engine.memoryPercent = 61;
    facts.engine.thermalStateText = QStringLiteral("Nominal");
    facts.engine.systemHealthLevel = 2;
    facts.engine.lastError = QStringLiteral("Device busy");
    result = info();
    EXPECT_EQ(result.chip, std::optional<QString>(QStringLiteral("Ryzen 7 7840U")));
    EXPECT_EQ(result.cpuPercent, std::optional<double>(12.5));
    EXPECT_EQ(result.memoryPercent, std::optional<double>(61));
    EXPECT_EQ(result.thermalText, std::optional<QString>(QStringLiteral("Nominal")));
    EXPECT_EQ(result.thermalLevel, std::optional<int>(2));
    EXPECT_EQ(result.errorText, std::optional<QString>(QStringLiteral("Device busy")));

    // What the window has no source for stays empty.
    EXPECT_EQ(result.previewText, std::nullopt);
    EXPECT_EQ(result.audioLevel, std::nullopt);
    EXPECT_EQ(result.virtualCameraOn, std::nullopt);
    EXPECT_EQ(result.gpuName, std::nullopt);
    EXPECT_EQ(result.gpuUsagePercent, std::nullopt);
}

}  // namespace
}  // namespace framewell::test
