// The exact-device hard reconnect.
//
// A card that stopped delivering usable video is reset with its session and
// then waited for, at growing intervals, until exactly that card is published
// again; only then is it connected with force. While this runs the hard
// reconnect owns the device selection. It always ends: with the cold
// reconnect, an abort, the failure after the last attempt, or at the latest
// through its watchdog.

#include "capture/controller/CaptureDeviceController.h"
#include "capture/engine/PreviewSessionStore.h"
#include "platform/capture/CaptureDeviceInput.h"

#include <QPointer>

#include <algorithm>
#include <array>

namespace framewell {

namespace {

// The waits before each look for the card (the last look comes 11.2 s after
// the reset completed).
constexpr std::array<double, 4> hardReconnectAttemptDelays = {0.7, 1.5, 3.0, 6.0};
constexpr int hardReconnectAttemptCount = static_cast<int>(hardReconnectAttemptDelays.size());
// Comfortably above the longest regular course (the reset, then 11.2 s of
// attempts): a hard reconnect still running then has lost its way.
constexpr double hardReconnectWatchdogSeconds = 30.0;

}  // namespace

void CaptureDeviceController::requestHardReconnect(const QString& deviceID, const QString& reason) {
    if (!hasActiveCaptureLease() || store_.isExternalVideoSourceActive()) {
        return;
    }
    const auto found = std::find_if(devices_.begin(), devices_.end(), [&deviceID](const CaptureDeviceInfo& info) {
        return info.id == deviceID || (info.device && info.device->uniqueID == deviceID);
    });
    if (found == devices_.end()) {
        return;
    }
    const std::optional<MacPrimarySourceIdentity>& confirmed = store_.confirmedPrimarySource();
    if (!confirmed || *confirmed != MacPrimarySourceIdentity::nativeCapture(found->uniqueID())) {
        return;
    }
    if (isRecordingBusy()) {
        showToast(text(QStringLiteral("status.cannot_switch_recording")));
        appendLog(QStringLiteral("[HardReconnect] SKIP — recording active reason=") + reason);
        return;
    }
    if (hardReconnectInProgress_) {
        appendLog(QStringLiteral("[HardReconnect] SKIP — already in progress reason=") + reason);
        return;
    }

    hardReconnectInProgress_ = true;
    const std::uint64_t generation = ++hardReconnectGeneration_;
    hardReconnectWatchdog_.cancel();
    hardReconnectWatchdog_ = after(hardReconnectWatchdogSeconds, [this, generation, reason] {
        if (generation != hardReconnectGeneration_ || !hardReconnectInProgress_) {
            return;
        }
        appendLog(QStringLiteral("[HardReconnect] watchdog expired — ending hard reconnect reason=") + reason);
        endHardReconnect();
    });

    fpsDriftWorkItem_.cancel();
    fpsDriftWorkItem_ = {};
    sustainedFPSLowWindowCount_ = 0;
    lastSustainedFPSRepairTime_ = 0;
    deferredAudioAttachDeviceID_.reset();
    store_.setDeviceDisconnected(false);
    store_.clearLiveFrame();
    showToast(text(QStringLiteral("hdmi.signal_not_locked.hint")));
    appendLog(QStringLiteral("[HardReconnect] start reason=") + reason + QStringLiteral(" requestedID=") + deviceID +
              QStringLiteral(" — resetSession + cold reconnect"));
    emit changed();

    const QPointer<CaptureDeviceController> self(this);
    store_.resetSession([self, generation, deviceID, reason] {
        // A completion of an earlier, already ended hard reconnect must not
        // drive the current one.
        CaptureDeviceController* window = self.data();
        if (window && generation == window->hardReconnectGeneration_) {
            window->beginHardReconnectAttempts(deviceID, reason);
        }
    });
}

bool CaptureDeviceController::bindHDMIRelockHandler() {
    const bool bound = captureUILease_ && store_.captureUILeaseRegistry().setHDMIRelockHandler(
                                              [self = QPointer<CaptureDeviceController>(this)] {
                                                  if (CaptureDeviceController* window = self.data()) {
                                                      window->handleHDMIRelockWatchdog();
                                                  }
                                              },
                                              *captureUILease_);
    if (!bound) {
        appendLog(QStringLiteral("[HDMI Relock] failed to bind reload handler to capture-window lease"));
    }
    return bound;
}

void CaptureDeviceController::handleHDMIRelockWatchdog() {
    appendLog(QStringLiteral("[HDMI Relock] watchdog FIRE → hard reconnect"));
    requestHardReconnect(selectedDeviceID_, QStringLiteral("hdmi-relock-watchdog"));
}

void CaptureDeviceController::refreshDevicesFromToolbar() {
    const std::shared_ptr<platform::CaptureDeviceInput> input = store_.currentVideoInput();
    if (input && PreviewSessionStore::isExternalCaptureCard(input->device()) && !store_.isRecordingActive()) {
        requestHardReconnect(selectedDeviceID_, QStringLiteral("toolbar-refresh"));
        return;
    }
    reloadDevices();
    refreshAudioDevices(false);
}

void CaptureDeviceController::beginHardReconnectAttempts(const QString& target, const QString& reason) {
    if (!hardReconnectInProgress_) {
        return;
    }
    // The engine completes a reset it refused at once; the card was then
    // never let go, so there is nothing to wait for.
    if (isTerminating()) {
        appendLog(QStringLiteral("[HardReconnect] ABORT — session reset skipped during termination reason=") + reason);
        endHardReconnect();
        return;
    }
    if (isRecordingBusy()) {
        appendLog(QStringLiteral("[HardReconnect] ABORT — recording became active reason=") + reason);
        endHardReconnect();
        return;
    }
    scheduleHardReconnectAttempt(target, reason, 0);
}

void CaptureDeviceController::scheduleHardReconnectAttempt(const QString& target, const QString& reason, int attempt) {
    if (!hasActiveCaptureLease()) {
        // Nothing will look for the card any more.
        endHardReconnect();
        return;
    }
    if (attempt >= hardReconnectAttemptCount) {
        endHardReconnect();
        appendLog(QStringLiteral("[HardReconnect] FAILED — exact device did not republish reason=") + reason);
        showToast(text(QStringLiteral("status.no_device")));
        refreshAudioDevices(true);
        return;
    }
    hardReconnectAttemptWorkItem_.cancel();
    hardReconnectAttemptWorkItem_ =
        after(hardReconnectAttemptDelays[static_cast<std::size_t>(std::max(attempt, 0))],
              [this, reason, target, attempt] { runHardReconnectAttempt(reason, target, attempt); });
}

void CaptureDeviceController::runHardReconnectAttempt(const QString& reason, const QString& target, int attempt) {
    if (!hasActiveCaptureLease()) {
        endHardReconnect();
        return;
    }
    if (!hardReconnectInProgress_) {
        return;
    }
    if (isRecordingBusy()) {
        endHardReconnect();
        appendLog(QStringLiteral("[HardReconnect] ABORT — recording became active reason=") + reason);
        return;
    }

    // The next look keeps its time however long this listing takes; it is
    // cancelled once the card is found.
    if (attempt + 1 < hardReconnectAttemptCount) {
        scheduleHardReconnectAttempt(target, reason, attempt + 1);
    }
    const std::uint64_t generation = hardReconnectGeneration_;
    listVideoInventory([this, generation, reason, target, attempt](VideoInventoryListing listing) {
        // Only the hard reconnect that asked, while it still runs.
        if (generation != hardReconnectGeneration_ || !hardReconnectInProgress_) {
            return;
        }
        if (!hasActiveCaptureLease()) {
            endHardReconnect();
            return;
        }
        if (isRecordingBusy()) {
            endHardReconnect();
            appendLog(QStringLiteral("[HardReconnect] ABORT — recording became active reason=") + reason);
            return;
        }
        storeInventory(std::move(listing.inventory));
        concludeHardReconnectAttempt(reason, target, attempt);
    });
}

void CaptureDeviceController::concludeHardReconnectAttempt(const QString& reason, const QString& target,
                                                           int attempt) {
    const auto found = std::find_if(devices_.begin(), devices_.end(), [&target](const CaptureDeviceInfo& info) {
        return info.id == target || (info.device && info.device->uniqueID == target);
    });
    if (found == devices_.end()) {
        appendLog(QStringLiteral("[HardReconnect] exact device not visible attempt=") + QString::number(attempt + 1) +
                  QLatin1Char('/') + QString::number(hardReconnectAttemptCount) + QStringLiteral(" reason=") + reason);
        if (attempt + 1 >= hardReconnectAttemptCount) {
            scheduleHardReconnectAttempt(target, reason, attempt + 1);  // gives up
        }
        return;
    }
    const CaptureDeviceInfo entry = *found;
    if (!isCaptureCardEntry(entry)) {
        appendLog(QStringLiteral("[HardReconnect] ABORT — requested endpoint is not an HDMI capture card target=") +
                  entry.name + QStringLiteral(" reason=") + reason);
        endHardReconnect();
        return;
    }
    lastConfirmedExternalID_ = entry.id;
    setSelectedDeviceID(entry.id);
    ConnectOptions options;
    options.force = true;
    connectToSelectedDevice(entry.id, options);
    appendLog(QStringLiteral("[HardReconnect] cold reconnect issued target=") + entry.name +
              QStringLiteral(" reason=") + reason);
    endHardReconnect();
}

void CaptureDeviceController::endHardReconnect() {
    const bool wasInProgress = hardReconnectInProgress_;
    hardReconnectInProgress_ = false;
    hardReconnectWatchdog_.cancel();
    hardReconnectWatchdog_ = {};
    hardReconnectAttemptWorkItem_.cancel();
    hardReconnectAttemptWorkItem_ = {};
    if (wasInProgress) {
        emit changed();
    }
}

}  // namespace framewell
