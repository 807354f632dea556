#pragma once

#include "enhance/enhancement/V21ConnectionSnapshot.h"

#include <QString>

#include <optional>

namespace framewell {

struct MainWindowFacts;

// Fills the enhancement controller's connection snapshot from what the main
// window knows of the capture engine and the selected device.
class ConnectionSnapshotBuilder {
public:
    ConnectionSnapshotBuilder() = delete;

    // Assembled from the window's facts; non-finite rates read 0.
    static V21ConnectionSnapshot make(const MainWindowFacts& facts);

    // "420v"/"420f"/"nv12" → "NV12", "yuvs"/"2vuy"/"yuy2" → "YUY2",
    // "mjpg"/"jpeg" → "MJPEG", "p010"/"x420" → "P010", any other code
    // upper-cased; none for an absent or empty code.
    static std::optional<QString> normalizedPixelFormatName(const std::optional<QString>& code);
};

}  // namespace framewell
