#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

namespace framewell {

class AppLifecycleDelegate;
class CaptureDeviceManager;
class MainWindow;
class CaptureDeviceEventBridge;
class MainWindowContent;
class MainWindowSession;
class MenuBarBuilder;
class PreviewSessionStore;
class SingleInstance;

namespace platform {
class Scheduler;
class TerminationSignals;
class UdevDeviceMonitor;
namespace compute {
class ComputeDevice;
}
}  // namespace platform

// The application as the user runs it, wired in one place: the lifecycle
// delegate over the process's shared services, the single-instance rule, the
// termination signals, the start-up chores, and, for the copy that stays,
// the capture engine with its leftover recovery, the main window with its
// menu bar, the window's capture control and the first connect at launch.
// The executable and the tests that drive the whole application build it the
// same way. Main thread only; one per process (it uses the process's shared
// services, so it must be built after QApplication and the main scheduler).
//
// Order that matters: nothing reaches the output folders before the
// single-instance rule has decided that this copy stays. A copy that hands
// over to the running one never creates the capture engine.
class ApplicationAssembly {
public:
    // Names the application: folders, settings and the desktop entry hang on
    // these names, so this runs right after QApplication is made.
    static void configureApplication();
    // The process's last step, after the assembly is gone (or was never
    // made): the log and the settings reach the disk and the main scheduler
    // is cleared. Answers `status`.
    static int finishProcess(int status);

    // The application's run: builds the assembly, launches it, calls
    // `afterLaunch` (if any), runs the event loop, lets the assembly go and
    // finishes the process. Answers the exit status.
    // `compute` is the application's one compute device (main makes it);
    // the picture paths get it from the assembly.
    static int run(platform::Scheduler& scheduler, QStringList commandLineURLs,
                   std::shared_ptr<platform::compute::ComputeDevice> compute,
                   const std::function<void(ApplicationAssembly&)>& afterLaunch = {});

    ApplicationAssembly(platform::Scheduler& scheduler, QStringList commandLineURLs,
                        std::shared_ptr<platform::compute::ComputeDevice> compute = nullptr);
    ~ApplicationAssembly();
    ApplicationAssembly(const ApplicationAssembly&) = delete;
    ApplicationAssembly& operator=(const ApplicationAssembly&) = delete;

    // Claims the single instance and runs the start-up chores; the copy that
    // stays recovers leftover staging files and shows its main window. The
    // first device connects one main-queue turn later. Once.
    void launch();
    // After the event loop returned `status`: the delegate's last step and,
    // for the copy that stays, the engine's queued work. Answers `status`.
    int terminate(int status);

    bool isDuplicateInstance() const;
    AppLifecycleDelegate& delegate() { return *delegate_; }
    // The copy that stays, after launch(); null otherwise.
    MainWindow* mainWindow() const { return window_.get(); }
    // The main window's capture side, after launch(); null otherwise.
    MainWindowSession* session() const { return session_.get(); }
    MenuBarBuilder* menus() const { return menus_.get(); }
    // The compute device the enhancement, looks and still export run on;
    // null only in tests that assemble without one.
    const std::shared_ptr<platform::compute::ComputeDevice>& computeDevice() const { return compute_; }
    // The capture engine (made on first use: never by a copy that hands over).
    PreviewSessionStore& engine();
    // Chooses the menu item titled by `key` as the user would. False when
    // there is no main window or the item has no action now.
    bool chooseMenuItem(const QString& key);

private:
    void buildMainWindow();
    struct WindowContent {
        QWidget* root = nullptr;  // what the window holds
        MainWindowContent* content = nullptr;
    };
    // A window's content: the user-data root views around the window's own
    // model, preview stage, toast band and status strip. The main window and
    // a recovery window each get one.
    WindowContent makeWindowContent();

    platform::Scheduler& scheduler_;
    QStringList commandLineURLs_;
    std::shared_ptr<platform::compute::ComputeDevice> compute_;
    bool launched_ = false;
    std::unique_ptr<AppLifecycleDelegate> delegate_;
    std::unique_ptr<SingleInstance> singleInstance_;  // none without a private folder
    std::unique_ptr<platform::TerminationSignals> signalWatcher_;
    // The main window and what hangs on it, made only by the copy that stays;
    // released in reverse order.
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<MenuBarBuilder> menus_;
    std::unique_ptr<CaptureDeviceManager> captureDevices_;
    std::unique_ptr<platform::UdevDeviceMonitor> deviceMonitor_;
    std::unique_ptr<MainWindowSession> session_;
    std::unique_ptr<CaptureDeviceEventBridge> deviceEvents_;
};

}  // namespace framewell
