#pragma once

#include "capture/AudioChannelMode.h"

namespace framewell {

// The capture audio processing settings as one consistent copy, taken and
// replaced as a whole so the audio path never sees half of a change.
// Defaults are those of a first launch.
struct AudioDSPSnapshot {
    double inputGainDB = 0;
    bool limiterEnabled = true;
    AudioChannelMode channelMode = AudioChannelMode::stereo;
    double noiseGateThresholdDB = -96;
    double syncOffsetMs = 0;
    bool applySyncOffsetToRecording = false;

    friend bool operator==(const AudioDSPSnapshot&, const AudioDSPSnapshot&) = default;
};

}  // namespace framewell
