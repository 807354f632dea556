#pragma once

namespace framewell::platform {

// Session presets by the names the rest of the system logs. "High" lets the
// device's active format decide; the sized presets ask for at least that
// size from the video input.
inline constexpr const char* captureSessionPresetHigh = "AVCaptureSessionPresetHigh";
inline constexpr const char* captureSessionPreset1920x1080 = "AVCaptureSessionPreset1920x1080";
inline constexpr const char* captureSessionPreset3840x2160 = "AVCaptureSessionPreset3840x2160";

}  // namespace framewell::platform
