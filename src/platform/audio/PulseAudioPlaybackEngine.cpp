#include "platform/audio/AudioPlaybackEngine.h"

namespace framewell::platform {

// Placeholder until the PulseAudio backend lands.
std::unique_ptr<AudioPlaybackEngine> makePulseAudioPlaybackEngine() {
    return nullptr;
}

}  // namespace framewell::platform
