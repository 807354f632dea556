#pragma once

#include <QString>

#include <optional>

namespace framewell {

// A short text of an audio track's rate and channels ("48 kHz · 2 ch",
// "44.1 kHz · 1 ch", "22050 Hz · 2 ch"); none below one channel or for a
// rate that is not positive and finite.
std::optional<QString> audioTrackSummaryText(int channelCount, double sampleRate);

}  // namespace framewell
