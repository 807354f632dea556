#pragma once

#include "platform/display/SampleBufferDisplayLayer.h"

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <memory>

class QTimer;

namespace framewell::platform {

class FrameImageConverter;

// Paints a SampleBufferDisplayLayer: the layer's current picture placed by
// the video gravity on a black background, optionally mirrored
// left-to-right. Repaints when the layer reports a change (from any thread;
// the repaint is coalesced onto the widget's thread) and when the next
// queued frame falls due. Main thread only, except that the layer may be fed
// from any thread.
class SampleBufferDisplayView : public QWidget {
public:
    explicit SampleBufferDisplayView(std::shared_ptr<SampleBufferDisplayLayer> layer, QWidget* parent = nullptr);
    ~SampleBufferDisplayView() override;
    SampleBufferDisplayView(const SampleBufferDisplayView&) = delete;
    SampleBufferDisplayView& operator=(const SampleBufferDisplayView&) = delete;

    void setVideoGravity(VideoGravity gravity);
    VideoGravity videoGravity() const;
    void setMirrored(bool mirrored);
    bool isMirrored() const;
    const std::shared_ptr<SampleBufferDisplayLayer>& layer() const;

    // Where a picture of `pictureSize` lands inside `bounds` under `gravity`
    // (may extend beyond `bounds` for aspect fill).
    static QRectF pictureRect(QSizeF pictureSize, QRectF bounds, VideoGravity gravity);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Relay;
    void scheduleNextFrame();

    std::shared_ptr<SampleBufferDisplayLayer> layer_;
    std::shared_ptr<Relay> relay_;
    std::unique_ptr<FrameImageConverter> converter_;
    // The last frame drawn and its picture at the size drawn, so repaints
    // that do not bring a new frame (exposure, overlays) convert nothing.
    std::shared_ptr<PixelBuffer> cachedFrame_;
    QImage cachedImage_;
    // The cached image paints the cached frame's own pixels (not a copy).
    bool cachedImageWrapsFrame_ = false;
    QTimer* frameTimer_ = nullptr;
    VideoGravity gravity_ = VideoGravity::resizeAspect;
    bool mirrored_ = false;
};

}  // namespace framewell::platform
