#pragma once

#include "imaging/enhancement/OutputFrameSource.h"
#include "capture/ScreenshotImageFormat.h"
#include "imaging/looks/LUTOutputSelection.h"
#include "capture/engine/PreviewSessionStore.h"
#include "platform/FileError.h"
#include "platform/media/PixelBuffer.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace framewell {

class FileLogger;
class LookFrameRenderer;

namespace platform {
class SerialQueue;
}

// Saves the current picture of the single-source workspace as a PNG or JPEG
// file. The caller hands over what it read on the main thread (the processed
// still, the latest captured frame, the look, the folder); the writer picks
// the picture, logs the choice, and then bakes in the look, encodes and
// writes on its own queue.
//
// Files are never written in place: the encoded image goes into a hidden
// partial file in the target folder, is flushed to disk and then renamed to
// "RV-Screenshot-yyyyMMdd-HHmmss.png|.jpg" without replacing anything; a name
// that is taken (two screenshots within a second) gets " 2", " 3", ... before
// the extension. Logs with category "Screenshot" and names files by their
// last path component only.
class ScreenshotWriter {
public:
    using Result = std::expected<QString, CaptureEngineError>;
    // Called exactly once: on the writer's queue, or on the caller's thread
    // when there is no picture at all. Not called for work still queued when
    // the writer is destroyed.
    using Completion = std::function<void(Result)>;
    // The usage event of a finished screenshot: "completed" or "failed".
    // Called where the completion is.
    using FeatureReporter = std::function<void(const QString& action)>;
    // The local time a file is named after.
    using LocalClock = std::function<QDateTime()>;

    static constexpr const char* logCategory = "Screenshot";
    static constexpr const char* lookErrorDomain = "RavikFramewell.LUT";
    static constexpr int lookFailedCode = 1;
    static constexpr const char* lookFailedText = "LUT screenshot processing failed";
    static constexpr int encodeFailedCode = 3;
    static constexpr int jpegQuality = 92;

    struct Request {
        // The processed still (BGRA) when one arrived, and whether the live
        // look is already in it.
        std::shared_ptr<platform::PixelBuffer> still;
        bool stillIncludesColorStyle = false;
        // The latest captured frame (NV12 or BGRA), the fallback picture.
        std::shared_ptr<platform::PixelBuffer> latestFrame;
        OutputFrameSource source = OutputFrameSource::raw;
        ScreenshotImageFormat format = ScreenshotImageFormat::png;
        // The live look; ignored for raw output.
        std::optional<LUTOutputSelection> look;
        // Where the file goes (created when missing).
        QString folder;
        // Localised error descriptions: no picture, encoding failed.
        QString noPictureText;
        QString encodeFailedText;
    };

    // `lookRenderer` may be null: a look then cannot be baked in and the
    // screenshot fails with the look error.
    ScreenshotWriter(FileLogger& logger, std::shared_ptr<const LookFrameRenderer> lookRenderer,
                     FeatureReporter reportFeature, LocalClock localClock = {});
    // Work already queued finishes without calling its completion.
    ~ScreenshotWriter();

    ScreenshotWriter(const ScreenshotWriter&) = delete;
    ScreenshotWriter& operator=(const ScreenshotWriter&) = delete;

    // Any thread. Picks the picture and returns; the file is written on the
    // writer's queue. Without any picture it completes at once with error 14
    // and logs nothing.
    void capture(Request request, Completion completion);

    // The queue encoding and writing run on (tests: sync on it as a barrier).
    platform::SerialQueue& queue() { return *queue_; }

    // "RV-Screenshot-yyyyMMdd-HHmmss.png" or ".jpg".
    static QString fileName(const QDateTime& localTime, ScreenshotImageFormat format);
    // The frame as an RGB image: NV12 through BT.709 video range for 720
    // lines or more, BT.601 below; BGRA as it is. Null for other formats.
    static QImage imageFromPixelBuffer(const platform::PixelBuffer& frame);
    // PNG, or JPEG at quality 92; empty when encoding fails.
    static QByteArray encode(const QImage& image, ScreenshotImageFormat format);

private:
    struct Job;
    void process(const Job& job) const;
    std::optional<QImage> applyLook(const platform::PixelBuffer& frame, const LUTOutputSelection& look) const;
    std::expected<QString, platform::FileError> write(const QString& folder, const QString& name,
                                                      const QByteArray& data) const;
    void fail(const CaptureEngineError& error, const Completion& completion) const;

    FileLogger& logger_;
    std::shared_ptr<const LookFrameRenderer> lookRenderer_;
    FeatureReporter reportFeature_;
    LocalClock localClock_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    std::unique_ptr<platform::SerialQueue> queue_;
};

}  // namespace framewell
