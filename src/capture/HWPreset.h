#pragma once

#include <QString>

namespace framewell {

// A named set of hardware picture adjustments, identified by `id`. Offsets are
// relative to the device's own defaults.
struct HWPreset {
    QString id;
    QString name;
    QString icon;  // symbol image name
    int brightnessOffset = 0;
    int contrastOffset = 0;
    int saturationOffset = 0;
    int hueOffset = 0;
};

}  // namespace framewell
