#include "platform/capture/SyntheticCaptureBackend.h"

#include <algorithm>

namespace framewell::platform {

void SyntheticCaptureBackend::addDevice(std::shared_ptr<SyntheticCaptureDevice> device) {
    if (!device) return;
    std::lock_guard lock(lock_);
    const QString uniqueID = device->uniqueID();
    const auto it = std::find_if(devices_.begin(), devices_.end(), [&](const auto& d) { return d->uniqueID() == uniqueID; });
    if (it != devices_.end()) *it = std::move(device);
    else devices_.push_back(std::move(device));
}

bool SyntheticCaptureBackend::removeDevice(const QString& uniqueID) {
    std::lock_guard lock(lock_);
    return std::erase_if(devices_, [&](const auto& d) { return d->uniqueID() == uniqueID; }) > 0;
}

std::shared_ptr<SyntheticCaptureDevice> SyntheticCaptureBackend::syntheticDevice(const QString& uniqueID) const {
    std::lock_guard lock(lock_);
    const auto it = std::find_if(devices_.begin(), devices_.end(), [&](const auto& d) { return d->uniqueID() == uniqueID; });
    return it != devices_.end() ? *it : nullptr;
}

std::vector<std::shared_ptr<CaptureDevice>> SyntheticCaptureBackend::devices(CaptureMediaType type) const {
    std::lock_guard lock(lock_);
    std::vector<std::shared_ptr<CaptureDevice>> result;
    for (const auto& device : devices_)
        if (device->hasMediaType(type)) result.push_back(device);
    return result;
}

std::shared_ptr<CaptureDevice> SyntheticCaptureBackend::deviceWithUniqueID(const QString& uniqueID) const {
    return syntheticDevice(uniqueID);
}

std::shared_ptr<CaptureSession> SyntheticCaptureBackend::makeSession() const {
    std::lock_guard lock(lock_);
    std::shared_ptr<CaptureSession> session =
        sessionScript_.isEmpty() ? CaptureSession::make() : SyntheticCaptureSession::make(sessionScript_);
    std::erase_if(sessions_, [](const auto& weak) { return weak.expired(); });
    sessions_.push_back(session);
    return session;
}

void SyntheticCaptureBackend::setSessionScript(SyntheticSessionScript script) {
    std::lock_guard lock(lock_);
    sessionScript_ = std::move(script);
}

std::vector<std::shared_ptr<CaptureSession>> SyntheticCaptureBackend::sessionsMade() const {
    std::lock_guard lock(lock_);
    std::vector<std::shared_ptr<CaptureSession>> result;
    for (const auto& weak : sessions_)
        if (auto session = weak.lock()) result.push_back(std::move(session));
    return result;
}

std::expected<std::shared_ptr<CaptureDeviceInput>, CaptureError> SyntheticCaptureBackend::makeDeviceInput(
    const std::shared_ptr<CaptureDevice>& device) const {
    if (device) {
        std::lock_guard lock(lock_);
        if (const auto it = inputFailures_.constFind(device->uniqueID()); it != inputFailures_.cend())
            return std::unexpected(*it);
    }
    return CaptureDeviceInput::make(device);
}

void SyntheticCaptureBackend::setDeviceInputFailure(const QString& uniqueID, std::optional<CaptureError> error) {
    std::lock_guard lock(lock_);
    if (error) inputFailures_.insert(uniqueID, *error);
    else inputFailures_.remove(uniqueID);
}

CaptureAuthorizationStatus SyntheticCaptureBackend::authorizationStatus(CaptureMediaType type) const {
    std::lock_guard lock(lock_);
    return type == CaptureMediaType::audio ? audioStatus_ : videoStatus_;
}

void SyntheticCaptureBackend::setAuthorizationStatus(CaptureMediaType type, CaptureAuthorizationStatus status) {
    std::lock_guard lock(lock_);
    (type == CaptureMediaType::audio ? audioStatus_ : videoStatus_) = status;
}

}  // namespace framewell::platform
