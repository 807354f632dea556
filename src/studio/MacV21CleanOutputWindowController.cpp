#include "studio/MacV21CleanOutputWindowController.h"

#include "platform/Scheduler.h"
#include "platform/SerialQueue.h"
#include "platform/display/SampleBufferDisplayView.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace framewell {
namespace {

constexpr int defaultWidth = 960;
constexpr int defaultHeight = 540;

// The window itself: black, 16:9, tells the controller when it closes.
class CleanOutputWindow final : public QWidget {
public:
    CleanOutputWindow(MacV21CleanOutputWindowController& controller,
                      std::shared_ptr<platform::SampleBufferDisplayLayer> layer)
        : controller_(controller) {
        setWindowTitle(QString::fromLatin1(MacV21CleanOutputWindowController::windowTitle));
        setAttribute(Qt::WA_DeleteOnClose, false);
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, Qt::black);
        setPalette(palette);
        setMinimumSize(defaultWidth / 2, defaultHeight / 2);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* view = new platform::SampleBufferDisplayView(std::move(layer), this);
        view->setVideoGravity(platform::VideoGravity::resizeAspect);
        layout->addWidget(view);
        resize(defaultWidth, defaultHeight);
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        if (event->isAccepted()) {
            controller_.windowWillClose();
        }
    }
    // Keeps the content at 16:9: the width leads, the height follows.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        const int wantedHeight = std::max(minimumHeight(), event->size().width() * 9 / 16);
        if (event->size().height() != wantedHeight) {
            resize(event->size().width(), wantedHeight);
        }
    }

private:
    MacV21CleanOutputWindowController& controller_;
};

}  // namespace

MacV21CleanOutputWindowController::MacV21CleanOutputWindowController()
    : renderQueue_(std::make_unique<platform::SerialQueue>(QStringLiteral("com.ravik.v21.clean-output-window"))) {}

MacV21CleanOutputWindowController::~MacV21CleanOutputWindowController() {
    delete window_.data();
    renderQueue_->sync([] {});
}

MacV21CleanOutputWindowController& MacV21CleanOutputWindowController::shared() {
    static auto* const controller = new MacV21CleanOutputWindowController();  // never released
    return *controller;
}

void MacV21CleanOutputWindowController::open() {
    if (QWidget* existing = window_.data()) {
        existing->show();
        existing->raise();
        existing->activateWindow();
        return;
    }
    auto layer = std::make_shared<platform::SampleBufferDisplayLayer>();
    auto* window = new CleanOutputWindow(*this, layer);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window->show();
    window->raise();
    window->activateWindow();
    {
        const std::lock_guard guard(layerLock_);
        displayLayer_ = std::move(layer);
    }
    window_ = window;
}

void MacV21CleanOutputWindowController::close() {
    if (QWidget* window = window_.data()) {
        window->close();
    }
}

void MacV21CleanOutputWindowController::enqueue(const platform::SampleBuffer& sample) {
    std::shared_ptr<platform::SampleBufferDisplayLayer> layer;
    {
        const std::lock_guard guard(layerLock_);
        layer = displayLayer_;
    }
    if (!layer) {
        return;
    }
    renderQueue_->async([layer = std::move(layer), sample] {
        if (layer->status() == platform::SampleBufferDisplayLayer::Status::failed) {
            layer->flush();
        }
        if (layer->isReadyForMoreMediaData()) {
            layer->enqueue(sample);
        }
    });
}

void MacV21CleanOutputWindowController::setOnWillClose(std::function<void()> handler) {
    onWillClose_ = std::move(handler);
}

std::shared_ptr<platform::SampleBufferDisplayLayer> MacV21CleanOutputWindowController::displayLayer() const {
    const std::lock_guard guard(layerLock_);
    return displayLayer_;
}

void MacV21CleanOutputWindowController::waitForRenderQueue() const { renderQueue_->sync([] {}); }

void MacV21CleanOutputWindowController::windowWillClose() {
    std::shared_ptr<platform::SampleBufferDisplayLayer> layer;
    {
        const std::lock_guard guard(layerLock_);
        layer = std::exchange(displayLayer_, nullptr);
    }
    if (layer) {
        renderQueue_->async([layer] { layer->flushAndRemoveImage(); });
    }
    if (QWidget* window = window_.data()) {
        window_.clear();
        window->deleteLater();
    }
    if (onWillClose_) {
        platform::Scheduler::main().post(onWillClose_);
    }
}

}  // namespace framewell
