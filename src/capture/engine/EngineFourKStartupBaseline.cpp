#include "capture/engine/EngineFourKStartupBaseline.h"

namespace framewell {

bool EngineFourKStartupBaseline::mayAttempt(double sessionStart) const {
    return deferredSessionStart_ != sessionStart && attemptedSessionStart_ != sessionStart;
}

bool EngineFourKStartupBaseline::isLatePendingFor(const QString& videoDeviceID, double sessionStart) const {
    return latePending_ && latePending_->sessionStart == sessionStart && latePending_->videoDeviceID == videoDeviceID;
}

void EngineFourKStartupBaseline::beginSession(double sessionStart) {
    if (deferForNextSession_) {
        deferredSessionStart_ = sessionStart;
    } else {
        deferredSessionStart_.reset();
    }
    deferForNextSession_ = false;
    attemptedSessionStart_.reset();
    latePending_.reset();
}

void EngineFourKStartupBaseline::clear(bool dropLatePending) {
    deferForNextSession_ = false;
    deferredSessionStart_.reset();
    attemptedSessionStart_.reset();
    if (dropLatePending) {
        latePending_.reset();
    }
}

bool EngineFourKStartupBaseline::takeDeferral(double sessionStart) {
    if (deferredSessionStart_ != sessionStart) {
        return false;
    }
    deferredSessionStart_.reset();
    return true;
}

}  // namespace framewell
