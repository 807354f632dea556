#include "../capture/controller/ControllerTestFixture.h"

#include "app/MenuCommand.h"
#include "capture/engine/RecordingOutcomeNotifications.h"
#include "capture/engine/StandInRecordingPaths.h"
#include "support/FakeWindowReporter.h"
#include "platform/RunFolder.h"
#include "shell/AppLifecycleDelegate.h"
#include "shell/MainWindowCapture.h"
#include "shell/MainWindowCaptureHooks.h"
#include "studio/StudioMacController.h"

#include <QFile>
#include <QFileInfo>
#include <QWidget>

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
        capture->reportTo(&reporter);
        capture->windowShown();
    }
    void TearDown() override {
        if (store && store->isRecording()) {
            harness.stopRecordingAndSettle(*store);
        }
    }

    // The latest toast's text; empty when none was reported.
    QString lastToast() const { return reporter.toasts.empty() ? QString() : reporter.toasts.back().text; }
    std::optional<QString> lastRevealPath() const {
        return reporter.toasts.empty() ? std::nullopt : reporter.toasts.back().revealPath;
    }
    // A running recording of the default card, started by the menu command.
    void recordFromTheMenu() {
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
    }

    StudioMacController studio;
    FakeWindowReporter reporter;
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

TEST_F(MainWindowCaptureTest, AWindowShownAgainTakesTheLeaseAndStartsCaptureAgain) {
    harness.addDefaultCard();
    QWidget mainWindow;
    mainWindow.show();
    capture->follow(mainWindow);
    // Closing the window released the lease and stopped the session.
    capture->controller().releaseCaptureUILease();
    ASSERT_FALSE(capture->controller().hasActiveCaptureLease());
    ASSERT_FALSE(store->isRunning());

    mainWindow.hide();
    drain();
    EXPECT_FALSE(capture->controller().hasActiveCaptureLease());  // hiding alone takes nothing
    EXPECT_FALSE(store->isRunning());

    mainWindow.show();
    advanceSeconds(1);
    EXPECT_TRUE(capture->controller().hasActiveCaptureLease());
    EXPECT_TRUE(store->isRunning());
}

TEST_F(MainWindowCaptureTest, ScreenshotCommandReportsTheToast) {
    auto paths = std::make_shared<StandInRecordingPaths>(QStringLiteral("No picture to save"));
    paths->screenshotResult = temp.file(QStringLiteral("shot.png"));
    store->setRecordingPaths(paths);
    postMenuCommand(MenuCommand::takeSnapshot, notifications);
    drain();
    EXPECT_EQ(lastToast(), l10n.localized(QStringLiteral("toast.screenshot_saved")) + QStringLiteral(" — shot.png"));
}

TEST_F(MainWindowCaptureTest, RecordCommandStartsAndThenStopsARecording) {
    recordFromTheMenu();
    // The toast names the new file.
    const QString started = lastToast();
    EXPECT_TRUE(started.startsWith(l10n.localized(QStringLiteral("status.recording_started"), {QString()})) &&
                started.endsWith(QStringLiteral(".mp4")))
        << started.toStdString();

    postMenuCommand(MenuCommand::toggleRecording, notifications);
    harness.settleRecording(*store);
    EXPECT_FALSE(store->isRecording());
    EXPECT_TRUE(store->lastRecordingURL().has_value());
}

TEST_F(MainWindowCaptureTest, PublishedRecordingIsToldByNameWithAWayToShowIt) {
    recordFromTheMenu();
    ASSERT_FALSE(reporter.toasts.empty());
    EXPECT_FALSE(lastRevealPath().has_value());  // the started toast links to nothing yet

    postMenuCommand(MenuCommand::toggleRecording, notifications);
    harness.settleRecording(*store);
    ASSERT_TRUE(store->lastRecordingURL().has_value());
    const QString published = *store->lastRecordingURL();
    EXPECT_EQ(lastToast(), l10n.localized(QStringLiteral("toast.recording_published"), {QFileInfo(published).fileName()}));
    EXPECT_FALSE(lastToast().contains(QFileInfo(published).absolutePath()));
    EXPECT_EQ(lastRevealPath(), std::optional<QString>(published));
}

TEST_F(MainWindowCaptureTest, FailedPublicationSaysWhereTheFileStays) {
    const QString raw = temp.file(QStringLiteral("OutputStaging/raw-1.mp4"));
    store->setLastError(QStringLiteral("permission denied"));
    notifications.post(recordingPublicationFailedNotification, std::any(raw));

    EXPECT_EQ(lastToast(), l10n.localized(QStringLiteral("toast.recording_publication_failed"),
                                          {QStringLiteral("permission denied"), QFileInfo(raw).absolutePath()}));
    EXPECT_EQ(lastRevealPath(), std::optional<QString>(raw));
}

TEST_F(MainWindowCaptureTest, FilesRecoveredBeforeTheWindowCouldShowThemAreToldOnceItCan) {
    capture->reportTo(nullptr);
    reporter.clear();
    // An earlier run's file that no movie reader opens: moved to "Recovered".
    {
        auto ended = platform::RunFolder::create(store->outputStagingDirectory());
        ASSERT_TRUE(ended.has_value());
        QFile begun((*ended)->path() + QStringLiteral("/raw-1B2C3D4E.mp4"));
        ASSERT_TRUE(begun.open(QIODevice::WriteOnly));
        begun.write(QByteArray::fromHex("0000001c667479706d703432000000006d70343269736f6d6d703431"));
    }
    store->recoverLeftoverStagingFiles();
    drain();
    ASSERT_TRUE(store->stagingRecoveryNotice().has_value());
    EXPECT_TRUE(reporter.toasts.empty());

    capture->reportTo(&reporter);
    ASSERT_EQ(reporter.toasts.size(), 1U);
    EXPECT_EQ(lastToast(), *store->stagingRecoveryNotice());
    drain();
    store->setLastError(QStringLiteral("any change"));
    EXPECT_EQ(reporter.toasts.size(), 1U);  // told once
}

}  // namespace
}  // namespace framewell::test
