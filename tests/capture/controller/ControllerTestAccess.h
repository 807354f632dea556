#pragma once

// The controller's private state and steps as the controller tests reach
// them; one definition for the whole test binary.

#include "ControllerTestFixture.h"

#include "capture/FourKVerificationReport.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace framewell {

struct CaptureDeviceControllerTestAccess {
    static void connSetInventory(CaptureDeviceController& window, std::vector<CaptureDeviceInfo> devices) {
        window.devices_ = std::move(devices);
    }
    static bool connChainPending(const CaptureDeviceController& window) {
        return window.fpsDriftWorkItem_.isValid() && !window.fpsDriftWorkItem_.isCancelled();
    }
    static bool connWatchdogPending(const CaptureDeviceController& window) {
        return window.hardReconnectWatchdog_.isValid() && !window.hardReconnectWatchdog_.isCancelled();
    }
    static void connSuppressFourK(CaptureDeviceController& window, bool deferred, double sessionStart) {
        window.suppressDeferredAutomaticFourK(deferred, sessionStart);
    }
    static const std::optional<QString>& connRecoveryDeviceID(const CaptureDeviceController& window) {
        return window.postStartFormatRecoveryDeviceID_;
    }
    static void connSetPendingDirector(CaptureDeviceController& window, const QString& uniqueID) {
        window.pendingDirectorPrimaryDeviceID_ = uniqueID;
    }
    static const std::optional<QString>& connPendingDirector(const CaptureDeviceController& window) {
        return window.pendingDirectorPrimaryDeviceID_;
    }

    static void driftSetInventory(CaptureDeviceController& window, std::vector<CaptureDeviceInfo> devices,
                                  const QString& selectedID, int fps) {
        window.devices_ = std::move(devices);
        window.selectedDeviceID_ = selectedID;
        window.selectedFPSCandidate_ = fps;
    }
    static void driftCheck(CaptureDeviceController& window, const std::shared_ptr<const CaptureDeviceInfo>& device,
                           ChipFamily chip, std::function<void()> continuation) {
        window.checkFrameRateDrift(device, chip, std::move(continuation));
    }
    static void driftScheduleSustained(CaptureDeviceController& window, const QString& id, ChipFamily chip,
                                       int target) {
        window.scheduleSustainedFrameRateCheck(id, chip, target);
    }
    static bool driftSustainedScheduled(const CaptureDeviceController& window) {
        return window.fpsDriftWorkItem_.isValid() && !window.fpsDriftWorkItem_.isCancelled();
    }
    static void driftCancelSustained(CaptureDeviceController& window) {
        window.fpsDriftWorkItem_.cancel();
        window.fpsDriftWorkItem_ = {};
    }
    static void driftSetPendingAudio(CaptureDeviceController& window, const QString& audioID) {
        window.selectedAudioDeviceID_ = audioID;
        window.deferredAudioAttachDeviceID_ = audioID;
    }
    static int driftLowWindows(const CaptureDeviceController& window) { return window.sustainedFPSLowWindowCount_; }

    static void attachSetInventory(CaptureDeviceController& window, std::vector<CaptureDeviceInfo> devices,
                                   const QString& selectedID, int fps) {
        window.devices_ = std::move(devices);
        window.selectedDeviceID_ = selectedID;
        window.selectedFPSCandidate_ = fps;
    }
    static void attachSetAudio(CaptureDeviceController& window, const QString& selectedAudioID,
                               std::optional<QString> deferredID) {
        window.selectedAudioDeviceID_ = selectedAudioID;
        window.deferredAudioAttachDeviceID_ = std::move(deferredID);
    }
    static void attachSetFPS(CaptureDeviceController& window, int fps) { window.selectedFPSCandidate_ = fps; }
    static void attachDeferred(CaptureDeviceController& window, std::function<void()> continuation,
                               const std::shared_ptr<const CaptureDeviceInfo>& device, ChipFamily chip,
                               const std::optional<platform::CaptureFormatDescription>& startupFormat,
                               double sessionStart, bool deferredFourK) {
        window.attachDeferredUSBAudio(std::move(continuation), device, chip, startupFormat, sessionStart,
                                      deferredFourK);
    }
    static void attachRoute(CaptureDeviceController& window, const CaptureDeviceInfo& device, int fps,
                            ChipFamily chip) {
        window.routeLockedHDMIAudio(device, fps, chip);
    }
    static double attachMinimumFPS(int baselineFPS) {
        return CaptureDeviceController::minimumPostRepairFPS(baselineFPS);
    }
    static bool attachVerified(const FourKVerificationReport& report, int baselineFPS) {
        return CaptureDeviceController::isPostRepairDeliveryVerified(report, 1920, 1080, baselineFPS);
    }
    static bool attachQuiet(const CaptureDeviceController& window) { return window.isFourKStateQuiet(); }

    static void actionsSetInventory(CaptureDeviceController& window, std::vector<CaptureDeviceInfo> devices,
                                    const QString& selectedID) {
        window.devices_ = std::move(devices);
        window.selectedDeviceID_ = selectedID;
    }
    static void actionsSetDeferredAudioAttach(CaptureDeviceController& window, const QString& audioID) {
        window.deferredAudioAttachDeviceID_ = audioID;
    }

    static void audioSetPendingRestore(CaptureDeviceController& window, bool pending,
                                       std::optional<QString> savedAudioID) {
        window.pendingSingleWorkspaceRestore_ = pending;
        window.singleWorkspaceAudioSelectionID_ = std::move(savedAudioID);
    }

    static void hardReconnectSetRepairState(CaptureDeviceController& window, int lowWindows, double lastRepair) {
        window.sustainedFPSLowWindowCount_ = lowWindows;
        window.lastSustainedFPSRepairTime_ = lastRepair;
    }
    static double hardReconnectLastRepairTime(const CaptureDeviceController& window) {
        return window.lastSustainedFPSRepairTime_;
    }

    static void usbSetHardReconnect(CaptureDeviceController& window, bool running) {
        window.hardReconnectInProgress_ = running;
    }
    static void usbStoreInventory(CaptureDeviceController& window, std::vector<CaptureDeviceInfo> devices) {
        window.storeInventory(std::move(devices));
    }
    static void usbSetAudioDevices(CaptureDeviceController& window, std::vector<RVAudioDeviceInfo> devices) {
        window.audioDevices_ = std::move(devices);
    }
    static void usbSetFPSCandidate(CaptureDeviceController& window, int fps) { window.selectedFPSCandidate_ = fps; }
    static void usbResumeReplay(CaptureDeviceController& window) { window.resumeReplayAfterConnect(); }
    static void usbRetryAudioMatch(CaptureDeviceController& window, const QString& videoID, int knownCount,
                                   const std::optional<QString>& matchedID, const QString& defaultID,
                                   const QString& defaultName) {
        window.retryAudioMatch(videoID, knownCount, matchedID, defaultID, defaultName, std::nullopt);
    }
};

}  // namespace framewell
