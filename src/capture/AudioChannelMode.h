#pragma once

#include "platform/RawValue.h"

namespace framewell {

// How the two capture-audio channels are passed on: as captured, mixed to mono, or exchanged.
// The raw value is the stored form and the identity in lists.
enum class AudioChannelMode { stereo, monoMix, swapLR };

inline constexpr RawValueTable<AudioChannelMode, 3> audioChannelModeRawValues{{
    {AudioChannelMode::stereo, "stereo"},
    {AudioChannelMode::monoMix, "mono"},
    {AudioChannelMode::swapLR, "swap"},
}};

inline QString rawValue(AudioChannelMode value) { return rawValueIn(audioChannelModeRawValues, value); }
template <>
inline std::optional<AudioChannelMode> fromRawValue<AudioChannelMode>(QStringView text) {
    return fromRawValueIn(audioChannelModeRawValues, text);
}

}  // namespace framewell
