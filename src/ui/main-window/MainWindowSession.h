#pragma once

#include "platform/NotificationCenter.h"
#include "platform/capture/CaptureDeviceDescription.h"
#include "ui/main-window/MainWindowCaptureHooks.h"
#include "ui/main-window/MainWindowHooks.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace framewell {

class CaptureDeviceController;
class CaptureDeviceManager;
class FileLogger;
class L10nManager;
class MainWindowCommands;
class MainWindowLaunch;
class MainWindowModel;
class MainWindowRecording;
class MainWindowStatusReporter;
class PreviewSessionStore;
class StudioMacController;
class WindowReporter;

namespace platform {
class Clipboard;
class FileReveal;
class Scheduler;
class SerialQueue;
class UserDefaults;
}  // namespace platform

// One capture window's side of the capture engine: the window's capture
// controller with the window's hooks, its launch and close, the commands
// posted to it, its recording reports, and the engine's failures it tells
// (a source that could not start, a stream that stopped, a lost card). The
// window's toasts and log lines go to its model. Main thread only; every
// service must outlive it.
class MainWindowSession : public QObject {
    Q_OBJECT
public:
    // What the window's other owners provide: the commands' hooks and the
    // session's own. Each is optional and read when used, so it may be set
    // after construction through windowHooks().
    struct WindowHooks : MainWindowHooks {
        MainWindowCaptureHooks::GameMode gameMode;
        // The close: the cursor hider is released, the HUD and cursor hides
        // are cancelled.
        std::function<void()> endGameModeWork;
        std::function<bool()> isStudioRunning;
        std::function<void(int remainingAttempts)> retryPermissionAudioReattach;
        std::function<void(bool rawOutputActive)> updateOutputActivity;
        std::function<void()> installQuickPairHandlers;
        std::function<void()> startQuickPairReceiver;
        std::function<void(const QString& reason)> queuePermissionRepair;
        // The close of the last capture window.
        std::function<void()> stopChipPolling;
    };

    struct Services {
        PreviewSessionStore* store = nullptr;                   // required
        const CaptureDeviceManager* deviceManager = nullptr;    // required
        const StudioMacController* studio = nullptr;            // required
        MainWindowModel* model = nullptr;                       // required
        platform::NotificationCenter* notifications = nullptr;  // the default centre when null
        platform::Scheduler* scheduler = nullptr;               // the main queue when null
        FileLogger* logger = nullptr;                           // FileLogger::shared() when null
        platform::UserDefaults* defaults = nullptr;             // UserDefaults::standard() when null
        L10nManager* l10n = nullptr;                            // L10nManager::shared() when null
        platform::Clipboard* clipboard = nullptr;               // none: the diagnostics are not copied
        platform::FileReveal* fileReveal = nullptr;             // none: a recording is not revealed
        std::function<bool()> isApplicationTerminating;         // the process-wide quit flag
        WindowHooks hooks;
    };

    explicit MainWindowSession(Services services, QObject* parent = nullptr);
    ~MainWindowSession() override;

    CaptureDeviceController& controller() { return *controller_; }
    MainWindowCaptureHooks& captureHooks() { return *hooks_; }
    MainWindowCommands& commands() { return *commands_; }
    MainWindowRecording& recording() { return *recording_; }
    MainWindowLaunch& launcher() { return *launch_; }
    WindowHooks& windowHooks() { return windowHooks_; }

    // The controller reports to the model unless redirected here (none: back
    // to the model).
    void reportTo(WindowReporter* reporter);

    // The window's main layout appeared: the launch, once per window life.
    void launch();
    // The window closes.
    void windowWillClose();
    // Until the window starts empty, the first device connects at launch
    // when no source is confirmed yet (there is nothing to switch away from).
    void connectAtLaunch();
    // Capture comes back after a quit drained it and was then cancelled
    // while the window stays: the window launches again if it closed and,
    // unless the session runs, the first device connects.
    void resume();
    // The window is shown again after it was hidden: one that closed
    // launches anew; one that kept its lease skips the launch entirely.
    void reappear();
    // Each time `window` is shown again after it was hidden, reappear().
    void follow(QWidget& window);

    // The system's removal of the running card, or the stream's own
    // failure; handled once, whichever comes first.
    void deviceLost(const platform::CaptureDeviceDescription& device);
    void deviceArrived(const platform::CaptureDeviceDescription& device);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void runtimeError(const platform::Notification& note);
    void showOutcome(const QString& text);
    void engineChanged();
    // The engine saved a replay: told once, then its flag goes down.
    void replaySaved();
    // A recording starts, runs, stops or finishes, or a source connects.
    bool isRecordingTransitionBusy() const;

    PreviewSessionStore& store_;
    const StudioMacController& studio_;
    MainWindowModel& model_;
    FileLogger& logger_;
    platform::UserDefaults& defaults_;
    const L10nManager& l10n_;
    platform::Scheduler& scheduler_;
    WindowHooks windowHooks_;
    std::unique_ptr<platform::SerialQueue> files_;  // folder creation and file sizes
    std::unique_ptr<MainWindowStatusReporter> statusReporter_;
    std::unique_ptr<MainWindowCaptureHooks> hooks_;
    std::unique_ptr<CaptureDeviceController> controller_;
    std::unique_ptr<MainWindowLaunch> launch_;
    std::unique_ptr<MainWindowRecording> recording_;
    std::unique_ptr<MainWindowCommands> commands_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    platform::NotificationCenter::Observation publicationFailedObservation_;
    platform::NotificationCenter::Observation startFailedObservation_;
    platform::NotificationCenter::Observation runtimeErrorObservation_;
    QWidget* followed_ = nullptr;
    bool followedHidden_ = false;  // the followed window was hidden since it was last shown
    QString lostDeviceID_;         // the device whose loss was handled last
    QString recordingMode_;
};

}  // namespace framewell
