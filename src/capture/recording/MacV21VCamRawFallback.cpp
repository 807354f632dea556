#include "capture/recording/MacV21VCamRawFallback.h"

#include "app/diagnostics/CaptureDiagnosticRecorder.h"
#include "platform/Clock.h"

#include <utility>

namespace framewell {

MacV21VCamRawFallback::MacV21VCamRawFallback(std::function<double()> now) : now_(std::move(now)) {}

MacV21VCamRawFallback& MacV21VCamRawFallback::shared() {
    // Never destroyed: capture threads may still offer frames while the
    // process exits.
    static MacV21VCamRawFallback* const fallback = new MacV21VCamRawFallback(
        [] { return CaptureDiagnosticRecorder::mediaSeconds(platform::Clock::system().monotonicNow()); });
    return *fallback;
}

void MacV21VCamRawFallback::offer(const platform::SampleBuffer& sample) {
    std::unique_lock guard(lock_, std::try_to_lock);
    if (!guard.owns_lock() || !camera_) {
        return;
    }
    const bool stale = (now_() - lastCleanFrameAt_) > staleAfterSeconds;
    if (!stale) {
        return;
    }
    ++fallbackFrames_;
    // The camera is handed on outside the lock so a slow transport never
    // holds back the bus thread that notes processed frames.
    std::shared_ptr<VirtualCameraFeed> camera = camera_;
    guard.unlock();
    camera->offer(sample);
}

void MacV21VCamRawFallback::setCamera(std::shared_ptr<VirtualCameraFeed> camera, bool clearCleanFrame) {
    const std::lock_guard guard(lock_);
    camera_ = std::move(camera);
    if (clearCleanFrame) {
        lastCleanFrameAt_ = 0;
    }
}

void MacV21VCamRawFallback::noteCleanFrame(double hostNow) {
    const std::lock_guard guard(lock_);
    lastCleanFrameAt_ = hostNow;
}

void MacV21VCamRawFallback::clearCleanFrame() {
    const std::lock_guard guard(lock_);
    lastCleanFrameAt_ = 0;
}

std::uint64_t MacV21VCamRawFallback::fallbackFrames() const {
    const std::lock_guard guard(lock_);
    return fallbackFrames_;
}

double MacV21VCamRawFallback::lastCleanFrameAt() const {
    const std::lock_guard guard(lock_);
    return lastCleanFrameAt_;
}

bool MacV21VCamRawFallback::hasCamera() const {
    const std::lock_guard guard(lock_);
    return camera_ != nullptr;
}

std::unique_lock<std::mutex> MacV21VCamRawFallback::holdLockForTesting() { return std::unique_lock(lock_); }

}  // namespace framewell
