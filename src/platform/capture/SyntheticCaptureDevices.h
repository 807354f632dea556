#pragma once

#include "platform/capture/CaptureDeviceDescription.h"
#include "platform/capture/ScriptedDeviceMonitor.h"

#include <QPointer>

#include <initializer_list>
#include <vector>

namespace framewell::platform {

// A scripted list of capture devices: used by tests, and by the application
// when the machine has no real capture device.
class SyntheticCaptureDevices : public CaptureDeviceSource {
public:
    SyntheticCaptureDevices() = default;
    explicit SyntheticCaptureDevices(std::vector<CaptureDeviceDescription> devices);

    std::vector<CaptureDeviceDescription> devices() const override { return devices_; }

    // Adds a device, replacing one with the same unique id in place.
    void addDevice(CaptureDeviceDescription device);
    // Removes the device with that unique id; false when there was none.
    bool removeDevice(const QString& uniqueID);

    // From now on announces each device that addDevice adds (not one it
    // replaces in place) and each one removeDevice removes as a video arrival
    // or removal on monitor; nullptr stops it. A synthetic device has no sysfs
    // entry, so the announcement carries its unique id as the sysfs path and
    // its devicePath (usually empty) as the device node.
    void announceChangesTo(ScriptedDeviceMonitor* monitor) { monitor_ = monitor; }

    // A format of fixed frame rates (one range per rate, min == max).
    static CaptureFormatDescription fixedRateFormat(const QString& fourCC, std::int32_t width, std::int32_t height,
                                                    std::initializer_list<double> rates);
    // A format with one continuous range from minRate to maxRate.
    static CaptureFormatDescription rangeFormat(const QString& fourCC, std::int32_t width, std::int32_t height,
                                                double minRate, double maxRate);
    // A range with durations matching the rates (1/1000 s resolution for
    // fractional rates such as 29.97).
    static CaptureFrameRateRange range(double minRate, double maxRate);

    // One external USB-like camera offering 1080p and 720p in 420v, yuvs
    // and dmb1, running 1920x1080 420v at 30 fps.
    static CaptureDeviceDescription demoCamera();

private:
    std::vector<CaptureDeviceDescription> devices_;
    QPointer<ScriptedDeviceMonitor> monitor_;
};

}  // namespace framewell::platform
