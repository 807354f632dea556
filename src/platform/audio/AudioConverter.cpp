#include "platform/audio/AudioPlaybackEngine.h"

namespace framewell::platform {

// Placeholder until the libswresample converter lands.
std::unique_ptr<AudioConverter> AudioConverter::make(const AudioStreamDescription&, const AudioStreamDescription&) {
    return nullptr;
}

}  // namespace framewell::platform
