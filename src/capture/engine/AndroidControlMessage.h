#pragma once

#include "capture/engine/AndroidUSBPhoneSource.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace framewell {

// Pointer actions of the preview as the Android control socket takes them.
namespace AndroidTouchAction {
inline constexpr std::uint8_t press = 0;
inline constexpr std::uint8_t release = 1;
inline constexpr std::uint8_t drag = 2;
}  // namespace AndroidTouchAction

// The 32-byte inject-touch message of the scrcpy control protocol (type 2),
// multi-byte fields big-endian: action, pointer id 0, the position in the
// device's pixels, the screen size the position refers to, pressure (0 for
// a release, full otherwise), no action button and no buttons.
QByteArray androidInjectTouchMessage(std::uint8_t action, std::uint32_t x, std::uint32_t y,
                                     std::uint16_t screenWidth, std::uint16_t screenHeight);

// The touch message for the pixel (`x`, `y`) of a `videoWidth` x
// `videoHeight` phone picture. Without a display geometry the position is
// sent in the picture's pixels. With one, the geometry is turned to the
// picture's orientation and the position scaled onto it, but only when the
// two aspect ratios differ by less than 2 % and the pixel lies inside the
// picture; otherwise none (the pointer is dropped). Sides above 65535
// count as 65535.
std::optional<QByteArray> androidTouchMessageForVideoPixel(std::uint8_t action, std::uint32_t x, std::uint32_t y,
                                                           std::int64_t videoWidth, std::int64_t videoHeight,
                                                           std::optional<AndroidControlDisplayGeometry> geometry);

}  // namespace framewell
