#pragma once

#include <array>
#include <optional>
#include <type_traits>
#include <utility>

namespace framewell {

// Audio bit rate of recordings. The raw value is an integer in bits per
// second; it is the stored form and the identity in lists.
enum class RecordingAudioBitrate { kbps128, kbps192, kbps320 };

inline constexpr std::array<std::pair<RecordingAudioBitrate, int>, 3> recordingAudioBitrateRawValues{{
    {RecordingAudioBitrate::kbps128, 128000},
    {RecordingAudioBitrate::kbps192, 192000},
    {RecordingAudioBitrate::kbps320, 320000},
}};

constexpr int rawValue(RecordingAudioBitrate value) {
    for (const auto& [e, bitsPerSecond] : recordingAudioBitrateRawValues) {
        if (e == value) {
            return bitsPerSecond;
        }
    }
    return 0;
}

// Exact match only: 128 is not 128000.
template <typename E>
    requires std::is_same_v<E, RecordingAudioBitrate>
constexpr std::optional<RecordingAudioBitrate> fromRawValue(long long bitsPerSecond) {
    for (const auto& [e, raw] : recordingAudioBitrateRawValues) {
        if (raw == bitsPerSecond) {
            return e;
        }
    }
    return std::nullopt;
}

}  // namespace framewell
