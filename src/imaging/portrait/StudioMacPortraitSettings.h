#pragma once

#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace framewell {

// The portrait switch and its five strengths (0..1) for one layer.
struct StudioMacPortraitSettings {
    bool enabled = false;
    double smoothing = 0.0;
    double slimming = 0.0;
    double eyeEnhancement = 0.0;
    double brightening = 0.0;
    double rosiness = 0.0;

    // From a portrait request's "enabled", "smoothing", "slimming",
    // "eyeEnhancement", "brightening" and "rosiness": nothing when any is
    // absent or not a number. A strength that is not finite counts as 0,
    // others are clamped to 0..1.
    static std::optional<StudioMacPortraitSettings> read(const QVariantMap& request);

    // On, with at least one strength above 0.
    bool retouchesAnything() const;

    // Whether a request value is a boxed number (booleans count, as they do
    // for the director's numbers).
    static bool isNumber(const QVariant& value);

    friend bool operator==(const StudioMacPortraitSettings&, const StudioMacPortraitSettings&) = default;
};

}  // namespace framewell
