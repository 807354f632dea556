#include "ui/main-window/MainWindowLaunch.h"

#include "capture/engine/CaptureUILeaseRegistry.h"
#include "platform/UserDefaults.h"
#include "ui/main-window/MainWindowModel.h"
#include "ui/main-window/PortCall.h"

namespace framewell {

namespace {

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

MainWindowLaunch::MainWindowLaunch(MainWindowModel& model, CaptureUILeaseRegistry& registry, Ports ports)
    : model_(model), registry_(registry), ports_(std::move(ports)) {}

void MainWindowLaunch::launch() {
    if (lease_) {
        return;  // launched before: a window shown again keeps what it set up
    }
    lease_ = ports_.acquireLease ? ports_.acquireLease() : registry_.acquire();
    // Each launch opens a session in the log file, so a window closed and
    // shown again starts its lines under a banner of its own.
    model_.appendSessionStartBanner();
    model_.appendLog(QStringLiteral("App launched"));
    callPort(ports_.installQuickPairHandlers);
    if (model_.settings().defaults().boolValue(receiverEnabledKey).value_or(false)) {
        callPort(ports_.startQuickPairReceiver);
    }
    MainWindowSettings& settings = model_.settings();
    callPort(ports_.applyCustomFolders, settings.read(MainWindowSettings::customRecordingDir),
         settings.read(MainWindowSettings::customSnapshotDir));
    callPort(ports_.queuePermissionRepair, QStringLiteral("launch"));
    // A microphone grant seen from now on is a change, not the first reading.
    model_.viewState().hasInitialPermissionStatusSnapshot = true;
    callPort(ports_.reloadDevices);
    callPort(ports_.refreshAudioDevices, false);

    const ModeFacts mode = ports_.modeFacts ? ports_.modeFacts() : ModeFacts{};
    const bool silentReplay = settings.read(MainWindowSettings::recordingModeRaw) == QLatin1String("silentReplay");
    model_.appendLog(QStringLiteral("[Mode] launch mode=") +
                     (silentReplay ? QStringLiteral("silentReplay") : QStringLiteral("fullRecording")) +
                     QStringLiteral(", replayEnabled=") + flag(mode.replayEnabled) +
                     QStringLiteral(", highlightEnabled=") + flag(mode.highlightEnabled) +
                     QStringLiteral(", ocrEnabled=") + flag(mode.ocrEnabled) + QStringLiteral(", visualDetect=") +
                     flag(mode.visualDetect));

    callPort(ports_.bindHDMIRelockHandler);
}

void MainWindowLaunch::windowWillClose() {
    if (lease_) {
        if (ports_.releaseLease) {
            ports_.releaseLease();
        } else {
            registry_.release(*lease_);
        }
        lease_.reset();
    }
    callPort(ports_.endCaptureWork);
    callPort(ports_.endGameModeWork);
    if (registry_.count() == 0) {
        callPort(ports_.stopChipPolling);  // no capture window remains
    }
}

}  // namespace framewell
