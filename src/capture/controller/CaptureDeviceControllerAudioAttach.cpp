// The verified USB audio attach and the 1080p baseline repair after it.

#include "capture/controller/CaptureDeviceController.h"
#include "capture/engine/PreviewSessionStore.h"

namespace framewell {

void CaptureDeviceController::attachDeferredUSBAudio(std::function<void()> continuation,
                                                     const std::shared_ptr<const CaptureDeviceInfo>& device,
                                                     ChipFamily chipFamily,
                                                     const std::optional<platform::CaptureFormatDescription>& startupFormat,
                                                     double sessionStart, bool deferredFourK) {
    (void)device;
    (void)chipFamily;
    (void)startupFormat;
    (void)sessionStart;
    (void)deferredFourK;
    continuation();
}

bool CaptureDeviceController::isAttachCurrent(const AttachContext& context) const {
    (void)context;
    return false;
}

void CaptureDeviceController::giveUpAttach(const AttachContext& context) { (void)context; }

void CaptureDeviceController::attachUSBAudioAfterFreshVideo(AttachContext context) { (void)context; }

void CaptureDeviceController::pollFreshVideoForUSBAudio(AttachContext context) { (void)context; }

void CaptureDeviceController::repairPostAudioBaseline(AttachContext context) { (void)context; }

void CaptureDeviceController::verifyPostRepairBaseline(AttachContext context) { (void)context; }

void CaptureDeviceController::finishPostAudioBaseline(bool ready,
                                                      const std::optional<CaptureLateAudioBaselinePending>& claim,
                                                      double sessionStart) {
    (void)ready;
    (void)claim;
    (void)sessionStart;
}

void CaptureDeviceController::routeLockedHDMIAudio(const CaptureDeviceInfo& videoDevice, int baselineFPS,
                                                   ChipFamily chipFamily) {
    (void)videoDevice;
    (void)baselineFPS;
    (void)chipFamily;
}

bool CaptureDeviceController::isFourKStateQuiet() const { return true; }

}  // namespace framewell
