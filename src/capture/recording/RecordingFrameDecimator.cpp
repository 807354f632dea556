#include "capture/recording/RecordingFrameDecimator.h"

#include <algorithm>
#include <cmath>

namespace framewell {

namespace {

// Cells far beyond any recording's length; keeps the conversion to an
// integer defined for absurd times or intervals.
constexpr double cellLimit = 4.0e18;

}  // namespace

bool RecordingFrameDecimator::shouldKeep(double seconds) {
    // An interval that is not a positive finite number (a rate of 0 or
    // infinity) cannot thin anything.
    const bool thins = interval && std::isfinite(*interval) && *interval > 0;
    if (!std::isfinite(seconds) || !thins) {
        ++kept;
        return true;
    }
    // A frame up to a quarter interval early already belongs to the next
    // cell, so timing jitter does not make a kept frame slip a whole cell.
    const double position = std::floor((seconds + 0.25 * *interval) / *interval);
    const auto cell = static_cast<std::int64_t>(std::clamp(position, -cellLimit, cellLimit));
    if (lastCell && *lastCell >= cell && seconds >= lastPTS) {
        ++dropped;
        return false;
    }
    lastCell = cell;
    lastPTS = seconds;
    ++kept;
    return true;
}

QSize limitedRecordingSize(int width, int height, RecordingResolutionLimit limit) {
    if (width <= 0 || height <= 0 || limit == RecordingResolutionLimit::source) {
        return QSize(width, height);
    }
    const int target = limit == RecordingResolutionLimit::p1080 ? 1080 : 720;
    const int shortSide = std::min(width, height);
    if (shortSide <= target) {
        return QSize(width, height);  // never upscaled
    }
    const double scale = double(target) / double(shortSide);
    // Encoders want even sides: halve, round half away from zero, double.
    const auto scaled = [scale](int side) { return std::max(2, 2 * int(std::round(double(side) * scale * 0.5))); };
    return QSize(scaled(width), scaled(height));
}

bool hasRecordingOutputLimits(RecordingResolutionLimit resolution, RecordingFrameRateLimit frameRate) {
    return resolution != RecordingResolutionLimit::source || frameRate != RecordingFrameRateLimit::source;
}

}  // namespace framewell
