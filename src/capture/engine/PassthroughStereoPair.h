#pragma once

#include "platform/media/SampleBuffer.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace framewell {

// The monitor plays sources with three or more channels as one stereo pair,
// never as a mix: channels are taken as pairs (0,1), (2,3), ... (an odd last
// channel is ignored) and the loudest pair wins. Pair (0,1) is the first
// choice; a later pair replaces the choice only when its energy (the sum of
// left² + right² over all frames, samples scaled to ±1) is more than twice
// the energy of the pair chosen so far, so a faint commentary pair never
// steals the monitor from the programme sound.

// The index of the chosen pair (0 = channels 0 and 1) from each pair's
// energy; 0 for an empty list.
int dominantStereoPairIndex(const std::vector<double>& pairEnergies);

// The chosen pair of interleaved signed 16-bit samples (scaled by 1/32767);
// 0 when there is no second pair or nothing to read.
int selectDominantStereoPairInt16(const std::int16_t* interleaved, int channels, int frames);

// The chosen pair of an interleaved signed 16-bit PCM buffer with at least 3
// channels and 1 frame (and fewer than 2^32 bytes), copied unchanged into a
// 32-bit float, non-interleaved, 2-channel buffer at the source rate with
// the source's frame count and timing; none for anything else.
std::optional<platform::SampleBuffer> downmixMultichannelPCMToStereo(const platform::SampleBuffer& sample);

// As downmixMultichannelPCMToStereo() for any PCM buffer with more than 2
// channels and at least 1 frame, interleaved or not: 32-bit floats are read
// as they are, 16-bit integers divided by 32767, 32-bit integers multiplied
// by 2^-31.
std::optional<platform::SampleBuffer> extractDominantStereoPair(const platform::SampleBuffer& buffer);

}  // namespace framewell
