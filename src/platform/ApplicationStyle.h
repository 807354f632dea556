#pragma once

#include <QPalette>
#include <QString>

namespace framewell::platform {

// The look of the application and of every window it has open: the desktop's
// own, or the Fusion style with a light or a dark palette. Main thread; needs
// a QApplication.
class ApplicationStyle {
public:
    enum class Scheme { system, light, dark };

    virtual ~ApplicationStyle() = default;
    // `system` brings back the style and palette the application started with.
    virtual void apply(Scheme scheme) = 0;

    // The application's own; remembers the start style and palette on first use.
    static ApplicationStyle& system();

    // The palettes the light and dark schemes set.
    static QPalette lightPalette();
    static QPalette darkPalette();
};

}  // namespace framewell::platform
