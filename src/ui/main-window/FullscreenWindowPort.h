#pragma once

#include <QObject>
#include <QString>

namespace framewell {

// What game mode and the fullscreen gate need of a capture window. The
// window manager may refuse or delay a change; whatever the window really
// does is reported back through MainWindowFullscreen::windowFullScreenChanged.
// A QObject so the gate can hold it weakly. Main thread only.
class FullscreenWindowPort : public QObject {
public:
    using QObject::QObject;

    // The window's identifier ("main", "main-recovered", ...).
    virtual QString identifier() const = 0;
    // The window is in fullscreen now, as the window system has it.
    virtual bool isFullScreen() const = 0;
    // Asks the window to enter fullscreen when it is not in it, else to
    // leave it.
    virtual void toggleFullScreen() = 0;
    // Keeps the window above other windows, or lets it take the normal level.
    virtual void setStaysOnTop(bool onTop) = 0;
};

}  // namespace framewell
