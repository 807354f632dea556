#pragma once

#include "platform/RawValue.h"

namespace framewell {

// The encoder's rate control: variable or constant bit rate.
// The raw value is the stored form and the identity in lists.
enum class RecordingRateControl { vbr, cbr };

inline constexpr RawValueTable<RecordingRateControl, 2> recordingRateControlRawValues{{
    {RecordingRateControl::vbr, "vbr"},
    {RecordingRateControl::cbr, "cbr"},
}};

inline QString rawValue(RecordingRateControl value) { return rawValueIn(recordingRateControlRawValues, value); }
template <>
inline std::optional<RecordingRateControl> fromRawValue<RecordingRateControl>(QStringView text) {
    return fromRawValueIn(recordingRateControlRawValues, text);
}

}  // namespace framewell
