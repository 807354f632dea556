#pragma once

#include "platform/RawValue.h"

namespace framewell {

// File format of screenshots.
// The raw value is the stored form and the identity in lists.
enum class ScreenshotImageFormat { png, jpeg };

inline constexpr RawValueTable<ScreenshotImageFormat, 2> screenshotImageFormatRawValues{{
    {ScreenshotImageFormat::png, "png"},
    {ScreenshotImageFormat::jpeg, "jpeg"},
}};

inline QString rawValue(ScreenshotImageFormat value) { return rawValueIn(screenshotImageFormatRawValues, value); }
template <>
inline std::optional<ScreenshotImageFormat> fromRawValue<ScreenshotImageFormat>(QStringView text) {
    return fromRawValueIn(screenshotImageFormatRawValues, text);
}

}  // namespace framewell
