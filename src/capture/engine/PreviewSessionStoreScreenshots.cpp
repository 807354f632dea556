#include "capture/engine/PreviewSessionStore.h"

#include <mutex>

namespace framewell {

std::shared_ptr<platform::PixelBuffer> PreviewSessionStore::latestFrameSnapshot() {
    std::lock_guard guard(latestFrameLock_);
    return latestScreenshotPixelBuffer_;
}

}  // namespace framewell
