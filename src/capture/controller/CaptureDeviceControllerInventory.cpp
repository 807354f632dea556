// The window's device inventory, the bounded wait for a card's video device
// and the one-time restore of the saved single-workspace source.

#include "capture/CaptureDeviceManager.h"
#include "capture/USBDeviceInfo.h"
#include "capture/controller/CaptureDeviceController.h"
#include "capture/controller/CaptureWindowHooks.h"
#include "capture/engine/PreviewSessionStore.h"

#include <QPointer>

#include <algorithm>
#include <array>
#include <utility>

namespace framewell {

namespace {

// A card just plugged in may show up on the USB bus seconds before its video
// function is published; these are the waits before each look (15.5 s in all).
constexpr std::array<double, 5> uvcPublicationRetryDelays = {0.5, 1.0, 2.0, 4.0, 8.0};
constexpr int uvcPublicationAttemptCount = static_cast<int>(uvcPublicationRetryDelays.size());

// The cards of `scan` that no video device of `inventory` stands for, in scan
// order. Only vendor and product ids are compared: two identical cards are
// matched by either's video device.
std::vector<USBOnlyCaptureCardEvidence> unmatchedCards(const std::vector<USBOnlyCaptureCardEvidence>& scan,
                                                       const std::vector<CaptureDeviceInfo>& inventory) {
    std::vector<USBIdentityPair> visible;
    for (const CaptureDeviceInfo& info : inventory) {
        if (!info.device) {
            continue;
        }
        if (const std::optional<USBIdentityPair> ids = CaptureDeviceManager::matchUSBDevice(*info.device)) {
            visible.push_back(*ids);
        }
    }
    std::vector<USBOnlyCaptureCardEvidence> cards;
    for (const USBOnlyCaptureCardEvidence& evidence : scan) {
        const USBIdentityPair ids{evidence.vendorID, evidence.productID};
        if (std::find(visible.begin(), visible.end(), ids) == visible.end()) {
            cards.push_back(evidence);
        }
    }
    return cards;
}

QString idsText(const USBOnlyCaptureCardEvidence& evidence) {
    return usbIdPairText(evidence.vendorID, evidence.productID);
}

}  // namespace

void CaptureDeviceController::listOffMainThread(
    std::function<std::function<void()>(const CaptureDeviceManager&)> work) {
    // The manager is copied: it only holds its device sources, which the
    // listing then keeps for as long as it runs.
    store_.runOnUtilityQueue([manager = deviceManager_, alive = std::weak_ptr<int>(alive_),
                              work = std::move(work)]() -> std::function<void()> {
        if (alive.expired()) {
            return {};
        }
        std::function<void()> step = work(manager);
        if (!step) {
            return {};
        }
        return [alive, step = std::move(step)] {
            if (!alive.expired()) {
                step();
            }
        };
    });
}

void CaptureDeviceController::listVideoInventory(std::function<void(VideoInventoryListing)> done) {
    listOffMainThread([done = std::move(done)](const CaptureDeviceManager& manager) -> std::function<void()> {
        VideoInventoryListing listing;
        listing.inventory = manager.enumerateVideoDevices();
        std::erase_if(listing.inventory, [](const CaptureDeviceInfo& info) {
            return isOwnVirtualCamera(info.device ? info.device->uniqueID : info.id);
        });
        listing.usbOnlyCards = unmatchedCards(manager.scanUSBCaptureCards(), listing.inventory);
        return [done, listing = std::move(listing)]() mutable { done(std::move(listing)); };
    });
}

void CaptureDeviceController::storeInventory(std::vector<CaptureDeviceInfo> inventory) {
    devices_ = std::move(inventory);
    // The engine lists its own device objects for the new inventory.
    store_.refreshCaptureDevices();
    lastScanTime_ = secondsNow();
    emit changed();
}

std::optional<QString> CaptureDeviceController::usbOnlyCaptureCardHint() const {
    if (usbOnlyCaptureCards_.empty()) {
        return std::nullopt;
    }
    const USBOnlyCaptureCardEvidence& first = usbOnlyCaptureCards_.front();
    return first.displayName() + QStringLiteral(" (") + idsText(first) + QStringLiteral(") · ") +
           text(QStringLiteral("troubleshoot.mac_no_device_step5"));
}

void CaptureDeviceController::afterInventoryReload(std::function<void()> done) {
    if (!done) {
        return;
    }
    if (!isReloadingDevices()) {
        done();
        return;
    }
    inventoryReload_.whenSettled(std::move(done));
}

void CaptureDeviceController::runAfterInventoryReload() {
    if (isReloadingDevices()) {
        return;
    }
    const std::vector<std::function<void()>> waiting = inventoryReload_.takeWaiting();
    for (const std::function<void()>& done : waiting) {
        done();
    }
}

void CaptureDeviceController::reloadDevices() {
    if (!hasActiveCaptureLease()) {
        return;
    }
    // A wake already under way counts as the sleep being over: its reset
    // lists the devices again when it completes.
    const bool sleeping = store_.isSourceSleeping() && !wakeFromSleepResetPending_;
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    appendLog(QStringLiteral("[Reload] reloadDevices() called (isSourceSleeping=") + flag(sleeping) +
              QStringLiteral(", isRunning=") + flag(store_.isRunning()) + QStringLiteral(", deviceDisconnected=") +
              flag(store_.deviceDisconnected()) + QLatin1Char(')'));
    if (!sleeping) {
        reloadCaptureDevices();
        return;
    }
    // A source that fell asleep does not wake by itself: its session is
    // replaced.
    wakeFromSleepResetPending_ = true;
    store_.resetSession([self = QPointer<CaptureDeviceController>(this)] {
        if (CaptureDeviceController* window = self.data()) {
            window->finishWakeFromSleep();
        }
    });
}

void CaptureDeviceController::finishWakeFromSleep() {
    wakeFromSleepResetPending_ = false;
    if (!hasActiveCaptureLease()) {
        runAfterInventoryReload();
        return;
    }
    store_.requestFullPassthroughRebuild();
    appendLog(QStringLiteral("Wake from sleep: old session drained; rebuilding current graph"));
    reloadCaptureDevices();
}

void CaptureDeviceController::reloadCaptureDevices() {
    if (!hasActiveCaptureLease()) {
        runAfterInventoryReload();
        return;
    }
    hydrateSingleWorkspaceSnapshot();

    const std::uint64_t generation = inventoryReload_.begin();
    listVideoInventory([this, generation](VideoInventoryListing listing) {
        // A newer reload was asked for after this one: its listing follows
        // and decides.
        if (!inventoryReload_.settle(generation)) {
            return;
        }
        if (hasActiveCaptureLease()) {
            applyReloadedInventory(std::move(listing));
        }
        runAfterInventoryReload();
    });
}

void CaptureDeviceController::applyReloadedInventory(VideoInventoryListing listing) {
    storeInventory(std::move(listing.inventory));
    appendLog(QStringLiteral("Found ") + QString::number(devices_.size()) + QStringLiteral(" video devices"));

    usbOnlyCaptureCards_ = std::move(listing.usbOnlyCards);
    if (!usbOnlyCaptureCards_.empty()) {
        const USBOnlyCaptureCardEvidence first = usbOnlyCaptureCards_.front();
        showUSBOnlyCaptureCardDiagnostic(first);
        appendLog(QStringLiteral("[USB] Enumerated ") + first.displayName() + QStringLiteral(" (") + idsText(first) +
                  QStringLiteral(") without a visible AVCapture video device"));
        startUVCPublicationRetry(QStringLiteral("reload"), usbOnlyCaptureCards_);
    } else {
        videoDiscoveryRetryActive_ = false;
        videoDiscoveryRetryWorkItem_.cancel();
        videoDiscoveryRetryWorkItem_ = {};
        lastUSBOnlyDiagnosticID_.clear();
    }
    emit changed();

    // The hard reconnect owns the selection until it ends.
    if (hardReconnectInProgress_) {
        appendLog(QStringLiteral("[Reload] device selection held — bounded hard reconnect in progress"));
        return;
    }

    const std::optional<MacPrimarySourceIdentity>& confirmed = store_.confirmedPrimarySource();
    if (!didAttemptInitialSingleWorkspaceRestore_ && hooks_.isSingleWorkspace() && singleWorkspaceSnapshotCaptured_ &&
        singleWorkspaceDeviceID_ && !confirmed && !store_.isExternalVideoSourceActive()) {
        // Tried once per window, whatever comes of it.
        didAttemptInitialSingleWorkspaceRestore_ = true;
        appendLog(QStringLiteral("[Workspace] restoring persisted Single source after fresh inventory"));
        hooks_.restoreSingleWorkspace();
        return;
    }

    if (store_.isExternalVideoSourceActive() || !confirmed ||
        confirmed->kind != MacPrimarySourceIdentity::Kind::nativeCapture) {
        return;
    }
    const QString id = confirmed->identifier;
    const auto found = std::find_if(devices_.begin(), devices_.end(), [&id](const CaptureDeviceInfo& info) {
        return info.device && info.device->uniqueID == id;
    });
    if (found == devices_.end()) {
        showToast(usbOnlyCaptureCardHint().value_or(text(QStringLiteral("source.unavailable_message"))));
        return;
    }
    if (selectedDeviceID_ != id) {
        setSelectedDeviceID(id);
    }
    // An unplugged card comes back through the USB arrival handling.
    if (store_.deviceDisconnected()) {
        return;
    }
    ConnectOptions options;
    options.force = false;
    connectToSelectedDevice(id, options);
}

void CaptureDeviceController::scheduleUVCPublicationRetry(const QString& trigger) {
    if (!hasActiveCaptureLease() || videoDiscoveryRetryActive_) {
        return;
    }
    listVideoInventory([this, trigger](VideoInventoryListing listing) {
        startUVCPublicationRetry(trigger, std::move(listing.usbOnlyCards));
    });
}

void CaptureDeviceController::startUVCPublicationRetry(const QString& trigger,
                                                       std::vector<USBOnlyCaptureCardEvidence> cards) {
    if (!hasActiveCaptureLease() || videoDiscoveryRetryActive_ || cards.empty()) {
        return;
    }
    usbOnlyCaptureCards_ = std::move(cards);
    videoDiscoveryRetryActive_ = true;
    appendLog(QStringLiteral("[USB] Scheduling bounded UVC publication retry trigger=") + trigger);
    scheduleUVCPublicationAttempt(trigger, 0);
}

void CaptureDeviceController::scheduleUVCPublicationAttempt(const QString& trigger, int attempt) {
    if (!hasActiveCaptureLease()) {
        return;
    }
    videoDiscoveryRetryWorkItem_.cancel();
    if (attempt < 0 || attempt >= uvcPublicationAttemptCount) {
        videoDiscoveryRetryActive_ = false;
        videoDiscoveryRetryWorkItem_ = {};
        if (!usbOnlyCaptureCards_.empty()) {
            showUSBOnlyCaptureCardDiagnostic(usbOnlyCaptureCards_.front());
        }
        emit changed();
        return;
    }
    videoDiscoveryRetryWorkItem_ = after(uvcPublicationRetryDelays[static_cast<std::size_t>(attempt)],
                                         [this, attempt, trigger] { runUVCPublicationAttempt(attempt, trigger); });
}

void CaptureDeviceController::runUVCPublicationAttempt(int attempt, const QString& trigger) {
    if (!hasActiveCaptureLease()) {
        return;
    }
    // The next look keeps its time however long this listing takes; it is
    // cancelled once the card's video device shows.
    if (attempt + 1 < uvcPublicationAttemptCount) {
        scheduleUVCPublicationAttempt(trigger, attempt + 1);
    }
    listVideoInventory([this, attempt](VideoInventoryListing listing) {
        // The retry may have ended meanwhile (a reload found the card, the
        // window closed).
        if (hasActiveCaptureLease() && videoDiscoveryRetryActive_) {
            concludeUVCPublicationAttempt(attempt, std::move(listing.usbOnlyCards));
        }
    });
}

void CaptureDeviceController::concludeUVCPublicationAttempt(int attempt,
                                                            std::vector<USBOnlyCaptureCardEvidence> cards) {
    if (cards.empty()) {
        videoDiscoveryRetryActive_ = false;
        videoDiscoveryRetryWorkItem_.cancel();
        videoDiscoveryRetryWorkItem_ = {};
        appendLog(QStringLiteral("[USB] UVC video publication became visible after retry attempt=") +
                  QString::number(attempt + 1));
        reloadCaptureDevices();
        return;
    }
    usbOnlyCaptureCards_ = std::move(cards);
    emit changed();
    if (attempt + 1 < uvcPublicationAttemptCount) {
        return;  // the next look is scheduled already
    }
    videoDiscoveryRetryActive_ = false;
    videoDiscoveryRetryWorkItem_ = {};
    const USBOnlyCaptureCardEvidence first = usbOnlyCaptureCards_.front();
    showUSBOnlyCaptureCardDiagnostic(first);
    appendLog(QStringLiteral("[USB] UVC publication unavailable after ") + QString::number(uvcPublicationAttemptCount) +
              QStringLiteral(" retries device=") + idsText(first));
}

void CaptureDeviceController::showUSBOnlyCaptureCardDiagnostic(const USBOnlyCaptureCardEvidence& evidence) {
    const QString diagnosticID = evidence.diagnosticID();
    if (lastUSBOnlyDiagnosticID_ == diagnosticID) {
        return;
    }
    lastUSBOnlyDiagnosticID_ = diagnosticID;
    showToast(evidence.displayName() + QStringLiteral(" (") + idsText(evidence) + QStringLiteral(") · ") +
              text(QStringLiteral("troubleshoot.mac_no_device_step5")));
}

void CaptureDeviceController::hydrateSingleWorkspaceSnapshot() {
    // The persisted identity is read once per window; later saves are the
    // window's own and already in its state.
    if (didHydrateSingleWorkspaceSnapshot_ || singleWorkspaceSnapshotCaptured_) {
        return;
    }
    didHydrateSingleWorkspaceSnapshot_ = true;
    const std::optional<CaptureWindowHooks::SingleWorkspaceSnapshot> snapshot =
        hooks_.persistedSingleWorkspaceSnapshot();
    if (!snapshot) {
        return;
    }
    singleWorkspaceSnapshotCaptured_ = true;
    singleWorkspaceDeviceID_ =
        snapshot->deviceID.isEmpty() ? std::nullopt : std::optional<QString>(snapshot->deviceID);
    singleWorkspaceAudioSelectionID_ =
        snapshot->audioSelectionID.isEmpty() ? std::nullopt : std::optional<QString>(snapshot->audioSelectionID);
}

}  // namespace framewell
