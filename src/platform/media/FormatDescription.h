#pragma once

#include "platform/media/PixelBuffer.h"

#include <cstdint>
#include <optional>

namespace framewell::platform {

enum class MediaType { video, audio };

// Linear PCM layout of audio samples.
enum class AudioSampleFormat {
    float32,  // 32-bit float, -1...1
    int16,    // signed 16-bit
    int32,    // signed 32-bit
};

struct AudioStreamDescription {
    double sampleRate = 0;
    int channels = 0;
    AudioSampleFormat sampleFormat = AudioSampleFormat::float32;
    bool interleaved = true;

    int bytesPerSample() const { return sampleFormat == AudioSampleFormat::int16 ? 2 : 4; }
    // Bytes of one frame (all channels) when interleaved.
    int bytesPerFrame() const { return bytesPerSample() * channels; }

    friend bool operator==(const AudioStreamDescription&, const AudioStreamDescription&) = default;
};

// What a sample buffer carries: the pixel format and size of video, or the
// PCM layout of audio.
struct FormatDescription {
    MediaType mediaType = MediaType::video;
    PixelFormat pixelFormat = PixelFormat::nv12;
    std::int32_t width = 0;
    std::int32_t height = 0;
    AudioStreamDescription audio;

    static FormatDescription video(PixelFormat format, std::int32_t width, std::int32_t height) {
        FormatDescription d;
        d.mediaType = MediaType::video;
        d.pixelFormat = format;
        d.width = width;
        d.height = height;
        return d;
    }
    static FormatDescription audioPCM(const AudioStreamDescription& stream) {
        FormatDescription d;
        d.mediaType = MediaType::audio;
        d.audio = stream;
        return d;
    }

    friend bool operator==(const FormatDescription&, const FormatDescription&) = default;
};

}  // namespace framewell::platform
