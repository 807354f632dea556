#include "platform/media/SampleBuffer.h"

#include <algorithm>
#include <cmath>

namespace framewell::platform {

int SampleBuffer::audioFrameCount() const {
    if (!isAudio()) return 0;
    // Planar audio holds the same number of bytes per frame, only ordered
    // channel by channel.
    const int bytesPerFrame = format.audio.bytesPerFrame();
    return bytesPerFrame > 0 ? int(audioData.size() / bytesPerFrame) : 0;
}

SampleBuffer SampleBuffer::droppingLeadingAudioFrames(int frames) const {
    const int total = audioFrameCount();
    const int rate = static_cast<int>(std::lround(format.audio.sampleRate));
    if (frames <= 0 || total <= 0 || rate <= 0) {
        return *this;
    }
    frames = std::min(frames, total);
    SampleBuffer kept = *this;
    if (format.audio.interleaved || format.audio.channels <= 1) {
        kept.audioData = audioData.mid(qsizetype(frames) * format.audio.bytesPerFrame());
    } else {
        const qsizetype bytesPerSample = format.audio.bytesPerSample();
        const qsizetype planeBytes = qsizetype(total) * bytesPerSample;
        const qsizetype skipped = qsizetype(frames) * bytesPerSample;
        kept.audioData.clear();
        kept.audioData.reserve((planeBytes - skipped) * format.audio.channels);
        for (int channel = 0; channel < format.audio.channels; ++channel) {
            kept.audioData.append(audioData.constData() + channel * planeBytes + skipped, planeBytes - skipped);
        }
    }
    if (presentationTime.isValid()) {
        kept.presentationTime = presentationTime + MediaTime{frames, rate};
    }
    kept.duration = MediaTime{total - frames, rate};
    return kept;
}

}  // namespace framewell::platform
