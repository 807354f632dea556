#include "capture/engine/AndroidControlMessage.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace framewell {

namespace {

constexpr char injectTouchEventType = 2;
constexpr int injectTouchMessageSize = 32;
constexpr std::uint16_t fullPressure = 0xFFFF;
// Largest relative difference of the two aspect ratios that still maps.
constexpr double aspectTolerance = 0.02;

void appendBigEndian(QByteArray& bytes, std::uint64_t value, int size) {
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8) {
        bytes.append(static_cast<char>((value >> shift) & 0xFF));
    }
}

std::uint16_t sixteenBits(std::int64_t side) {
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(side, 0, 0xFFFF));
}

}  // namespace

QByteArray androidInjectTouchMessage(std::uint8_t action, std::uint32_t x, std::uint32_t y,
                                     std::uint16_t screenWidth, std::uint16_t screenHeight) {
    QByteArray bytes;
    bytes.reserve(injectTouchMessageSize);
    bytes.append(injectTouchEventType);
    bytes.append(static_cast<char>(action));
    appendBigEndian(bytes, 0, 8);  // pointer id
    appendBigEndian(bytes, x, 4);
    appendBigEndian(bytes, y, 4);
    appendBigEndian(bytes, screenWidth, 2);
    appendBigEndian(bytes, screenHeight, 2);
    appendBigEndian(bytes, action == AndroidTouchAction::release ? 0 : fullPressure, 2);
    appendBigEndian(bytes, 0, 4);  // action button
    appendBigEndian(bytes, 0, 4);  // buttons
    return bytes;
}

std::optional<QByteArray> androidTouchMessageForVideoPixel(std::uint8_t action, std::uint32_t x, std::uint32_t y,
                                                           std::int64_t videoWidth, std::int64_t videoHeight,
                                                           std::optional<AndroidControlDisplayGeometry> geometry) {
    const std::uint16_t width = sixteenBits(videoWidth);
    const std::uint16_t height = sixteenBits(videoHeight);
    if (!geometry) {
        return androidInjectTouchMessage(action, x, y, width, height);
    }
    if (width == 0 || height == 0 || x >= width || y >= height) {
        return std::nullopt;
    }
    std::uint16_t screenWidth = geometry->width;
    std::uint16_t screenHeight = geometry->height;
    // The display reports its natural orientation; the picture may be turned.
    if ((width > height) != (screenWidth > screenHeight)) {
        std::swap(screenWidth, screenHeight);
    }
    if (screenWidth == 0 || screenHeight == 0) {
        return std::nullopt;
    }
    const double videoAspect = double(width) / double(height);
    const double screenAspect = double(screenWidth) / double(screenHeight);
    if (!(std::abs(videoAspect / screenAspect - 1.0) < aspectTolerance)) {
        return std::nullopt;
    }
    // 64-bit products: a 16-bit side times a 32-bit position cannot overflow.
    const std::uint64_t mappedX = std::uint64_t{screenWidth} * x / width;
    const std::uint64_t mappedY = std::uint64_t{screenHeight} * y / height;
    return androidInjectTouchMessage(action, static_cast<std::uint32_t>(mappedX), static_cast<std::uint32_t>(mappedY),
                                     screenWidth, screenHeight);
}

}  // namespace framewell
