#pragma once

#include <compare>
#include <cstdint>

namespace framewell::platform {

// A point or span on a media timeline as a rational number of seconds
// (value / timescale). A time with a timescale of 0 is invalid ("no time").
struct MediaTime {
    std::int64_t value = 0;
    std::int32_t timescale = 0;

    static constexpr MediaTime invalid() { return {}; }
    static constexpr MediaTime zero() { return {0, 1}; }
    // Rounds `seconds` to the nearest unit of `timescale`; a non-finite
    // value gives an invalid time.
    static MediaTime fromSeconds(double seconds, std::int32_t timescale);

    constexpr bool isValid() const { return timescale > 0; }
    // 0 for an invalid time.
    double seconds() const { return isValid() ? double(value) / double(timescale) : 0.0; }
    // The same instant at another timescale (rounded to nearest).
    MediaTime convertedTo(std::int32_t newTimescale) const;

    // Exact comparisons across timescales; invalid times compare equal to
    // each other and below every valid time.
    friend bool operator==(const MediaTime& a, const MediaTime& b);
    friend std::strong_ordering operator<=>(const MediaTime& a, const MediaTime& b);
    // Sum and difference at the finer of the two timescales; invalid when
    // either side is invalid.
    friend MediaTime operator+(const MediaTime& a, const MediaTime& b);
    friend MediaTime operator-(const MediaTime& a, const MediaTime& b);
};

}  // namespace framewell::platform
