#include "../capture/controller/ControllerTestFixture.h"

#include "app/MenuCommand.h"
#include "capture/engine/StandInRecordingPaths.h"
#include "shell/AppLifecycleDelegate.h"
#include "shell/MainWindowCapture.h"
#include "shell/MainWindowCaptureHooks.h"
#include "studio/StudioMacController.h"

#include <QStatusBar>

#include <gtest/gtest.h>

#include <memory>

namespace framewell::test {
namespace {

class MainWindowCaptureTest : public ControllerTestFixture {
protected:
    void SetUp() override {
        makeStore();
        capture = std::make_unique<MainWindowCapture>(MainWindowCapture::Services{
            .store = store.get(),
            .deviceManager = &deviceManager,
            .studio = &studio,
            .notifications = &notifications,
            .deviceMonitor = nullptr,
            .scheduler = &scheduler,
            .logger = &log,
            .defaults = &defaults,
            .l10n = &l10n,
        });
        capture->showToastsIn(&statusBar);
        capture->windowShown();
    }
    void TearDown() override {
        if (store && store->isRecording()) {
            harness.stopRecordingAndSettle(*store);
        }
    }

    StudioMacController studio;
    QStatusBar statusBar;
    std::unique_ptr<MainWindowCapture> capture;
};

TEST_F(MainWindowCaptureTest, HooksFollowTheStudioModeAndTheQuitFlag) {
    MainWindowCaptureHooks windowHooks(studio);
    EXPECT_TRUE(windowHooks.isSingleWorkspace());
    studio.setMainMode(StudioMacMainMode::director);
    EXPECT_FALSE(windowHooks.isSingleWorkspace());

    EXPECT_FALSE(windowHooks.isApplicationTerminating());
    setApplicationTerminating(true);
    EXPECT_TRUE(windowHooks.isApplicationTerminating());
    setApplicationTerminating(false);
}

TEST_F(MainWindowCaptureTest, ShownWindowHoldsTheCaptureLease) {
    EXPECT_TRUE(capture->controller().hasActiveCaptureLease());
}

TEST_F(MainWindowCaptureTest, ScreenshotCommandShowsTheToastInTheStatusBar) {
    auto paths = std::make_shared<StandInRecordingPaths>(QStringLiteral("No picture to save"));
    paths->screenshotResult = temp.file(QStringLiteral("shot.png"));
    store->setRecordingPaths(paths);
    postMenuCommand(MenuCommand::takeSnapshot, notifications);
    drain();
    EXPECT_EQ(statusBar.currentMessage(), l10n.localized(QStringLiteral("toast.screenshot_saved")) + QStringLiteral(" — shot.png"));
}

TEST_F(MainWindowCaptureTest, RecordCommandStartsAndThenStopsARecording) {
    const auto card = harness.addDefaultCard();
    ASSERT_TRUE(harness.startRunning(*store, card));
    harness.deliverFrames(*store, card);
    advanceSeconds(1);
    harness.deliverFrames(*store, card);
    store->setHomeVolumeFreeSpaceProbe(
        [] { return std::optional<std::int64_t>(CaptureEngineHarness::recordingFreeSpace); });

    postMenuCommand(MenuCommand::toggleRecording, notifications);
    drain();
    ASSERT_TRUE(store->isRecording());
    // The toast names the new file.
    const QString started = statusBar.currentMessage();
    EXPECT_TRUE(started.startsWith(l10n.localized(QStringLiteral("status.recording_started"), {QString()})) &&
                started.endsWith(QStringLiteral(".mp4")))
        << started.toStdString();

    postMenuCommand(MenuCommand::toggleRecording, notifications);
    harness.settleRecording(*store);
    EXPECT_FALSE(store->isRecording());
    EXPECT_TRUE(store->lastRecordingURL().has_value());
}

}  // namespace
}  // namespace framewell::test
