#pragma once

#include <QString>

#include <optional>

namespace framewell {

// Whether an audio device's name reads as a microphone rather than a capture
// device. Capture-device words win over microphone words.
bool audioDeviceNameLooksLikeMicrophone(const std::optional<QString>& name);

}  // namespace framewell
