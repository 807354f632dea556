#include "platform/display/SampleBufferDisplayView.h"

#include "platform/display/FrameImageConverter.h"

#include <QtCore/QMetaObject>
#include <QtCore/QTimer>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace framewell::platform {

// Carries the layer's change signal from any thread to the widget. The
// layer's handler holds the relay, never the widget: the widget detaches
// itself on destruction, and one queued repaint at a time is enough.
struct SampleBufferDisplayView::Relay {
    std::mutex lock;
    SampleBufferDisplayView* target = nullptr;
    bool pending = false;

    static void notify(const std::shared_ptr<Relay>& relay) {
        std::lock_guard guard(relay->lock);
        if (relay->target == nullptr || relay->pending) {
            return;
        }
        relay->pending = true;
        // Posted while the lock is held, so the widget cannot be destroyed in
        // between; a widget's posted events die with it.
        QMetaObject::invokeMethod(
            relay->target,
            [relay] {
                SampleBufferDisplayView* view = nullptr;
                {
                    std::lock_guard inner(relay->lock);
                    relay->pending = false;
                    view = relay->target;
                }
                if (view != nullptr) {
                    view->update();
                }
            },
            Qt::QueuedConnection);
    }
};

SampleBufferDisplayView::SampleBufferDisplayView(std::shared_ptr<SampleBufferDisplayLayer> layer, QWidget* parent)
    : QWidget(parent), layer_(std::move(layer)), relay_(std::make_shared<Relay>()),
      converter_(std::make_unique<FrameImageConverter>()), frameTimer_(new QTimer(this)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::black);
    setPalette(background);
    setAutoFillBackground(true);

    frameTimer_->setSingleShot(true);
    frameTimer_->setTimerType(Qt::PreciseTimer);
    connect(frameTimer_, &QTimer::timeout, this, [this] { update(); });

    relay_->target = this;
    if (layer_) {
        layer_->setChangeHandler([relay = relay_] { Relay::notify(relay); });
    }
}

SampleBufferDisplayView::~SampleBufferDisplayView() {
    {
        std::lock_guard guard(relay_->lock);
        relay_->target = nullptr;
    }
    if (layer_) {
        layer_->setChangeHandler({});
    }
}

void SampleBufferDisplayView::setVideoGravity(VideoGravity gravity) {
    if (gravity_ != gravity) {
        gravity_ = gravity;
        update();
    }
}

VideoGravity SampleBufferDisplayView::videoGravity() const { return gravity_; }

void SampleBufferDisplayView::setMirrored(bool mirrored) {
    if (mirrored_ != mirrored) {
        mirrored_ = mirrored;
        update();
    }
}

bool SampleBufferDisplayView::isMirrored() const { return mirrored_; }

const std::shared_ptr<SampleBufferDisplayLayer>& SampleBufferDisplayView::layer() const { return layer_; }

QRectF SampleBufferDisplayView::pictureRect(QSizeF pictureSize, QRectF bounds, VideoGravity gravity) {
    if (pictureSize.isEmpty() || bounds.isEmpty() || gravity == VideoGravity::resize) {
        return bounds;
    }
    const QSizeF scaled = pictureSize.scaled(bounds.size(), gravity == VideoGravity::resizeAspect
                                                                ? Qt::KeepAspectRatio
                                                                : Qt::KeepAspectRatioByExpanding);
    QRectF rect(QPointF(0, 0), scaled);
    rect.moveCenter(bounds.center());
    return rect;
}

void SampleBufferDisplayView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const std::shared_ptr<PixelBuffer> frame = layer_ ? layer_->currentFrame() : nullptr;
    if (frame) {
        const QRectF target = pictureRect(QSizeF(frame->size()), QRectF(rect()), gravity_);
        const qreal ratio = devicePixelRatioF();
        const QSize pixels(std::max(1, int(std::lround(target.width() * ratio))),
                           std::max(1, int(std::lround(target.height() * ratio))));
        if (frame->format() == PixelFormat::bgra && frame->size() == pixels) {
            // A BGRA frame drawn at its own size (a renderer that draws at the
            // view's pixel size) is painted straight from its pixels: the
            // bytes are already what the painter reads, so no conversion.
            // The frame stays held while this image refers to it.
            const PixelBuffer::Plane& plane = frame->plane(0);
            cachedImage_ = QImage(reinterpret_cast<const uchar*>(plane.data), frame->width(), frame->height(),
                                  qsizetype(plane.bytesPerRow), QImage::Format_RGB32);
            cachedImage_.setDevicePixelRatio(ratio);
            cachedFrame_ = frame;
            cachedImageWrapsFrame_ = true;
        } else if (frame != cachedFrame_ || cachedImage_.size() != pixels || cachedImageWrapsFrame_) {
            // The scaler converts and scales in one pass into the image kept
            // from the last frame; the painter then only copies (the cheapest
            // of the measured drawing paths).
            if (cachedImage_.size() != pixels || cachedImageWrapsFrame_) {
                cachedImage_ = QImage(pixels, FrameImageConverter::imageFormat(*frame));
                cachedImageWrapsFrame_ = false;
            }
            cachedImage_.setDevicePixelRatio(ratio);
            cachedFrame_ = converter_->convertInto(*frame, cachedImage_) ? frame : nullptr;
        }
        if (cachedFrame_) {
            if (mirrored_) {
                painter.translate(width(), 0);
                painter.scale(-1, 1);
            }
            painter.drawImage(target.topLeft(), cachedImage_);
        }
    } else {
        cachedImage_ = QImage();
        cachedImageWrapsFrame_ = false;
        cachedFrame_.reset();
    }
    scheduleNextFrame();
}

void SampleBufferDisplayView::scheduleNextFrame() {
    const double seconds = layer_ ? layer_->secondsUntilNextFrame() : -1.0;
    if (seconds < 0) {
        frameTimer_->stop();
        return;
    }
    frameTimer_->start(int(std::ceil(std::min(seconds, 3600.0) * 1000.0)));
}

}  // namespace framewell::platform
