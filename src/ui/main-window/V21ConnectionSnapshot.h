#pragma once

#include <QString>

#include <optional>

namespace framewell {

struct MainWindowFacts;

// The compact picture of the single-source connection that the enhancement
// controller decides from. Stand-in for the enhancement area's record until
// that area exists; the field names are the controller's.
struct V21ConnectionSnapshot {
    bool sourcePresent = false;
    bool videoReady = false;
    bool audioSelected = false;
    bool audioReady = false;
    bool monitoringMuted = false;
    bool enhancementAvailable = false;
    std::optional<int> usbLinkMbps;
    std::optional<QString> pixelFormat;
    std::optional<QString> audioDeviceName;
    bool hdrActive = false;
    std::optional<QString> deviceName;
    std::optional<QString> chipHint;
    int sourceWidth = 0;
    int sourceHeight = 0;
    double measuredFPS = 0;
    bool isFullscreen = false;
    double nominalFPS = 0;
    int recordingWidth = 0;
    int recordingHeight = 0;
    int recordingMaxShortSide = 0;
    int recordingMaxFPS = 0;
    int activeRecordingWidth = 0;
    int activeRecordingHeight = 0;
    int activeRecordingFPS = 0;
    bool activeRecordingIncludesGeneratedFrames = false;

    // Assembled from the window's facts; non-finite rates read 0.
    static V21ConnectionSnapshot make(const MainWindowFacts& facts);

    // "420v"/"420f"/"nv12" → "NV12", "yuvs"/"2vuy"/"yuy2" → "YUY2",
    // "mjpg"/"jpeg" → "MJPEG", "p010"/"x420" → "P010", any other code
    // upper-cased; none for an absent or empty code.
    static std::optional<QString> normalizedPixelFormatName(const std::optional<QString>& code);

    friend bool operator==(const V21ConnectionSnapshot&, const V21ConnectionSnapshot&) = default;
};

}  // namespace framewell
