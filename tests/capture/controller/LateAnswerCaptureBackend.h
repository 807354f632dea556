#pragma once

// The synthetic backend, handing out a late-answer card in place of the
// synthetic device it wraps.

#include "LateAnswerCaptureDevice.h"

#include "platform/capture/CaptureBackend.h"
#include "platform/capture/SyntheticCaptureBackend.h"

#include <memory>
#include <utility>
#include <vector>

namespace framewell::test {

class LateAnswerCaptureBackend final : public platform::CaptureBackend {
public:
    LateAnswerCaptureBackend(std::shared_ptr<platform::SyntheticCaptureBackend> inner,
                             std::shared_ptr<LateAnswerCaptureDevice> device)
        : inner_(std::move(inner)), device_(std::move(device)) {}

    std::vector<std::shared_ptr<platform::CaptureDevice>> devices(platform::CaptureMediaType type) const override {
        std::vector<std::shared_ptr<platform::CaptureDevice>> listed = inner_->devices(type);
        for (auto& device : listed) {
            device = wrapped(device);
        }
        return listed;
    }
    std::shared_ptr<platform::CaptureDevice> deviceWithUniqueID(const QString& uniqueID) const override {
        return wrapped(inner_->deviceWithUniqueID(uniqueID));
    }
    std::shared_ptr<platform::CaptureSession> makeSession() const override { return inner_->makeSession(); }
    std::expected<std::shared_ptr<platform::CaptureDeviceInput>, platform::CaptureError> makeDeviceInput(
        const std::shared_ptr<platform::CaptureDevice>& device) const override {
        return inner_->makeDeviceInput(device);
    }
    platform::CaptureAuthorizationStatus authorizationStatus(platform::CaptureMediaType type) const override {
        return inner_->authorizationStatus(type);
    }

private:
    std::shared_ptr<platform::CaptureDevice> wrapped(const std::shared_ptr<platform::CaptureDevice>& device) const {
        return device && device->uniqueID() == device_->uniqueID() ? device_ : device;
    }

    std::shared_ptr<platform::SyntheticCaptureBackend> inner_;
    std::shared_ptr<LateAnswerCaptureDevice> device_;
};

}  // namespace framewell::test
