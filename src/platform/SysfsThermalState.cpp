#include "platform/SysfsThermalState.h"

#include "platform/Sysfs.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace framewell::platform {

namespace {

std::optional<long long> readMilliCelsius(const QString& folder, const QByteArray& name) {
    bool ok = false;
    const long long value = sysfs::readTextAttribute(folder, name.constData()).toLongLong(&ok);
    return ok ? std::optional<long long>(value) : std::nullopt;
}

ThermalLevel zoneLevel(const QString& zone, long long temperature) {
    // Trip points below freezing are placeholders some drivers report for
    // "not set"; they would make every zone look overheated.
    std::optional<long long> passive;
    std::optional<long long> hot;
    std::optional<long long> critical;
    for (const QString& entry : sysfs::entries(zone)) {
        if (!entry.startsWith(QLatin1String("trip_point_")) || !entry.endsWith(QLatin1String("_type"))) {
            continue;
        }
        const QString type = sysfs::readTextAttribute(zone, entry.toUtf8().constData());
        QString tempName = entry;
        tempName.replace(tempName.size() - 4, 4, QStringLiteral("temp"));
        const std::optional<long long> trip = readMilliCelsius(zone, tempName.toUtf8());
        if (!trip || *trip <= 0) {
            continue;
        }
        auto lowest = [&](std::optional<long long>& slot) { slot = slot ? std::min(*slot, *trip) : *trip; };
        if (type == QLatin1String("critical")) {
            lowest(critical);
        } else if (type == QLatin1String("hot")) {
            lowest(hot);
        } else if (type == QLatin1String("passive")) {
            lowest(passive);
        }
    }
    if (!passive && !hot && !critical) {
        passive = SysfsThermalState::fallbackFairMilliCelsius;
        hot = SysfsThermalState::fallbackSeriousMilliCelsius;
        critical = SysfsThermalState::fallbackCriticalMilliCelsius;
    }
    if (critical && temperature >= *critical) {
        return ThermalLevel::critical;
    }
    if (hot && temperature >= *hot) {
        return ThermalLevel::serious;
    }
    if (passive && temperature >= *passive) {
        return ThermalLevel::fair;
    }
    return ThermalLevel::nominal;
}

}  // namespace

SysfsThermalState::SysfsThermalState(QString root) : root_(std::move(root)) {}

ThermalLevel SysfsThermalState::current() {
    const QString classPath = sysfs::classFolder(root_, "thermal");
    ThermalLevel hottest = ThermalLevel::nominal;
    for (const QString& name : sysfs::entries(classPath)) {
        if (!name.startsWith(QLatin1String("thermal_zone"))) {
            continue;
        }
        const QString zone = classPath + QLatin1Char('/') + name;
        const std::optional<long long> temperature = readMilliCelsius(zone, "temp");
        if (!temperature) {
            continue;
        }
        hottest = std::max(hottest, zoneLevel(zone, *temperature));
    }
    return hottest;
}

}  // namespace framewell::platform
