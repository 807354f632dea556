#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace framewell {

// Facts about the connected source and the recording that the enhancement
// controller keeps for its remembered enable and the sidebar texts. The host
// fills the whole record from the capture engine and posts it on every change;
// the controller never edits single fields. The default record (nothing
// known) is the controller's initial one.
struct V21ConnectionSnapshot {
    bool sourcePresent = false;
    bool videoReady = false;
    bool audioSelected = false;
    bool audioReady = false;
    bool monitoringMuted = false;
    // Enhancement may run in this process (the host copies
    // isV21VideoEnhancementEnabled()).
    bool enhancementAvailable = false;
    std::optional<std::int64_t> usbLinkMbps;
    std::optional<QString> pixelFormat;
    std::optional<QString> audioDeviceName;
    bool hdrActive = false;
    std::optional<QString> deviceName;
    std::optional<QString> chipHint;
    std::int64_t sourceWidth = 0;  // 0 when unknown
    std::int64_t sourceHeight = 0;
    double measuredFPS = 0;
    bool isFullscreen = false;
    double nominalFPS = 0;
    std::int64_t recordingWidth = 0;
    std::int64_t recordingHeight = 0;
    std::int64_t recordingMaxShortSide = 0;
    std::int64_t recordingMaxFPS = 0;
    std::int64_t activeRecordingWidth = 0;  // 0 while no recording runs
    std::int64_t activeRecordingHeight = 0;
    std::int64_t activeRecordingFPS = 0;
    bool activeRecordingIncludesGeneratedFrames = false;

    // The source sends motion JPEG: the pixel format, upper-cased, is exactly
    // "MJPEG", "MJPG" or "JPEG".
    bool isMJPEGInput() const;

    friend bool operator==(const V21ConnectionSnapshot&, const V21ConnectionSnapshot&) = default;
};

}  // namespace framewell
