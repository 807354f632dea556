#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

namespace framewell {

// The virtual camera fed with the program picture: installing its camera
// service and checking that frames reach it.
//
// The camera service (the ravik-studio-camera daemon over v4l2loopback) is
// not part of this build yet, so both probes report that it is unavailable.
class StudioMacVirtualCamera {
public:
    // Writes one result line (without its line end).
    using LinePrinter = std::function<void(const QString& line)>;

    // Installs (or with `repair`, replaces) the camera service and prints
    // "camera_install_probe=" lines; answers the process exit status.
    static QCoro::Task<int> runInstallProbe(bool repair, LinePrinter print);

    // Feeds synthetic frames to the camera service and prints
    // "camera_transport_probe=" lines; answers the process exit status.
    static QCoro::Task<int> runTransportProbe(LinePrinter print);
};

}  // namespace framewell
