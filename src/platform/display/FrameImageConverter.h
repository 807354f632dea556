#pragma once

#include "platform/media/PixelBuffer.h"

#include <QtGui/QImage>

#include <memory>

namespace framewell::platform {

// Turns video frames into RGB images for painting. Keeps its scaler between
// frames of the same shape, so one converter per view; not thread-safe.
class FrameImageConverter {
public:
    FrameImageConverter();
    ~FrameImageConverter();
    FrameImageConverter(const FrameImageConverter&) = delete;
    FrameImageConverter& operator=(const FrameImageConverter&) = delete;

    // Whether `frame` can be drawn at all (a known format, a sane size and
    // pixels present).
    static bool canConvert(const PixelBuffer& frame);

    // `frame` as an RGB32 image of `size` (the frame's own size when `size`
    // is empty), scaled in the same pass; a null image when it cannot be
    // converted.
    QImage convert(const PixelBuffer& frame, QSize size = {});

    // Converts `frame` into `target` at the target's size, reusing its
    // pixels when its format suits the frame (RGB32, or ARGB32 for BGRA
    // frames) so that a view repainting new frames allocates nothing; a
    // target of another format is replaced. False (target untouched) when
    // the frame cannot be converted or the target is empty.
    bool convertInto(const PixelBuffer& frame, QImage& target);

    // The image format convertInto() writes for `frame`.
    static QImage::Format imageFormat(const PixelBuffer& frame);

    // A straightforward full-size NV12 conversion without the scaler
    // (video-range BT.601 in fixed point); kept to compare drawing paths.
    static QImage convertNv12Direct(const PixelBuffer& frame);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace framewell::platform
