#pragma once

#include <QDateTime>

#include <atomic>
#include <chrono>

namespace framewell::platform {

using WallTime = std::chrono::system_clock::time_point;
using MonotonicTime = std::chrono::steady_clock::time_point;
using Duration = std::chrono::nanoseconds;

// The one source of "now". Every component takes a Clock so tests can drive
// time by hand; production code uses Clock::system().
class Clock {
public:
    virtual ~Clock() = default;

    virtual WallTime wallNow() const = 0;
    virtual MonotonicTime monotonicNow() const = 0;

    // Wall-clock now as a UTC date with millisecond precision.
    QDateTime currentDateTimeUtc() const;

    static Clock& system();
};

// A wall time broken down in the system's local time zone, Gregorian calendar.
struct LocalDateTime {
    int year = 1970;
    int month = 1;   // 1-12
    int day = 1;     // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};
LocalDateTime toLocalDateTime(WallTime time);

// clock_gettime(CLOCK_REALTIME) and clock_gettime(CLOCK_MONOTONIC).
class SystemClock final : public Clock {
public:
    WallTime wallNow() const override;
    MonotonicTime monotonicNow() const override;
};

// Time that moves only when told to. Safe to read from any thread.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(WallTime wallStart = WallTime{std::chrono::seconds{1'767'225'600}});  // 2026-01-01 UTC

    WallTime wallNow() const override;
    MonotonicTime monotonicNow() const override;

    // Moves both clocks forward (negative durations are ignored).
    void advance(Duration by);
    // Sets the wall clock alone, as a user changing the system time would.
    void setWallTime(WallTime to);

private:
    std::atomic<std::int64_t> wallNanos_;
    std::atomic<std::int64_t> monotonicNanos_{0};
};

}  // namespace framewell::platform
