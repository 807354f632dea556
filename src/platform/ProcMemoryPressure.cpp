#include "platform/ProcMemoryPressure.h"

#include "platform/FileOps.h"

#include <QList>

#include <optional>
#include <utility>

namespace framewell::platform {

namespace {

// The kB value of a "Name:   1234 kB" line of /proc/meminfo.
std::optional<quint64> meminfoBytes(const QByteArray& meminfo, const QByteArray& name) {
    for (const QByteArray& line : meminfo.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed() != name) {
            continue;
        }
        const QList<QByteArray> parts = line.mid(colon + 1).simplified().split(' ');
        bool ok = false;
        const quint64 kibibytes = parts.value(0).toULongLong(&ok);
        if (!ok) {
            return std::nullopt;
        }
        return kibibytes * 1024;
    }
    return std::nullopt;
}

// The avg10 value of the "some" or "full" line of a pressure file:
// "some avg10=1.23 avg60=0.50 avg300=0.10 total=12345".
std::optional<double> avg10Of(const QByteArray& pressure, const QByteArray& kind) {
    for (const QByteArray& line : pressure.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.value(0) != kind) {
            continue;
        }
        for (const QByteArray& field : fields) {
            if (field.startsWith("avg10=")) {
                bool ok = false;
                const double value = field.mid(6).toDouble(&ok);
                if (ok && value >= 0) {
                    return value;
                }
                return std::nullopt;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

ProcMemoryPressure::ProcMemoryPressure(QString root) : root_(std::move(root)) {
    if (!root_.endsWith(QLatin1Char('/'))) {
        root_ += QLatin1Char('/');
    }
}

void ProcMemoryPressure::parseMeminfo(const QByteArray& meminfo, MemoryReading& reading) {
    const std::optional<quint64> total = meminfoBytes(meminfo, "MemTotal");
    if (!total || *total == 0) {
        return;
    }
    reading.totalBytes = *total;
    // Kernels before 3.14 have no MemAvailable; free plus page cache is the
    // closest they offer.
    std::optional<quint64> available = meminfoBytes(meminfo, "MemAvailable");
    if (!available) {
        const std::optional<quint64> free = meminfoBytes(meminfo, "MemFree");
        if (free) {
            available = *free + meminfoBytes(meminfo, "Buffers").value_or(0) +
                        meminfoBytes(meminfo, "Cached").value_or(0);
        }
    }
    if (available) {
        reading.usedBytes = *available >= *total ? 0 : *total - *available;
    }
}

void ProcMemoryPressure::parsePressure(const QByteArray& pressure, MemoryReading& reading) {
    reading.someAvg10 = avg10Of(pressure, "some");
    reading.fullAvg10 = avg10Of(pressure, "full");
}

MemoryPressureLevel ProcMemoryPressure::levelOf(const MemoryReading& reading) {
    if (reading.someAvg10) {
        if (reading.fullAvg10.value_or(0) >= psiCriticalFullAvg10 || *reading.someAvg10 >= psiCriticalSomeAvg10) {
            return MemoryPressureLevel::critical;
        }
        return *reading.someAvg10 >= psiWarningSomeAvg10 ? MemoryPressureLevel::warning
                                                         : MemoryPressureLevel::normal;
    }
    if (reading.totalBytes == 0) {
        return MemoryPressureLevel::normal;
    }
    const double availablePercent =
        static_cast<double>(reading.totalBytes - reading.usedBytes) / static_cast<double>(reading.totalBytes) * 100.0;
    if (availablePercent < availableCriticalPercent) {
        return MemoryPressureLevel::critical;
    }
    return availablePercent < availableWarningPercent ? MemoryPressureLevel::warning : MemoryPressureLevel::normal;
}

MemoryReading ProcMemoryPressure::read() {
    MemoryReading reading;
    if (const auto meminfo = files::readAll(root_ + QStringLiteral("proc/meminfo"))) {
        parseMeminfo(*meminfo, reading);
    }
    if (const auto pressure = files::readAll(root_ + QStringLiteral("proc/pressure/memory"))) {
        parsePressure(*pressure, reading);
    }
    reading.level = levelOf(reading);
    return reading;
}

}  // namespace framewell::platform
