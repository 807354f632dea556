#include "platform/display/SampleBufferDisplayView.h"

#include "platform/SerialQueue.h"
#include "platform/display/FrameImageConverter.h"

#include <QtCore/QMetaObject>
#include <QtCore/QTimer>
#include <QtGui/QBackingStore>
#include <QtGui/QPaintEngine>
#include <QtGui/QPainter>
#include <QtGui/QWindow>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <utility>

namespace framewell::platform {

// What the widget shares with the layer's change handler and the worker
// queue. Neither holds the widget: it detaches itself on destruction, and
// one queued refresh at a time is enough. The worker converts into a
// one-slot mailbox (a newer frame replaces the one waiting) and hands the
// picture back the same way, so neither side ever waits for the other.
struct SampleBufferDisplayView::Relay {
    struct Request {
        std::shared_ptr<PixelBuffer> frame;
        QSize pixels;
        qreal ratio = 1;
        std::uint64_t number = 0;
    };
    struct Result {
        Request request;
        QImage image;  // null when the frame could not be converted
    };

    std::mutex lock;  // guards everything but `converter`
    SampleBufferDisplayView* target = nullptr;
    bool refreshPending = false;
    std::optional<Request> waiting;
    bool workerScheduled = false;
    std::optional<Result> finished;
    // A picture the widget let go of, converted into next instead of a new one.
    QImage recycled;
    std::uint64_t converted = 0;
    std::uint64_t dropped = 0;
    // Used by the worker only.
    FrameImageConverter converter;
    // Last, so that it goes first: made on the first request unless given.
    std::shared_ptr<SerialQueue> queue;

    static void notify(const std::shared_ptr<Relay>& relay) {
        std::lock_guard guard(relay->lock);
        if (relay->target == nullptr || relay->refreshPending) {
            return;
        }
        relay->refreshPending = true;
        // Posted while the lock is held, so the widget cannot be destroyed in
        // between; a widget's posted events die with it.
        QMetaObject::invokeMethod(
            relay->target,
            [relay] {
                SampleBufferDisplayView* view = nullptr;
                {
                    std::lock_guard inner(relay->lock);
                    relay->refreshPending = false;
                    view = relay->target;
                }
                if (view != nullptr) {
                    view->refresh();
                }
            },
            Qt::QueuedConnection);
    }

    static void submit(const std::shared_ptr<Relay>& relay, Request request) {
        std::shared_ptr<SerialQueue> worker;
        {
            std::lock_guard guard(relay->lock);
            if (relay->waiting) {
                ++relay->dropped;
            }
            relay->waiting = std::move(request);
            if (relay->workerScheduled) {
                return;
            }
            relay->workerScheduled = true;
            if (!relay->queue) {
                relay->queue = std::make_shared<SerialQueue>(QStringLiteral("ravik.display.convert"));
            }
            worker = relay->queue;
        }
        worker->async([relay] { convertWaiting(relay); });
    }

    // Worker: converts whatever waits until nothing does.
    static void convertWaiting(const std::shared_ptr<Relay>& relay) {
        for (;;) {
            Request request;
            QImage image;
            {
                std::lock_guard guard(relay->lock);
                if (!relay->waiting) {
                    relay->workerScheduled = false;
                    return;
                }
                request = *std::exchange(relay->waiting, std::nullopt);
                image = std::exchange(relay->recycled, QImage());
            }
            const QImage::Format format = FrameImageConverter::imageFormat(*request.frame);
            if (image.size() != request.pixels || image.format() != format) {
                image = QImage(request.pixels, format);
            }
            if (image.isNull() || !relay->converter.convertInto(*request.frame, image)) {
                image = QImage();
            }
            {
                std::lock_guard guard(relay->lock);
                ++relay->converted;
                if (relay->finished) {
                    // Never shown: the widget had not taken it yet.
                    relay->recycled = std::move(relay->finished->image);
                }
                relay->finished = Result{std::move(request), std::move(image)};
            }
            notify(relay);
        }
    }
};

SampleBufferDisplayView::SampleBufferDisplayView(std::shared_ptr<SampleBufferDisplayLayer> layer, QWidget* parent)
    : SampleBufferDisplayView(std::move(layer), nullptr, parent) {}

SampleBufferDisplayView::SampleBufferDisplayView(std::shared_ptr<SampleBufferDisplayLayer> layer,
                                                 std::shared_ptr<SerialQueue> conversionQueue, QWidget* parent)
    : QWidget(parent), layer_(std::move(layer)), relay_(std::make_shared<Relay>()), frameTimer_(new QTimer(this)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::black);
    setPalette(background);
    setAutoFillBackground(true);

    frameTimer_->setSingleShot(true);
    frameTimer_->setTimerType(Qt::PreciseTimer);
    connect(frameTimer_, &QTimer::timeout, this, [this] { refresh(); });

    relay_->target = this;
    relay_->queue = std::move(conversionQueue);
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

SampleBufferDisplayView::ConversionCounts SampleBufferDisplayView::conversionCounts() const {
    std::lock_guard guard(relay_->lock);
    return {relay_->converted, paintConversions_, relay_->dropped};
}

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

QSize SampleBufferDisplayView::pixelSizeFor(const PixelBuffer& frame) const {
    const QRectF target = pictureRect(QSizeF(frame.size()), QRectF(rect()), gravity_);
    const qreal ratio = devicePixelRatioF();
    return {std::max(1, int(std::lround(target.width() * ratio))),
            std::max(1, int(std::lround(target.height() * ratio)))};
}

bool SampleBufferDisplayView::isOnScreen() const {
    if (!isVisible()) {
        return false;
    }
    const QWindow* handle = window()->windowHandle();
    return handle != nullptr && handle->isExposed();
}

// Paints on screen go to the window's backing store; grab() and render()
// paint into a device of their own.
bool SampleBufferDisplayView::paintsOnScreen(const QPainter& painter) const {
    QBackingStore* store = isVisible() ? window()->backingStore() : nullptr;
    const QPaintEngine* engine = painter.paintEngine();
    return store != nullptr && engine != nullptr && engine->paintDevice() == store->paintDevice();
}

// A new frame (or the next queued one falling due) or a finished picture:
// the worker gets the frame at once rather than after a paint that would
// only show the previous picture again.
void SampleBufferDisplayView::refresh() {
    bool changed = adoptFinished();
    if (isOnScreen()) {
        const std::shared_ptr<PixelBuffer> frame = layer_ ? layer_->currentFrame() : nullptr;
        const QSize pixels = frame ? pixelSizeFor(*frame) : QSize();
        changed = preparePicture(frame, pixels, devicePixelRatioF(), false) || changed;
        scheduleNextFrame();
    } else {
        changed = true;  // a paint, when one comes, looks for itself
    }
    if (changed) {
        update();
    }
}

bool SampleBufferDisplayView::adoptFinished() {
    std::optional<Relay::Result> result;
    {
        std::lock_guard guard(relay_->lock);
        result = std::exchange(relay_->finished, std::nullopt);
    }
    if (!result || result->request.number <= imageRequest_) {
        return false;  // older than the picture held (or the picture was removed since)
    }
    hold(std::move(result->request.frame), std::move(result->image), result->request.pixels, result->request.ratio,
         result->request.number, false);
    return true;
}

bool SampleBufferDisplayView::preparePicture(const std::shared_ptr<PixelBuffer>& frame, QSize pixels, qreal ratio,
                                             bool convertHere) {
    if (!frame) {
        const bool held = imageFrame_ != nullptr;
        imageFrame_.reset();
        image_ = QImage();
        imageWrapsFrame_ = false;
        requestedFrame_.reset();
        imageRequest_ = lastRequest_;  // what is still being converted is not shown
        return held;
    }
    if (frame == imageFrame_ && pixels == imagePixels_ && ratio == imageRatio_) {
        return false;
    }
    if (frame->format() == PixelFormat::bgra && frame->size() == pixels) {
        // A BGRA frame drawn at its own size (a renderer that draws at the
        // view's pixel size) is painted straight from its pixels: the bytes
        // are already what the painter reads, so no conversion. The frame
        // stays held while this image refers to it.
        const PixelBuffer::Plane& plane = frame->plane(0);
        QImage wrapped(reinterpret_cast<const uchar*>(plane.data), frame->width(), frame->height(),
                       qsizetype(plane.bytesPerRow), QImage::Format_RGB32);
        hold(frame, std::move(wrapped), pixels, ratio, ++lastRequest_, true);
        return true;
    }
    if (convertHere) {
        if (!paintConverter_) {
            paintConverter_ = std::make_unique<FrameImageConverter>();
        }
        QImage image(pixels, FrameImageConverter::imageFormat(*frame));
        if (image.isNull() || !paintConverter_->convertInto(*frame, image)) {
            image = QImage();
        }
        ++paintConversions_;
        hold(frame, std::move(image), pixels, ratio, ++lastRequest_, false);
        return true;
    }
    requestConversion(frame, pixels, ratio);
    return false;
}

void SampleBufferDisplayView::requestConversion(const std::shared_ptr<PixelBuffer>& frame, QSize pixels, qreal ratio) {
    const bool outstanding = lastRequest_ > imageRequest_;
    if (outstanding && frame == requestedFrame_ && pixels == requestedPixels_ && ratio == requestedRatio_) {
        return;  // already on its way
    }
    requestedFrame_ = frame;
    requestedPixels_ = pixels;
    requestedRatio_ = ratio;
    Relay::submit(relay_, {frame, pixels, ratio, ++lastRequest_});
}

void SampleBufferDisplayView::hold(std::shared_ptr<PixelBuffer> frame, QImage image, QSize pixels, qreal ratio,
                                   std::uint64_t request, bool wrapsFrame) {
    if (!image.isNull()) {
        image.setDevicePixelRatio(ratio);
    }
    QImage previous = std::exchange(image_, std::move(image));
    if (!imageWrapsFrame_ && !previous.isNull() && previous.isDetached()) {
        std::lock_guard guard(relay_->lock);
        relay_->recycled = std::move(previous);
    }
    imageFrame_ = std::move(frame);
    imagePixels_ = pixels;
    imageRatio_ = ratio;
    imageRequest_ = request;
    imageWrapsFrame_ = wrapsFrame;
}

void SampleBufferDisplayView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    adoptFinished();
    const std::shared_ptr<PixelBuffer> frame = layer_ ? layer_->currentFrame() : nullptr;
    const qreal ratio = devicePixelRatioF();
    preparePicture(frame, frame ? pixelSizeFor(*frame) : QSize(), ratio, !paintsOnScreen(painter));
    if (imageFrame_ && !image_.isNull()) {
        const QRectF target = pictureRect(QSizeF(imageFrame_->size()), QRectF(rect()), gravity_);
        if (mirrored_) {
            painter.translate(width(), 0);
            painter.scale(-1, 1);
        }
        if (imagePixels_ == pixelSizeFor(*imageFrame_) && imageRatio_ == ratio) {
            // Converted at the size drawn: the painter only copies (the
            // cheapest of the measured drawing paths).
            painter.drawImage(target.topLeft(), image_);
        } else {
            // The previous picture, scaled, until the one of this size is ready.
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(target, image_);
        }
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
