#include "studio/StudioMacController.h"

#include "platform/MainThread.h"

namespace framewell {

StudioMacController::StudioMacController(QObject* parent) : QObject(parent) {}

StudioMacController& StudioMacController::shared() {
    static StudioMacController* const instance = new StudioMacController;  // never released
    return *instance;
}

void StudioMacController::setMainMode(StudioMacMainMode mode) {
    platform::assertMainThread();
    if (mainMode_ == mode) {
        return;
    }
    mainMode_ = mode;
    emit changed();
}

void StudioMacController::setCameraActive(bool active) {
    platform::assertMainThread();
    if (isCameraActive_ == active) {
        return;
    }
    isCameraActive_ = active;
    emit changed();
}

QCoro::Task<bool> StudioMacController::stopAllOutputsAndWait() { co_return true; }

void StudioMacController::setStandInState(bool replayBuffering, bool savingReplay, bool blocksModeSwitch,
                                          bool recordingBusy) {
    isReplayBuffering_ = replayBuffering;
    isSavingReplay_ = savingReplay;
    blocksModeSwitch_ = blocksModeSwitch;
    isRecordingBusy_ = recordingBusy;
    emit changed();
}

}  // namespace framewell
