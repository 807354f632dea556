#include "capture/preview/LUTPreviewHubPort.h"

#include <atomic>

namespace framewell {

namespace {
std::atomic<LUTPreviewHubPort*>& installedPort() {
    static std::atomic<LUTPreviewHubPort*> port{nullptr};
    return port;
}
}  // namespace

LUTPreviewHubPort* LUTPreviewHubPort::installed() {
    return installedPort().load(std::memory_order_acquire);
}

void LUTPreviewHubPort::install(LUTPreviewHubPort* port) {
    installedPort().store(port, std::memory_order_release);
}

}  // namespace framewell
