#pragma once

#include "capture/AudioChannelMode.h"
#include "platform/media/FormatDescription.h"

#include <cstddef>

namespace framewell {

// The loudness of one PCM buffer as the capture meter and the highlight
// audio trigger read it: the root mean square of the left and right side
// (each at most 1), the louder of the two, and the largest sample of either
// side. The input gain, the channel mode and the soft limiter apply first;
// a gate level above the overall level silences the three levels but keeps
// the peak.
struct PCMLevelMeasurement {
    // How the bytes are laid out.
    struct StreamFormat {
        bool isLinearPCM = true;
        bool isFloat = true;
        int bitsPerChannel = 32;
        bool interleaved = true;

        static StreamFormat of(const platform::AudioStreamDescription& stream);
    };

    double level = 0;
    double leftLevel = 0;
    double rightLevel = 0;
    double peak = 0;

    friend bool operator==(const PCMLevelMeasurement&, const PCMLevelMeasurement&) = default;
};

// Measures `byteCount` bytes of PCM. 64-bit floats, other floats as 32-bit,
// unsigned 8-bit integers, signed 32-bit integers and any other integer
// width as signed 16-bit. All zeros for anything but linear PCM, no bytes, or
// fewer bytes than one sample. `linearGateLevel` 0 means no gate.
// Planar buffers hold one channel after the other; the left side is the
// first channel and the right side the second.
PCMLevelMeasurement measureInterleavedPCMLevels(const void* bytes, std::size_t byteCount,
                                                const PCMLevelMeasurement::StreamFormat& stream,
                                                AudioChannelMode channelMode, bool limiterEnabled,
                                                int channelsPerFrame, double linearGain, double linearGateLevel);

// 10^(dB / 20).
double linearGainForDecibels(double gainDB);
// The gate's linear level: 10^(dB / 20) above -90 dB, else 0 (gate off).
double linearGateLevelForDecibels(double thresholdDB);

}  // namespace framewell
