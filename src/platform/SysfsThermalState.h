#pragma once

#include "platform/ThermalState.h"

#include <QString>

namespace framewell::platform {

// The hottest of the thermal zones under <root>/sys/class/thermal
// ("thermal_zone*/temp" in millidegrees Celsius), measured against each
// zone's own trip points: at or above a "critical" trip is critical, a "hot"
// trip serious, a "passive" trip (where the kernel starts throttling) fair.
// A zone without such trip points uses fixed temperatures: 100 °C critical,
// 90 °C serious, 80 °C fair. No readable zone (virtual machines, many
// desktops) reads as nominal.
class SysfsThermalState final : public ThermalState {
public:
    explicit SysfsThermalState(QString root = QStringLiteral("/"));

    ThermalLevel current() override;

    static constexpr int fallbackFairMilliCelsius = 80'000;
    static constexpr int fallbackSeriousMilliCelsius = 90'000;
    static constexpr int fallbackCriticalMilliCelsius = 100'000;

private:
    QString root_;
};

}  // namespace framewell::platform
