#include "ui/main-window/WidgetFullscreenWindow.h"

#include "ui/main-window/MainWindowFullscreen.h"

#include <QEvent>
#include <QShortcut>

namespace framewell {

WidgetFullscreenWindow::WidgetFullscreenWindow(QWidget& window, QWidget* pointerArea, MainWindowFullscreen& fullscreen)
    : FullscreenWindowPort(&window),
      window_(&window),
      pointerArea_(pointerArea),
      fullscreen_(fullscreen),
      escape_(new QShortcut(QKeySequence(Qt::Key_Escape), &window)),
      wasFullScreen_(window.isFullScreen()) {
    setObjectName(QStringLiteral("fullscreenWindow"));
    window.installEventFilter(this);
    if (pointerArea != nullptr) {
        pointerArea->setMouseTracking(true);
        pointerArea->installEventFilter(this);
    }
    // Escape belongs to the window's other uses outside game mode.
    escape_->setContext(Qt::WindowShortcut);
    escape_->setEnabled(false);
    connect(escape_, &QShortcut::activated, this, &WidgetFullscreenWindow::leaveFullScreenOnEscape);
    connect(&fullscreen, &MainWindowFullscreen::changed, this,
            [this] { escape_->setEnabled(fullscreen_.isGameMode()); });
}

QString WidgetFullscreenWindow::identifier() const { return window_ ? window_->objectName() : QString(); }

bool WidgetFullscreenWindow::isFullScreen() const { return window_ && window_->isFullScreen(); }

void WidgetFullscreenWindow::toggleFullScreen() {
    if (window_) {
        window_->setWindowState(window_->windowState() ^ Qt::WindowFullScreen);
    }
}

void WidgetFullscreenWindow::setStaysOnTop(bool onTop) {
    if (!window_ || window_->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop) {
        return;
    }
    // A new flag takes a new native window, which starts hidden.
    const bool visible = window_->isVisible();
    window_->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (visible) {
        window_->show();
    }
}

bool WidgetFullscreenWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.data()) {
        if (event->type() == QEvent::WindowStateChange) {
            const bool fullScreen = window_->isFullScreen();
            if (fullScreen != wasFullScreen_) {
                wasFullScreen_ = fullScreen;
                fullscreen_.windowFullScreenChanged(*this, fullScreen);
            }
        }
    } else if (watched == pointerArea_.data() && event->type() == QEvent::MouseMove) {
        fullscreen_.pointerMoved();
    }
    return FullscreenWindowPort::eventFilter(watched, event);
}

void WidgetFullscreenWindow::leaveFullScreenOnEscape() {
    if (fullscreen_.isGameMode() && isFullScreen()) {
        toggleFullScreen();
    }
}

}  // namespace framewell
