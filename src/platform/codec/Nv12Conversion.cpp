#include "platform/codec/Nv12Conversion.h"

#include "platform/codec/FFmpegColorimetry.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace framewell::platform::ffmpeg {

std::shared_ptr<PixelBuffer> Nv12Conversion::toNv12(const AVFrame& frame) {
    if (frame.width <= 0 || frame.height <= 0 ||
        av_image_check_size(static_cast<unsigned>(frame.width), static_cast<unsigned>(frame.height), 0, nullptr) <
            0) {
        return nullptr;
    }
    bool fullRange = frame.color_range == AVCOL_RANGE_JPEG;
    const AVPixelFormat source = plainLayout(static_cast<AVPixelFormat>(frame.format), fullRange);
    toScaler_ = sws_getCachedContext(toScaler_, frame.width, frame.height, source, frame.width, frame.height,
                                     AV_PIX_FMT_NV12, SWS_BICUBIC, nullptr, nullptr, nullptr);
    toOwner_.release();
    toOwner_.reset(toScaler_);
    if (toScaler_ == nullptr) {
        return nullptr;
    }
    // The buffers are video range; a full-range source is compressed into it.
    const int colorspace = frame.colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : frame.colorspace;
    sws_setColorspaceDetails(toScaler_, sws_getCoefficients(colorspace), fullRange ? 1 : 0,
                             sws_getCoefficients(colorspace), 0, 0, 1 << 16, 1 << 16);
    auto buffer = PixelBuffer::make(PixelFormat::nv12, frame.width, frame.height);
    uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(buffer->plane(0).data),
                          reinterpret_cast<uint8_t*>(buffer->plane(1).data), nullptr, nullptr};
    const int strides[4] = {static_cast<int>(buffer->plane(0).bytesPerRow),
                            static_cast<int>(buffer->plane(1).bytesPerRow), 0, 0};
    if (sws_scale(toScaler_, frame.data, frame.linesize, 0, frame.height, planes, strides) != frame.height) {
        return nullptr;
    }
    // The matrix is kept (the same coefficients on both sides); the range is
    // always video range now.
    Colorimetry colorimetry = colorimetryOf(frame);
    colorimetry.fullRange = false;
    buffer->setColorimetry(colorimetry);
    return buffer;
}

bool Nv12Conversion::fromNv12(const PixelBuffer& buffer, AVFrame& target) {
    if (buffer.format() != PixelFormat::nv12 || target.width <= 0 || target.height <= 0) {
        return false;
    }
    fromScaler_ = sws_getCachedContext(fromScaler_, buffer.width(), buffer.height(), AV_PIX_FMT_NV12, target.width,
                                       target.height, static_cast<AVPixelFormat>(target.format), SWS_BICUBIC,
                                       nullptr, nullptr, nullptr);
    fromOwner_.release();
    fromOwner_.reset(fromScaler_);
    if (fromScaler_ == nullptr) {
        return false;
    }
    const uint8_t* const planes[4] = {reinterpret_cast<const uint8_t*>(buffer.plane(0).data),
                                      reinterpret_cast<const uint8_t*>(buffer.plane(1).data), nullptr, nullptr};
    const int strides[4] = {static_cast<int>(buffer.plane(0).bytesPerRow),
                            static_cast<int>(buffer.plane(1).bytesPerRow), 0, 0};
    return sws_scale(fromScaler_, planes, strides, 0, buffer.height(), target.data, target.linesize) ==
           target.height;
}

}  // namespace framewell::platform::ffmpeg
