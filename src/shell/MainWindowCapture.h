#pragma once

#include "platform/NotificationCenter.h"
#include "platform/capture/CaptureDeviceDescription.h"

#include <QObject>
#include <QString>

#include <memory>

class QWidget;

namespace framewell {

class CaptureDeviceController;
class CaptureDeviceEventBridge;
class CaptureOutcomeToasts;
class CaptureDeviceManager;
class FileLogger;
class L10nManager;
class MainWindowCaptureHooks;
class PreviewSessionStore;
class StudioMacController;
class WindowReporter;

namespace platform {
class DeviceMonitor;
class Scheduler;
class UserDefaults;
}  // namespace platform

// The capture control of the main window as the application wires it: the
// window's controller over the capture engine with the shell's hooks, the
// system's video device arrivals and removals, the menu's record and
// screenshot commands, the toasts reported to the window (with the outcomes
// of recordings, replay saves and the start-up recovery), and the first
// connect at launch. Main thread only; every service must outlive it.
class MainWindowCapture : public QObject {
    Q_OBJECT
public:
    struct Services {
        PreviewSessionStore* store = nullptr;                 // required
        const CaptureDeviceManager* deviceManager = nullptr;  // required
        const StudioMacController* studio = nullptr;          // required
        platform::NotificationCenter* notifications = nullptr;  // the default centre when null
        platform::DeviceMonitor* deviceMonitor = nullptr;     // none: no arrivals or removals
        platform::Scheduler* scheduler = nullptr;             // the main queue when null
        FileLogger* logger = nullptr;                         // FileLogger::shared() when null
        platform::UserDefaults* defaults = nullptr;           // UserDefaults::standard() when null
        L10nManager* l10n = nullptr;                          // L10nManager::shared() when null
    };

    explicit MainWindowCapture(Services services, QObject* parent = nullptr);
    ~MainWindowCapture() override;

    CaptureDeviceController& controller() { return *controller_; }

    // Reports the controller's status-log lines and toasts and the engine's
    // outcomes to `reporter` (none: the outcomes are kept as news until a
    // reporter comes); a toast that links to a file names it as the file to
    // reveal. Borrowed: it must outlive this object or be replaced first.
    void reportTo(WindowReporter* reporter);
    // The window is shown: takes the capture lease.
    void windowShown();
    // Lists the devices and, when no source is confirmed yet, connects the
    // first one (the start needs no question: there is nothing to switch
    // away from).
    void connectAtLaunch();
    // The record command: stops a running recording, otherwise starts one
    // (after the countdown when one is set).
    void toggleRecording();
    // Capture comes back after something stopped it while the window stays
    // (a close that stopped the session, a quit that drained it and was then
    // cancelled): the lease is taken again and, unless the session runs, the
    // devices are listed and the first one connects.
    void resume();
    // Each time `window` is shown again after it was hidden, resume().
    void follow(QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showOutcomes();
    void showOutcome(const QString& text, const QString& revealPath);
    // The running card is gone, as the system's removal or the stream's own
    // failure tells; handled once, whichever of the two comes first.
    void deviceLost(const platform::CaptureDeviceDescription& device);
    // The running picture's stream failed: a lost card, or a restart at a
    // new format or rate the card or its bus refused (told as a toast).
    void runtimeError(const platform::Notification& note);

    PreviewSessionStore& store_;
    FileLogger& logger_;
    const L10nManager& l10n_;
    std::unique_ptr<CaptureOutcomeToasts> outcomes_;
    WindowReporter* reporter_ = nullptr;
    QWidget* followed_ = nullptr;
    bool followedHidden_ = false;  // the followed window was hidden since it was last shown
    std::unique_ptr<MainWindowCaptureHooks> hooks_;
    std::unique_ptr<CaptureDeviceController> controller_;
    std::unique_ptr<CaptureDeviceEventBridge> bridge_;
    platform::NotificationCenter::Observation recordObservation_;
    platform::NotificationCenter::Observation screenshotObservation_;
    platform::NotificationCenter::Observation publicationFailedObservation_;
    platform::NotificationCenter::Observation startFailedObservation_;
    platform::NotificationCenter::Observation runtimeErrorObservation_;
    QString lostDeviceID_;  // the device whose loss was handled last
};

}  // namespace framewell
