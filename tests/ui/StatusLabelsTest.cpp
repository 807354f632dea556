#include "ui/MainWindowModelFixture.h"
#include "ui/main-window/DiagnosticsText.h"
#include "ui/main-window/SourceLabels.h"
#include "ui/main-window/StatusLabels.h"
#include "ui/main-window/WindowChromeLabels.h"

#include <QDir>

#include <cmath>
#include <limits>

namespace framewell::test {
namespace {

using Kind = SingleSourceSidebarPresentation::Source::Kind;
using PhoneMode = PhoneSourceFacts::Mode;

class StatusLabelsTest : public MainWindowModelFixture {
protected:
    const L10nManager& text() const { return l10n.manager(); }
    void selectNativeDevice() {
        facts.devices = {CaptureDeviceInfo{QStringLiteral("cam"), QStringLiteral("Cam"), {}, {}, {}}};
        facts.selectedDeviceID = QStringLiteral("cam");
    }
    void presentLink() { facts.studio.singlePresentedLinkID = QUuid::createUuid(); }
    void connectPrimaryPhone() {
        facts.phone.confirmedPrimarySourceIdentity = MacPrimarySourceIdentity::ravikLink(QStringLiteral("peer"));
        facts.phone.activeTransport = PhoneMode::ravikLink;
    }
    void holdExternal() {
        facts.engine.isExternalVideoSourceActive = true;
        facts.engine.confirmedPrimarySource = MacPrimarySourceIdentity::androidADB(QStringLiteral("serial"));
    }
};

TEST_F(StatusLabelsTest, PresentationPrecedence) {
    struct Case {
        const char* name;
        bool link, phone, suspended, external, device;
        Kind kind;
    };
    const std::vector<Case> cases{
        {"a presented link picture wins over everything", true, true, false, true, true, Kind::retainedLink},
        {"the primary phone comes next", false, true, false, true, true, Kind::primaryPhone},
        {"a suspended phone falls to the held source", false, true, true, true, true, Kind::heldExternal},
        {"then the selected native device", false, false, false, false, true, Kind::nativeDevice},
        {"else none", false, false, false, false, false, Kind::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        facts = {};
        if (c.link)
            presentLink();
        if (c.phone)
            connectPrimaryPhone();
        facts.phone.isPresentationSuspended = c.suspended;
        if (c.external)
            holdExternal();
        if (c.device)
            selectNativeDevice();
        EXPECT_EQ(SingleSourceSidebarPresentation::decide(facts).kind, c.kind);
    }
    facts = {};
    holdExternal();
    EXPECT_EQ(SingleSourceSidebarPresentation::decide(facts).identity, facts.engine.confirmedPrimarySource);
}

TEST_F(StatusLabelsTest, PlatformWordsFollowTheOrderOfTheTests) {
    struct Case {
        const char* name;
        std::optional<QString> word;
    };
    for (const Case& c : {Case{"My iPad Android", QStringLiteral("iPadOS")}, Case{"IPHONE 15", QStringLiteral("iOS")},
                          Case{"ios device", QStringLiteral("iOS")}, Case{"Pixel android", QStringLiteral("Android")},
                          Case{"Pixel 8", std::nullopt}}) {
        EXPECT_EQ(SourceLabels::platformWordInName(QString::fromUtf8(c.name)), c.word) << c.name;
    }
    connectPrimaryPhone();
    facts.phone.connectedDeviceName = QStringLiteral(" Ana's iPad with Android ");
    EXPECT_EQ(SourceLabels(facts, text()).phoneSourcePlatformName(), QStringLiteral("iPadOS"));
    facts.phone.activeTransport = PhoneMode::usb;
    facts.phone.connectedDeviceName = QStringLiteral("Pixel 8");
    EXPECT_EQ(SourceLabels(facts, text()).androidSourceEntryTitle(),
              QStringLiteral("Pixel 8 · android_source.mode_usb"));
}

TEST_F(StatusLabelsTest, LinkTitlesGetTheBrandOnce) {
    presentLink();
    facts.studio.retainedLinkLayers = {{*facts.studio.singlePresentedLinkID, QStringLiteral("Desk ravik link")}};
    EXPECT_EQ(SourceLabels(facts, text()).linkSourceTitle(), QStringLiteral("Desk ravik link"));
    facts.studio.retainedLinkLayers.clear();
    facts.engine.externalVideoSourceName = QStringLiteral("Phone · RAVIK Link");
    EXPECT_EQ(SourceLabels(facts, text()).linkSourceTitle(), QStringLiteral("Phone · ravik_link.title"));
}

TEST_F(StatusLabelsTest, ElapsedTimesAreCheckedBeforeConversion) {
    struct Case {
        double seconds;
        const char* text;
    };
    for (const Case& c :
         {Case{0, "00:00"}, Case{59.9, "00:59"}, Case{3599.9, "59:59"}, Case{3600, "01:00:00"},
          Case{360000, "100:00:00"}, Case{-3, "00:00"}, Case{std::numeric_limits<double>::quiet_NaN(), "00:00"},
          Case{std::numeric_limits<double>::infinity(), "00:00"}}) {
        EXPECT_EQ(StatusLabels::elapsedText(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
    }
    EXPECT_EQ(StatusLabels::formatDuration(3600), QStringLiteral("1:00:00"));
}

TEST_F(StatusLabelsTest, SignalStatusRows) {
    struct Case {
        const char* name;
        std::function<void(MainWindowFacts&)> setUp;
        const char* key;
        StatusColor color;
    };
    const std::vector<Case> cases{
        {"recording beats an interrupted source",
         [this](MainWindowFacts& f) {
             holdExternal();
             f.engine.externalVideoSourceUnavailable = true;
             f.engine.isRecording = true;
         },
         "signal.recording", StatusColor::red},
        {"an interrupted source",
         [this](MainWindowFacts& f) {
             holdExternal();
             f.engine.externalVideoSourceUnavailable = true;
         },
         "ravik_link.hub_state_interrupted", StatusColor::amber},
        {"a phone still waiting for frames",
         [this](MainWindowFacts& f) {
             connectPrimaryPhone();
             f.phone.state = PhoneSourceFacts::ConnectionState::connected;
         },
         "signal.connecting", StatusColor::yellow},
        {"running without a selected device is standby", [](MainWindowFacts& f) { f.engine.isRunning = true; },
         "signal.standby", StatusColor::grey},
        {"a selected device not yet running", [this](MainWindowFacts&) { selectNativeDevice(); },
         "signal.device_selected", StatusColor::yellow},
        {"live native frames",
         [this](MainWindowFacts& f) {
             selectNativeDevice();
             f.engine.isRunning = true;
             f.engine.hasLiveFrame = true;
         },
         "signal.normal", StatusColor::green},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        facts = {};
        c.setUp(facts);
        const StatusLabel label = StatusLabels(facts, text()).signalStatus();
        EXPECT_EQ(label.text, QString::fromLatin1(c.key));
        EXPECT_EQ(label.color, c.color);
    }
}

TEST_F(StatusLabelsTest, EmbeddedAudioKeepsItsTextWhileTheColourFollowsTheCaptureTest) {
    selectNativeDevice();
    facts.micAuthStatus = platform::CaptureAuthorizationStatus::authorized;
    facts.engine.isEmbeddedAudio = true;
    EXPECT_EQ(StatusLabels(facts, text()).audioStatus(), (StatusLabel{"audio.embedded", StatusColor::secondary}));
    facts.engine.hasAudioDataOutput = true;
    facts.engine.hasReceivedAudioSample = true;
    EXPECT_EQ(StatusLabels(facts, text()).audioStatus(), (StatusLabel{"audio.embedded", StatusColor::green}));
    facts.audioMuted = true;
    EXPECT_EQ(StatusLabels(facts, text()).audioStatus(), (StatusLabel{"audio.muted", StatusColor::red}));
}

TEST_F(StatusLabelsTest, HighlightStatusCountsSavedHighlightsWhileRecording) {
    const QJsonObject table{{QStringLiteral("highlight.status_detecting_saved_only"), QStringLiteral("saved %d")}};
    const TestL10nTable counted(table);
    facts.engine.isHighlightEnabled = true;
    facts.engine.isRecording = true;
    facts.engine.highlightCount = 3;
    EXPECT_EQ(WindowChromeLabels::highlightStatusText(facts, counted.manager()), QStringLiteral("saved 3"));
    facts.engine.isRecording = false;
    facts.recordingModeRaw = QStringLiteral("silentReplay");
    EXPECT_EQ(WindowChromeLabels::highlightStatusText(facts, counted.manager()),
              QStringLiteral("highlight.status_standby_replay"));
}

TEST_F(StatusLabelsTest, DiagnosticsWithoutADevice) {
    facts.engine.lastError = QStringLiteral("open failed for ") + QDir::homePath() + QStringLiteral("/x");
    facts.engine.lastRecordingPath.clear();
    facts.recordingCodecRaw = QStringLiteral("VP9 (old)");
    facts.recordingBitrateRaw = QStringLiteral("ultra");
    const QString diagnostics = diagnosticsText(facts, text());
    EXPECT_FALSE(diagnostics.endsWith(QLatin1Char('\n')));
    const QStringList lines = diagnostics.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 14);
    EXPECT_EQ(lines[0], QStringLiteral("diag.app=Ravik Studio"));
    EXPECT_EQ(lines[2], QStringLiteral("diag.video_device=-"));
    EXPECT_EQ(lines[4], QStringLiteral("diag.resolution=diag.not_connected"));
    EXPECT_EQ(lines[5], QStringLiteral("diag.frame_rate=-"));
    EXPECT_EQ(lines[6], QStringLiteral("diag.format=-"));
    EXPECT_EQ(lines[7], QStringLiteral("diag.recording_codec=H.265 (HEVC)"));
    EXPECT_EQ(lines[8], QStringLiteral("diag.recording_bitrate=bitrate.medium"));
    EXPECT_EQ(lines[11], QStringLiteral("diag.last_error=open failed for ~/x"));
    EXPECT_EQ(lines[12], QStringLiteral("diag.last_screenshot=-"));
    EXPECT_EQ(lines[13], QStringLiteral("diag.last_recording="));
    facts.engine.lastError.clear();
    EXPECT_EQ(diagnosticsText(facts, text()).split(QLatin1Char('\n'))[11], QStringLiteral("diag.last_error=-"));
}

TEST_F(StatusLabelsTest, DiagnosticsOfAPhoneRoundTheMeasuredRate) {
    struct Case {
        double fps;
        const char* line;
    };
    connectPrimaryPhone();
    for (const Case& c : {Case{29.97, "diag.frame_rate=30.0 FPS"}, Case{0, "diag.frame_rate=-"},
                          Case{std::numeric_limits<double>::quiet_NaN(), "diag.frame_rate=-"}}) {
        facts.engine.measuredFPS = c.fps;
        EXPECT_EQ(diagnosticsText(facts, text()).split(QLatin1Char('\n'))[5], QString::fromLatin1(c.line)) << c.fps;
    }
    EXPECT_EQ(diagnosticsText(facts, text()).split(QLatin1Char('\n'))[6], QStringLiteral("diag.format=H.264"));
}

}  // namespace
}  // namespace framewell::test
