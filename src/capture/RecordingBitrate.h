#pragma once

#include "platform/RawValue.h"

namespace framewell {

class L10nManager;

// Video bit-rate class of recordings. The raw value is the stored form and
// the identity in lists.
enum class RecordingBitrate { low, medium, high };

inline constexpr RawValueTable<RecordingBitrate, 3> recordingBitrateRawValues{{
    {RecordingBitrate::low, "low"},
    {RecordingBitrate::medium, "medium"},
    {RecordingBitrate::high, "high"},
}};

inline QString rawValue(RecordingBitrate value) { return rawValueIn(recordingBitrateRawValues, value); }
template <>
inline std::optional<RecordingBitrate> fromRawValue<RecordingBitrate>(QStringView text) {
    return fromRawValueIn(recordingBitrateRawValues, text);
}

// "bitrate." followed by the raw value.
inline QString displayKey(RecordingBitrate bitrate) { return QStringLiteral("bitrate.") + rawValue(bitrate); }

// The looked-up text of displayKey (a missing key shows as itself).
QString displayName(RecordingBitrate bitrate, const L10nManager& l10n);
QString displayName(RecordingBitrate bitrate);

}  // namespace framewell
