#pragma once

#include <QString>

#include <optional>

namespace framewell::platform {

// What the machine is, read from /proc, /sys and /etc under `root` (tests
// pass a fixture tree). Fields that cannot be read stay empty or zero.
struct SystemInfo {
    QString processorName;     // "model name" of /proc/cpuinfo
    QString chipName;          // "Hardware" of /proc/cpuinfo (the SoC of ARM boards)
    int processorCount = 0;    // online processors
    quint64 physicalMemoryBytes = 0;  // MemTotal of /proc/meminfo
    QString osName;            // PRETTY_NAME of /etc/os-release
    QString osVersion;         // VERSION_ID of /etc/os-release
    QString kernelVersion;     // /proc/sys/kernel/osrelease
    QString hardwareModel;     // /sys/devices/virtual/dmi/id/product_name
    QString boardVendor;       // /sys/devices/virtual/dmi/id/board_vendor

    static SystemInfo read(const QString& root = QStringLiteral("/"));
    static const SystemInfo& current();  // read once, then cached

    // Seconds since the machine booted: the first number of /proc/uptime
    // under `root`, read on every call; none when it cannot be read.
    static std::optional<double> uptimeSeconds(const QString& root = QStringLiteral("/"));
};

}  // namespace framewell::platform
