#pragma once

#include "platform/codec/FFmpegHandles.h"
#include "platform/media/PixelBuffer.h"

#include <memory>

namespace framewell::platform::ffmpeg {

// Converts decoded pictures to and from the NV12 buffers the rest of the
// application works on. Keeps its scaler between frames of the same shape.
class Nv12Conversion final {
public:
    // `frame` as a new NV12 buffer of the same size; null when it cannot be
    // converted.
    std::shared_ptr<PixelBuffer> toNv12(const AVFrame& frame);

    // Writes `buffer` into `target`, whose format, width and height are set
    // and whose planes are allocated (any format the scaler writes).
    bool fromNv12(const PixelBuffer& buffer, AVFrame& target);

private:
    SwsContext* toScaler_ = nullptr;
    SwsContext* fromScaler_ = nullptr;
    ScaleContextPtr toOwner_;
    ScaleContextPtr fromOwner_;
};

}  // namespace framewell::platform::ffmpeg
