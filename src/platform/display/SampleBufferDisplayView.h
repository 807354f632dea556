#pragma once

#include "platform/display/SampleBufferDisplayLayer.h"

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <cstdint>
#include <memory>

class QPainter;
class QTimer;

namespace framewell::platform {

class FrameImageConverter;
class SerialQueue;

// Paints a SampleBufferDisplayLayer: the layer's current picture placed by
// the video gravity on a black background, optionally mirrored
// left-to-right. Frames are converted to the view's pixel size on a worker
// queue, never while painting on screen: a paint draws the newest finished
// picture (the previous one, scaled, until the new one is ready) and asks
// for the one it lacks. Only the newest frame waits for the worker; frames
// replaced while waiting are counted as dropped. A paint into anything but
// the window (grab(), render()) converts what it lacks on the spot, since
// its caller wants the picture now. Main thread only, except that the layer
// may be fed from any thread.
class SampleBufferDisplayView : public QWidget {
public:
    explicit SampleBufferDisplayView(std::shared_ptr<SampleBufferDisplayLayer> layer, QWidget* parent = nullptr);
    // Converts on `conversionQueue` instead of a queue of its own (made on
    // the first conversion).
    SampleBufferDisplayView(std::shared_ptr<SampleBufferDisplayLayer> layer,
                            std::shared_ptr<SerialQueue> conversionQueue, QWidget* parent = nullptr);
    ~SampleBufferDisplayView() override;
    SampleBufferDisplayView(const SampleBufferDisplayView&) = delete;
    SampleBufferDisplayView& operator=(const SampleBufferDisplayView&) = delete;

    void setVideoGravity(VideoGravity gravity);
    VideoGravity videoGravity() const;
    void setMirrored(bool mirrored);
    bool isMirrored() const;
    const std::shared_ptr<SampleBufferDisplayLayer>& layer() const;

    struct ConversionCounts {
        std::uint64_t onWorker = 0;  // pictures converted on the worker queue
        std::uint64_t onPaint = 0;   // converted while painting off screen
        std::uint64_t dropped = 0;   // frames replaced before the worker took them
    };
    ConversionCounts conversionCounts() const;

    // Where a picture of `pictureSize` lands inside `bounds` under `gravity`
    // (may extend beyond `bounds` for aspect fill).
    static QRectF pictureRect(QSizeF pictureSize, QRectF bounds, VideoGravity gravity);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Relay;
    void refresh();
    // Brings the held picture up to `frame` at `pixels` (none: no picture):
    // wraps a BGRA frame of that size, converts here when `convertHere`,
    // else asks the worker. True when the held picture changed.
    bool preparePicture(const std::shared_ptr<PixelBuffer>& frame, QSize pixels, qreal ratio, bool convertHere);
    // Takes the worker's newest picture unless a newer one is held.
    bool adoptFinished();
    void hold(std::shared_ptr<PixelBuffer> frame, QImage image, QSize pixels, qreal ratio, std::uint64_t request,
              bool wrapsFrame);
    void requestConversion(const std::shared_ptr<PixelBuffer>& frame, QSize pixels, qreal ratio);
    QSize pixelSizeFor(const PixelBuffer& frame) const;
    bool isOnScreen() const;
    bool paintsOnScreen(const QPainter& painter) const;
    void scheduleNextFrame();

    std::shared_ptr<SampleBufferDisplayLayer> layer_;
    std::shared_ptr<Relay> relay_;
    // Converts for paints off screen only; the worker has its own.
    std::unique_ptr<FrameImageConverter> paintConverter_;
    // The picture held and the frame it shows, so repaints that do not bring
    // a new frame (exposure, overlays) convert nothing.
    std::shared_ptr<PixelBuffer> imageFrame_;
    QImage image_;
    QSize imagePixels_;
    qreal imageRatio_ = 1;
    // The held image paints the frame's own pixels (not a copy).
    bool imageWrapsFrame_ = false;
    // Pictures asked for are numbered in the order their frames were seen:
    // a conversion finishing late never replaces a newer picture.
    std::uint64_t lastRequest_ = 0;
    std::uint64_t imageRequest_ = 0;
    std::shared_ptr<PixelBuffer> requestedFrame_;
    QSize requestedPixels_;
    qreal requestedRatio_ = 1;
    std::uint64_t paintConversions_ = 0;
    QTimer* frameTimer_ = nullptr;
    VideoGravity gravity_ = VideoGravity::resizeAspect;
    bool mirrored_ = false;
};

}  // namespace framewell::platform
