#include "EnhancementFootage.h"

#include "RecordingBenchSupport.h"

#include <QFile>

#include <map>
#include <tuple>

namespace framewell::bench {

using platform::PixelBuffer;
using platform::PixelFormat;

EnhancementFootage* enhancementFootage(int width, int height, int rate, int count, QString& error) {
    static std::map<std::tuple<int, int, int, int>, std::unique_ptr<EnhancementFootage>> made;
    const auto key = std::make_tuple(width, height, rate, count);
    if (const auto found = made.find(key); found != made.end()) {
        return found->second.get();
    }
    auto f = std::make_unique<EnhancementFootage>();
    f->width = width;
    f->height = height;
    f->rate = rate;
    f->rawFile = f->dir.filePath(QStringLiteral("frames.nv12"));
    f->log = f->dir.filePath(QStringLiteral("ffmpeg.log"));
    if (!runReferenceTool(ffmpegPath(),
                          {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-y"),
                           QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("testsrc2=size=%1x%2:rate=%3").arg(width).arg(height).arg(rate),
                           QStringLiteral("-frames:v"), QString::number(count), QStringLiteral("-pix_fmt"),
                           QStringLiteral("nv12"), QStringLiteral("-f"), QStringLiteral("rawvideo"), f->rawFile},
                          f->log, error)) {
        return nullptr;
    }
    QFile file(f->rawFile);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read the frames");
        return nullptr;
    }
    for (int i = 0; i < count; ++i) {
        auto frame = PixelBuffer::make(PixelFormat::nv12, width, height);
        for (int p = 0; p < 2; ++p) {
            const auto& plane = frame->plane(p);
            // Both planes are `width` bytes a row: Y, then interleaved CbCr.
            for (int y = 0; y < plane.height; ++y) {
                if (file.read(reinterpret_cast<char*>(plane.data) + std::size_t(y) * plane.bytesPerRow, width) !=
                    width) {
                    error = QStringLiteral("the frames file is short");
                    return nullptr;
                }
            }
        }
        frame->setColorimetry({platform::Colorimetry::Matrix::bt709, platform::Colorimetry::Transfer::bt709,
                               platform::Colorimetry::Primaries::bt709, false});
        f->frames.push_back(std::move(frame));
    }
    EnhancementFootage* result = f.get();
    made.emplace(key, std::move(f));
    return result;
}

QStringList ffmpegFilterRun(const EnhancementFootage& footage, const QString& filter, int filterThreads) {
    return {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-nostats"),
            QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("nv12"),
            QStringLiteral("-s"), QStringLiteral("%1x%2").arg(footage.width).arg(footage.height), QStringLiteral("-r"),
            QString::number(footage.rate), QStringLiteral("-i"), footage.rawFile, QStringLiteral("-filter_threads"),
            QString::number(filterThreads), QStringLiteral("-vf"), filter, QStringLiteral("-f"),
            QStringLiteral("null"), QStringLiteral("-")};
}

}  // namespace framewell::bench
