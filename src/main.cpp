// ravik-framewell: the application. A probe switch runs one unattended check
// and ends the process; otherwise the single-instance rule, the start-up
// chores, the main window with its menu bar, and the lifecycle delegate that
// guards closing and quitting.
#include "app/BuildInfo.h"
#include "app/FileLogger.h"
#include "app/L10nManager.h"
#include "capture/CaptureDeviceManager.h"
#include "capture/engine/PreviewSessionStore.h"
#include "capture/preview/EnginePreviewView.h"
#include "platform/AppFolders.h"
#include "platform/NotificationCenter.h"
#include "platform/QtScheduler.h"
#include "platform/TerminationSignals.h"
#include "platform/UserDefaults.h"
#include "platform/capture/UdevDeviceMonitor.h"
#include "shell/AlertPresenter.h"
#include "shell/AppLifecycleDelegate.h"
#include "shell/AppStartup.h"
#include "shell/AppUpdaterController.h"
#include "shell/CaptureMainWindowMarker.h"
#include "shell/MenuBarBuilder.h"
#include "shell/MainWindowCapture.h"
#include "shell/MenuBarModel.h"
#include "shell/ProbeModes.h"
#include "shell/SingleInstance.h"
#include "shell/VersionChecker.h"
#include "studio/StudioMacController.h"

#include <QApplication>
#include <QMainWindow>
#include <QStatusBar>
#include <QUrl>

#include <optional>

using namespace framewell;

namespace {

// Command-line arguments that are URLs (the desktop entry passes opened URLs).
QStringList commandLineURLs() {
    QStringList urls;
    for (const QString& argument : QCoreApplication::arguments().mid(1)) {
        const QUrl url(argument, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty() && !argument.startsWith(QLatin1String("--"))) {
            urls.append(argument);
        }
    }
    return urls;
}

int finish(int status, FileLogger& log) {
    log.flush();
    platform::UserDefaults::standard().flush();
    platform::Scheduler::setMain(nullptr);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("RavikFramewell"));
    QApplication::setApplicationVersion(QString::fromUtf8(build::appVersion));
    QApplication::setDesktopFileName(QStringLiteral("ravik-framewell"));
    // Closing the last window leaves the application running; quitting goes
    // through the lifecycle delegate's guard.
    QApplication::setQuitOnLastWindowClosed(false);

    platform::QtScheduler scheduler;
    platform::Scheduler::setMain(&scheduler);
    FileLogger& log = FileLogger::shared();

    if (const std::optional<int> probeStatus = runProbeIfRequested(QCoreApplication::arguments())) {
        return finish(*probeStatus, log);
    }

    L10nManager& l10n = L10nManager::shared();
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    platform::NotificationCenter& notifications = platform::NotificationCenter::defaultCenter();
    defaults.registerDefaults(
        {{QStringLiteral("hlV21ShadowEnabled"),
          highlightShadowDefaultFor(qEnvironmentVariableIsSet("RAVIK_V21_HIGHLIGHT_SHADOW")
                                        ? std::optional<QString>(qEnvironmentVariable("RAVIK_V21_HIGHLIGHT_SHADOW"))
                                        : std::nullopt)}});

    AppLifecycleDelegate::Environment environment{scheduler,
                                                  log,
                                                  defaults,
                                                  l10n,
                                                  notifications,
                                                  AlertPresenter::widgets(),
                                                  StudioMacController::shared(),
                                                  PreviewSessionStore::shared(),
                                                  platform::bundleIdentifier(),
                                                  AppLifecycleDelegate::isRunningUnderTestHost(),
                                                  {}};
    environment.hooks.terminate = [] { QCoreApplication::quit(); };
    // The checker posts "RavikFramewell.VersionCheckCompleted" itself.
    environment.hooks.runAutomaticVersionCheck = [] {
        VersionChecker::shared().checkIfDue();
        AppUpdaterController::shared().checkInBackground();
    };
    AppLifecycleDelegate delegate(std::move(environment));

    std::optional<SingleInstance> singleInstance;
    if (auto folder = SingleInstance::defaultFolder()) {
        singleInstance.emplace(*folder, scheduler);
    }
    // Watched before start-up logs its first line, so a termination signal
    // at any point after it goes through the quit path.
    platform::TerminationSignals signalWatcher([&](int signalNumber) {
        log.log(QStringLiteral("I"), QStringLiteral("App"),
                QStringLiteral("[Launch] termination signal=%1").arg(signalNumber));
        delegate.requestQuit();
    });

    delegate.applicationWillFinishLaunching(singleInstance ? &*singleInstance : nullptr, commandLineURLs());
    startApplication(StartupEnvironment::production(), delegate.isDuplicateInstance());

    if (delegate.isDuplicateInstance()) {
        // No main-window content: the copy hands its URLs over and quits by itself.
        delegate.applicationDidFinishLaunching();
        const int status = QApplication::exec();
        delegate.applicationWillTerminate();
        return finish(status, log);
    }

    QMainWindow window;
    window.setObjectName(QStringLiteral("main"));
    window.setWindowTitle(localized(QStringLiteral("app.name")));
    PreviewSessionStore& captureStore = PreviewSessionStore::shared();
    window.setCentralWidget(makeEnginePreviewView(captureStore, &window));

    MenuBarBuilder menus(*window.menuBar(), {StudioMacController::shared(), l10n, defaults, notifications}, &window);
    menus.setHandler(MenuHandler::quit, [&delegate] { delegate.requestQuit(); });
    l10n.setMainMenuBar(window.menuBar());

    // The window's capture control: the first device at launch, the system's
    // device arrivals and removals, the menu's record and screenshot
    // commands, and the toasts in the status bar.
    const CaptureDeviceManager captureDevices;
    platform::UdevDeviceMonitor deviceMonitor;
    MainWindowCapture capture({.store = &captureStore,
                               .deviceManager = &captureDevices,
                               .studio = &StudioMacController::shared(),
                               .notifications = &notifications,
                               .deviceMonitor = &deviceMonitor,
                               .scheduler = &scheduler,
                               .logger = &log,
                               .defaults = &defaults,
                               .l10n = &l10n});
    capture.showToastsIn(window.statusBar());

    auto* marker = new CaptureMainWindowMarker(scheduler, notifications, &window);
    marker->setOnFirstResolve(
        [](QWidget& w) { applyMainWindowMinimumSize(w, StudioMacController::shared().mainMode()); });
    window.show();
    capture.windowShown();
    marker->attach(&window);
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &delegate, [&delegate](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive) {
            delegate.applicationDidBecomeActive();
        } else {
            delegate.applicationDidResignActive();
        }
    });
    delegate.applicationDidFinishLaunching();
    scheduler.post([&capture] { capture.connectAtLaunch(); });

    const int status = QApplication::exec();
    delegate.applicationWillTerminate();
    // The capture engine lives on past main(); its queues still finish the
    // stop the quit began and post to the scheduler that goes with main():
    // let them settle first.
    PreviewSessionStore::shared().waitForQueuedWork();
    log.log(QStringLiteral("I"), QStringLiteral("App"), QStringLiteral("[Launch] application quitting status=%1").arg(status));
    return finish(status, log);
}
