#pragma once

#include "platform/media/PixelBuffer.h"

#include <QSize>

#include <cstddef>
#include <memory>
#include <optional>
#include <span>

namespace framewell::platform {

// Decodes the Motion-JPEG frames a camera sends, one complete JPEG picture at
// a time, into NV12 (video range, BT.601 as JPEG pictures are encoded).
// Reuses its decoder, scaler and packet memory from frame to frame. Not
// thread-safe: one decoder per stream thread.
class MjpegDecoder final {
public:
    MjpegDecoder();
    ~MjpegDecoder();
    MjpegDecoder(const MjpegDecoder&) = delete;
    MjpegDecoder& operator=(const MjpegDecoder&) = delete;

    // False when the library has no usable JPEG decoder.
    bool isValid() const;

    // Decodes `jpeg` and writes it into `destination`, which must be NV12;
    // a picture of another size is scaled to the destination's size. Gives
    // the picture's own size, or nothing when the data does not decode (a
    // frame cut short by the camera, say).
    std::optional<QSize> decode(std::span<const std::byte> jpeg, PixelBuffer& destination);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace framewell::platform
