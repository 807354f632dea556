#include "platform/media/SampleBuffer.h"

namespace framewell::platform {

int SampleBuffer::audioFrameCount() const {
    if (!isAudio()) return 0;
    // Planar audio holds the same number of bytes per frame, only ordered
    // channel by channel.
    const int bytesPerFrame = format.audio.bytesPerFrame();
    return bytesPerFrame > 0 ? int(audioData.size() / bytesPerFrame) : 0;
}

}  // namespace framewell::platform
