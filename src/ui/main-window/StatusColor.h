#pragma once

namespace framewell {

// The status colours of the main window's labels, resolved to real colours
// by the views: the platform's standard ones, plus two fixed warning tones.
enum class StatusColor {
    green,
    yellow,
    red,
    blue,
    grey,
    secondary,
    primary,
    amber,   // sRGB (1.0, 0.6235, 0.0392), the window's shared warning colour
    orange,  // sRGB (1.0, 0.4196, 0.0)
};

}  // namespace framewell
