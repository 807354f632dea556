#pragma once

#include "platform/RawValue.h"
#include "platform/UserDefaults.h"

namespace framewell {

// A ceiling on the short side of recordings: none, 1080 or 720 pixels.
// The raw value is the stored form and the identity in lists.
enum class RecordingResolutionLimit { source, p1080, p720 };

inline constexpr RawValueTable<RecordingResolutionLimit, 3> recordingResolutionLimitRawValues{{
    {RecordingResolutionLimit::source, "source"},
    {RecordingResolutionLimit::p1080, "p1080"},
    {RecordingResolutionLimit::p720, "p720"},
}};

inline constexpr const char* recordingResolutionLimitKey = "recording.output_resolution.v1";

inline QString rawValue(RecordingResolutionLimit value) { return rawValueIn(recordingResolutionLimitRawValues, value); }
template <>
inline std::optional<RecordingResolutionLimit> fromRawValue<RecordingResolutionLimit>(QStringView text) {
    return fromRawValueIn(recordingResolutionLimitRawValues, text);
}

// The stored limit; `source` when absent, not a text or unknown.
inline RecordingResolutionLimit loadRecordingResolutionLimit(const platform::UserDefaults& defaults) {
    const auto stored = defaults.stringValue(QString::fromLatin1(recordingResolutionLimitKey));
    return stored ? fromRawValue<RecordingResolutionLimit>(*stored).value_or(RecordingResolutionLimit::source)
                  : RecordingResolutionLimit::source;
}

}  // namespace framewell
