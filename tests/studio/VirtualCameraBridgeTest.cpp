#include "app/FileLogger.h"
#include "app/L10nManager.h"
#include "app/diagnostics/CaptureDiagnosticRecorder.h"
#include "capture/engine/EnhancementEnabledFlag.h"
#include "capture/recording/MacV21VCamRawFallback.h"
#include "capture/recording/ProcessedFrameBus.h"
#include "enhance/enhancement/V21VideoEnhancementController.h"
#include "platform/Clock.h"
#include "platform/FakeFilePanels.h"
#include "platform/ManualScheduler.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "studio/MacV21CleanOutputWindowController.h"
#include "studio/MacV21HubState.h"
#include "studio/MacV21VirtualCameraBridge.h"
#include "studio/StudioMacController.h"
#include "studio/StudioMacVirtualCamera.h"
#include "support/ScopedMainScheduler.h"
#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace framewell {
namespace {

using namespace std::chrono_literals;

// The camera's frame intake: remembers the pixel buffers it was offered.
class RecordingFeed final : public VirtualCameraFeed {
public:
    void offer(const platform::SampleBuffer& sample) override {
        const std::lock_guard guard(lock);
        frames.push_back(sample.pixelBuffer);
    }
    std::vector<std::shared_ptr<platform::PixelBuffer>> taken() {
        const std::lock_guard guard(lock);
        return frames;
    }

    std::mutex lock;
    std::vector<std::shared_ptr<platform::PixelBuffer>> frames;
};

// A camera whose start and stop the test scripts; a held start or stop
// finishes one virtual second later.
class ScriptedCamera final : public StudioMacVirtualCamera {
public:
    ScriptedCamera(std::shared_ptr<VirtualCameraFeed> feed, platform::Scheduler& scheduler)
        : StudioMacVirtualCamera(std::move(feed)), scheduler_(scheduler) {}

    QCoro::Task<Result> start() override {
        ++starts;
        if (hold) {
            co_await scheduler_.delay(1s);
        }
        if (startError) {
            co_return std::unexpected(Error{Error::unavailable, *startError});
        }
        setActive(true);
        co_return Result{};
    }
    QCoro::Task<Result> stop() override {
        ++stops;
        if (stopError) {
            co_return std::unexpected(Error{Error::unavailable, *stopError});
        }
        setActive(false);
        co_return Result{};
    }
    using StudioMacVirtualCamera::setActive;

    bool hold = false;
    std::optional<QString> startError;
    std::optional<QString> stopError;
    int starts = 0;
    int stops = 0;

private:
    platform::Scheduler& scheduler_;
};

std::shared_ptr<platform::PixelBuffer> picture() {
    return platform::PixelBuffer::make(platform::PixelFormat::bgra, 32, 18);
}

platform::SampleBuffer capturedSample(std::shared_ptr<platform::PixelBuffer> pixels) {
    platform::SampleBuffer sample;
    sample.format = platform::FormatDescription::video(pixels->format(), pixels->width(), pixels->height());
    sample.pixelBuffer = std::move(pixels);
    return sample;
}

class VirtualCameraBridgeTest : public ::testing::Test {
protected:
    VirtualCameraBridgeTest() {
        // The raw fallback counts 0 as "no processed frame": start well past it.
        clock.advance(100s);
        defaults.set(QString::fromLatin1(L10nManager::preferredLanguageKey), QStringLiteral("en"));
    }

    MacV21VirtualCameraBridge& makeBridge(const QString& bundleIdentifier = QStringLiteral("com.ravik.capture.macos")) {
        MacV21VirtualCameraBridge::Environment environment;
        environment.studio = &studio;
        environment.camera = &camera;
        environment.enhancement = &enhancement;
        environment.bus = &bus;
        environment.fallback = &fallback;
        environment.cleanWindow = &cleanWindow;
        environment.logger = &log;
        environment.l10n = &l10n;
        environment.bundleIdentifier = bundleIdentifier;
        environment.scheduler = &scheduler;
        environment.hostNow = [this] { return hostNow(); };
        bridge = std::make_unique<MacV21VirtualCameraBridge>(std::move(environment));
        return *bridge;
    }

    double hostNow() const { return CaptureDiagnosticRecorder::mediaSeconds(clock.monotonicNow()); }

    // The controller over this test's services, with the virtual camera
    // taking the captured picture until a test says otherwise.
    V21VideoEnhancementController::Services enhancementServices() {
        defaults.set(QStringLiteral("video_enhancement.vcam_enhanced.v1"), false);
        return {defaults, l10n, log, notifications, clock, [](const EnhancementProfile&) {}, [] { return true; }, panels};
    }

    // Switches the camera and lets a held start or stop finish.
    void toggleCamera() {
        tasks.push_back(bridge->toggleVirtualCamera());
        scheduler.runPending();
    }

    // Publishes one processed frame to the virtual-camera consumer.
    std::shared_ptr<platform::PixelBuffer> publishProcessed() {
        ProcessedFrame frame;
        frame.pixelBuffer = picture();
        bus.publish(frame, ProcessedFrameConsumer::virtualCamera);
        return frame.pixelBuffer;
    }

    bool tapRegistered() const { return bus.registeredTap(ProcessedFrameConsumer::virtualCamera).has_value(); }

    QStringList logLines() {
        log.flush();
        QFile file(logPath);
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    bool logged(const QString& level, const QString& text) {
        for (const QString& line : logLines()) {
            if (line.contains(QStringLiteral("[") + level + QStringLiteral("]")) &&
                line.contains(QStringLiteral("[VideoEnhancement] ") + text)) {
                return true;
            }
        }
        return false;
    }

    test::TempDir temp;
    platform::VirtualClock clock;
    platform::ManualScheduler scheduler{clock};
    test::ScopedMainScheduler mainScheduler{scheduler};
    QString logPath = temp.file(QStringLiteral("ravik_capture.log"));
    FileLogger log{logPath, clock};
    platform::UserDefaults defaults{temp.file(QStringLiteral("defaults.json"))};
    L10nManager l10n{defaults};
    platform::NotificationCenter notifications;
    platform::FakeFilePanels panels;
    ProcessedFrameBus bus{[this] { return hostNow(); }, {}};
    MacV21VCamRawFallback fallback{[this] { return hostNow(); }};
    std::shared_ptr<RecordingFeed> feed = std::make_shared<RecordingFeed>();
    StudioMacController studio;
    V21VideoEnhancementController enhancement{enhancementServices()};
    ScriptedCamera camera{feed, scheduler};
    MacV21CleanOutputWindowController cleanWindow;
    std::unique_ptr<MacV21VirtualCameraBridge> bridge;
    std::vector<QCoro::Task<>> tasks;
};

TEST_F(VirtualCameraBridgeTest, WithEnhancementOffEveryCapturedFrameReachesTheCamera) {
    makeBridge();
    toggleCamera();
    ASSERT_TRUE(bridge->isSingleModeVirtualCameraActive());
    EXPECT_TRUE(camera.isActive());
    EXPECT_FALSE(bridge->isBusy());
    EXPECT_TRUE(enhancement.profile().enabled) << "starting the camera switches enhancement on";
    EXPECT_TRUE(logged(QStringLiteral("I"),
                       QStringLiteral("[V2.1 VCam] Started Single-mode clean enhanced Virtual Camera (Ravik Studio Camera)")));

    EXPECT_FALSE(tapRegistered());
    EXPECT_EQ(fallback.lastCleanFrameAt(), 0);
    for (int i = 0; i < 3; ++i) {
        fallback.offer(capturedSample(picture()));
    }
    EXPECT_EQ(feed->taken().size(), 3U);
    EXPECT_EQ(fallback.fallbackFrames(), 3U);

    toggleCamera();
    EXPECT_FALSE(bridge->isSingleModeVirtualCameraActive());
    EXPECT_TRUE(logged(QStringLiteral("I"), QStringLiteral("[V2.1 VCam] Stopped Single-mode clean enhanced Virtual Camera")));
    fallback.offer(capturedSample(picture()));
    EXPECT_EQ(feed->taken().size(), 3U) << "no camera, no raw feed";
}

TEST_F(VirtualCameraBridgeTest, ProcessedFramesHoldCapturedOnesBackUntilTheyStall) {
    enhancement.setVirtualCameraEnhancementEnabled(true);
    makeBridge();
    toggleCamera();
    ASSERT_TRUE(tapRegistered());
    EXPECT_EQ(*bus.registeredTap(ProcessedFrameConsumer::virtualCamera), MacV21VirtualCameraBridge::virtualCameraTap());

    const auto processed = publishProcessed();
    ASSERT_EQ(feed->taken().size(), 1U);
    EXPECT_EQ(feed->taken()[0], processed);

    const auto captured = picture();
    fallback.offer(capturedSample(captured));
    clock.advance(100ms);
    fallback.offer(capturedSample(captured));
    EXPECT_EQ(feed->taken().size(), 1U) << "processed frames are fresh";

    clock.advance(100ms);  // 0.2 s since the last processed frame
    fallback.offer(capturedSample(captured));
    ASSERT_EQ(feed->taken().size(), 2U);
    EXPECT_EQ(feed->taken()[1], captured);

    publishProcessed();
    fallback.offer(capturedSample(captured));
    EXPECT_EQ(feed->taken().size(), 3U) << "processed frames are back";
    EXPECT_EQ(fallback.fallbackFrames(), 1U);
}

TEST_F(VirtualCameraBridgeTest, TheDirectorCameraTakesOverTheSingleSourceFeed) {
    for (const bool windowOpen : {false, true}) {
        SCOPED_TRACE(windowOpen ? "clean window open" : "clean window closed");
        studio.setMainMode(StudioMacMainMode::single);
        studio.setCameraActive(false);
        camera.setActive(false);
        enhancement.setVirtualCameraEnhancementEnabled(true);
        makeBridge();
        toggleCamera();
        if (windowOpen) {
            bridge->toggleCleanOutputWindow();
        }
        ASSERT_TRUE(bridge->isSingleModeVirtualCameraActive());
        ASSERT_TRUE(fallback.hasCamera());

        studio.setMainMode(StudioMacMainMode::director);
        studio.setCameraActive(true);
        scheduler.runPending();
        EXPECT_FALSE(bridge->isSingleModeVirtualCameraActive());
        EXPECT_FALSE(fallback.hasCamera());
        EXPECT_EQ(tapRegistered(), windowOpen);

        const std::size_t before = feed->taken().size();
        publishProcessed();
        EXPECT_EQ(feed->taken().size(), before) << "processed frames no longer go to the camera";
        if (windowOpen) {
            bridge->toggleCleanOutputWindow();
        }
        bridge.reset();
    }
}

TEST_F(VirtualCameraBridgeTest, TheSwitchIgnoresPressesWhileAStartRuns) {
    camera.hold = true;
    makeBridge();
    toggleCamera();
    ASSERT_TRUE(bridge->isBusy());
    toggleCamera();
    EXPECT_EQ(camera.starts, 1);
    EXPECT_EQ(camera.stops, 0);

    scheduler.advance(1s);
    EXPECT_FALSE(bridge->isBusy());
    EXPECT_TRUE(bridge->isSingleModeVirtualCameraActive());
}

TEST_F(VirtualCameraBridgeTest, AFailedStartShowsTheHintOfTheBuild) {
    struct Case {
        QString bundle;
        QString hintKey;
        QString bundleInLog;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("com.ravik.capture.macos.v21lab"), QStringLiteral("v21_hub.vcam.lab_extension_hint"),
         QStringLiteral("com.ravik.capture.macos.v21lab")},
        {QStringLiteral("com.ravik.capture.macos"), QStringLiteral("v21_hub.vcam.not_installed_hint"),
         QStringLiteral("com.ravik.capture.macos")},
        {QString(), QStringLiteral("v21_hub.vcam.not_installed_hint"), QStringLiteral("nil")},
    };
    camera.startError = QStringLiteral("extension missing");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundleInLog.toStdString());
        makeBridge(c.bundle);
        toggleCamera();
        EXPECT_FALSE(bridge->isSingleModeVirtualCameraActive());
        EXPECT_FALSE(bridge->isBusy());
        ASSERT_TRUE(bridge->statusError());
        EXPECT_EQ(*bridge->statusError(), l10n.text(c.hintKey));
        EXPECT_NE(*bridge->statusError(), c.hintKey) << "the hint has an English text";
        EXPECT_TRUE(logged(QStringLiteral("W"), QStringLiteral("[V2.1 VCam] Start failed (bundle=") + c.bundleInLog +
                                                    QStringLiteral("): extension missing")));
        bridge.reset();
    }
}

TEST_F(VirtualCameraBridgeTest, AFailedStopKeepsTheFlagAndShowsTheError) {
    makeBridge();
    toggleCamera();
    ASSERT_TRUE(bridge->isSingleModeVirtualCameraActive());
    camera.stopError = QStringLiteral("device busy");
    toggleCamera();
    EXPECT_TRUE(bridge->isSingleModeVirtualCameraActive());
    EXPECT_EQ(bridge->statusError(), QStringLiteral("device busy"));
    EXPECT_TRUE(logged(QStringLiteral("E"), QStringLiteral("[V2.1 VCam] Stop failed: device busy")));
}

TEST_F(VirtualCameraBridgeTest, TheCleanWindowStaysBlackUntilEnhancementFeedsIt) {
    makeBridge();
    bridge->toggleCleanOutputWindow();
    ASSERT_TRUE(bridge->isCleanOutputWindowOpen());
    ASSERT_TRUE(cleanWindow.isOpen());
    EXPECT_EQ(cleanWindow.window()->windowTitle(), QStringLiteral("Ravik Clean Enhanced Output"));
    EXPECT_TRUE(enhancement.profile().enabled);
    EXPECT_FALSE(tapRegistered()) << "enhancement for the camera is off: nothing is emitted";
    publishProcessed();
    cleanWindow.waitForRenderQueue();
    EXPECT_EQ(cleanWindow.displayLayer()->currentFrame(), nullptr);

    enhancement.setVirtualCameraEnhancementEnabled(true);
    scheduler.runPending();
    ASSERT_TRUE(tapRegistered());
    const auto processed = publishProcessed();
    cleanWindow.waitForRenderQueue();
    EXPECT_EQ(cleanWindow.displayLayer()->currentFrame(), processed);
    EXPECT_TRUE(feed->taken().empty()) << "the camera is off";
}

TEST_F(VirtualCameraBridgeTest, ClosingTheCleanWindowRemovesTheTap) {
    enhancement.setVirtualCameraEnhancementEnabled(true);
    makeBridge();
    bridge->toggleCleanOutputWindow();
    ASSERT_TRUE(tapRegistered());

    cleanWindow.window()->close();  // the window's close button
    scheduler.runPending();
    EXPECT_FALSE(cleanWindow.isOpen());
    EXPECT_EQ(cleanWindow.displayLayer(), nullptr);
    EXPECT_FALSE(bridge->isCleanOutputWindowOpen());
    EXPECT_FALSE(tapRegistered());
}

TEST(MacV21VCamRawFallbackTest, ACapturedFrameThatFindsTheLockBusyIsDropped) {
    platform::VirtualClock clock;
    clock.advance(100s);
    MacV21VCamRawFallback fallback([&clock] { return CaptureDiagnosticRecorder::mediaSeconds(clock.monotonicNow()); });
    auto feed = std::make_shared<RecordingFeed>();
    fallback.setCamera(feed);

    std::promise<void> held;
    std::promise<void> release;
    std::thread holder([&] {
        auto guard = fallback.holdLockForTesting();
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    fallback.offer(capturedSample(picture()));
    release.set_value();
    holder.join();

    EXPECT_TRUE(feed->taken().empty());
    EXPECT_EQ(fallback.fallbackFrames(), 0U);
    fallback.offer(capturedSample(picture()));
    EXPECT_EQ(feed->taken().size(), 1U);
}

TEST(MacV21SidebarTabTest, RawValuesRoundTripAndOthersDecodeToNoTab) {
    for (const MacV21SidebarTab tab : allMacV21SidebarTabs) {
        EXPECT_EQ(macV21SidebarTabFromRawValue(rawValue(tab)), tab);
    }
    EXPECT_EQ(rawValue(MacV21SidebarTab::captureSystem), 2);
    EXPECT_EQ(macV21SidebarTabFromRawValue(3), std::nullopt);
    EXPECT_EQ(macV21SidebarTabFromRawValue(-1), std::nullopt);
    EXPECT_EQ(MacV21HubState(true).selectedTab(), MacV21SidebarTab::pictureV21);
    EXPECT_EQ(MacV21HubState(false).selectedTab(), MacV21SidebarTab::captureSystem);
    EXPECT_TRUE(isV21HighlightShadowEnabled(QStringLiteral("a.v21lab"), std::nullopt, false));
    EXPECT_TRUE(isV21HighlightShadowEnabled(QStringLiteral("a"), QStringLiteral("1"), false));
    EXPECT_FALSE(isV21HighlightShadowEnabled(QStringLiteral("a"), QStringLiteral("0"), false));
}

}  // namespace
}  // namespace framewell
