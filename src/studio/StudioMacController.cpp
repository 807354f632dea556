#include "studio/StudioMacController.h"

#include "app/L10nManager.h"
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

void StudioMacController::setAutomaticHighlightEnabled(bool enabled) {
    platform::assertMainThread();
    if (automaticHighlightEnabled_ == enabled) {
        return;
    }
    automaticHighlightEnabled_ = enabled;
    emit changed();
}

bool StudioMacController::hasActiveOutputs() const {
    return isRecordingBusy_ || isCameraActive_ || isReplayBuffering_ || isSavingReplay_;
}

bool StudioMacController::isTransitionBusy() const {
    return isReplayBuffering_ || isSavingReplay_ || blocksModeSwitch_;
}

QString StudioMacController::modeSwitchBlockedMessage(const L10nManager& l10n) const {
    const bool replayCacheHolds =
        !hasActiveOutputs() && mainMode_ == StudioMacMainMode::director && automaticHighlightEnabled_;
    return l10n.localized(replayCacheHolds ? QStringLiteral("studio.replay_cache_blocks_switch")
                                           : QStringLiteral("mac.inline.c23922c916e9d508"));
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
