// The application's capture wiring from launch to a finished recording: the
// main window's capture control over an engine whose backend falls back to
// the synthetic demo camera (real-time frames, as on a machine without a
// capture device), the first device connected at launch, a recording
// started by the menu's record command and stopped through the engine; the
// published file is read back with ffprobe.
#include "app/FileLogger.h"
#include "app/L10nManager.h"
#include "app/MenuCommand.h"
#include "capture/CaptureDeviceManager.h"
#include "capture/controller/CaptureDeviceController.h"
#include "capture/engine/PreviewSessionStore.h"
#include "platform/NotificationCenter.h"
#include "platform/QtScheduler.h"
#include "platform/UserDefaults.h"
#include "platform/audio/InMemoryAudioDevices.h"
#include "platform/capture/FallbackCaptureBackend.h"
#include "platform/capture/FallbackCaptureDevices.h"
#include "platform/capture/SyntheticCaptureBackend.h"
#include "platform/capture/SyntheticCaptureDevices.h"
#include "platform/usb/UsbDevices.h"
#include "studio/StudioMacController.h"
#include "support/CaptureEngineHarness.h"
#include "support/FakeAudioPlaybackEngine.h"
#include "support/FakeWindowReporter.h"
#include "support/MovieProbe.h"
#include "support/ScopedMainScheduler.h"
#include "support/TempDir.h"
#include "support/TestMainWindowModel.h"
#include "ui/main-window/MainWindowSession.h"

#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace framewell::test {
namespace {

// Generous bounds for waits on real time; none is expected to come near.
constexpr int waitMilliseconds = 30'000;

class MainWindowCapturePeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!MovieProbe::available()) {
            GTEST_SKIP() << "ffprobe is not installed";
        }
        telemetry.enabled = false;
        const auto noMachineDevices = std::make_shared<platform::SyntheticCaptureBackend>();
        platform::SyntheticDeviceOptions realTime;
        realTime.mode = platform::SyntheticDeliveryMode::realTime;
        const platform::CaptureDeviceDescription demo = platform::SyntheticCaptureDevices::demoCamera();
        deviceManager = std::make_unique<CaptureDeviceManager>(
            std::make_shared<platform::FallbackCaptureDevices>(
                std::make_shared<platform::SyntheticCaptureDevices>(),
                std::make_shared<platform::SyntheticCaptureDevices>(std::vector{demo})),
            std::make_shared<platform::InMemoryAudioDevices>(platform::AudioSourceList{}),
            platform::UsbDevices(temp.path() + "/sys"));

        PreviewSessionStore::Services services;
        services.captureBackend = std::make_shared<platform::FallbackCaptureBackend>(
            noMachineDevices, std::vector{demo}, realTime);
        services.defaults = &defaults;
        services.mainScheduler = &scheduler;
        services.logger = &log;
        services.l10n = &l10n;
        services.notifications = &center;
        services.telemetry = &telemetry;
        services.deviceManager = deviceManager.get();
        services.audioDevices = &audioDevices;
        services.audioPlaybackEngineFactory = audioEngines.factory();
        services.audioConverterFactory = FakeAudioConverter::make;
        services.confirmationPresenter = std::make_shared<ScriptedConfirmationPresenter>();
        services.storageRoots =
            OutputDirectories::Roots{temp.path() + "/Movies/RavikFramewell", temp.path() + "/Support/RavikFramewell"};
        store = std::make_unique<PreviewSessionStore>(std::move(services));
        store->setHomeVolumeFreeSpaceProbe(
            [] { return std::optional<std::int64_t>(CaptureEngineHarness::recordingFreeSpace); });

        window = std::make_unique<TestMainWindowModel>(scheduler, defaults, l10n);
        capture = std::make_unique<MainWindowSession>(MainWindowSession::Services{
            .store = store.get(),
            .deviceManager = deviceManager.get(),
            .studio = &studio,
            .model = window->model.get(),
            .notifications = &center,
            .scheduler = &scheduler,
            .logger = &log,
            .defaults = &defaults,
            .l10n = &l10n,
            .clipboard = nullptr,
            .fileReveal = nullptr,
            .isApplicationTerminating = {},
            .hooks = {},
        });
        capture->reportTo(&reporter);
    }

    void TearDown() override {
        if (store) {
            if (store->isRecording()) {
                bool stopped = false;
                store->stopRecording([&stopped] { stopped = true; });
                EXPECT_TRUE(QTest::qWaitFor([&stopped] { return stopped; }, waitMilliseconds));
            }
            capture.reset();
            std::optional<bool> done;
            store->stopSession([&done] { done = true; });
            EXPECT_TRUE(QTest::qWaitFor([&done] { return done.has_value(); }, waitMilliseconds));
            store->waitForQueuedWork();
            store.reset();
        }
    }

    bool logContains(const QString& fragment) const {
        for (const QString& line : reporter.lines) {
            if (line.contains(fragment)) {
                return true;
            }
        }
        return false;
    }

    TempDir temp;
    platform::QtScheduler scheduler;
    ScopedMainScheduler mainScheduler{scheduler};
    FileLogger log{temp.file(QStringLiteral("ravik_capture.log"))};
    platform::UserDefaults defaults{temp.file(QStringLiteral("defaults.json"))};
    L10nManager l10n{defaults};
    platform::NotificationCenter center;
    RecordingCaptureTelemetry telemetry;
    platform::InMemoryAudioDevices audioDevices{platform::AudioSourceList{}};
    FakeAudioPlaybackEngines audioEngines;
    StudioMacController studio;
    FakeWindowReporter reporter;  // the window's status log
    std::unique_ptr<CaptureDeviceManager> deviceManager;
    std::unique_ptr<PreviewSessionStore> store;
    std::unique_ptr<TestMainWindowModel> window;
    std::unique_ptr<MainWindowSession> capture;
};

TEST_F(MainWindowCapturePeerTest, LaunchConnectsTheDemoCameraAndTheRecordCommandRecordsAPlayableFile) {
    capture->launch();
    capture->connectAtLaunch();
    ASSERT_TRUE(QTest::qWaitFor([this] { return store->hasFreshVideoSignal(); }, waitMilliseconds))
        << reporter.lines.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(store->confirmedPrimarySource().has_value());
    EXPECT_EQ(capture->controller().selectedDeviceID(), QStringLiteral("synthetic-camera-0"));

    postMenuCommand(MenuCommand::toggleRecording, center);
    ASSERT_TRUE(QTest::qWaitFor([this] { return store->isRecording(); }, waitMilliseconds))
        << reporter.lines.join(QLatin1Char('\n')).toStdString() << "\nwindow: "
        << window->lines().join(QLatin1Char('\n')).toStdString() << "\ntoast: " << window->lastToast().toStdString();
    EXPECT_TRUE(logContains(QStringLiteral("Recording started: ")));
    EXPECT_FALSE(reporter.toasts.empty());  // the started toast
    ASSERT_TRUE(QTest::qWaitFor([this] { return store->recordingDuration() >= 1.0; }, waitMilliseconds));

    bool stopped = false;
    store->stopRecording([&stopped] { stopped = true; });
    ASSERT_TRUE(QTest::qWaitFor([&stopped] { return stopped; }, waitMilliseconds));
    ASSERT_TRUE(store->lastRecordingURL().has_value()) << store->lastError().toStdString();

    const std::optional<MovieProbe> probe = MovieProbe::of(*store->lastRecordingURL());
    ASSERT_TRUE(probe.has_value());
    ASSERT_TRUE(probe->readable) << store->lastRecordingURL()->toStdString();
    EXPECT_EQ(QFileInfo(*store->lastRecordingURL()).suffix(), QStringLiteral("mp4"));
    EXPECT_EQ(probe->videoCodec, QStringLiteral("hevc"));
    EXPECT_EQ(probe->width, 1920);
    EXPECT_EQ(probe->height, 1080);
    EXPECT_GT(probe->videoFrames, 0);
}

}  // namespace
}  // namespace framewell::test
