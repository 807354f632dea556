#include "ControllerTestAccess.h"

#include "capture/engine/StandInRecordingPaths.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace framewell::test {
namespace {

using Access = CaptureDeviceControllerTestAccess;

class CaptureActionsTest : public ControllerTestFixture {
protected:
    void SetUp() override {
        card = harness.addDefaultCard();
        makeStore();
        makeWindow();
        store->setHomeVolumeFreeSpaceProbe(
            [] { return std::optional<std::int64_t>(CaptureEngineHarness::recordingFreeSpace); });
    }
    void TearDown() override {
        if (store && store->isRecording()) {
            harness.stopRecordingAndSettle(*store);
        }
    }

    // The card runs with a measured frame rate and is the window's selection.
    void goLive() {
        ASSERT_TRUE(harness.startRunning(*store, card));
        harness.deliverFrames(*store, card);
        advanceSeconds(1);
        harness.deliverFrames(*store, card);
        ASSERT_TRUE(store->hasFreshVideoSignal());
        Access::actionsSetInventory(*window, deviceManager.listVideoDevices(), card->uniqueID());
        ASSERT_TRUE(window->selectedDevice());
    }
    // One second passes with frames arriving, so the signal stays fresh.
    void liveSecond() {
        advanceSeconds(1);
        harness.deliverFrames(*store, card);
    }
    void setDelay(int seconds) { defaults.set(CaptureDeviceController::recordingStartDelayKey, seconds); }
    QStringList recordingLog() const { return windowLog(QStringLiteral("Recording")); }
    // The pre-check line for the engine's movie output as it stands.
    QString precheck(const QString& codec, const QString& container) const {
        const auto movie = store->movieOutput();
        const bool connected = movie && movie->videoConnection();
        return QStringLiteral("Recording pre-check: movieOutput=") + QLatin1String(movie ? "true" : "false") +
               QStringLiteral(", videoConnection=") + QLatin1String(connected ? "true" : "false") +
               QStringLiteral(", codec=") + codec + QStringLiteral(", container=") + container;
    }

    std::shared_ptr<platform::SyntheticCaptureDevice> card;
};

TEST_F(CaptureActionsTest, WithoutDelayTheAdmissionStartsAtOnceAndRecords) {
    goLive();
    window->requestRecordingStart();
    EXPECT_EQ(window->recordingCountdown(), 0);
    EXPECT_TRUE(window->isRecordingAdmissionRunning());
    EXPECT_FALSE(store->isRecording());  // the admission runs on the main queue

    drain();
    EXPECT_FALSE(window->isRecordingAdmissionRunning());
    ASSERT_TRUE(store->isRecording());
    EXPECT_EQ(windowLog(QStringLiteral("Recording pre-check")),
              QStringList{precheck(QStringLiteral("H.265 (HEVC)"), QStringLiteral("MP4"))});
    const QStringList started = windowLog(QStringLiteral("Recording started: "));
    ASSERT_EQ(started.size(), 1);
    EXPECT_TRUE(started[0].endsWith(QStringLiteral(".mp4 [H.265 (HEVC), medium]"))) << started[0].toStdString();
    const QString file = started[0].section(QLatin1Char(' '), 2, 2);  // "Recording started: <file name> [...]"
    EXPECT_EQ(toastTexts(), QStringList{l10n.localized(QStringLiteral("status.recording_started"), {file})});
}

TEST_F(CaptureActionsTest, DelayCountsDownThenRecords) {
    setDelay(3);
    goLive();
    std::vector<int> shown;
    QObject::connect(window.get(), &CaptureDeviceController::changed, [&] {
        if (shown.empty() || shown.back() != window->recordingCountdown()) {
            shown.push_back(window->recordingCountdown());
        }
    });
    window->requestRecordingStart();
    drain();
    EXPECT_EQ(window->recordingCountdown(), 3);
    liveSecond();
    liveSecond();
    EXPECT_EQ(window->recordingCountdown(), 1);
    EXPECT_FALSE(window->isRecordingAdmissionRunning());
    EXPECT_FALSE(store->isRecording());

    liveSecond();  // the third second: admission, then the start
    EXPECT_EQ(window->recordingCountdown(), 0);
    EXPECT_TRUE(store->isRecording());
    EXPECT_EQ(shown, (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(windowLog(QStringLiteral("Recording started: ")).size(), 1);
}

TEST_F(CaptureActionsTest, SecondRequestDuringCountdownIsIgnored) {
    setDelay(2);
    goLive();
    window->requestRecordingStart();
    liveSecond();
    window->requestRecordingStart();
    EXPECT_EQ(window->recordingCountdown(), 1);  // not restarted at 2
    liveSecond();
    liveSecond();
    liveSecond();
    EXPECT_TRUE(store->isRecording());
    EXPECT_EQ(windowLog(QStringLiteral("Recording pre-check")).size(), 1);
}

TEST_F(CaptureActionsTest, CancelledCountdownLeavesNoPendingTickAndAllowsANewStart) {
    setDelay(3);
    goLive();
    window->requestRecordingStart();
    liveSecond();
    window->cancelRecordingCountdown();
    EXPECT_EQ(window->recordingCountdown(), 0);
    for (int second = 0; second < 4; ++second) {
        liveSecond();
    }
    EXPECT_EQ(window->recordingCountdown(), 0);
    EXPECT_FALSE(store->isRecording());
    EXPECT_TRUE(recordingLog().isEmpty());

    setDelay(0);
    window->requestRecordingStart();
    drain();
    EXPECT_TRUE(store->isRecording());
}

TEST_F(CaptureActionsTest, CancelledAdmissionFreesTheSlotForTheNextOne) {
    goLive();
    window->requestRecordingStart();
    ASSERT_TRUE(window->isRecordingAdmissionRunning());
    window->cancelRecordingCountdown();
    EXPECT_FALSE(window->isRecordingAdmissionRunning());
    drain();
    EXPECT_FALSE(store->isRecording());

    window->requestRecordingStart();
    drain();
    EXPECT_TRUE(store->isRecording());
    EXPECT_EQ(windowLog(QStringLiteral("Recording started: ")).size(), 1);
}

TEST_F(CaptureActionsTest, CountdownEndsSilentlyWhenTheWindowMayNoLongerRecord) {
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const std::vector<Case> cases = {
        {"director workspace", [this] { hooks.singleWorkspace = false; }},
        {"application quits", [this] { hooks.terminating = true; }},
        {"lease lost", [this] { store->captureUILeaseRegistry().reset(); }},
    };
    goLive();
    setDelay(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hooks.singleWorkspace = true;
        hooks.terminating = false;
        window->acquireCaptureUILease();
        if (!window->hasActiveCaptureLease()) {
            window->releaseCaptureUILease();
            window->acquireCaptureUILease();
        }
        window->cancelRecordingCountdown();
        window->requestRecordingStart();
        liveSecond();
        c.change();
        for (int second = 0; second < 3; ++second) {
            liveSecond();
        }
        EXPECT_FALSE(window->isRecordingAdmissionRunning());
        EXPECT_FALSE(store->isRecording());
        EXPECT_TRUE(recordingLog().isEmpty()) << recordingLog().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(reporter.toasts.empty());
    }
}

TEST_F(CaptureActionsTest, NoLiveFrameRefusesTheRecording) {
    ASSERT_TRUE(harness.startRunning(*store, card));  // running, but no frame yet
    Access::actionsSetInventory(*window, deviceManager.listVideoDevices(), card->uniqueID());
    window->requestRecordingStart();
    drain();
    EXPECT_FALSE(store->isRecording());
    EXPECT_EQ(toastTexts(), QStringList{l10n.localized(QStringLiteral("toast.no_frame_suggest_refresh"))});
    EXPECT_EQ(recordingLog(), QStringList{"Recording blocked — no fresh video frame"});
}

TEST_F(CaptureActionsTest, MicrophoneWarningOnlyForAChosenUnauthorisedMicrophone) {
    struct Case {
        QString audioID;
        platform::CaptureAuthorizationStatus status;
        bool warned;
    };
    const std::vector<Case> cases = {
        {"none", platform::CaptureAuthorizationStatus::denied, false},
        {"usb-mic", platform::CaptureAuthorizationStatus::denied, true},
        {"embedded", platform::CaptureAuthorizationStatus::notDetermined, true},
        {"usb-mic", platform::CaptureAuthorizationStatus::authorized, false},
    };
    goLive();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.audioID.toStdString());
        const std::size_t toastsBefore = reporter.toasts.size();
        const qsizetype warningsBefore = windowLog(QStringLiteral("Mic not authorized")).size();
        backend->setAuthorizationStatus(platform::CaptureMediaType::audio, c.status);
        window->setSelectedAudioDeviceID(c.audioID);
        liveSecond();
        window->requestRecordingStart();
        drain();
        EXPECT_TRUE(store->isRecording());  // video is recorded either way
        EXPECT_EQ(windowLog(QStringLiteral("Mic not authorized, recording video only")).size() - warningsBefore,
                  c.warned ? 1 : 0);
        const bool toasted = reporter.toasts.size() > toastsBefore &&
                             reporter.toasts[toastsBefore].text == l10n.localized(QStringLiteral("status.mic_unauthorized_video_only"));
        EXPECT_EQ(toasted, c.warned);
        harness.stopRecordingAndSettle(*store);
    }
}

TEST_F(CaptureActionsTest, PendingUSBAudioIsAppliedBeforeTheRecording) {
    goLive();
    Access::actionsSetDeferredAudioAttach(*window, QStringLiteral("usb-audio"));
    window->requestRecordingStart();
    drain();
    EXPECT_FALSE(window->deferredAudioAttachDeviceID());
    const QStringList lines = windowLog();
    const qsizetype applied =
        lines.indexOf(QStringLiteral("[Audio Startup] recording requested before deferred attach — applying audio now"));
    const QStringList prechecks = windowLog(QStringLiteral("Recording pre-check"));
    ASSERT_GE(applied, 0);
    ASSERT_EQ(prechecks.size(), 1);
    EXPECT_LT(applied, lines.indexOf(prechecks.front()));
    EXPECT_TRUE(store->isRecording());
}

TEST_F(CaptureActionsTest, StoredSettingsMapOntoTheRecordingWithFallbacks) {
    struct Case {
        QString codec, bitrate, container;
        QString codecLabel, bitrateLabel, containerLabel, suffix;
    };
    const std::vector<Case> cases = {
        {"H.264", "low", "MOV", "H.264", "low", "MOV", ".mov"},
        {"H.265 (HEVC)", "high", "MP4", "H.265 (HEVC)", "high", "MP4", ".mp4"},
        {"ProRes 422 LT", "medium", "MOV", "ProRes 422 LT", "medium", "MOV", ".mov"},
        {"AV1", "ultra", "mkv", "H.265 (HEVC)", "medium", "MP4", ".mp4"},
        {"h.264", "", "mov", "H.265 (HEVC)", "medium", "MP4", ".mp4"},
    };
    goLive();
    for (const Case& c : cases) {
        SCOPED_TRACE((c.codec + QLatin1Char('/') + c.bitrate + QLatin1Char('/') + c.container).toStdString());
        defaults.set(CaptureDeviceController::recordingCodecKey, c.codec);
        defaults.set(CaptureDeviceController::recordingBitrateKey, c.bitrate);
        defaults.set(CaptureDeviceController::containerFormatKey, c.container);
        liveSecond();
        window->requestRecordingStart();
        drain();
        ASSERT_TRUE(store->isRecording());
        EXPECT_EQ(windowLog(QStringLiteral("Recording pre-check")).constLast(),
                  precheck(c.codecLabel, c.containerLabel));
        const QString started = windowLog(QStringLiteral("Recording started: ")).constLast();
        EXPECT_TRUE(started.endsWith(c.suffix + QStringLiteral(" [") + c.codecLabel + QStringLiteral(", ") +
                                     c.bitrateLabel + QStringLiteral("]")))
            << started.toStdString();
        harness.stopRecordingAndSettle(*store);
    }
}

TEST_F(CaptureActionsTest, ScreenshotSuccessNamesTheFileAndLinksToIt) {
    const QString saved = temp.file(QStringLiteral("PNG/RV-Shot-20260101-000001.png"));
    auto paths = std::make_shared<StandInRecordingPaths>(QStringLiteral("No picture to save"));
    paths->screenshotResult = saved;
    store->setRecordingPaths(paths);
    window->takeScreenshot();
    EXPECT_TRUE(reporter.toasts.empty());  // the result comes back through the main queue
    drain();
    EXPECT_EQ(window->lastSnapshotPath(), saved);
    ASSERT_EQ(reporter.toasts.size(), 1u);
    const auto& toast = reporter.toasts.front();
    EXPECT_EQ(toast.text, l10n.localized(QStringLiteral("toast.screenshot_saved")) +
                              QStringLiteral(" — RV-Shot-20260101-000001.png"));
    EXPECT_EQ(toast.revealPath, std::optional<QString>(saved));
    // The log names the file only, never the user's folders.
    EXPECT_EQ(windowLog(QStringLiteral("Screenshot")),
              QStringList{QStringLiteral("Screenshot saved: RV-Shot-20260101-000001.png")});
    EXPECT_TRUE(store->lastError().isEmpty());
}

TEST_F(CaptureActionsTest, ScreenshotFailureKeepsTheErrorAndSaysSo) {
    auto paths = std::make_shared<StandInRecordingPaths>(QStringLiteral("No picture to save"));
    store->setRecordingPaths(paths);
    window->takeScreenshot();
    drain();
    EXPECT_EQ(store->lastError(), QStringLiteral("No picture to save"));
    EXPECT_EQ(toastTexts(),
              QStringList{l10n.localized(QStringLiteral("status.screenshot_failed"), {QStringLiteral("No picture to save")})});
    EXPECT_EQ(windowLog(QStringLiteral("Screenshot")), QStringList{"Screenshot failed: No picture to save"});
    EXPECT_TRUE(window->lastSnapshotPath().isEmpty());
}

TEST_F(CaptureActionsTest, ScreenshotResultAfterTheWindowWentIsDropped) {
    store->setRecordingPaths(std::make_shared<StandInRecordingPaths>(QStringLiteral("No picture to save")));
    window->takeScreenshot();
    window.reset();
    drain();
    EXPECT_TRUE(store->lastError().isEmpty());
}

}  // namespace
}  // namespace framewell::test
