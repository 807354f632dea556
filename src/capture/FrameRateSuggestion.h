#pragma once

#include "platform/capture/CaptureDeviceDescription.h"

#include <QString>

#include <optional>

namespace framewell {

class L10nManager;

// When a device refuses a requested frame rate, proposes what would reach
// it: another pixel format at the current size first, else the largest other
// size. Absent when nothing on the device reaches the rate.
class FrameRateSuggestion {
public:
    static std::optional<QString> suggestion(const platform::CaptureDeviceDescription& device, int requestedFPS,
                                             const L10nManager& l10n);
};

}  // namespace framewell
