#include "imaging/portrait/StudioMacPortraitSettings.h"

#include <QMetaType>

#include <algorithm>
#include <cmath>

namespace framewell {

namespace {

std::optional<double> number(const QVariantMap& request, const char* key) {
    const auto found = request.constFind(QString::fromLatin1(key));
    if (found == request.constEnd() || !StudioMacPortraitSettings::isNumber(*found)) {
        return std::nullopt;
    }
    return found->toDouble();
}

double strength(double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0; }

}  // namespace

std::optional<StudioMacPortraitSettings> StudioMacPortraitSettings::read(const QVariantMap& request) {
    const auto enabled = number(request, "enabled");
    const auto smoothing = number(request, "smoothing");
    const auto slimming = number(request, "slimming");
    const auto eyes = number(request, "eyeEnhancement");
    const auto brightening = number(request, "brightening");
    const auto rosiness = number(request, "rosiness");
    if (!enabled || !smoothing || !slimming || !eyes || !brightening || !rosiness) {
        return std::nullopt;
    }
    return StudioMacPortraitSettings{*enabled != 0.0,        strength(*smoothing),   strength(*slimming),
                                     strength(*eyes),        strength(*brightening), strength(*rosiness)};
}

bool StudioMacPortraitSettings::isNumber(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool StudioMacPortraitSettings::retouchesAnything() const {
    return enabled &&
           (smoothing > 0.0 || slimming > 0.0 || eyeEnhancement > 0.0 || brightening > 0.0 || rosiness > 0.0);
}

}  // namespace framewell
