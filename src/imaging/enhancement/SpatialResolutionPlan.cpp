#include "imaging/enhancement/SpatialResolutionPlan.h"

#include <algorithm>
#include <cmath>

namespace framewell {

namespace {

constexpr std::int64_t largestSide = SpatialPreviewExtent::largestUsableSide;

// A scale computed as target ÷ source must give the target back, so a
// product that misses a whole number only by rounding error counts as it.
std::int64_t scaledSide(std::int64_t side, double scale) {
    return std::int64_t(std::floor(double(side) * scale + 1e-9));
}

SpatialPreviewExtent scaled(const SpatialPreviewExtent& e, double scale) {
    return {scaledSide(e.width, scale), scaledSide(e.height, scale)};
}

// The source shown at the display scale, or the source itself when that
// size is unusable.
SpatialPreviewExtent displayed(const SpatialPreviewExtent& source, double displayScale) {
    const SpatialPreviewExtent shown = scaled(source, displayScale);
    return shown.isUsable() ? shown : source;
}

bool narrowerOrLower(const SpatialPreviewExtent& e, const SpatialPreviewExtent& than) {
    return e.width < than.width || e.height < than.height;
}

// One pass from `from` to `to`: it enlarges, keeps the aspect within one
// pixel of `from`, and enlarges by at most `maximumScale`.
bool usablePass(const SpatialPreviewExtent& from, const SpatialPreviewExtent& to, double maximumScale,
                std::int64_t pixelBudget) {
    if (to.width < from.width || to.height < from.height || to.width > largestSide || to.height > largestSide) {
        return false;
    }
    if (to == from || to.pixelCount() > pixelBudget) {
        return false;
    }
    const double largerScale = std::max(double(to.width) / double(from.width), double(to.height) / double(from.height));
    return keepsAspect(from, to) && largerScale <= maximumScale;
}

}  // namespace

std::optional<SpatialResolutionPlan> SpatialResolutionPlan::make(std::int64_t sourceWidth, std::int64_t sourceHeight,
                                                                 std::int64_t targetWidth, std::int64_t targetHeight,
                                                                 SpatialResolutionMode mode, bool fill,
                                                                 double maximumScale, DualPassSRMode dualPassMode,
                                                                 std::int64_t pixelBudget) {
    const double x = maximumScale;
    const std::int64_t f = pixelBudget;
    const SpatialPreviewExtent source{sourceWidth, sourceHeight};
    if (!source.isUsable() || !SpatialPreviewExtent::isUsableSide(targetWidth) ||
        !SpatialPreviewExtent::isUsableSide(targetHeight) || !std::isfinite(x) ||
        x < 1 || f <= 0) {
        return std::nullopt;
    }
    const double a = double(sourceWidth);
    const double b = double(sourceHeight);

    const double sx = double(targetWidth) / a;
    const double sy = double(targetHeight) / b;
    const double fitScale = fill ? std::max(sx, sy) : std::min(sx, sy);
    const double displayScale = std::max(fitScale, 1.0 / std::min(a, b));

    double desired = fitScale;
    switch (mode) {
    case SpatialResolutionMode::autoViewport: desired = fitScale; break;
    case SpatialResolutionMode::target1440p: desired = std::min(2560 / a, 1440 / b); break;
    case SpatialResolutionMode::target4K: desired = std::min(3840 / a, 2160 / b); break;
    case SpatialResolutionMode::supersample2x: desired = x; break;
    case SpatialResolutionMode::nativeClean: desired = 0; break;  // never upscales
    }

    SpatialResolutionPlan plan;
    plan.source = source;
    plan.mode = mode;

    if (desired <= 1) {
        if (f < source.pixelCount()) {
            return std::nullopt;
        }
        plan.working = source;
        plan.output = fitScale >= 1 ? source : displayed(source, displayScale);
        plan.downsampledAfterSr = narrowerOrLower(plan.output, source);
        return plan;
    }

    const double limitScale = std::min(largestSide / a, largestSide / b);
    const double budgetScale = std::sqrt(double(f) / (a * b));
    const double passScale = dualPassMode == DualPassSRMode::off ? x : x * x;
    double m = std::min({passScale, budgetScale, limitScale});
    if (m <= 1) {
        return std::nullopt;
    }
    m = std::min(m, desired);

    SpatialPreviewExtent working = scaled(source, m);
    std::optional<SpatialPreviewExtent> intermediate;
    const bool tryTwoPasses = (dualPassMode == DualPassSRMode::autoCascade && m > x) ||
                              (dualPassMode == DualPassSRMode::forcedTwoStage && m >= 1.35);
    if (tryTwoPasses) {
        std::optional<SpatialPreviewExtent> candidates[2];
        if (m > x) {
            candidates[0] = scaled(source, x);
        }
        candidates[1] = scaled(source, std::sqrt(m));
        for (const auto& candidate : candidates) {
            if (candidate && usablePass(source, *candidate, x, f) &&
                usablePass(*candidate, working, x, f)) {
                intermediate = candidate;
                break;
            }
        }
    }
    // One pass cannot enlarge beyond the limit: fall back to the largest
    // single pass.
    if (!intermediate && m > x) {
        working = scaled(source, std::min({limitScale, budgetScale, x}));
    }

    if (!working.isUsable() || working == source || !keepsAspect(source, working) || working.pixelCount() > f) {
        return std::nullopt;
    }

    SpatialPreviewExtent output;
    if (mode == SpatialResolutionMode::supersample2x) {
        output = fitScale <= 1 ? source : scaled(source, std::min(fitScale, m));
    } else {
        output = m <= fitScale ? working : displayed(source, displayScale);
    }

    plan.intermediate = intermediate;
    plan.working = working;
    plan.output = output;
    plan.srEvaluated = true;
    plan.srPassCount = intermediate ? 2 : 1;
    plan.downsampledAfterSr = narrowerOrLower(output, working);
    plan.clampedByBudget = desired > m + 1e-6 || (m > x && !intermediate);
    return plan;
}

double SpatialResolutionPlan::estimatedWorkingMemoryMiB() const {
    double total = double(source.pixelCount()) + double(output.pixelCount());
    if (intermediate) {
        total += double(intermediate->pixelCount());
    }
    if (srEvaluated) {
        total += double(working.pixelCount());
    }
    return 4 * total / 1048576.0;
}

}  // namespace framewell
