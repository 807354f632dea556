#include "studio/StudioMacVirtualCamera.h"

#include "studio/StudioMacCameraTransport.h"

#include <utility>

namespace framewell {

StudioMacVirtualCamera::StudioMacVirtualCamera(std::shared_ptr<VirtualCameraFeed> transport, QObject* parent)
    : QObject(parent), transport_(std::move(transport)) {}

StudioMacVirtualCamera::~StudioMacVirtualCamera() = default;

StudioMacVirtualCamera& StudioMacVirtualCamera::shared() {
    static StudioMacVirtualCamera* const camera =
        new StudioMacVirtualCamera(std::make_shared<StudioMacCameraTransport>());  // never released
    return *camera;
}

QCoro::Task<StudioMacVirtualCamera::Result> StudioMacVirtualCamera::start() {
    co_return std::unexpected(
        Error{Error::unavailable, QStringLiteral("The Ravik Studio Camera is unavailable: its camera service is not installed.")});
}

QCoro::Task<StudioMacVirtualCamera::Result> StudioMacVirtualCamera::stop() {
    // Nothing runs, so there is nothing to stop.
    setActive(false);
    co_return Result{};
}

void StudioMacVirtualCamera::setActive(bool active) {
    if (isActive_ == active) {
        return;
    }
    isActive_ = active;
    emit isActiveChanged(active);
}

QCoro::Task<int> StudioMacVirtualCamera::runInstallProbe(bool /*repair*/, LinePrinter print) {
    print(QStringLiteral("camera_install_probe=FAIL reason=extension_unavailable"));
    co_return 1;
}

QCoro::Task<int> StudioMacVirtualCamera::runTransportProbe(LinePrinter print) {
    print(QStringLiteral("camera_transport_probe=FAIL reason=extension_unavailable"));
    co_return 1;
}

}  // namespace framewell
