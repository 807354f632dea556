#pragma once

#include <QString>

namespace framewell::platform {

// What the machine is, read from /proc, /sys and /etc under `root` (tests
// pass a fixture tree). Fields that cannot be read stay empty or zero.
struct SystemInfo {
    QString processorName;     // "model name" of /proc/cpuinfo
    int processorCount = 0;    // online processors
    quint64 physicalMemoryBytes = 0;  // MemTotal of /proc/meminfo
    QString osName;            // PRETTY_NAME of /etc/os-release
    QString osVersion;         // VERSION_ID of /etc/os-release
    QString kernelVersion;     // /proc/sys/kernel/osrelease
    QString hardwareModel;     // /sys/devices/virtual/dmi/id/product_name

    static SystemInfo read(const QString& root = QStringLiteral("/"));
    static const SystemInfo& current();  // read once, then cached
};

}  // namespace framewell::platform
