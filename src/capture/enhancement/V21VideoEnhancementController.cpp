#include "capture/enhancement/V21VideoEnhancementController.h"

#include "capture/engine/EnhancementEnabledFlag.h"
#include "platform/MainThread.h"
#include "platform/Scheduler.h"

#include <QPointer>

namespace framewell {

V21VideoEnhancementController::V21VideoEnhancementController(QObject* parent) : QObject(parent) {}

V21VideoEnhancementController& V21VideoEnhancementController::shared() {
    static V21VideoEnhancementController* const controller = new V21VideoEnhancementController();  // never released
    return *controller;
}

void V21VideoEnhancementController::setVirtualCameraEnhancementEnabled(bool enabled) {
    if (virtualCameraEnhancementEnabled_ == enabled) {
        return;
    }
    virtualCameraEnhancementEnabled_ = enabled;
    emit virtualCameraEnhancementEnabledChanged(enabled);
}

void V21VideoEnhancementController::setMasterEnabled(bool enabled) {
    enhancementEnabledFlag().store(enabled);
    if (profile_.enabled == enabled) {
        return;
    }
    profile_.enabled = enabled;
    emit profileChanged();
}

void V21VideoEnhancementController::postRendererStatus(const Status& status) {
    if (!enhancementEnabledFlag().load()) {
        return;
    }
    if (platform::isMainThread()) {
        setStatus(status);
        return;
    }
    // Created here but only dereferenced on the main thread; the controller
    // is a long-lived shared object.
    platform::Scheduler::main().post([self = QPointer<V21VideoEnhancementController>(this), status] {
        if (V21VideoEnhancementController* controller = self.data()) {
            controller->setStatus(status);
        }
    });
}

void V21VideoEnhancementController::setStatus(const Status& status) {
    if (status_ == status) {
        return;
    }
    status_ = status;
    emit statusChanged();
}

}  // namespace framewell
