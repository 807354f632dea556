#pragma once

#include "platform/RawValue.h"
#include "platform/UserDefaults.h"

namespace framewell {

// The size of a processed screenshot: the source picture's size or the
// enhancement's output size.
// The raw value is the stored form and the identity in lists.
enum class ScreenshotSizeChoice { source, enhanced };

inline constexpr RawValueTable<ScreenshotSizeChoice, 2> screenshotSizeChoiceRawValues{{
    {ScreenshotSizeChoice::source, "source"},
    {ScreenshotSizeChoice::enhanced, "enhanced"},
}};

inline constexpr const char* screenshotSizeChoiceKey = "output.screenshot_size.v1";

inline QString rawValue(ScreenshotSizeChoice value) { return rawValueIn(screenshotSizeChoiceRawValues, value); }
template <>
inline std::optional<ScreenshotSizeChoice> fromRawValue<ScreenshotSizeChoice>(QStringView text) {
    return fromRawValueIn(screenshotSizeChoiceRawValues, text);
}

// The stored choice; when absent, not a text or unknown, `enhanced` if
// `fallbackEnhanced`, else `source`.
inline ScreenshotSizeChoice loadScreenshotSizeChoice(const platform::UserDefaults& defaults, bool fallbackEnhanced) {
    const ScreenshotSizeChoice fallback = fallbackEnhanced ? ScreenshotSizeChoice::enhanced : ScreenshotSizeChoice::source;
    const auto stored = defaults.stringValue(QString::fromLatin1(screenshotSizeChoiceKey));
    return stored ? fromRawValue<ScreenshotSizeChoice>(*stored).value_or(fallback) : fallback;
}

}  // namespace framewell
