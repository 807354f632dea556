// The window's device inventory, the bounded wait for a card's video device
// and the one-time restore of the saved single-workspace source.

#include "capture/controller/CaptureDeviceController.h"
#include "capture/engine/PreviewSessionStore.h"

namespace framewell {

std::vector<CaptureDeviceInfo> CaptureDeviceController::buildVideoInventory() const { return {}; }

std::vector<USBOnlyCaptureCardEvidence> CaptureDeviceController::usbOnlyCards(
    const std::vector<CaptureDeviceInfo>& inventory) const {
    (void)inventory;
    return {};
}

void CaptureDeviceController::storeInventory(std::vector<CaptureDeviceInfo> inventory) {
    devices_ = std::move(inventory);
    lastScanTime_ = secondsNow();
    emit changed();
}

std::optional<QString> CaptureDeviceController::usbOnlyCaptureCardHint() const { return std::nullopt; }

void CaptureDeviceController::reloadCaptureDevices() {}

void CaptureDeviceController::scheduleUVCPublicationRetry(const QString& trigger) { (void)trigger; }

void CaptureDeviceController::scheduleUVCPublicationAttempt(const QString& trigger, int attempt) {
    (void)trigger;
    (void)attempt;
}

void CaptureDeviceController::runUVCPublicationAttempt(int attempt, const QString& trigger) {
    (void)trigger;
    (void)attempt;
}

void CaptureDeviceController::showUSBOnlyCaptureCardDiagnostic(const USBOnlyCaptureCardEvidence& evidence) {
    (void)evidence;
}

void CaptureDeviceController::hydrateSingleWorkspaceSnapshot() {}

}  // namespace framewell
