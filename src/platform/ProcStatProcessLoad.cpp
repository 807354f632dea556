#include "platform/ProcStatProcessLoad.h"

#include "platform/FileOps.h"

#include <QList>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace framewell::platform {

namespace {

int onlineProcessors() {
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<int>(count) : 1;
}

long kernelTicksPerSecond() {
    const long ticks = sysconf(_SC_CLK_TCK);
    return ticks > 0 ? ticks : 100;
}

}  // namespace

ProcStatProcessLoad::ProcStatProcessLoad()
    : ProcStatProcessLoad(QStringLiteral("/"), Clock::system(), kernelTicksPerSecond(), onlineProcessors()) {}

ProcStatProcessLoad::ProcStatProcessLoad(QString root, const Clock& clock, long ticksPerSecond, int processorCount)
    : root_(std::move(root)),
      clock_(clock),
      ticksPerSecond_(ticksPerSecond > 0 ? ticksPerSecond : 100),
      processorCount_(std::max(processorCount, 1)) {
    if (!root_.endsWith(QLatin1Char('/'))) {
        root_ += QLatin1Char('/');
    }
}

std::optional<std::uint64_t> ProcStatProcessLoad::processTicks(const QByteArray& statLine) {
    const qsizetype close = statLine.lastIndexOf(')');
    if (close < 0) {
        return std::nullopt;
    }
    // After the name: state (field 3), then fields 4...; utime and stime are
    // fields 14 and 15, so the 12th and 13th after the state.
    const QList<QByteArray> fields = statLine.mid(close + 1).simplified().split(' ');
    constexpr qsizetype utimeIndex = 14 - 3;
    constexpr qsizetype stimeIndex = 15 - 3;
    if (fields.size() <= stimeIndex) {
        return std::nullopt;
    }
    bool userOK = false;
    bool systemOK = false;
    const std::uint64_t user = fields[utimeIndex].toULongLong(&userOK);
    const std::uint64_t system = fields[stimeIndex].toULongLong(&systemOK);
    if (!userOK || !systemOK) {
        return std::nullopt;
    }
    return user + system;
}

double ProcStatProcessLoad::sampleCPUPercent() {
    const auto bytes = files::readAll(root_ + QStringLiteral("proc/self/stat"));
    if (!bytes) {
        return 0;
    }
    const std::optional<std::uint64_t> ticks = processTicks(*bytes);
    if (!ticks) {
        return 0;
    }
    const MonotonicTime now = clock_.monotonicNow();
    const std::optional<std::uint64_t> previousTicks = std::exchange(lastTicks_, ticks);
    const MonotonicTime previousAt = std::exchange(lastSampleAt_, now);
    if (!previousTicks) {
        return 0;
    }
    const double elapsed = std::chrono::duration<double>(now - previousAt).count();
    // A counter that went backwards belongs to another process (a fixture
    // swapped under us); no time passed means nothing to divide by.
    if (elapsed <= 0 || *ticks < *previousTicks) {
        return 0;
    }
    const double busySeconds = static_cast<double>(*ticks - *previousTicks) / static_cast<double>(ticksPerSecond_);
    const double percent = busySeconds / elapsed * 100.0;
    return std::min(percent, 100.0 * processorCount_);
}

}  // namespace framewell::platform
