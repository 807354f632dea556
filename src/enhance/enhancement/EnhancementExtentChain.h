#pragma once

#include "imaging/enhancement/EnhancementLiveTelemetry.h"

#include <QString>

namespace framewell {

// The renderer's size chain as the performance view shows it: source, the
// intermediate size of a two-pass plan when there is one, working size and
// output size, each "W×H", joined with " → " ("1920×1080 → 3840×2160 →
// 2560×1440").
QString extentChainDescription(const EnhancementLiveTelemetry& telemetry);

}  // namespace framewell
