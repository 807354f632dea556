#include "platform/Clock.h"

#include <time.h>

namespace framewell::platform {

namespace {
std::int64_t toNanos(const timespec& ts) { return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec; }
}  // namespace

QDateTime Clock::currentDateTimeUtc() const {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wallNow().time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

LocalDateTime toLocalDateTime(WallTime time) {
    const auto sinceEpoch = time.time_since_epoch();
    auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds).count();
    const time_t t = static_cast<time_t>(seconds.count());
    tm parts{};
    ::localtime_r(&t, &parts);
    return LocalDateTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                         parts.tm_min,         parts.tm_sec,     static_cast<int>(millis)};
}

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

WallTime SystemClock::wallNow() const {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return WallTime{std::chrono::duration_cast<WallTime::duration>(std::chrono::nanoseconds{toNanos(ts)})};
}

MonotonicTime SystemClock::monotonicNow() const {
    // steady_clock is CLOCK_MONOTONIC on Linux; read it directly so both
    // clocks share one epoch with std::chrono::steady_clock.
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return MonotonicTime{std::chrono::duration_cast<MonotonicTime::duration>(std::chrono::nanoseconds{toNanos(ts)})};
}

VirtualClock::VirtualClock(WallTime wallStart)
    : wallNanos_(std::chrono::duration_cast<std::chrono::nanoseconds>(wallStart.time_since_epoch()).count()) {}

WallTime VirtualClock::wallNow() const {
    return WallTime{std::chrono::duration_cast<WallTime::duration>(std::chrono::nanoseconds{wallNanos_.load()})};
}

MonotonicTime VirtualClock::monotonicNow() const {
    return MonotonicTime{std::chrono::duration_cast<MonotonicTime::duration>(std::chrono::nanoseconds{monotonicNanos_.load()})};
}

void VirtualClock::advance(Duration by) {
    if (by.count() <= 0) {
        return;
    }
    wallNanos_.fetch_add(by.count());
    monotonicNanos_.fetch_add(by.count());
}

void VirtualClock::setWallTime(WallTime to) {
    wallNanos_.store(std::chrono::duration_cast<std::chrono::nanoseconds>(to.time_since_epoch()).count());
}

}  // namespace framewell::platform
