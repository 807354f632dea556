#include "capture/engine/PreviewSessionStore.h"

#include <cstring>
#include <mutex>

namespace framewell {

namespace {

// The rendered screenshot image as a BGRA frame (ARGB32 words are B, G, R, A
// bytes in memory on the little-endian machines this runs on).
std::shared_ptr<platform::PixelBuffer> bgraFrame(const QImage& image) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    if (argb.isNull()) {
        return nullptr;
    }
    auto frame = platform::PixelBuffer::make(platform::PixelFormat::bgra, argb.width(), argb.height());
    const platform::PixelBuffer::Plane& plane = frame->plane(0);
    const std::size_t rowBytes = std::size_t(argb.width()) * 4;
    for (int y = 0; y < argb.height(); ++y) {
        std::memcpy(plane.data + std::size_t(y) * plane.bytesPerRow, argb.constScanLine(y), rowBytes);
    }
    return frame;
}

}  // namespace

std::shared_ptr<platform::PixelBuffer> PreviewSessionStore::latestFrameSnapshot() {
    // The frame itself when the cache keeps one, else the image the frame
    // analysis rendered; the image is copied out of the lock.
    QImage image;
    {
        std::lock_guard guard(latestFrameLock_);
        if (latestScreenshotPixelBuffer_ || latestCGImage_.isNull()) {
            return latestScreenshotPixelBuffer_;
        }
        image = latestCGImage_;
    }
    return bgraFrame(image);
}

}  // namespace framewell
