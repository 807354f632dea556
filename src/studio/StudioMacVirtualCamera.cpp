#include "studio/StudioMacVirtualCamera.h"

namespace framewell {

QCoro::Task<int> StudioMacVirtualCamera::runInstallProbe(bool /*repair*/, LinePrinter print) {
    print(QStringLiteral("camera_install_probe=FAIL reason=extension_unavailable"));
    co_return 1;
}

QCoro::Task<int> StudioMacVirtualCamera::runTransportProbe(LinePrinter print) {
    print(QStringLiteral("camera_transport_probe=FAIL reason=extension_unavailable"));
    co_return 1;
}

}  // namespace framewell
