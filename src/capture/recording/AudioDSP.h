#pragma once

#include "capture/AudioChannelMode.h"
#include "capture/engine/AudioDSPSnapshot.h"
#include "platform/media/SampleBuffer.h"

#include <cstddef>
#include <optional>

namespace framewell::audioDSP {

// Settings that leave audio untouched: no gain to speak of, no limiter,
// plain stereo and the gate off (at -90 dB or below).
bool isNeutral(const AudioDSPSnapshot& snapshot);

// Monitoring kernel: in place on non-interleaved 32-bit float channels
// (`channels[c]` holds `frameCount` samples).
void applyMonitorDSP(float* const* channels, int channelCount, int frameCount, bool limiter, AudioChannelMode mode,
                     double gainDB, double gateDB);

// Recording kernel on interleaved PCM bytes, in place: 32-bit float or 16-
// or 32-bit signed integers (anything else is left untouched). Gain, channel
// mode, then the soft limiter or a clip to full scale, on the first two
// channels; integers are written back truncated toward zero. `linearGate` 0
// means no gate; otherwise a buffer whose processed RMS (all samples
// counted) is below it is cleared.
void processInterleavedPCMForRecording(void* bytes, std::size_t length, bool isFloat, int bitsPerSample,
                                       int channelCount, double linearGain, double linearGate, bool limiter,
                                       AudioChannelMode mode);

// A processed copy of an interleaved PCM sample with the same format and
// timing; none when the settings are neutral or the sample cannot be
// processed (the caller keeps the sample it has).
std::optional<platform::SampleBuffer> applyRecordingAudioDSP(const platform::SampleBuffer& sample,
                                                             const AudioDSPSnapshot& snapshot);

// Level of a PCM sample (interleaved or planar): the larger RMS of the
// first two channels, each at most 1 (a mono sample counts its one channel
// for both); 0 for anything but PCM with data.
double audioSampleBufferLevel(const platform::SampleBuffer& sample);

// The same level of interleaved PCM bytes of any common width: 32- and
// 64-bit float, unsigned 8-bit, signed 32-bit, and signed 16-bit (also for
// any other integer width). 0 for other float widths or when no whole frame
// is present.
double interleavedPCMLevel(const void* bytes, std::size_t length, bool isFloat, int bitsPerSample, int channelCount);

}  // namespace framewell::audioDSP
