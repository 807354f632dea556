#include "capture/recording/AudioDSP.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace framewell::audioDSP {

namespace {

// The soft limiter approaches this fraction of full scale and never reaches it.
constexpr double limiterCeiling = 0.944;
// At or below this threshold the gate is off.
constexpr double gateOffThresholdDB = -90;
// Gains smaller than this are inaudible and count as no gain.
constexpr double neutralGainDB = 0.05;

double softLimit(double x) { return limiterCeiling * std::tanh(x / limiterCeiling); }
float softLimit(float x) {
    constexpr float ceiling = float(limiterCeiling);
    return ceiling * std::tanh(x / ceiling);
}

double linearGain(double gainDB) { return std::pow(10.0, gainDB / 20.0); }
double linearGate(double thresholdDB) {
    return thresholdDB > gateOffThresholdDB ? std::pow(10.0, thresholdDB / 20.0) : 0.0;
}

bool settingsAreNeutral(double gainDB, bool limiter, AudioChannelMode mode, double gateDB) {
    return std::abs(gainDB) < neutralGainDB && !limiter && mode == AudioChannelMode::stereo &&
           gateDB <= gateOffThresholdDB;
}

// Sample codecs: read a sample as a value in +-1 and write one back. Samples
// are copied through memcpy so the bytes need no particular alignment.
struct Float32Samples {
    static constexpr std::size_t size = 4;
    static double read(const unsigned char* p) {
        float v;
        std::memcpy(&v, p, size);
        return v;
    }
    static void write(unsigned char* p, double v) {
        const float f = float(v);
        std::memcpy(p, &f, size);
    }
};

struct Float64Samples {
    static constexpr std::size_t size = 8;
    static double read(const unsigned char* p) {
        double v;
        std::memcpy(&v, p, size);
        return v;
    }
};

// Signed integer samples scaled by their largest value.
template <typename Int>
struct IntSamples {
    static constexpr std::size_t size = sizeof(Int);
    static constexpr double scale = double(std::numeric_limits<Int>::max());
    static double read(const unsigned char* p) {
        Int v;
        std::memcpy(&v, p, size);
        return v / scale;
    }
    // Truncates toward zero, so the most negative value written is -max
    // (-32767 for 16-bit samples).
    static void write(unsigned char* p, double v) {
        const auto s = static_cast<Int>(v * scale);
        std::memcpy(p, &s, size);
    }
};
using Int16Samples = IntSamples<std::int16_t>;
using Int32Samples = IntSamples<std::int32_t>;

struct UInt8Samples {
    static constexpr std::size_t size = 1;
    static double read(const unsigned char* p) { return (double(*p) - 128.0) / 128.0; }
};

// Where sample (frame f, channel c) sits, in samples from the start:
// f * frameStride + c * channelStride. Interleaved buffers step frames by the
// channel count; planar ones step channels by the frame count.
struct Layout {
    std::size_t frames = 0;
    int channels = 1;
    std::size_t frameStride = 1;
    std::size_t channelStride = 1;

    static Layout of(std::size_t sampleCount, int channels, bool interleaved) {
        Layout layout;
        layout.channels = std::max(1, channels);
        const auto count = std::size_t(layout.channels);
        layout.frames = sampleCount / count;
        layout.frameStride = interleaved ? count : 1;
        layout.channelStride = interleaved ? 1 : layout.frames;
        return layout;
    }
};

struct RecordingParameters {
    double gain = 1;
    double gate = 0;
    bool limiter = false;
    AudioChannelMode mode = AudioChannelMode::stereo;
};

// One pass over the first two channels of every frame: gain, channel mode,
// then the limiter or a hard clip. Answers the sum of squares of the samples
// as they now stand; channels beyond the second are only read, and only when
// the gate needs their energy.
template <typename Samples>
double processFrames(unsigned char* base, const Layout& layout, const RecordingParameters& p) {
    const bool stereo = layout.channels > 1;
    const bool countExtraChannels = p.gate > 0 && layout.channels > 2;
    double sum = 0;
    for (std::size_t f = 0; f < layout.frames; ++f) {
        unsigned char* left = base + f * layout.frameStride * Samples::size;
        unsigned char* right = stereo ? left + layout.channelStride * Samples::size : left;
        double l = Samples::read(left) * p.gain;
        double r = stereo ? Samples::read(right) * p.gain : l;
        switch (p.mode) {
        case AudioChannelMode::monoMix:
            l = r = (l + r) * 0.5;
            break;
        case AudioChannelMode::swapLR:
            std::swap(l, r);
            break;
        case AudioChannelMode::stereo:
            break;
        }
        if (p.limiter) {
            l = softLimit(l);
            r = softLimit(r);
        } else {
            l = std::clamp(l, -1.0, 1.0);
            r = std::clamp(r, -1.0, 1.0);
        }
        Samples::write(left, l);
        sum += l * l;
        if (stereo) {
            Samples::write(right, r);
            sum += r * r;
        }
        if (countExtraChannels) {
            for (int c = 2; c < layout.channels; ++c) {
                const double x = Samples::read(left + std::size_t(c) * layout.channelStride * Samples::size);
                sum += x * x;
            }
        }
    }
    return sum;
}

// The recording kernel for either layout; false when the sample format is
// not one it handles.
bool processPCM(void* bytes, std::size_t length, bool isFloat, int bitsPerSample, int channelCount, bool interleaved,
                const RecordingParameters& p) {
    if (!bytes || bitsPerSample <= 0) {
        return false;
    }
    const std::size_t sampleSize = std::size_t(bitsPerSample) / 8;
    const bool supported = isFloat ? bitsPerSample == 32 : (bitsPerSample == 16 || bitsPerSample == 32);
    if (!supported) {
        return false;
    }
    const Layout layout = Layout::of(length / sampleSize, channelCount, interleaved);
    if (layout.frames == 0) {
        return true;
    }
    auto* base = static_cast<unsigned char*>(bytes);
    double sum = 0;
    if (isFloat) {
        sum = processFrames<Float32Samples>(base, layout, p);
    } else if (bitsPerSample == 16) {
        sum = processFrames<Int16Samples>(base, layout, p);
    } else {
        sum = processFrames<Int32Samples>(base, layout, p);
    }
    if (p.gate > 0) {
        const double rms = std::sqrt(sum / double(layout.frames * std::size_t(layout.channels)));
        if (p.gate > rms) {
            std::memset(bytes, 0, length);
        }
    }
    return true;
}

template <typename Samples>
double levelOfFrames(const unsigned char* base, const Layout& layout) {
    const bool stereo = layout.channels > 1;
    double sumLeft = 0;
    double sumRight = 0;
    for (std::size_t f = 0; f < layout.frames; ++f) {
        const unsigned char* left = base + f * layout.frameStride * Samples::size;
        const double l = Samples::read(left);
        const double r = stereo ? Samples::read(left + layout.channelStride * Samples::size) : l;
        sumLeft += l * l;
        sumRight += r * r;
    }
    const double frames = double(layout.frames);
    return std::max(std::min(std::sqrt(sumLeft / frames), 1.0), std::min(std::sqrt(sumRight / frames), 1.0));
}

double pcmLevel(const void* bytes, std::size_t length, bool isFloat, int bitsPerSample, int channelCount,
                bool interleaved) {
    if (!bytes || length == 0) {
        return 0;
    }
    const auto* base = static_cast<const unsigned char*>(bytes);
    const auto layoutFor = [&](std::size_t sampleSize) {
        return Layout::of(length / sampleSize, channelCount, interleaved);
    };
    if (isFloat) {
        if (bitsPerSample == 32) {
            const Layout layout = layoutFor(Float32Samples::size);
            return layout.frames ? levelOfFrames<Float32Samples>(base, layout) : 0;
        }
        if (bitsPerSample == 64) {
            const Layout layout = layoutFor(Float64Samples::size);
            return layout.frames ? levelOfFrames<Float64Samples>(base, layout) : 0;
        }
        return 0;
    }
    if (bitsPerSample == 8) {
        const Layout layout = layoutFor(UInt8Samples::size);
        return layout.frames ? levelOfFrames<UInt8Samples>(base, layout) : 0;
    }
    if (bitsPerSample == 32) {
        const Layout layout = layoutFor(Int32Samples::size);
        return layout.frames ? levelOfFrames<Int32Samples>(base, layout) : 0;
    }
    // 16-bit, and any other integer width read as 16-bit.
    const Layout layout = layoutFor(Int16Samples::size);
    return layout.frames ? levelOfFrames<Int16Samples>(base, layout) : 0;
}

struct SampleFormatBits {
    bool isFloat = false;
    int bits = 0;
};

SampleFormatBits bitsOf(platform::AudioSampleFormat format) {
    switch (format) {
    case platform::AudioSampleFormat::float32:
        return {true, 32};
    case platform::AudioSampleFormat::int16:
        return {false, 16};
    case platform::AudioSampleFormat::int32:
        return {false, 32};
    }
    return {};
}

}  // namespace

bool isNeutral(const AudioDSPSnapshot& snapshot) {
    return settingsAreNeutral(snapshot.inputGainDB, snapshot.limiterEnabled, snapshot.channelMode,
                              snapshot.noiseGateThresholdDB);
}

void applyMonitorDSP(float* const* channels, int channelCount, int frameCount, bool limiter, AudioChannelMode mode,
                     double gainDB, double gateDB) {
    if (settingsAreNeutral(gainDB, limiter, mode, gateDB) || !channels || channelCount <= 0 || frameCount <= 0) {
        return;
    }
    for (int c = 0; c < channelCount; ++c) {
        if (!channels[c]) {
            return;
        }
    }
    const auto g = float(linearGain(gainDB));
    const double gate = linearGate(gateDB);
    const auto frames = std::size_t(frameCount);

    // One pass: the gate's energy is that of the gained input (before the
    // channel mode and the limiter), summed while the samples are written; a
    // gated buffer is then cleared as a whole.
    double sum = 0;
    if (channelCount == 1) {
        float* mono = channels[0];
        for (std::size_t i = 0; i < frames; ++i) {
            const float y = mono[i] * g;
            sum += double(y) * y;
            mono[i] = limiter ? softLimit(y) : y;
        }
    } else {
        float* left = channels[0];
        float* right = channels[1];
        for (std::size_t i = 0; i < frames; ++i) {
            float l = left[i] * g;
            float r = right[i] * g;
            sum += double(l) * l + double(r) * r;
            switch (mode) {
            case AudioChannelMode::monoMix:
                l = r = (l + r) * 0.5f;
                break;
            case AudioChannelMode::swapLR:
                std::swap(l, r);
                break;
            case AudioChannelMode::stereo:
                break;
            }
            // Without the limiter the float output is not clipped.
            left[i] = limiter ? softLimit(l) : l;
            right[i] = limiter ? softLimit(r) : r;
        }
        if (gate > 0) {
            for (int c = 2; c < channelCount; ++c) {
                const float* extra = channels[c];
                for (std::size_t i = 0; i < frames; ++i) {
                    const float y = extra[i] * g;
                    sum += double(y) * y;
                }
            }
        }
    }
    if (gate > 0 && std::sqrt(sum / double(frames * std::size_t(channelCount))) < gate) {
        for (int c = 0; c < channelCount; ++c) {
            std::fill_n(channels[c], frames, 0.0f);
        }
    }
}

void processInterleavedPCMForRecording(void* bytes, std::size_t length, bool isFloat, int bitsPerSample,
                                       int channelCount, double linearGain, double linearGate, bool limiter,
                                       AudioChannelMode mode) {
    processPCM(bytes, length, isFloat, bitsPerSample, channelCount, true,
               RecordingParameters{linearGain, linearGate, limiter, mode});
}

std::optional<platform::SampleBuffer> applyRecordingAudioDSP(const platform::SampleBuffer& sample,
                                                             const AudioDSPSnapshot& snapshot) {
    if (isNeutral(snapshot) || !sample.isAudio() || sample.audioData.isEmpty() || sample.audioFrameCount() <= 0) {
        return std::nullopt;
    }
    const platform::AudioStreamDescription& stream = sample.format.audio;
    const SampleFormatBits bits = bitsOf(stream.sampleFormat);
    if (bits.bits == 0) {
        return std::nullopt;
    }
    // The one copy: the given sample's bytes stay as they are, since other
    // consumers (the monitor, the meter) share them.
    QByteArray processed(sample.audioData.constData(), sample.audioData.size());
    if (!processPCM(processed.data(), std::size_t(processed.size()), bits.isFloat, bits.bits, stream.channels,
                    stream.interleaved,
                    RecordingParameters{linearGain(snapshot.inputGainDB), linearGate(snapshot.noiseGateThresholdDB),
                                        snapshot.limiterEnabled, snapshot.channelMode})) {
        return std::nullopt;
    }
    platform::SampleBuffer copy;
    copy.format = sample.format;
    copy.presentationTime = sample.presentationTime;
    copy.duration = sample.duration;
    copy.audioData = std::move(processed);
    return copy;
}

double interleavedPCMLevel(const void* bytes, std::size_t length, bool isFloat, int bitsPerSample, int channelCount) {
    return pcmLevel(bytes, length, isFloat, bitsPerSample, channelCount, true);
}

double audioSampleBufferLevel(const platform::SampleBuffer& sample) {
    if (!sample.isAudio() || sample.audioData.isEmpty()) {
        return 0;
    }
    const platform::AudioStreamDescription& stream = sample.format.audio;
    const SampleFormatBits bits = bitsOf(stream.sampleFormat);
    if (bits.bits == 0) {
        return 0;
    }
    return pcmLevel(sample.audioData.constData(), std::size_t(sample.audioData.size()), bits.isFloat, bits.bits,
                    stream.channels, stream.interleaved);
}

}  // namespace framewell::audioDSP
