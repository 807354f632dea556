#include "platform/media/MediaTime.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace framewell::platform {
namespace {

using Wide = __int128;

// num / den rounded to nearest, halves away from zero; den > 0.
Wide roundedDivide(Wide num, Wide den) {
    Wide quotient = num / den;
    const Wide remainder = num % den;
    const Wide twice = (remainder < 0 ? -remainder : remainder) * 2;
    if (twice >= den) quotient += num < 0 ? -1 : 1;
    return quotient;
}

MediaTime fromWide(Wide value, std::int32_t timescale) {
    if (value > Wide(std::numeric_limits<std::int64_t>::max()) ||
        value < Wide(std::numeric_limits<std::int64_t>::min()))
        return MediaTime::invalid();
    return {std::int64_t(value), timescale};
}

// a ± b at the finer timescale, rounded once from the exact rational sum.
MediaTime combine(const MediaTime& a, const MediaTime& b, int sign) {
    if (!a.isValid() || !b.isValid()) return MediaTime::invalid();
    const std::int32_t timescale = std::max(a.timescale, b.timescale);
    if (a.timescale == b.timescale) return fromWide(Wide(a.value) + sign * Wide(b.value), timescale);
    // |numerator| < 2^95 and timescale < 2^31: the product stays below 2^127.
    const Wide numerator = Wide(a.value) * b.timescale + sign * Wide(b.value) * a.timescale;
    const Wide denominator = Wide(a.timescale) * b.timescale;
    return fromWide(roundedDivide(numerator * timescale, denominator), timescale);
}

}  // namespace

MediaTime MediaTime::fromSeconds(double seconds, std::int32_t timescale) {
    if (!std::isfinite(seconds) || timescale <= 0) return invalid();
    const double scaled = std::round(seconds * double(timescale));
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (!(scaled < 9223372036854775808.0) || scaled < -9223372036854775808.0) return invalid();
    return {std::int64_t(scaled), timescale};
}

MediaTime MediaTime::convertedTo(std::int32_t newTimescale) const {
    if (!isValid() || newTimescale <= 0) return invalid();
    if (newTimescale == timescale) return *this;
    return fromWide(roundedDivide(Wide(value) * newTimescale, timescale), newTimescale);
}

bool operator==(const MediaTime& a, const MediaTime& b) { return (a <=> b) == 0; }

std::strong_ordering operator<=>(const MediaTime& a, const MediaTime& b) {
    if (!a.isValid() || !b.isValid()) return a.isValid() <=> b.isValid();
    return Wide(a.value) * b.timescale <=> Wide(b.value) * a.timescale;
}

MediaTime operator+(const MediaTime& a, const MediaTime& b) { return combine(a, b, 1); }
MediaTime operator-(const MediaTime& a, const MediaTime& b) { return combine(a, b, -1); }

}  // namespace framewell::platform
