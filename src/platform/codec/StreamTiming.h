#pragma once

#include "platform/codec/FFmpegHandles.h"
#include "platform/media/MediaTime.h"

#include <cstdint>

namespace framewell::platform::ffmpeg {

// The track's frame rate as the exact fraction it states (30000/1001 stays
// 30000/1001); {0, 1} when it states none. The real base rate is preferred
// when the average agrees with it, since the average of a short or edited
// track is often a rounded fraction.
AVRational exactFrameRate(const AVStream& stream);

// `timestamp` in units of `timeBase` as a media time, exact whenever the
// time base is 1/n; invalid for a missing timestamp.
MediaTime mediaTime(std::int64_t timestamp, AVRational timeBase);

// Clockwise degrees the track's picture is turned for display (its display
// matrix): 0, 90, 180 or 270.
int displayRotation(const AVStream& stream);

}  // namespace framewell::platform::ffmpeg
