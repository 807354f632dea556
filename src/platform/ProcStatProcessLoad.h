#pragma once

#include "platform/Clock.h"
#include "platform/ProcessLoad.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace framewell::platform {

// The process's load from the user and system times of <root>/proc/self/stat
// (fields 14 and 15, in clock ticks) over the elapsed time of the monotonic
// clock. Tests pass a fixture root, a virtual clock, the tick rate and the
// processor count.
class ProcStatProcessLoad final : public ProcessLoad {
public:
    // The running system: "/", the system clock, the kernel's tick rate and
    // the processors online.
    ProcStatProcessLoad();
    ProcStatProcessLoad(QString root, const Clock& clock, long ticksPerSecond, int processorCount);

    double sampleCPUPercent() override;
    int processorCount() const override { return processorCount_; }

    // User plus system ticks of a /proc/<pid>/stat line; none when the line
    // is not one. The command name may hold spaces and parentheses, so the
    // fields are counted from the last ')'.
    static std::optional<std::uint64_t> processTicks(const QByteArray& statLine);

private:
    QString root_;
    const Clock& clock_;
    long ticksPerSecond_;
    int processorCount_;
    std::optional<std::uint64_t> lastTicks_;
    MonotonicTime lastSampleAt_{};
};

}  // namespace framewell::platform
