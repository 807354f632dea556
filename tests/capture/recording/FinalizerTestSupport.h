#pragma once

// Small movies and a readable log for the finaliser and publication tests.

#include "app/FileLogger.h"
#include "platform/codec/MovieWriter.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/SampleBuffer.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace framewell::test {

struct TestMovie {
    int width = 64;
    int height = 48;
    int frames = 6;
    bool audio = false;
    std::uint8_t luma = 120;  // every pixel's Y; Cb/Cr neutral
};

// Writes `movie` as H.264 (and AAC) into `path` (.mov or .mp4); true on success.
inline bool writeTestMovie(const QString& path, const TestMovie& movie) {
    using namespace platform;
    MovieWriter::Settings settings;
    settings.container = path.endsWith(QLatin1String(".mp4"), Qt::CaseInsensitive) ? MovieContainer::mp4
                                                                                   : MovieContainer::mov;
    settings.width = movie.width;
    settings.height = movie.height;
    settings.averageBitRate = 400'000;
    settings.keyFrameInterval = 30;
    settings.expectedFrameRate = 30;
    if (movie.audio) {
        settings.audio = MovieWriter::AudioSettings{};
    }
    MovieWriter writer(path, settings);
    if (!writer.startWriting() || !writer.startSession(MediaTime{0, 30})) {
        return false;
    }
    // The writer encodes behind short queues: each sample waits for room.
    const auto roomFor = [&writer](MediaType type) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!writer.isReadyForMoreMediaData(type)) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    };
    for (int frame = 0; frame < movie.frames; ++frame) {
        SampleBuffer sample;
        sample.format = FormatDescription::video(PixelFormat::nv12, movie.width, movie.height);
        sample.presentationTime = MediaTime{frame, 30};
        sample.duration = MediaTime{1, 30};
        sample.pixelBuffer = PixelBuffer::make(PixelFormat::nv12, movie.width, movie.height);
        const PixelBuffer::Plane& luma = sample.pixelBuffer->plane(0);
        const PixelBuffer::Plane& chroma = sample.pixelBuffer->plane(1);
        std::memset(luma.data, movie.luma, luma.bytesPerRow * std::size_t(luma.height));
        std::memset(chroma.data, 128, chroma.bytesPerRow * std::size_t(chroma.height));
        if (!roomFor(MediaType::video) || !writer.appendVideo(sample)) {
            return false;
        }
        if (movie.audio) {
            SampleBuffer audio;
            audio.format = FormatDescription::audioPCM({48'000, 2, AudioSampleFormat::float32, true});
            audio.presentationTime = MediaTime{frame * 1600, 48'000};
            audio.duration = MediaTime{1600, 48'000};
            audio.audioData = QByteArray(1600 * 8, '\0');
            if (!roomFor(MediaType::audio) || !writer.appendAudio(audio)) {
                return false;
            }
        }
    }
    return writer.finishWriting().has_value();
}

inline QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A logger on a file of the test's own.
class TestLog {
public:
    explicit TestLog(const QString& path) : logger_(path) {}
    FileLogger& logger() { return logger_; }
    // The messages logged so far, as "<level> <message>".
    QStringList lines() {
        logger_.flush();
        QStringList out;
        for (const QString& line : QString::fromUtf8(fileBytes(logger_.logFileURL())).split(QLatin1Char('\n'))) {
            // "[time] [level] [build] [category] message"
            const qsizetype levelAt = line.indexOf(QStringLiteral("] [")) + 3;
            qsizetype messageAt = 0;
            for (int i = 0; i < 4 && messageAt >= 0; ++i) {
                messageAt = line.indexOf(QStringLiteral("] "), messageAt + 1);
            }
            if (levelAt < 3 || messageAt < 0) {
                continue;
            }
            out.append(line.mid(levelAt, 1) + QLatin1Char(' ') + line.mid(messageAt + 2));
        }
        return out;
    }
    QStringList linesContaining(const QString& text) { return lines().filter(text); }

private:
    FileLogger logger_;
};

}  // namespace framewell::test
