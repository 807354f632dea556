#pragma once

#include "platform/RawValue.h"
#include "platform/UserDefaults.h"

namespace framewell {

// A ceiling on the frame rate of recordings: none, 60 or 30 frames per second.
// The raw value is the stored form and the identity in lists.
enum class RecordingFrameRateLimit { source, fps60, fps30 };

inline constexpr RawValueTable<RecordingFrameRateLimit, 3> recordingFrameRateLimitRawValues{{
    {RecordingFrameRateLimit::source, "source"},
    {RecordingFrameRateLimit::fps60, "fps60"},
    {RecordingFrameRateLimit::fps30, "fps30"},
}};

inline constexpr const char* recordingFrameRateLimitKey = "recording.output_frame_rate.v1";

inline QString rawValue(RecordingFrameRateLimit value) { return rawValueIn(recordingFrameRateLimitRawValues, value); }
template <>
inline std::optional<RecordingFrameRateLimit> fromRawValue<RecordingFrameRateLimit>(QStringView text) {
    return fromRawValueIn(recordingFrameRateLimitRawValues, text);
}

// The stored limit; `source` when absent, not a text or unknown.
inline RecordingFrameRateLimit loadRecordingFrameRateLimit(const platform::UserDefaults& defaults) {
    const auto stored = defaults.stringValue(QString::fromLatin1(recordingFrameRateLimitKey));
    return stored ? fromRawValue<RecordingFrameRateLimit>(*stored).value_or(RecordingFrameRateLimit::source)
                  : RecordingFrameRateLimit::source;
}

}  // namespace framewell
