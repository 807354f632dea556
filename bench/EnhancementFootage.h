#pragma once

// The enhancement benchmarks' source pictures: a moving ffmpeg test
// pattern as NV12 frames, kept both as a raw file (for the ffmpeg side)
// and as pixel buffers (for ours), and the ffmpeg command line that filters
// that file the way the benchmarks compare with.

#include "platform/media/PixelBuffer.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace framewell::bench {

struct EnhancementFootage {
    int width = 0;
    int height = 0;
    int rate = 30;
    QTemporaryDir dir;
    QString rawFile;
    QString log;
    std::vector<std::shared_ptr<platform::PixelBuffer>> frames;  // BT.709 video range
};

// `count` frames of width × height at `rate`, made once per size and rate
// and kept for the process. Null with `error` set when ffmpeg fails.
EnhancementFootage* enhancementFootage(int width, int height, int rate, int count, QString& error);

// ffmpeg reading the footage's raw file through `filter` on `filterThreads`
// threads into the null muxer.
QStringList ffmpegFilterRun(const EnhancementFootage& footage, const QString& filter, int filterThreads);

}  // namespace framewell::bench
