#pragma once

#include "platform/media/SampleBuffer.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <thread>

namespace framewell::test {

// Stereo interleaved float32 sound of a 440 Hz tone at a quarter of full
// scale: `count` frames from frame `first` of a clock at `rate` whose frame
// 0 lies at `origin` (in the same ticks), so buffers cut anywhere join
// without a seam.
inline platform::SampleBuffer toneBuffer(std::int64_t origin, std::int64_t first, int count, int rate) {
    platform::SampleBuffer sample;
    sample.format =
        platform::FormatDescription::audioPCM({double(rate), 2, platform::AudioSampleFormat::float32, true});
    sample.presentationTime = platform::MediaTime{origin + first, rate};
    sample.duration = platform::MediaTime{count, rate};
    sample.audioData.resize(qsizetype(count) * 2 * qsizetype(sizeof(float)));
    auto* samples = reinterpret_cast<float*>(sample.audioData.data());
    for (int i = 0; i < count; ++i) {
        const double t = double(first + i) / rate;
        samples[2 * i] = samples[2 * i + 1] = float(0.25 * std::sin(2 * std::numbers::pi * 440 * t));
    }
    return sample;
}

// Paces a feed at real time: waitUntil(s) returns `s` seconds after the
// pace was made (at once when that time has passed).
class RealTimePace {
public:
    void waitUntil(double seconds) const {
        std::this_thread::sleep_until(begin_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                   std::chrono::duration<double>(seconds)));
    }

private:
    std::chrono::steady_clock::time_point begin_ = std::chrono::steady_clock::now();
};

}  // namespace framewell::test
