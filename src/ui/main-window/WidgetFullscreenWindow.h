#pragma once

#include "ui/main-window/FullscreenWindowPort.h"

#include <QPointer>
#include <QWidget>

class QShortcut;

namespace framewell {

class MainWindowFullscreen;

// A top-level widget as the fullscreen gate and game mode see it, and the
// widget's events they react to: every change of its fullscreen state
// (whoever made it), Escape in game mode (the window leaves fullscreen as a
// desktop's own key would make it) and the pointer moving over `pointerArea`. Lives as a child of the window. Main thread;
// `fullscreen` must outlive it.
class WidgetFullscreenWindow final : public FullscreenWindowPort {
public:
    WidgetFullscreenWindow(QWidget& window, QWidget* pointerArea, MainWindowFullscreen& fullscreen);

    QString identifier() const override;
    bool isFullScreen() const override;
    void toggleFullScreen() override;
    void setStaysOnTop(bool onTop) override;

    QWidget* window() const { return window_.data(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void leaveFullScreenOnEscape();

    QPointer<QWidget> window_;
    QPointer<QWidget> pointerArea_;
    MainWindowFullscreen& fullscreen_;
    QShortcut* escape_;
    bool wasFullScreen_;
};

}  // namespace framewell
