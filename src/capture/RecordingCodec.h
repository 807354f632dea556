#pragma once

#include "platform/RawValue.h"

namespace framewell {

// Video codec of recordings. The raw values double as display labels.
// The raw value is the stored form and the identity in lists.
enum class RecordingCodec { h264, hevc, prores422LT };

inline constexpr RawValueTable<RecordingCodec, 3> recordingCodecRawValues{{
    {RecordingCodec::h264, "H.264"},
    {RecordingCodec::hevc, "H.265 (HEVC)"},
    {RecordingCodec::prores422LT, "ProRes 422 LT"},
}};

inline QString rawValue(RecordingCodec value) { return rawValueIn(recordingCodecRawValues, value); }
template <>
inline std::optional<RecordingCodec> fromRawValue<RecordingCodec>(QStringView text) {
    return fromRawValueIn(recordingCodecRawValues, text);
}

}  // namespace framewell
