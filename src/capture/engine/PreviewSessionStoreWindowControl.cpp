// What the main window's capture control reads and writes on the engine.

#include "capture/engine/PreviewSessionStore.h"
#include "platform/MainThread.h"

#include <utility>

namespace framewell {

void PreviewSessionStore::setDeviceDisconnected(bool disconnected) {
    platform::assertMainThread();
    if (lifecycle_.setDeviceDisconnected(disconnected)) {
        emit changed();
    }
}

void PreviewSessionStore::setDisconnectedDeviceName(const QString& name) {
    platform::assertMainThread();
    if (lifecycle_.setDisconnectedDeviceName(name)) {
        emit changed();
    }
}

void PreviewSessionStore::clearLiveFrame() {
    platform::assertMainThread();
    publish(hasLiveFrame_, false);
}

void PreviewSessionStore::advanceConnectionGeneration() {
    platform::assertMainThread();
    captureOutputCallbackGate_.invalidateAll();
}

std::shared_ptr<platform::CaptureDevice> PreviewSessionStore::captureDevice(const QString& uniqueID) const {
    platform::assertMainThread();
    // The devices the graph runs are known without any listing.
    for (const std::shared_ptr<platform::CaptureDeviceInput>& input : {graph_.videoInput, graph_.audioInput}) {
        if (input && input->device() && input->device()->uniqueID() == uniqueID && input->device()->isConnected()) {
            return input->device();
        }
    }
    return deviceCache_->device(uniqueID);
}

void PreviewSessionStore::refreshCaptureDevices(std::function<void()> done) {
    deviceCache_->refresh(std::move(done));
}

void PreviewSessionStore::refreshAudioDevices(std::function<void()> done) {
    deviceCache_->refreshAudio(std::move(done));
}

platform::CaptureAuthorizationStatus PreviewSessionStore::authorizationStatus(platform::CaptureMediaType type) const {
    return services_.captureBackend ? services_.captureBackend->authorizationStatus(type)
                                    : platform::CaptureAuthorizationStatus::notDetermined;
}

FourKVerificationReport PreviewSessionStore::latestNegotiatedFormatReport() {
    std::lock_guard lock(fourKVerificationLock_);
    return latestNegotiatedFormatReport_;
}

}  // namespace framewell
