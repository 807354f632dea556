#pragma once

#include "platform/capture/DeviceMonitor.h"

namespace framewell::platform {

// A device monitor driven by hand: tests, and the synthetic capture backend,
// announce arrivals and removals through it.
class ScriptedDeviceMonitor : public DeviceMonitor {
    Q_OBJECT
public:
    explicit ScriptedDeviceMonitor(QObject* parent = nullptr);
    ~ScriptedDeviceMonitor() override;

    bool isAvailable() const override { return available_; }
    void setAvailable(bool available) { available_ = available; }

    void addVideoDevice(const QString& devNode, const QString& sysPath);
    void removeVideoDevice(const QString& devNode, const QString& sysPath);
    void addSoundDevice(const QString& devNode, const QString& sysPath);
    void removeSoundDevice(const QString& devNode, const QString& sysPath);
    void addUsbDevice(const QString& sysPath, int vendorID, int productID);
    void removeUsbDevice(const QString& sysPath, int vendorID, int productID);

    // Announces any event, as the real monitor would after mapping it.
    void announce(const DeviceEvent& event);

private:
    bool available_ = true;
};

}  // namespace framewell::platform
