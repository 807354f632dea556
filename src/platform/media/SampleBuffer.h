#pragma once

#include "platform/media/FormatDescription.h"
#include "platform/media/MediaTime.h"
#include "platform/media/PixelBuffer.h"

#include <QByteArray>

#include <memory>

namespace framewell::platform {

// One timed unit of media: a video frame (a pixel buffer) or a run of audio
// frames (interleaved PCM bytes in `audioData`). Cheap to copy: the payload
// is shared, never copied.
struct SampleBuffer {
    FormatDescription format;
    MediaTime presentationTime;  // on the host media clock (monotonic seconds)
    MediaTime duration;
    std::shared_ptr<PixelBuffer> pixelBuffer;  // video only
    QByteArray audioData;                      // audio only (implicitly shared)
    // A display layer shows the frame as soon as it arrives, whatever its
    // presentation time.
    bool displayImmediately = false;

    bool isVideo() const { return format.mediaType == MediaType::video; }
    bool isAudio() const { return format.mediaType == MediaType::audio; }
    // Number of PCM frames in an audio buffer; 0 for video or an empty buffer.
    int audioFrameCount() const;
    // An audio buffer without its first `frames` PCM frames (interleaved or
    // planar): the data is cut, the presentation time moves up by the frames
    // dropped and the duration shrinks to what is left.
    SampleBuffer droppingLeadingAudioFrames(int frames) const;
};

}  // namespace framewell::platform
