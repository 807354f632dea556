#pragma once

// Shared by the connect, session start and hard reconnect tests: private
// window state, and a fixture that fills the inventory and connects cards.

#include "ControllerTestAccess.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace framewell::test {

inline platform::CaptureFormatDescription fullHD(std::initializer_list<double> rates = {60.0, 30.0},
                                                 const QString& fourCC = QStringLiteral("420v")) {
    return platform::SyntheticCaptureDevices::fixedRateFormat(fourCC, 1920, 1080, rates);
}

// The machine's own camera as the platform describes it.
inline platform::CaptureDeviceDescription builtInCameraDescription(const QString& uniqueID = QStringLiteral("facetime")) {
    platform::CaptureDeviceDescription camera;
    camera.uniqueID = uniqueID;
    camera.modelID = QStringLiteral("FaceTime HD Camera");
    camera.name = QStringLiteral("FaceTime HD Camera");
    camera.deviceType = platform::CaptureDeviceType::builtInCamera;
    camera.transportType = platform::captureTransportBuiltIn;
    camera.formats = {platform::SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("420v"), 1280, 720, {30.0})};
    return camera;
}

class ConnectFixture : public ControllerTestFixture {
protected:
    using Access = CaptureDeviceControllerTestAccess;
    using Options = CaptureDeviceController::ConnectOptions;

    void SetUp() override {
        // No monitor playback: the audio route is read from the log.
        defaults.set(CaptureDeviceController::audioMutedKey, true);
    }
    void TearDown() override {
        if (store && store->isRecording()) {
            harness.stopRecordingAndSettle(*store);
        }
    }

    std::shared_ptr<platform::SyntheticCaptureDevice> addCard(
        const QString& uniqueID, const QString& model = genericModel,
        std::vector<platform::CaptureFormatDescription> formats = {fullHD()}, bool muxed = false,
        const QString& name = QStringLiteral("USB Capture HDMI")) {
        return harness.addCard(uniqueID, std::move(formats), muxed, name, model);
    }
    // A device built from a whole description (cameras, phones).
    std::shared_ptr<platform::SyntheticCaptureDevice> addDevice(platform::CaptureDeviceDescription description) {
        description.activeFormatIndex = 0;
        description.activeMinFrameDuration = description.formats.front().frameRateRanges.front().minFrameDuration;
        auto device = platform::SyntheticCaptureDevice::makeVideo(std::move(description), harness.options);
        backend->addDevice(device);
        return device;
    }

    // Engine, window and the inventory as the device layer lists it now.
    void open() {
        if (!store) {
            makeStore();
        }
        makeWindow();
        fillInventory();
    }
    // The window's inventory and the engine's device list, as a reload
    // leaves them.
    void fillInventory() {
        Access::connSetInventory(*window, deviceManager.enumerateVideoDevices());
        store->refreshCaptureDevices();
        drain();
    }

    // The user picks `id`: an approved switch, then everything settles.
    void pick(const QString& id) {
        Options options;
        options.switchApproved = true;
        window->connectToSelectedDevice(id, options);
        drain();
    }
    void connectNow(const QString& id, bool force = false) {
        Options options;
        options.force = force;
        window->connectToSelectedDevice(id, options);
    }

    static void setRate(platform::SyntheticCaptureDevice& device, double rate) {
        ASSERT_TRUE(device.lockForConfiguration().has_value());
        device.setActiveVideoMinFrameDuration(durationFor(rate));
        device.unlockForConfiguration();
    }

    // The unique id of the engine's current video input, empty without one.
    QString currentInput() const {
        const auto input = store->currentVideoInput();
        return input && input->device() ? input->device()->uniqueID() : QString();
    }
    QString tr(const QString& key, const QVariantList& values = {}) const { return l10n.localized(key, values); }
    int logCount(const QString& fragment) const { return static_cast<int>(windowLog(fragment).size()); }
    int toastCount(const QString& text) const { return static_cast<int>(toastTexts().count(text)); }
};

}  // namespace framewell::test
