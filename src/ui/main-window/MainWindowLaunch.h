#pragma once

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace framewell {

class CaptureUILeaseRegistry;
class MainWindowModel;

// A capture window's launch and close. The launch runs once per window life
// (a window shown again keeps its lease and skips it): it takes the window's
// capture lease, opens the log session's lines, installs the quick-pair
// handlers, hands the stored media folders to the engine, lists the devices
// and binds the HDMI relock reload to the lease. The close gives the lease
// back, ends the window's capture work and game-mode leftovers, and stops the
// capture chip's polling once no capture window holds a lease. Main thread;
// the model and the registry must outlive it.
class MainWindowLaunch {
public:
    static inline const QString receiverEnabledKey = QStringLiteral("ravikLink.receiverEnabled");

    // What the launch log line reports of the engine.
    struct ModeFacts {
        bool replayEnabled = false;
        bool highlightEnabled = false;
        bool ocrEnabled = false;
        bool visualDetect = false;
    };

    // Every port is optional; a missing one does nothing.
    struct Ports {
        // Takes a lease from the registry for this window and answers it.
        std::function<QUuid()> acquireLease;
        // Gives this window's lease (and its relock handler) back.
        std::function<void()> releaseLease;
        // Sets the quick-pair receiver's handlers (replacing earlier ones).
        std::function<void()> installQuickPairHandlers;
        std::function<void()> startQuickPairReceiver;
        std::function<void(const QString& recordingDir, const QString& snapshotDir)> applyCustomFolders;
        std::function<void(const QString& reason)> queuePermissionRepair;
        std::function<void()> reloadDevices;
        std::function<void(bool keepSavedChoice)> refreshAudioDevices;
        std::function<ModeFacts()> modeFacts;
        // Binds the HDMI relock reload (the hard reconnect of the running
        // card) to the window's lease; false when the lease is not
        // registered (the binder logs it).
        std::function<bool()> bindHDMIRelockHandler;
        // The close: the countdown, the hard reconnect, the video discovery
        // retry, the drift check and the deferred audio attach end.
        std::function<void()> endCaptureWork;
        // The close: game mode's cursor hider is released and the HUD and
        // cursor hides are cancelled.
        std::function<void()> endGameModeWork;
        std::function<void()> stopChipPolling;
    };

    MainWindowLaunch(MainWindowModel& model, CaptureUILeaseRegistry& registry, Ports ports);

    // The window's main layout appeared.
    void launch();
    // The window closes.
    void windowWillClose();
    // A window that closed and is shown again launches again.
    bool hasLaunched() const { return lease_.has_value(); }
    const std::optional<QUuid>& lease() const { return lease_; }

private:
    MainWindowModel& model_;
    CaptureUILeaseRegistry& registry_;
    Ports ports_;
    std::optional<QUuid> lease_;
};

}  // namespace framewell
