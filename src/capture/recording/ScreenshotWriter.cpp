#include "capture/recording/ScreenshotWriter.h"

#include "app/FileLogger.h"
#include "capture/recording/LookFrameRenderer.h"
#include "capture/recording/OutputPublication.h"
#include "platform/FileOps.h"
#include "platform/SerialQueue.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace framewell {

namespace {

constexpr const char* posixErrorDomain = "NSPOSIXErrorDomain";

// YCbCr <-> RGB in video range for one matrix (luma weights of red and blue).
struct VideoRangeMatrix {
    float kr;
    float kb;

    static VideoRangeMatrix forHeight(int height) {
        // HD and larger frames are BT.709, smaller ones BT.601.
        return height >= 720 ? VideoRangeMatrix{0.2126F, 0.0722F} : VideoRangeMatrix{0.299F, 0.114F};
    }
    float kg() const { return 1.0F - kr - kb; }
};

std::uint8_t clampByte(float value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

bool isRenderable(const std::shared_ptr<platform::PixelBuffer>& frame) {
    return frame && frame->width() > 0 && frame->height() > 0 &&
           (frame->format() == platform::PixelFormat::nv12 || frame->format() == platform::PixelFormat::bgra);
}

QImage imageFromNV12(const platform::PixelBuffer& frame) {
    const VideoRangeMatrix m = VideoRangeMatrix::forHeight(frame.height());
    const float crToR = 2.0F * (1.0F - m.kr);
    const float cbToB = 2.0F * (1.0F - m.kb);
    const float cbToG = cbToB * m.kb / m.kg();
    const float crToG = crToR * m.kr / m.kg();
    QImage image(frame.width(), frame.height(), QImage::Format_RGB32);
    const platform::PixelBuffer::Plane& luma = frame.plane(0);
    const platform::PixelBuffer::Plane& chroma = frame.plane(1);
    for (int y = 0; y < frame.height(); ++y) {
        const auto* yRow = reinterpret_cast<const std::uint8_t*>(luma.data + std::size_t(y) * luma.bytesPerRow);
        const auto* cRow =
            reinterpret_cast<const std::uint8_t*>(chroma.data + std::size_t(y / 2) * chroma.bytesPerRow);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < frame.width(); ++x) {
            const float luminance = (float(yRow[x]) - 16.0F) * (255.0F / 219.0F);
            const float cb = (float(cRow[2 * (x / 2)]) - 128.0F) * (255.0F / 224.0F);
            const float cr = (float(cRow[2 * (x / 2) + 1]) - 128.0F) * (255.0F / 224.0F);
            out[x] = qRgb(clampByte(luminance + crToR * cr), clampByte(luminance - cbToG * cb - crToG * cr),
                          clampByte(luminance + cbToB * cb));
        }
    }
    return image;
}

QImage imageFromBGRA(const platform::PixelBuffer& frame) {
    // BGRA bytes are ARGB32 words on a little-endian machine.
    QImage image(frame.width(), frame.height(), QImage::Format_ARGB32);
    const platform::PixelBuffer::Plane& plane = frame.plane(0);
    for (int y = 0; y < frame.height(); ++y) {
        std::memcpy(image.scanLine(y), plane.data + std::size_t(y) * plane.bytesPerRow,
                    std::size_t(frame.width()) * 4);
    }
    return image;
}

// The platform error with its path reduced to the file name, so that
// neither the log nor the caller's message carries the user's full path.
CaptureEngineError fileError(platform::FileError error) {
    error.path = QFileInfo(error.path).fileName();
    CaptureEngineError result;
    result.errorDomain = QString::fromLatin1(posixErrorDomain);
    result.code = error.systemError;
    result.localizedDescription = error.describe();
    return result;
}

CaptureEngineError engineError(const QString& domain, int code, const QString& description) {
    CaptureEngineError error;
    error.errorDomain = domain;
    error.code = code;
    error.localizedDescription = description;
    return error;
}

}  // namespace

struct ScreenshotWriter::Job {
    std::shared_ptr<platform::PixelBuffer> frame;
    std::optional<LUTOutputSelection> look;
    ScreenshotImageFormat format = ScreenshotImageFormat::png;
    QString folder;
    QString encodeFailedText;
    Completion completion;
};

ScreenshotWriter::ScreenshotWriter(FileLogger& logger, std::shared_ptr<const LookFrameRenderer> lookRenderer,
                                   FeatureReporter reportFeature, LocalClock localClock)
    : logger_(logger),
      lookRenderer_(std::move(lookRenderer)),
      reportFeature_(std::move(reportFeature)),
      localClock_(localClock ? std::move(localClock) : LocalClock([] { return QDateTime::currentDateTime(); })),
      queue_(std::make_unique<platform::SerialQueue>(QStringLiteral("framewell.screenshot"))) {}

ScreenshotWriter::~ScreenshotWriter() {
    alive_->store(false);
    queue_.reset();  // runs what is queued, which now finds the writer gone
}

void ScreenshotWriter::capture(Request request, Completion completion) {
    // The still counts only when it can be turned into a picture.
    const bool hasStill = request.still != nullptr;
    std::shared_ptr<platform::PixelBuffer> processed = isRenderable(request.still) ? request.still : nullptr;
    const bool rawFallback = processed == nullptr;
    std::shared_ptr<platform::PixelBuffer> picture =
        processed ? processed : (isRenderable(request.latestFrame) ? request.latestFrame : nullptr);
    if (!picture) {
        if (reportFeature_) {
            reportFeature_(QStringLiteral("failed"));
        }
        if (completion) {
            completion(std::unexpected(engineError(QString::fromLatin1(CaptureEngineError::domain),
                                                   PreviewSessionStore::noScreenshotFrameCode,
                                                   request.noPictureText)));
        }
        return;
    }

    // The captured picture always gets the live look; a still only when the
    // renderer did not put the look in already.
    std::optional<LUTOutputSelection> look;
    if (request.source != OutputFrameSource::raw && request.look &&
        (rawFallback || !request.stillIncludesColorStyle)) {
        look = request.look;
    }
    const bool styledInChain = hasStill && request.stillIncludesColorStyle;
    const QString sourceName = request.source == OutputFrameSource::raw ? QStringLiteral("raw")
                               : rawFallback                            ? QStringLiteral("raw_fallback")
                                                                        : QStringLiteral("processed");
    logger_.log(QStringLiteral("I"), QString::fromLatin1(logCategory),
                QStringLiteral("[Screenshot] source=") + sourceName + QStringLiteral(" styledInChain=") +
                    (styledInChain ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(" format=") +
                    rawValue(request.format));
    // Colour grading is not offered on this platform: every grading is the
    // identity, so no grading pass ever runs.

    Job job{std::move(picture), std::move(look), request.format, std::move(request.folder),
            std::move(request.encodeFailedText), std::move(completion)};
    queue_->async([this, alive = alive_, job = std::move(job)] {
        if (alive->load()) {
            process(job);
        }
    });
}

void ScreenshotWriter::process(const Job& job) const {
    QImage image;
    if (job.look && job.look->appliesLook()) {
        std::optional<QImage> styled = applyLook(*job.frame, *job.look);
        if (!styled) {
            fail(engineError(QString::fromLatin1(lookErrorDomain), lookFailedCode,
                             QString::fromLatin1(lookFailedText)),
                 job.completion);
            return;
        }
        image = std::move(*styled);
    } else {
        image = imageFromPixelBuffer(*job.frame);
    }
    const QByteArray data = encode(image, job.format);
    if (data.isEmpty()) {
        fail(engineError(QString::fromLatin1(CaptureEngineError::domain), encodeFailedCode, job.encodeFailedText),
             job.completion);
        return;
    }
    const auto written = write(job.folder, fileName(localClock_(), job.format), data);
    if (!written) {
        fail(fileError(written.error()), job.completion);
        return;
    }
    if (reportFeature_) {
        reportFeature_(QStringLiteral("completed"));
    }
    if (job.completion) {
        job.completion(*written);
    }
}

std::optional<QImage> ScreenshotWriter::applyLook(const platform::PixelBuffer& frame,
                                                  const LUTOutputSelection& look) const {
    if (!lookRenderer_) {
        return std::nullopt;
    }
    return lookRenderer_->render(frame, look);
}

std::expected<QString, platform::FileError> ScreenshotWriter::write(const QString& folder, const QString& name,
                                                                   const QByteArray& data) const {
    if (auto made = platform::files::makePath(folder); !made) {
        return std::unexpected(made.error());
    }
    const QString destination = QDir(folder).absoluteFilePath(name);
    // Complete and on disk under a hidden name first, then published under a
    // free name in one step: a reader never sees half an image and no
    // earlier screenshot is ever replaced.
    const QString partial = OutputPublication::partialStagingPath(destination);
    if (auto created = platform::files::createExclusive(partial, data); !created) {
        return std::unexpected(created.error());
    }
    return OutputPublication(logger_).publishPartial(partial, destination);
}

void ScreenshotWriter::fail(const CaptureEngineError& error, const Completion& completion) const {
    if (reportFeature_) {
        reportFeature_(QStringLiteral("failed"));
    }
    logger_.log(QStringLiteral("E"), QString::fromLatin1(logCategory),
                QStringLiteral("Screenshot save failed | ") + error.localizedDescription);
    if (completion) {
        completion(std::unexpected(error));
    }
}

QString ScreenshotWriter::fileName(const QDateTime& localTime, ScreenshotImageFormat format) {
    return QStringLiteral("RV-Screenshot-") + localTime.toString(QStringLiteral("yyyyMMdd-HHmmss")) +
           (format == ScreenshotImageFormat::jpeg ? QStringLiteral(".jpg") : QStringLiteral(".png"));
}

QImage ScreenshotWriter::imageFromPixelBuffer(const platform::PixelBuffer& frame) {
    if (frame.width() <= 0 || frame.height() <= 0) {
        return {};
    }
    switch (frame.format()) {
        case platform::PixelFormat::nv12:
            return imageFromNV12(frame);
        case platform::PixelFormat::bgra:
            return imageFromBGRA(frame);
        default:
            return {};
    }
}

QByteArray ScreenshotWriter::encode(const QImage& image, ScreenshotImageFormat format) {
    if (image.isNull()) {
        return {};
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format == ScreenshotImageFormat::jpeg ? QByteArrayLiteral("jpeg")
                                                                       : QByteArrayLiteral("png"));
    if (format == ScreenshotImageFormat::jpeg) {
        writer.setQuality(jpegQuality);
    }
    if (!writer.write(image)) {
        return {};
    }
    return data;
}

}  // namespace framewell
