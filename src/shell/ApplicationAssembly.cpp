#include "shell/ApplicationAssembly.h"

#include "account/AccountProfileStore.h"
#include "account/AccountTokenProvider.h"
#include "account/UserDataCoordinator.h"
#include "app/BuildInfo.h"
#include "app/FileLogger.h"
#include "app/L10nManager.h"
#include "capture/CaptureDeviceManager.h"
#include "capture/controller/CaptureDeviceController.h"
#include "capture/engine/PreviewSessionStore.h"
#include "capture/preview/EnginePreviewView.h"
#include "platform/AppFolders.h"
#include "platform/FileReveal.h"
#include "platform/NotificationCenter.h"
#include "platform/Scheduler.h"
#include "platform/SystemLog.h"
#include "platform/TerminationSignals.h"
#include "platform/UserDefaults.h"
#include "platform/capture/UdevDeviceMonitor.h"
#include "shell/AlertPresenter.h"
#include "shell/AppLifecycleDelegate.h"
#include "shell/AppStartup.h"
#include "shell/AppUpdaterController.h"
#include "shell/CaptureMainWindowMarker.h"
#include "shell/MainWindowCapture.h"
#include "shell/MenuBarBuilder.h"
#include "shell/MenuBarModel.h"
#include "shell/SingleInstance.h"
#include "shell/UserDataAccountRootView.h"
#include "shell/VersionChecker.h"
#include "studio/StudioMacController.h"
#include "ui/main-window/DetachedEnhancementHost.h"
#include "ui/main-window/DetachedPhoneControlPort.h"
#include "ui/main-window/MainWindow.h"
#include "ui/main-window/MainWindowContent.h"
#include "ui/main-window/MainWindowFactsReader.h"
#include "ui/main-window/MainWindowModel.h"
#include "ui/main-window/MainWindowStatusReporter.h"
#include "ui/main-window/SharedLogSink.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QPointer>

#include <optional>
#include <utility>

namespace framewell {

namespace {

// Where every window's status log goes besides its list: the system log and
// the application's log file. One for the process, like its destinations.
MainWindowLogSink& windowLogSink() {
    static SharedLogSink sink(FileLogger::shared(), platform::SystemLog::system());
    return sink;
}

// Until the enhancement controller and the phone controls exist, the
// windows hand their snapshots and re-pointings to these, which drop them.
// Stateless, so every window shares them.
EnhancementHost& windowEnhancementHost() {
    static DetachedEnhancementHost host;
    return host;
}

PhoneControlPort& windowPhoneControls() {
    static DetachedPhoneControlPort controls;
    return controls;
}

}  // namespace

void ApplicationAssembly::configureApplication() {
    // Static settings only: the probes call this under a QCoreApplication.
    QCoreApplication::setApplicationName(QStringLiteral("RavikFramewell"));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(build::appVersion));
    QGuiApplication::setDesktopFileName(QStringLiteral("ravik-framewell"));
    // Qt's own quit on the last window is off: closing the main window asks
    // the lifecycle delegate's quit guard (recording, hub firmware) first.
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

int ApplicationAssembly::finishProcess(int status) {
    FileLogger::shared().flush();
    platform::UserDefaults::standard().flush();
    platform::Scheduler::setMain(nullptr);
    return status;
}

int ApplicationAssembly::run(platform::Scheduler& scheduler, QStringList commandLineURLs,
                             const std::function<void(ApplicationAssembly&)>& afterLaunch) {
    int status = 0;
    {
        ApplicationAssembly application(scheduler, std::move(commandLineURLs));
        application.launch();
        if (afterLaunch) {
            afterLaunch(application);
        }
        status = application.terminate(QApplication::exec());
    }
    return finishProcess(status);
}

ApplicationAssembly::ApplicationAssembly(platform::Scheduler& scheduler, QStringList commandLineURLs)
    : scheduler_(scheduler), commandLineURLs_(std::move(commandLineURLs)) {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    defaults.registerDefaults(
        {{QStringLiteral("hlV21ShadowEnabled"),
          highlightShadowDefaultFor(qEnvironmentVariableIsSet("RAVIK_V21_HIGHLIGHT_SHADOW")
                                        ? std::optional<QString>(qEnvironmentVariable("RAVIK_V21_HIGHLIGHT_SHADOW"))
                                        : std::nullopt)}});

    AppLifecycleDelegate::Environment environment{scheduler_,
                                                  FileLogger::shared(),
                                                  defaults,
                                                  L10nManager::shared(),
                                                  platform::NotificationCenter::defaultCenter(),
                                                  AlertPresenter::widgets(),
                                                  StudioMacController::shared(),
                                                  [this]() -> PreviewSessionStore& { return engine(); },
                                                  platform::bundleIdentifier(),
                                                  AppLifecycleDelegate::isRunningUnderTestHost(),
                                                  {}};
    // exit(), not quit(): the guard has already run, and quit() would ask the
    // windows to close again, which the close guard answers with a new quit
    // request.
    environment.hooks.terminate = [] { QCoreApplication::exit(0); };
    // A recovery window shows the same content as the main window.
    environment.hooks.makeMainWindowContent = [this] { return makeMainWindowContent(); };
    environment.hooks.resumeCapture = [this] {
        if (capture_) {
            capture_->resume();
        }
    };
    // The checker posts "RavikFramewell.VersionCheckCompleted" itself.
    environment.hooks.runAutomaticVersionCheck = [] {
        VersionChecker::shared().checkIfDue();
        AppUpdaterController::shared().checkInBackground();
    };
    delegate_ = std::make_unique<AppLifecycleDelegate>(std::move(environment));

    if (auto folder = SingleInstance::defaultFolder()) {
        singleInstance_ = std::make_unique<SingleInstance>(*folder, scheduler_);
    }
    // Watched before start-up logs its first line, so a termination signal
    // at any point after it goes through the quit path.
    signalWatcher_ = std::make_unique<platform::TerminationSignals>([this](int signalNumber) {
        FileLogger::shared().log(QStringLiteral("I"), QStringLiteral("App"),
                                 QStringLiteral("[Launch] termination signal=%1").arg(signalNumber));
        delegate_->requestQuit();
    });
}

ApplicationAssembly::~ApplicationAssembly() {
    // What hangs on the main window goes before it, the window before the
    // delegate that guards it.
    capture_.reset();
    deviceMonitor_.reset();
    captureDevices_.reset();
    menus_.reset();
    windowReporter_.reset();
    window_.reset();
    signalWatcher_.reset();
    singleInstance_.reset();
    delegate_.reset();
}

bool ApplicationAssembly::isDuplicateInstance() const { return delegate_->isDuplicateInstance(); }

PreviewSessionStore& ApplicationAssembly::engine() { return PreviewSessionStore::shared(); }

void ApplicationAssembly::launch() {
    if (std::exchange(launched_, true)) {
        return;
    }
    delegate_->applicationWillFinishLaunching(singleInstance_.get(), commandLineURLs_);
    startApplication(StartupEnvironment::production(), delegate_->isDuplicateInstance());

    if (delegate_->isDuplicateInstance()) {
        // No main-window content and no engine: the copy hands its URLs over
        // and quits by itself.
        delegate_->applicationDidFinishLaunching();
        return;
    }
    // This copy stays: only now may the engine exist and look at what an
    // earlier run left in the staging folder, before any recording of this
    // run can start.
    engine().recoverLeftoverStagingFiles();
    buildMainWindow();
}

void ApplicationAssembly::buildMainWindow() {
    platform::NotificationCenter& notifications = platform::NotificationCenter::defaultCenter();
    L10nManager& l10n = L10nManager::shared();
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    PreviewSessionStore& captureStore = engine();

    // The window's capture control comes first, so the window's model reads
    // its cells from the start: the first device at launch, the system's
    // device arrivals and removals, the menu's record and screenshot
    // commands, and the toasts it reports to the window.
    captureDevices_ = std::make_unique<CaptureDeviceManager>();
    deviceMonitor_ = std::make_unique<platform::UdevDeviceMonitor>();
    capture_ = std::make_unique<MainWindowCapture>(MainWindowCapture::Services{.store = &captureStore,
                                                                              .deviceManager = captureDevices_.get(),
                                                                              .studio = &StudioMacController::shared(),
                                                                              .notifications = &notifications,
                                                                              .deviceMonitor = deviceMonitor_.get(),
                                                                              .scheduler = &scheduler_,
                                                                              .logger = &FileLogger::shared(),
                                                                              .defaults = &defaults,
                                                                              .l10n = &l10n});

    const WindowContent content = makeWindowContent();
    window_ = std::make_unique<MainWindow>(content.root, *content.content);
    MainWindow& window = *window_;
    window.setWindowTitle(localized(QStringLiteral("app.name")));
    windowReporter_ = std::make_unique<MainWindowStatusReporter>(content.content->model());
    capture_->reportTo(windowReporter_.get());

    menus_ = std::make_unique<MenuBarBuilder>(
        *window.menuBar(), MenuBarBuilder::Services{StudioMacController::shared(), l10n, defaults, notifications},
        &window);
    menus_->setHandler(MenuHandler::quit, [this] { delegate_->requestQuit(); });
    l10n.setMainMenuBar(window.menuBar());

    auto* marker = new CaptureMainWindowMarker(scheduler_, notifications, &window);
    marker->setOnFirstResolve(
        [](QWidget& w) { applyMainWindowMinimumSize(w, StudioMacController::shared().mainMode()); });
    // The quit guard asks about this engine's recording.
    setActiveCaptureStore(&captureStore);
    window.show();
    capture_->windowShown();
    capture_->follow(window);  // a window shown again resumes capture
    marker->attach(&window);
    AppLifecycleDelegate* delegate = delegate_.get();
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, delegate, [delegate](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive) {
            delegate->applicationDidBecomeActive();
        } else {
            delegate->applicationDidResignActive();
        }
    });
    delegate_->applicationDidFinishLaunching();
    scheduler_.post([capture = QPointer<MainWindowCapture>(capture_.get())] {
        if (capture) {
            capture->connectAtLaunch();
        }
    });
}

int ApplicationAssembly::terminate(int status) {
    delegate_->applicationWillTerminate();
    if (isDuplicateInstance()) {
        return status;
    }
    // The capture engine lives on past the assembly; its queues still finish
    // the stop the quit began and post to the main scheduler: let them
    // settle first.
    engine().waitForQueuedWork();
    FileLogger::shared().log(QStringLiteral("I"), QStringLiteral("App"),
                             QStringLiteral("[Launch] application quitting status=%1").arg(status));
    return status;
}

ApplicationAssembly::WindowContent ApplicationAssembly::makeWindowContent() {
    PreviewSessionStore& captureStore = engine();
    platform::Scheduler& scheduler = scheduler_;
    L10nManager& l10n = L10nManager::shared();
    platform::UserDefaults& defaults = platform::UserDefaults::standard();

    // The model reads the window it ends up in, which exists only later.
    auto shownIn = std::make_shared<QPointer<QWidget>>();
    const MainWindowFactsReader facts(MainWindowFactsReader::Sources{
        .engine = &captureStore,
        .studio = &StudioMacController::shared(),
        .defaults = &defaults,
        .controller = [this]() -> const CaptureDeviceController* {
            return capture_ ? &capture_->controller() : nullptr;
        },
        .isFullScreen = [shownIn] { return !shownIn->isNull() && (*shownIn)->window()->isFullScreen(); },
    });
    auto model = std::make_unique<MainWindowModel>(MainWindowModel::Services{
        .scheduler = &scheduler,
        .defaults = &defaults,
        .l10n = &l10n,
        .logSink = &windowLogSink(),
        .fileReveal = &platform::FileReveal::system(),
        .enhancement = &windowEnhancementHost(),
        .phoneControl = &windowPhoneControls(),
        .readFacts = [facts] { return facts.read(); },
        .bundle = {QString::fromUtf8(build::appVersion), QString::fromUtf8(build::buildCommitID)},
    });
    facts.requestSyncOnChanges(*model);
    auto* content = new MainWindowContent(std::move(model), makeEnginePreviewView(captureStore, nullptr), l10n);
    *shownIn = content;

    // The user-data root around the window's content: the account context,
    // the account's language, reduced motion and the activity samples.
    auto* root = new UserDataAccountRootView(
        content,
        UserDataAccountRootView::Services{
            .coordinator = UserDataCoordinator::shared(),
            .profiles = AccountProfileStore::shared(),
            .tokens = AccountTokenProvider::shared(),
            .l10n = L10nManager::shared(),
            .defaults = platform::UserDefaults::standard(),
            .scheduler = scheduler,
            .clock = scheduler.clock(),
            .captureState =
                [this, store = QPointer<PreviewSessionStore>(&captureStore)] {
                    CapturePlayState state;
                    state.applicationActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
                    if (store) {
                        state.captureUILeaseCount = capture_ && capture_->controller().hasActiveCaptureLease() ? 1 : 0;
                        state.isRunning = store->isRunning();
                        state.isPaused = store->isPaused();
                        state.isStopping = store->isStopping();
                        state.isSourceSleeping = store->isSourceSleeping();
                        state.hasFreshVideoSignal = store->hasFreshVideoSignal();
                    }
                    return state;
                },
            .switchContext = {},
            .closeContext = {},
            .recordActivity = {},
            .isContextCurrent = {},
            .accountPreferences = {},
        });
    return {root, content};
}

bool ApplicationAssembly::chooseMenuItem(const QString& key) {
    QAction* action = menus_ ? menus_->action(key) : nullptr;
    if (action == nullptr || !action->isEnabled()) {
        return false;
    }
    action->trigger();
    return true;
}

}  // namespace framewell
