#include "capture/engine/EngineSessionLifecycle.h"

namespace framewell {

EngineSessionLifecycle::EngineSessionLifecycle()
    : queue_(std::make_shared<platform::SerialQueue>(QStringLiteral("com.ravik.capture.session-lifecycle"))) {}

void EngineSessionLifecycle::clearTerminationOperation(const QUuid& operationID) {
    if (terminationOperationID_ == operationID) {
        terminationOperationID_.reset();
    }
}

QUuid EngineSessionLifecycle::beginSession(double startTime) {
    sessionStartTime_ = startTime;
    connectAttemptID_ = QUuid::createUuid();
    connectAttemptStartedAt_ = sessionStartTime_;
    connectTerminalReported_ = false;
    sessionEndedTelemetrySent_ = false;
    return connectAttemptID_;
}

bool EngineSessionLifecycle::takeSessionEndedReport() {
    if (sessionEndedTelemetrySent_) {
        return false;
    }
    sessionEndedTelemetrySent_ = true;
    return true;
}

bool EngineSessionLifecycle::isConnectAttemptOpen(const QUuid& attempt) const {
    return connectAttemptID_ == attempt && !connectTerminalReported_;
}

std::optional<double> EngineSessionLifecycle::closeConnectAttempt() {
    if (connectTerminalReported_ || connectAttemptStartedAt_ <= 0) {
        return std::nullopt;
    }
    connectTerminalReported_ = true;
    return connectAttemptStartedAt_;
}

bool EngineSessionLifecycle::setDeviceDisconnected(bool disconnected) {
    if (deviceDisconnected_ == disconnected) {
        return false;
    }
    deviceDisconnected_ = disconnected;
    return true;
}

bool EngineSessionLifecycle::setDisconnectedDeviceName(const QString& name) {
    if (disconnectedDeviceName_ == name) {
        return false;
    }
    disconnectedDeviceName_ = name;
    return true;
}

}  // namespace framewell
