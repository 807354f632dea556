#pragma once

#include "platform/capture/CaptureBackend.h"
#include "platform/capture/SyntheticCaptureDevice.h"
#include "platform/capture/SyntheticCaptureSession.h"

#include <QHash>

#include <mutex>

namespace framewell::platform {

// A capture backend over synthetic devices, with scripted answers for
// authorization, device inputs and sessions. Thread-safe.
class SyntheticCaptureBackend final : public CaptureBackend {
public:
    SyntheticCaptureBackend() = default;

    // Adds a device, replacing one with the same unique id in place.
    void addDevice(std::shared_ptr<SyntheticCaptureDevice> device);
    // False when there was no device with that unique id.
    bool removeDevice(const QString& uniqueID);
    std::shared_ptr<SyntheticCaptureDevice> syntheticDevice(const QString& uniqueID) const;

    // Muxed devices are listed under video, audio and muxed.
    std::vector<std::shared_ptr<CaptureDevice>> devices(CaptureMediaType type) const override;
    std::shared_ptr<CaptureDevice> deviceWithUniqueID(const QString& uniqueID) const override;

    std::shared_ptr<CaptureSession> makeSession() const override;
    // Sessions made from now on follow this script (an empty one: plain sessions).
    void setSessionScript(SyntheticSessionScript script);
    // The sessions made so far that are still alive, oldest first.
    std::vector<std::shared_ptr<CaptureSession>> sessionsMade() const;

    std::expected<std::shared_ptr<CaptureDeviceInput>, CaptureError> makeDeviceInput(
        const std::shared_ptr<CaptureDevice>& device) const override;
    // makeDeviceInput fails with `error` for that device (nullopt: succeeds again).
    void setDeviceInputFailure(const QString& uniqueID, std::optional<CaptureError> error);

    CaptureAuthorizationStatus authorizationStatus(CaptureMediaType type) const override;
    void setAuthorizationStatus(CaptureMediaType type, CaptureAuthorizationStatus status);

private:
    mutable std::mutex lock_;
    std::vector<std::shared_ptr<SyntheticCaptureDevice>> devices_;
    SyntheticSessionScript sessionScript_;
    mutable std::vector<std::weak_ptr<CaptureSession>> sessions_;
    QHash<QString, CaptureError> inputFailures_;
    CaptureAuthorizationStatus videoStatus_ = CaptureAuthorizationStatus::authorized;
    CaptureAuthorizationStatus audioStatus_ = CaptureAuthorizationStatus::authorized;
};

}  // namespace framewell::platform
