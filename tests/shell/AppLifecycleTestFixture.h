#pragma once

#include "account/UserDataCoordinator.h"
#include "app/FileLogger.h"
#include "app/L10nManager.h"
#include "capture/engine/PreviewSessionStore.h"
#include "platform/Clock.h"
#include "platform/ManualScheduler.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "shell/AlertPresenter.h"
#include "shell/AppLifecycleDelegate.h"
#include "studio/StudioMacController.h"
#include "support/CaptureEngineHarness.h"
#include "support/ScopedMainScheduler.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QFile>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace framewell::test {

// Answers alerts from a script and records what was asked.
class ScriptedAlerts final : public AlertPresenter {
public:
    int runModal(const Alert& alert) override {
        asked.push_back(alert);
        return answer;
    }
    int answer = 1;
    std::vector<Alert> asked;
};

// A studio whose outputs take `stopDuration` of virtual time to stop and then
// answer `stopAnswer`.
class FakeStudio final : public StudioMacController {
public:
    explicit FakeStudio(platform::Scheduler& scheduler) : scheduler_(scheduler) {}
    QCoro::Task<bool> stopAllOutputsAndWait() override {
        ++stopCalls;
        co_await scheduler_.delay(stopDuration);
        co_return stopAnswer;
    }
    std::chrono::nanoseconds stopDuration{0};
    bool stopAnswer = true;
    int stopCalls = 0;

private:
    platform::Scheduler& scheduler_;
};

// A user-data coordinator whose activity close takes `finishDuration`.
class FakeUserData final : public UserDataCoordinator {
public:
    explicit FakeUserData(platform::Scheduler& scheduler) : scheduler_(scheduler) {}
    QCoro::Task<bool> finishActivity(UserDataActivityFinishIntent intent, QDateTime, std::chrono::nanoseconds) override {
        intents.push_back(intent);
        co_await scheduler_.delay(finishDuration);
        co_return true;
    }
    std::chrono::nanoseconds finishDuration{0};
    std::vector<UserDataActivityFinishIntent> intents;

private:
    platform::Scheduler& scheduler_;
};

// A delegate on virtual time with every collaborator observable.
class AppLifecycleFixture : public ::testing::Test {
protected:
    AppLifecycleFixture() { rebuild(); }

    ~AppLifecycleFixture() override {
        if (engineStopHeld) {
            releaseEngineStop();
        }
        delegate.reset();
        setActiveCaptureStore(nullptr);
        setActiveUserDataCoordinator(nullptr);
        setApplicationTerminating(false);
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            delete widget;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    AppLifecycleDelegate::Environment environment() {
        AppLifecycleDelegate::Environment env{scheduler,
                                              log,
                                              defaults,
                                              l10n,
                                              notifications,
                                              alerts,
                                              studio,
                                              [this]() -> PreviewSessionStore& {
                                                  ++engineRequests;
                                                  return store;
                                              },
                                              bundleIdentifier,
                                              runningUnderTestHost,
                                              {}};
        env.hooks.terminate = [this] { ++terminateCalls; };
        env.hooks.blockIfFirmwareWriting = [this] { return firmwareWriting; };
        env.hooks.startHighlightAutoSlicer = [this] { ++autoSlicerStarts; };
        env.hooks.runAutomaticVersionCheck = [this] { ++versionChecks; };
        env.hooks.beginForegroundSession = [this] { ++foregroundBegins; };
        env.hooks.endForegroundSession = [this] { ++foregroundEnds; };
        return env;
    }

    void rebuild() {
        delegate.reset();
        delegate = std::make_unique<AppLifecycleDelegate>(environment());
        QObject::connect(delegate.get(), &AppLifecycleDelegate::terminationReplied,
                         [this](bool terminate) { replies.push_back(terminate); });
    }

    QString logText() {
        log.flush();
        QFile file(logPath);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Lets every posted step and delay up to `by` run, the capture engine's
    // own queues included (unless a test holds the engine's stop).
    void advance(std::chrono::nanoseconds by) {
        settleEngine();
        scheduler.advance(by);
        settleEngine();
    }
    void settleEngine() {
        if (engineStopHeld) {
            scheduler.runPending();
        } else {
            engine.drain(store);
        }
    }

    // The capture engine runs a synthetic card and has shown a frame.
    void runCapture() {
        EXPECT_TRUE(engine.startRunning(store, card));
        engine.deliverFrames(store, card);
    }
    // The engine's next stop hangs in the driver until releaseEngineStop().
    void holdEngineStop() {
        engineStopHeld = true;
        card->holdNextStop();
    }
    void releaseEngineStop() {
        card->releaseHeldStop();
        engineStopHeld = false;
    }

    TempDir temp;
    platform::VirtualClock clock;
    platform::ManualScheduler scheduler{clock};
    ScopedMainScheduler mainScheduler{scheduler};
    QString logPath = temp.file(QStringLiteral("ravik_capture.log"));
    FileLogger log{logPath, clock};
    platform::UserDefaults defaults{temp.file(QStringLiteral("defaults.json"))};
    L10nManager l10n{defaults};
    platform::NotificationCenter notifications;
    ScriptedAlerts alerts;
    FakeStudio studio{scheduler};
    CaptureEngineHarness engine{scheduler, clock, log, defaults, l10n, notifications, temp.path()};
    std::shared_ptr<platform::SyntheticCaptureDevice> card = engine.addDefaultCard();
    std::unique_ptr<PreviewSessionStore> storeOwner = engine.makeStore();
    PreviewSessionStore& store = *storeOwner;
    bool engineStopHeld = false;
    FakeUserData userData{scheduler};
    QString bundleIdentifier = QStringLiteral("com.ravik.capture.macos.dev");
    bool runningUnderTestHost = false;
    bool firmwareWriting = false;
    int terminateCalls = 0;
    int engineRequests = 0;  // times the delegate asked for the shared capture engine
    int autoSlicerStarts = 0;
    int versionChecks = 0;
    int foregroundBegins = 0;
    int foregroundEnds = 0;
    std::vector<bool> replies;
    std::unique_ptr<AppLifecycleDelegate> delegate;
};

}  // namespace framewell::test
