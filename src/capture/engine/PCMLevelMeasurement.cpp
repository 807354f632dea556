#include "capture/engine/PCMLevelMeasurement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace framewell {

namespace {

constexpr double limiterCeiling = 0.944;
constexpr double gateOffThresholdDB = -90;

// Reads sample `index` as a value in +-1; the bytes need no alignment.
struct SampleReader {
    const unsigned char* base = nullptr;
    std::size_t size = 2;
    bool isFloat = false;

    double operator()(std::size_t index) const {
        const unsigned char* p = base + index * size;
        if (isFloat) {
            if (size == 8) {
                double v;
                std::memcpy(&v, p, 8);
                return v;
            }
            float v;
            std::memcpy(&v, p, 4);
            return v;
        }
        switch (size) {
        case 1:
            return (double(*p) - 128.0) / 128.0;
        case 4: {
            std::int32_t v;
            std::memcpy(&v, p, 4);
            return v / 2147483647.0;
        }
        default: {
            std::int16_t v;
            std::memcpy(&v, p, 2);
            return v / 32767.0;
        }
        }
    }
};

SampleReader readerFor(const void* bytes, const PCMLevelMeasurement::StreamFormat& stream) {
    SampleReader reader;
    reader.base = static_cast<const unsigned char*>(bytes);
    reader.isFloat = stream.isFloat;
    if (stream.isFloat) {
        reader.size = stream.bitsPerChannel == 64 ? 8 : 4;
    } else if (stream.bitsPerChannel == 8) {
        reader.size = 1;
    } else if (stream.bitsPerChannel == 32) {
        reader.size = 4;
    } else {
        reader.size = 2;
    }
    return reader;
}

double softLimit(double x) { return limiterCeiling * std::tanh(x / limiterCeiling); }

}  // namespace

PCMLevelMeasurement::StreamFormat PCMLevelMeasurement::StreamFormat::of(const platform::AudioStreamDescription& stream) {
    StreamFormat format;
    format.interleaved = stream.interleaved;
    switch (stream.sampleFormat) {
    case platform::AudioSampleFormat::float32:
        format.isFloat = true;
        format.bitsPerChannel = 32;
        break;
    case platform::AudioSampleFormat::int16:
        format.isFloat = false;
        format.bitsPerChannel = 16;
        break;
    case platform::AudioSampleFormat::int32:
        format.isFloat = false;
        format.bitsPerChannel = 32;
        break;
    }
    return format;
}

PCMLevelMeasurement measureInterleavedPCMLevels(const void* bytes, std::size_t byteCount,
                                                const PCMLevelMeasurement::StreamFormat& stream,
                                                AudioChannelMode channelMode, bool limiterEnabled,
                                                int channelsPerFrame, double linearGain, double linearGateLevel) {
    PCMLevelMeasurement result;
    if (!stream.isLinearPCM || !bytes || byteCount == 0) {
        return result;
    }
    const SampleReader read = readerFor(bytes, stream);
    const std::size_t sampleCount = byteCount / read.size;
    if (sampleCount == 0) {
        return result;
    }
    const std::size_t channels = std::size_t(std::max(1, channelsPerFrame));
    // Interleaved frames are walked sample by sample, a last partial frame
    // included; planar channels hold whole frames only.
    const std::size_t frames = stream.interleaved ? (sampleCount + channels - 1) / channels : sampleCount / channels;

    double sumLeft = 0;
    double sumRight = 0;
    double peak = 0;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const std::size_t leftIndex = stream.interleaved ? frame * channels : frame;
        const std::size_t rightIndex = stream.interleaved ? leftIndex + 1 : frames + frame;
        double left = read(leftIndex);
        double right = channels >= 2 && rightIndex < sampleCount ? read(rightIndex) : left;
        left *= linearGain;
        right *= linearGain;
        switch (channelMode) {
        case AudioChannelMode::stereo:
            break;
        case AudioChannelMode::swapLR:
            std::swap(left, right);
            break;
        case AudioChannelMode::monoMix:
            left = right = (left + right) * 0.5;
            break;
        }
        if (limiterEnabled) {
            left = softLimit(left);
            right = softLimit(right);
        }
        sumLeft += left * left;
        sumRight += right * right;
        peak = std::max({peak, std::abs(left), std::abs(right)});
    }
    if (frames > 0) {
        result.leftLevel = std::min(1.0, std::sqrt(sumLeft / double(frames)));
        result.rightLevel = std::min(1.0, std::sqrt(sumRight / double(frames)));
    }
    result.level = std::max(result.leftLevel, result.rightLevel);
    result.peak = peak;
    if (linearGateLevel > 0 && linearGateLevel > result.level) {
        result.level = 0;
        result.leftLevel = 0;
        result.rightLevel = 0;
    }
    return result;
}

double linearGainForDecibels(double gainDB) {
    return std::pow(10.0, gainDB / 20.0);
}

double linearGateLevelForDecibels(double thresholdDB) {
    return thresholdDB > gateOffThresholdDB ? std::pow(10.0, thresholdDB / 20.0) : 0.0;
}

}  // namespace framewell
