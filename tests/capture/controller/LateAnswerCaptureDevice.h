#pragma once

// A capture card whose driver answers a configuration change later, as a
// card that restarts its running stream does.

#include "platform/capture/SyntheticCaptureDevice.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace framewell::test {

// Everything is the wrapped synthetic device's, except that a held
// configuration is applied only when the test releases it.
class LateAnswerCaptureDevice final : public platform::CaptureDevice {
public:
    explicit LateAnswerCaptureDevice(std::shared_ptr<platform::SyntheticCaptureDevice> inner)
        : inner_(std::move(inner)) {}

    // The next configuration waits for release().
    void holdNextAnswer() { holding_ = true; }
    bool isAnswerHeld() const { return static_cast<bool>(held_); }
    // The driver applies the held configuration (on the test's thread).
    void release() {
        auto applied = std::exchange(held_, nullptr);
        if (applied) {
            applied();
        }
    }

    QString uniqueID() const override { return inner_->uniqueID(); }
    QString modelID() const override { return inner_->modelID(); }
    QString localizedName() const override { return inner_->localizedName(); }
    bool hasMediaType(platform::CaptureMediaType type) const override { return inner_->hasMediaType(type); }
    bool isConnected() const override { return inner_->isConnected(); }
    std::vector<platform::CaptureFormatDescription> formats() const override { return inner_->formats(); }
    std::optional<platform::CaptureFormatDescription> activeFormat() const override { return inner_->activeFormat(); }
    platform::CaptureFrameDuration activeVideoMinFrameDuration() const override {
        return inner_->activeVideoMinFrameDuration();
    }
    platform::CaptureFrameDuration activeVideoMaxFrameDuration() const override {
        return inner_->activeVideoMaxFrameDuration();
    }
    platform::CaptureDeviceDescription description() const override { return inner_->description(); }
    std::expected<void, platform::CaptureError> lockForConfiguration() override {
        return inner_->lockForConfiguration();
    }
    void unlockForConfiguration() override { inner_->unlockForConfiguration(); }
    void setActiveFormat(const platform::CaptureFormatDescription& format) override { inner_->setActiveFormat(format); }
    void setActiveVideoMinFrameDuration(platform::CaptureFrameDuration duration) override {
        inner_->setActiveVideoMinFrameDuration(duration);
    }
    void setActiveVideoMaxFrameDuration(platform::CaptureFrameDuration duration) override {
        inner_->setActiveVideoMaxFrameDuration(duration);
    }
    void whenConfigurationApplied(std::function<void()> applied) override {
        if (!std::exchange(holding_, false)) {
            applied();
            return;
        }
        held_ = std::move(applied);
    }
    bool restartsStreamOnCommit() const override { return true; }
    std::expected<std::unique_ptr<platform::CaptureDeviceStream>, platform::CaptureError> openStream(
        platform::CaptureStreamSink sink) override {
        return inner_->openStream(std::move(sink));
    }

private:
    std::shared_ptr<platform::SyntheticCaptureDevice> inner_;
    bool holding_ = false;
    std::function<void()> held_;
};

}  // namespace framewell::test
