#pragma once

#include <QString>

namespace framewell {

// Marks a capture session whose audio baseline is still awaited: the session
// start (host seconds) and the video device it belongs to.
struct CaptureLateAudioBaselinePending {
    double sessionStart = 0;
    QString videoDeviceID;

    friend bool operator==(const CaptureLateAudioBaselinePending&, const CaptureLateAudioBaselinePending&) = default;
};

}  // namespace framewell
