#pragma once

#include "capture/recording/VirtualCameraFeed.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <expected>
#include <functional>
#include <memory>

namespace framewell {

// The virtual camera fed with the program picture: installing its camera
// service, checking that frames reach it, and switching it on and off.
//
// The camera service (the ravik-studio-camera daemon over v4l2loopback) is
// not part of this build yet, so both probes report that it is unavailable
// and starting the camera fails with an "unavailable" error.
class StudioMacVirtualCamera : public QObject {
    Q_OBJECT
public:
    // A failure to start or stop the camera ("RavikFramewell" domain).
    struct Error {
        static constexpr const char* domain = "RavikFramewell";
        static constexpr int unavailable = 1;
        int code = unavailable;
        QString localizedDescription;
    };
    using Result = std::expected<void, Error>;

    // Writes one result line (without its line end).
    using LinePrinter = std::function<void(const QString& line)>;

    // `transport`: where frames for the camera go.
    explicit StudioMacVirtualCamera(std::shared_ptr<VirtualCameraFeed> transport, QObject* parent = nullptr);
    ~StudioMacVirtualCamera() override;

    // The application's camera (main thread).
    static StudioMacVirtualCamera& shared();

    // The camera device runs.
    bool isActive() const { return isActive_; }
    // Main thread; each may fail.
    virtual QCoro::Task<Result> start();
    virtual QCoro::Task<Result> stop();
    // The frame intake of the camera's transport (any thread).
    const std::shared_ptr<VirtualCameraFeed>& transport() const { return transport_; }

    // Installs (or with `repair`, replaces) the camera service and prints
    // "camera_install_probe=" lines; answers the process exit status.
    static QCoro::Task<int> runInstallProbe(bool repair, LinePrinter print);

    // Feeds synthetic frames to the camera service and prints
    // "camera_transport_probe=" lines; answers the process exit status.
    static QCoro::Task<int> runTransportProbe(LinePrinter print);

signals:
    void isActiveChanged(bool active);

protected:
    void setActive(bool active);

private:
    std::shared_ptr<VirtualCameraFeed> transport_;
    bool isActive_ = false;
};

}  // namespace framewell
