#pragma once

#include "platform/codec/MovieReader.h"

#include <QString>

#include <gtest/gtest.h>

#include <cmath>

namespace framewell::test {

// Where the first audible sample of `file`'s sound lies (louder than
// `threshold` in its first channel), in seconds of the file's timeline; -1
// without one. The movie reader decodes to interleaved 32-bit float.
inline double firstSoundSeconds(const QString& file, float threshold = 0.01f) {
    auto reader = platform::MovieReader::open(file);
    if (!reader) {
        ADD_FAILURE() << "the movie reader cannot open " << file.toStdString();
        return -1;
    }
    for (;;) {
        auto next = (*reader)->nextSample();
        if (!next || !*next) {
            return -1;
        }
        const platform::SampleBuffer& sample = **next;
        if (!sample.isAudio()) {
            continue;
        }
        const auto* values = reinterpret_cast<const float*>(sample.audioData.constData());
        const int channels = sample.format.audio.channels;
        for (int frame = 0; frame < sample.audioFrameCount(); ++frame) {
            if (std::abs(values[frame * channels]) > threshold) {
                return sample.presentationTime.seconds() + frame / sample.format.audio.sampleRate;
            }
        }
    }
}

}  // namespace framewell::test
