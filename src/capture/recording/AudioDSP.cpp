// Placeholder bodies; replaced by the implementation.
#include "capture/recording/AudioDSP.h"

namespace framewell::audioDSP {

bool isNeutral(const AudioDSPSnapshot&) { return true; }
void applyMonitorDSP(float* const*, int, int, bool, AudioChannelMode, double, double) {}
void processInterleavedPCMForRecording(void*, std::size_t, bool, int, int, double, double, bool, AudioChannelMode) {}
std::optional<platform::SampleBuffer> applyRecordingAudioDSP(const platform::SampleBuffer&, const AudioDSPSnapshot&) {
    return std::nullopt;
}
double audioSampleBufferLevel(const platform::SampleBuffer&) { return 0; }

}  // namespace framewell::audioDSP
