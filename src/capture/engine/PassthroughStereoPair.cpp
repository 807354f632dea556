#include "capture/engine/PassthroughStereoPair.h"

#include <cstring>
#include <limits>

namespace framewell {

namespace {

using platform::AudioSampleFormat;
using platform::AudioStreamDescription;
using platform::SampleBuffer;

// Reads sample `frame` of `channel` from PCM bytes of any supported layout,
// scaled to ±1.
class PCMReader {
public:
    PCMReader(const AudioStreamDescription& format, const char* bytes, int frames)
        : format_(format), bytes_(bytes), frames_(frames) {}

    float sample(int channel, int frame) const {
        const std::size_t index = format_.interleaved
                                      ? std::size_t(frame) * std::size_t(format_.channels) + std::size_t(channel)
                                      : std::size_t(channel) * std::size_t(frames_) + std::size_t(frame);
        switch (format_.sampleFormat) {
        case AudioSampleFormat::float32: {
            float value = 0;
            std::memcpy(&value, bytes_ + index * sizeof(float), sizeof(float));
            return value;
        }
        case AudioSampleFormat::int16: {
            std::int16_t value = 0;
            std::memcpy(&value, bytes_ + index * sizeof(std::int16_t), sizeof(std::int16_t));
            return float(value) / 32767.0f;
        }
        case AudioSampleFormat::int32: {
            std::int32_t value = 0;
            std::memcpy(&value, bytes_ + index * sizeof(std::int32_t), sizeof(std::int32_t));
            return float(double(value) * (1.0 / 2147483648.0));
        }
        }
        return 0;
    }

private:
    AudioStreamDescription format_;
    const char* bytes_;
    int frames_;
};

template <typename Read>
std::vector<double> pairEnergies(int channels, int frames, const Read& read) {
    std::vector<double> energies;
    for (int left = 0; left + 1 < channels; left += 2) {
        double energy = 0;
        for (int frame = 0; frame < frames; ++frame) {
            const double l = read(left, frame);
            const double r = read(left + 1, frame);
            energy += l * l + r * r;
        }
        energies.push_back(energy);
    }
    return energies;
}

// A 2-channel planar float buffer holding channels `pair`*2 and `pair`*2+1.
template <typename Read>
SampleBuffer stereoPairBuffer(const SampleBuffer& source, int frames, int pair, const Read& read) {
    SampleBuffer out;
    AudioStreamDescription format;
    format.sampleRate = source.format.audio.sampleRate;
    format.channels = 2;
    format.sampleFormat = AudioSampleFormat::float32;
    format.interleaved = false;
    out.format = platform::FormatDescription::audioPCM(format);
    out.presentationTime = source.presentationTime;
    out.duration = source.duration;
    out.audioData.resize(qsizetype(frames) * 2 * qsizetype(sizeof(float)));
    float* planes = reinterpret_cast<float*>(out.audioData.data());
    for (int side = 0; side < 2; ++side) {
        for (int frame = 0; frame < frames; ++frame) {
            planes[std::size_t(side) * std::size_t(frames) + std::size_t(frame)] = read(pair * 2 + side, frame);
        }
    }
    return out;
}

}  // namespace

int dominantStereoPairIndex(const std::vector<double>& pairEnergies) {
    int chosen = 0;
    for (std::size_t i = 1; i < pairEnergies.size(); ++i) {
        if (pairEnergies[i] > 2.0 * pairEnergies[std::size_t(chosen)]) {
            chosen = int(i);
        }
    }
    return chosen;
}

int selectDominantStereoPairInt16(const std::int16_t* interleaved, int channels, int frames) {
    if (interleaved == nullptr || channels < 4 || frames < 1) {
        return 0;
    }
    const auto read = [&](int channel, int frame) {
        return double(interleaved[std::size_t(frame) * std::size_t(channels) + std::size_t(channel)]) / 32767.0;
    };
    return dominantStereoPairIndex(pairEnergies(channels, frames, read));
}

std::optional<SampleBuffer> downmixMultichannelPCMToStereo(const SampleBuffer& sample) {
    const AudioStreamDescription& format = sample.format.audio;
    if (!sample.isAudio() || format.channels < 3 || format.sampleFormat != AudioSampleFormat::int16 ||
        !format.interleaved) {
        return std::nullopt;
    }
    const int frames = sample.audioFrameCount();
    if (frames < 1) {
        return std::nullopt;
    }
    const std::uint64_t totalBytes = std::uint64_t(format.channels) * std::uint64_t(frames) * 2;
    if (totalBytes >= (std::uint64_t{1} << 32) || std::uint64_t(sample.audioData.size()) < totalBytes) {
        return std::nullopt;
    }
    // Copied out so the reads are aligned whatever the payload's address.
    std::vector<std::int16_t> samples(std::size_t(format.channels) * std::size_t(frames));
    std::memcpy(samples.data(), sample.audioData.constData(), totalBytes);
    const int pair = selectDominantStereoPairInt16(samples.data(), format.channels, frames);
    const int channels = format.channels;
    return stereoPairBuffer(sample, frames, pair, [&](int channel, int frame) {
        return float(samples[std::size_t(frame) * std::size_t(channels) + std::size_t(channel)]) / 32767.0f;
    });
}

std::optional<SampleBuffer> extractDominantStereoPair(const SampleBuffer& buffer) {
    const AudioStreamDescription& format = buffer.format.audio;
    if (!buffer.isAudio() || format.channels <= 2) {
        return std::nullopt;
    }
    const int frames = buffer.audioFrameCount();
    if (frames < 1) {
        return std::nullopt;
    }
    const PCMReader reader(format, buffer.audioData.constData(), frames);
    const auto read = [&reader](int channel, int frame) { return reader.sample(channel, frame); };
    const int pair = dominantStereoPairIndex(pairEnergies(format.channels, frames, read));
    return stereoPairBuffer(buffer, frames, pair, read);
}

}  // namespace framewell
