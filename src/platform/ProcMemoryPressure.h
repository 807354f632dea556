#pragma once

#include "platform/MemoryPressure.h"

#include <QByteArray>
#include <QString>

namespace framewell::platform {

// Memory from <root>/proc/meminfo and pressure from <root>/proc/pressure/memory
// (the kernel's pressure stall information).
//
// Levels, where the pressure file is present:
//   critical  "full avg10" >= 10 % (every task stalled a tenth of the time)
//             or "some avg10" >= 40 %
//   warning   "some avg10" >= 10 %
// Where it is absent (older kernels, PSI switched off), by the share of
// memory still available (MemAvailable ÷ MemTotal):
//   critical  below 5 %
//   warning   below 15 %
// Anything else is normal; a machine whose memory cannot be read is normal.
class ProcMemoryPressure final : public MemoryPressure {
public:
    explicit ProcMemoryPressure(QString root = QStringLiteral("/"));

    MemoryReading read() override;

    static constexpr double psiWarningSomeAvg10 = 10.0;
    static constexpr double psiCriticalSomeAvg10 = 40.0;
    static constexpr double psiCriticalFullAvg10 = 10.0;
    static constexpr double availableWarningPercent = 15.0;
    static constexpr double availableCriticalPercent = 5.0;

    // The parts of one reading, for tests of the file formats.
    static void parseMeminfo(const QByteArray& meminfo, MemoryReading& reading);
    static void parsePressure(const QByteArray& pressure, MemoryReading& reading);
    static MemoryPressureLevel levelOf(const MemoryReading& reading);

private:
    QString root_;
};

}  // namespace framewell::platform
