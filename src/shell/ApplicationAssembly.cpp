#include "shell/ApplicationAssembly.h"

#include "account/AccountProfileStore.h"
#include "account/AccountTokenProvider.h"
#include "account/TelemetryReporter.h"
#include "account/UserDataCoordinator.h"
#include "app/BuildInfo.h"
#include "app/FileLogger.h"
#include "app/L10nManager.h"
#include "capture/CaptureDeviceManager.h"
#include "capture/ChipManager.h"
#include "capture/controller/CaptureDeviceController.h"
#include "capture/engine/PreviewSessionStore.h"
#include "capture/preview/EnginePreviewView.h"
#include "enhance/effects/StudioMacPortraitEffectBridge.h"
#include "enhance/enhancement/EnhancementPreviewStartup.h"
#include "enhance/enhancement/V21VideoEnhancementController.h"
#include "enhance/looks/LUTPreviewHub.h"
#include "enhance/looks/LookPreviewStartup.h"
#include "platform/AppFolders.h"
#include "platform/ApplicationStyle.h"
#include "platform/Clipboard.h"
#include "platform/DesktopShell.h"
#include "platform/FilePanels.h"
#include "platform/FileReveal.h"
#include "platform/NotificationCenter.h"
#include "platform/Scheduler.h"
#include "platform/ScreenList.h"
#include "platform/SystemLog.h"
#include "platform/TerminationSignals.h"
#include "platform/UserDefaults.h"
#include "platform/capture/UdevDeviceMonitor.h"
#include "shell/AlertPresenter.h"
#include "shell/AppLifecycleDelegate.h"
#include "shell/AppStartup.h"
#include "shell/AppUpdaterController.h"
#include "shell/CaptureDeviceEventBridge.h"
#include "shell/CaptureMainWindowMarker.h"
#include "shell/MenuBarBuilder.h"
#include "shell/MenuBarModel.h"
#include "shell/SingleInstance.h"
#include "shell/UserDataAccountRootView.h"
#include "shell/VersionChecker.h"
#include "studio/StudioMacController.h"
#include "ui/main-window/ControllerEnhancementHost.h"
#include "ui/main-window/DetachedPhoneControlPort.h"
#include "ui/main-window/DeviceSwitchAlert.h"
#include "ui/main-window/MainWindow.h"
#include "ui/main-window/MainWindowContent.h"
#include "ui/main-window/MainWindowEnhancementHooks.h"
#include "ui/main-window/MainWindowFactsReader.h"
#include "ui/main-window/MainWindowCommands.h"
#include "ui/main-window/MainWindowGameMode.h"
#include "ui/main-window/MainWindowLookup.h"
#include "ui/main-window/MainWindowModel.h"
#include "ui/main-window/MainWindowRecording.h"
#include "ui/main-window/MainWindowSession.h"
#include "ui/main-window/MainWindowStatusReporter.h"
#include "ui/main-window/SharedLogSink.h"
#include "ui/preferences/AccountPreferencePushes.h"
#include "ui/preferences/WindowPreferences.h"

#include <QAction>
#include <QApplication>
#include <QScreen>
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

// Every window hands its connection snapshots to the shared enhancement
// controller. Until the phone controls exist, re-pointings go to a port that
// drops them. Stateless, so every window shares them.
EnhancementHost& windowEnhancementHost() {
    static ControllerEnhancementHost host;
    return host;
}

PhoneControlPort& windowPhoneControls() {
    static DetachedPhoneControlPort controls;
    return controls;
}

// The main window's first frame: 1600 × 900 centred on its screen's visible
// frame, fitted into it when the screen is smaller.
void placeMainWindow(QWidget& window) {
    QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        window.resize(1600, 900);
        return;
    }
    const QRect visible = screen->availableGeometry();
    QRect frame(0, 0, 1600, 900);
    frame.moveCenter(visible.center());
    window.setGeometry(AppLifecycleDelegate::fittedFrame(frame, visible).value_or(frame));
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
                             std::shared_ptr<platform::compute::ComputeDevice> compute,
                             const std::function<void(ApplicationAssembly&)>& afterLaunch) {
    int status = 0;
    {
        ApplicationAssembly application(scheduler, std::move(commandLineURLs), std::move(compute));
        application.launch();
        if (afterLaunch) {
            afterLaunch(application);
        }
        status = application.terminate(QApplication::exec());
    }
    return finishProcess(status);
}

ApplicationAssembly::ApplicationAssembly(platform::Scheduler& scheduler, QStringList commandLineURLs,
                                         std::shared_ptr<platform::compute::ComputeDevice> compute)
    : scheduler_(scheduler), commandLineURLs_(std::move(commandLineURLs)), compute_(std::move(compute)) {
    // Finished recordings and screenshots render their looks on the same
    // device as the preview; the engine is made on first use, after this.
    PreviewSessionStore::provideComputeDevice(compute_);
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    defaults.registerDefaults(
        {{QStringLiteral("hlV21ShadowEnabled"),
          highlightShadowDefaultFor(qEnvironmentVariableIsSet("RAVIK_V21_HIGHLIGHT_SHADOW")
                                        ? std::optional<QString>(qEnvironmentVariable("RAVIK_V21_HIGHLIGHT_SHADOW"))
                                        : std::nullopt)}});
    // The preview hub restores preview FXAA and CAS before any preview view
    // registers with it.
    startLookPreview(compute_, defaults, platform::NotificationCenter::defaultCenter());
    // The enhancement renderer's output size reaches the engine, which plans
    // "match preview" recordings, replays and screenshots from it; the
    // engine exists once a preview renders.
    startEnhancementPreview(compute_, [](const std::optional<SpatialPreviewEnhancementRenderer::OutputState>& output) {
        PreviewSessionStore::EnhancementOutputState state;
        state.isEnabled = output.has_value() && V21VideoEnhancementController::processEnhancementEnabled();
        if (output) {
            state.sourceExtent = QSize(int(output->sourceExtent.width), int(output->sourceExtent.height));
            state.outputExtent = QSize(int(output->outputExtent.width), int(output->outputExtent.height));
            state.frameGenerationBlends = output->frameGenerationBlends;
        }
        platform::Scheduler::main().post([state] { PreviewSessionStore::shared().setEnhancementOutputState(state); });
    });
    // The director finds its portrait effect by this name.
    StudioMacPortraitEffectBridge::registerWithSystemServices();
    // The enhancement controller starts before any preview can report to it.
    V21VideoEnhancementController::installShared({
        .defaults = defaults,
        .l10n = L10nManager::shared(),
        .logger = FileLogger::shared(),
        .notifications = platform::NotificationCenter::defaultCenter(),
        .clock = platform::Clock::system(),
        .commitToHub = [](const EnhancementProfile& profile) { LUTPreviewHub::shared().setEnhancementProfile(profile); },
        .computeDeviceAvailable = [available = compute_ != nullptr] { return available; },
        .filePanels = platform::FilePanels::system(),
        .clipboard = platform::Clipboard::system(),
    });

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
    // A recovery window shows the same content as the main window and, while
    // it lives, the capture side's toasts and log lines, the recording
    // reports included: the main window it stands in for is gone from the
    // user's view. They go back to the main window's model when the recovery
    // content goes.
    environment.hooks.makeMainWindowContent = [this] {
        const WindowContent content = makeWindowContent();
        if (session_) {
            MainWindowModel& model = content.content->model();
            auto reporter = std::make_shared<MainWindowStatusReporter>(model);
            session_->reportTo(reporter.get());
            QObject::connect(&model, &QObject::destroyed, session_.get(),
                             [session = session_.get(), reporter] { session->reportTo(nullptr); });
        }
        return content.root;
    };
    environment.hooks.resumeCapture = [this] {
        if (session_) {
            session_->resume();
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
    deviceEvents_.reset();
    session_.reset();
    deviceMonitor_.reset();
    captureDevices_.reset();
    menus_.reset();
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

    const WindowContent content = makeWindowContent();
    window_ = std::make_unique<MainWindow>(content.root, *content.content);
    MainWindow& window = *window_;
    window.setWindowTitle(localized(QStringLiteral("app.name")));

    // The window's capture side over its model: the first device at launch,
    // the system's device arrivals and removals, the commands posted to the
    // window, and its recording reports.
    captureDevices_ = std::make_unique<CaptureDeviceManager>();
    deviceMonitor_ = std::make_unique<platform::UdevDeviceMonitor>();
    QPointer<QWidget> shownWindow(&window);
    session_ = std::make_unique<MainWindowSession>(MainWindowSession::Services{
        .store = &captureStore,
        .deviceManager = captureDevices_.get(),
        .studio = &StudioMacController::shared(),
        .model = &content.content->model(),
        .notifications = &notifications,
        .scheduler = &scheduler_,
        .logger = &FileLogger::shared(),
        .defaults = &defaults,
        .l10n = &l10n,
        .clipboard = &platform::Clipboard::system(),
        .fileReveal = &platform::FileReveal::system(),
        .isApplicationTerminating = [] { return isApplicationTerminating(); },
        .hooks = {},
    });
    // The controller's question before switching away from a confirmed source.
    new DeviceSwitchAlert(session_->controller(), window, l10n);
    // The recording reports follow the controller's: to a recovery window
    // while one stands in for this one, back here once it is gone.
    session_->recording().reportThrough(
        [&controller = session_->controller()] { return controller.windowReporter(); });
    MainWindowSession::WindowHooks& hooks = session_->windowHooks();
    hooks.isMainWindow = [shownWindow] { return !shownWindow.isNull() && mainCaptureWindow() == shownWindow.data(); };
    hooks.activateMainWindow = [] {
        if (QWidget* main = mainCaptureWindow()) {
            main->raise();
            main->activateWindow();
        }
    };
    hooks.openFolder = [](const QString& folder) { platform::DesktopShell::system().openFolder(folder); };
    hooks.stopChipPolling = [] { ChipManager::shared().stopPolling(); };
    hooks.checkForUpdates = [] { AppUpdaterController::shared().checkForUpdates(); };
    hooks.hasModalWindow = [] { return QApplication::activeModalWidget() != nullptr; };
    // Fullscreen and game mode, with the heads-up display over the stage.
    QPointer<MainWindowGameMode> gameMode(new MainWindowGameMode(
        window, *content.content,
        MainWindowGameMode::Services{
            .scheduler = &scheduler_,
            .l10n = &l10n,
            .engine = &captureStore,
            .studio = &StudioMacController::shared(),
            .isMainCaptureWindowIdentifier = [](const QString& id) { return isMainCaptureWindowIdentifier(id); },
            .isMonitorMenuTracking =
                [session = QPointer<MainWindowSession>(session_.get())] {
                    return session && session->commands().isMonitorMenuTracking();
                },
            .screens = &platform::ScreenList::system(),
        }));
    // Fullscreen and game mode changes are changes of the window's state.
    QObject::connect(&gameMode->fullscreen(), &MainWindowFullscreen::changed, &content.content->model(),
                     &MainWindowModel::changed);
    hooks.gameMode = {.isOn = [gameMode] { return gameMode && gameMode->isGameMode(); },
                      .toggle =
                          [gameMode] {
                              if (gameMode) {
                                  gameMode->toggleGameMode();
                              }
                          }};
    hooks.rescheduleHUDHide = [gameMode] {
        if (gameMode) {
            gameMode->fullscreen().scheduleGameHUDAutoHide();
        }
    };
    hooks.holdHUD = [gameMode] {
        if (gameMode) {
            gameMode->fullscreen().holdHUD();
        }
    };
    hooks.endGameModeWork = [gameMode] {
        if (gameMode) {
            gameMode->releaseForClose();
        }
    };
    hooks.showCleanOutput = [gameMode](std::optional<std::uint32_t> display) {
        if (gameMode) {
            gameMode->showCleanOutput(display);
        }
    };
    hooks.closeCleanOutput = [gameMode] {
        if (gameMode) {
            gameMode->closeCleanOutput();
        }
    };
    MainWindowSession* session = session_.get();
    deviceEvents_ = std::make_unique<CaptureDeviceEventBridge>(
        *deviceMonitor_, *captureDevices_,
        CaptureDeviceEventBridge::Handlers{
            .connected = [session](const platform::CaptureDeviceDescription& device) { session->deviceArrived(device); },
            .disconnected = [session](const platform::CaptureDeviceDescription& device) { session->deviceLost(device); },
        });

    menus_ = std::make_unique<MenuBarBuilder>(
        *window.menuBar(), MenuBarBuilder::Services{StudioMacController::shared(), l10n, defaults, notifications},
        &window);
    menus_->setHandler(MenuHandler::quit, [this] { delegate_->requestQuit(); });
    l10n.setMainMenuBar(window.menuBar());

    auto* marker = new CaptureMainWindowMarker(scheduler_, notifications, &window);
    marker->setOnFirstResolve(
        [](QWidget& w) { applyMainWindowMinimumSize(w, StudioMacController::shared().mainMode()); });
    marker->setOnWindowWillClose([session] { session->windowWillClose(); });
    // The minimum follows the workspace.
    QObject::connect(&StudioMacController::shared(), &StudioMacController::changed, &window, [shownWindow] {
        if (shownWindow) {
            applyMainWindowMinimumSize(*shownWindow, StudioMacController::shared().mainMode());
        }
    });
    placeMainWindow(window);
    // The quit guard asks about this engine's recording.
    setActiveCaptureStore(&captureStore);
    window.show();
    session_->launch();
    session_->follow(window);  // a window shown again after it closed launches again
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
    // Until the window starts empty, the first device connects after the
    // launch listed the devices.
    scheduler_.post([session = QPointer<MainWindowSession>(session_.get())] {
        if (session) {
            session->connectAtLaunch();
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
            return session_ ? &session_->controller() : nullptr;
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
    // The window's hooks into the enhancement panels, each new window taking
    // them over from the one before.
    installEnhancementHooks(V21VideoEnhancementController::shared(), captureStore, TelemetryReporter::shared(),
                            platform::NotificationCenter::defaultCenter());
    *shownIn = content;
    // The window's interface preferences; the sidebar's controls find them on
    // the content. The appearance applies from the stored (or the account's)
    // choice before the window first shows, then follows each change.
    auto* windowPreferences =
        new WindowPreferences({defaults, UserDataCoordinator::shared(), l10n, platform::ApplicationStyle::system(),
                               AccountPreferencePushes::shared()},
                              content);
    windowPreferences->setObjectName(QStringLiteral("windowPreferences"));
    windowPreferences->applyEffectiveAppearance();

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
                        state.captureUILeaseCount = session_ && session_->controller().hasActiveCaptureLease() ? 1 : 0;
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
            .accountPreferences =
                [] {
                    const UserDataUIState& state = UserDataCoordinator::shared().state();
                    UserDataAccountPreferences preferences{UserDataUIState::effectiveLanguage(state, QString()), {}};
                    const auto reduceMotion = state.preferences.constFind(QStringLiteral("reduce_motion"));
                    if (reduceMotion != state.preferences.constEnd()) {
                        preferences.reduceMotion = std::visit([](const auto& v) { return QVariant(v); }, *reduceMotion);
                    }
                    return preferences;
                },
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
