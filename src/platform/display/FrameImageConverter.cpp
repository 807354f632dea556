#include "platform/display/FrameImageConverter.h"

#include "platform/codec/FFmpegHandles.h"

#include <algorithm>
#include <optional>

namespace framewell::platform {

namespace {

// Larger pictures than this are refused rather than risking huge allocations.
constexpr int maximumSide = 16384;


// HD and larger pictures are BT.709, smaller ones BT.601 (the usual rule
// when a stream does not say).
bool usesBt709(const PixelBuffer& frame) { return frame.height() >= 720; }

std::uint8_t clampByte(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

}  // namespace

struct FrameImageConverter::Impl {
    ffmpeg::ScaleContextPtr owner;
    SwsContext* scaler = nullptr;
};

FrameImageConverter::FrameImageConverter() : impl_(std::make_unique<Impl>()) {}
FrameImageConverter::~FrameImageConverter() = default;

bool FrameImageConverter::canConvert(const PixelBuffer& frame) {
    if (!ffmpeg::pixelFormatOf(frame.format()) || frame.width() < 1 || frame.height() < 1 || frame.width() > maximumSide ||
        frame.height() > maximumSide) {
        return false;
    }
    for (int i = 0; i < frame.planeCount(); ++i) {
        if (frame.plane(i).data == nullptr || frame.plane(i).bytesPerRow == 0) {
            return false;
        }
    }
    return true;
}

QImage::Format FrameImageConverter::imageFormat(const PixelBuffer& frame) {
    return frame.format() == PixelFormat::bgra ? QImage::Format_ARGB32 : QImage::Format_RGB32;
}

QImage FrameImageConverter::convert(const PixelBuffer& frame, QSize size) {
    if (!canConvert(frame)) {
        return {};
    }
    if (size.isEmpty()) {
        size = frame.size();
    }
    if (size.width() > maximumSide || size.height() > maximumSide) {
        return {};
    }
    QImage image(size, imageFormat(frame));
    if (image.isNull() || !convertInto(frame, image)) {
        return {};
    }
    return image;
}

bool FrameImageConverter::convertInto(const PixelBuffer& frame, QImage& target) {
    const QSize size = target.size();
    if (!canConvert(frame) || size.isEmpty() || size.width() > maximumSide || size.height() > maximumSide) {
        return false;
    }
    const AVPixelFormat source = *ffmpeg::pixelFormatOf(frame.format());
    const bool sameSize = size == frame.size();
    impl_->scaler = sws_getCachedContext(impl_->scaler, frame.width(), frame.height(), source, size.width(),
                                         size.height(), AV_PIX_FMT_BGRA, sameSize ? SWS_POINT : SWS_BILINEAR,
                                         nullptr, nullptr, nullptr);
    // sws_getCachedContext frees the old context itself when it makes a new one.
    (void)impl_->owner.release();
    impl_->owner.reset(impl_->scaler);
    if (impl_->scaler == nullptr) {
        return false;
    }
    if (frame.format() != PixelFormat::bgra) {
        const int* coefficients = sws_getCoefficients(usesBt709(frame) ? SWS_CS_ITU709 : SWS_CS_ITU601);
        sws_setColorspaceDetails(impl_->scaler, coefficients, 0, coefficients, 1, 0, 1 << 16, 1 << 16);
    }
    QImage replacement;
    QImage* output = &target;
    if (target.format() != imageFormat(frame)) {
        replacement = QImage(size, imageFormat(frame));
        if (replacement.isNull()) {
            return false;
        }
        output = &replacement;
    }
    const std::uint8_t* planes[4] = {};
    int strides[4] = {};
    for (int i = 0; i < frame.planeCount(); ++i) {
        planes[i] = reinterpret_cast<const std::uint8_t*>(frame.plane(i).data);
        strides[i] = static_cast<int>(frame.plane(i).bytesPerRow);
    }
    std::uint8_t* targets[4] = {output->bits(), nullptr, nullptr, nullptr};
    const int targetStrides[4] = {static_cast<int>(output->bytesPerLine()), 0, 0, 0};
    if (sws_scale(impl_->scaler, planes, strides, 0, frame.height(), targets, targetStrides) != size.height()) {
        return false;
    }
    if (output != &target) {
        replacement.setDevicePixelRatio(target.devicePixelRatio());
        target = std::move(replacement);
    }
    return true;
}

QImage FrameImageConverter::convertNv12Direct(const PixelBuffer& frame) {
    if (frame.format() != PixelFormat::nv12 || !canConvert(frame)) {
        return {};
    }
    // Video-range coefficients in 8.8 fixed point.
    const bool hd = usesBt709(frame);
    const int rv = hd ? 459 : 409;
    const int gu = hd ? 55 : 100;
    const int gv = hd ? 136 : 208;
    const int bu = hd ? 541 : 516;
    QImage image(frame.size(), QImage::Format_RGB32);
    if (image.isNull()) {
        return {};
    }
    const auto& luma = frame.plane(0);
    const auto& chroma = frame.plane(1);
    for (int y = 0; y < frame.height(); ++y) {
        const auto* yRow = reinterpret_cast<const std::uint8_t*>(luma.data + std::size_t(y) * luma.bytesPerRow);
        const auto* cRow =
            reinterpret_cast<const std::uint8_t*>(chroma.data + std::size_t(y / 2) * chroma.bytesPerRow);
        auto* out = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < frame.width(); ++x) {
            const int c = 298 * (int(yRow[x]) - 16) + 128;
            const int d = int(cRow[(x / 2) * 2]) - 128;
            const int e = int(cRow[(x / 2) * 2 + 1]) - 128;
            const std::uint8_t r = clampByte((c + rv * e) >> 8);
            const std::uint8_t g = clampByte((c - gu * d - gv * e) >> 8);
            const std::uint8_t b = clampByte((c + bu * d) >> 8);
            out[x] = 0xff000000u | (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | std::uint32_t(b);
        }
    }
    return image;
}

}  // namespace framewell::platform
