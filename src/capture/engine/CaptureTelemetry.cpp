#include "capture/engine/CaptureTelemetry.h"

#include <atomic>

namespace framewell {

namespace {
DisabledCaptureTelemetry& disabledTelemetry() {
    static DisabledCaptureTelemetry instance;
    return instance;
}
std::atomic<CaptureTelemetry*> registeredTelemetry{nullptr};
}  // namespace

CaptureTelemetry& CaptureTelemetry::shared() {
    CaptureTelemetry* registered = registeredTelemetry.load(std::memory_order_acquire);
    return registered ? *registered : disabledTelemetry();
}

void CaptureTelemetry::setShared(CaptureTelemetry* telemetry) {
    registeredTelemetry.store(telemetry, std::memory_order_release);
}

}  // namespace framewell
