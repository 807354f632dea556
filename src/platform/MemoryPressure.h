#pragma once

#include <QtGlobal>

#include <optional>

namespace framewell::platform {

// How hard the machine has to work to find memory.
enum class MemoryPressureLevel { normal, warning, critical };

// One reading of the machine's memory.
struct MemoryReading {
    quint64 totalBytes = 0;  // physical memory; 0 when it cannot be read
    quint64 usedBytes = 0;   // total minus what is available without swapping
    // The share of the last ten seconds in which some or all tasks waited
    // for memory, in percent; none where the kernel has no pressure stall
    // information.
    std::optional<double> someAvg10;
    std::optional<double> fullAvg10;
    MemoryPressureLevel level = MemoryPressureLevel::normal;
};

// The machine's memory use and pressure. Safe to read from any thread.
class MemoryPressure {
public:
    virtual ~MemoryPressure() = default;
    virtual MemoryReading read() = 0;
};

}  // namespace framewell::platform
