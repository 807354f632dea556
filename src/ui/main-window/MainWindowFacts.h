#pragma once

#include "capture/CaptureDeviceInfo.h"
#include "capture/RVAudioDeviceInfo.h"
#include "platform/capture/CaptureBackend.h"
#include "ui/main-window/CaptureEngineFacts.h"
#include "ui/main-window/PhoneControlFacts.h"
#include "ui/main-window/PhoneSourceFacts.h"
#include "ui/main-window/StudioFacts.h"

#include <QString>

#include <vector>

namespace framewell {

// Everything the main window's labels and predicates read, taken once per
// sync from the shared objects, the window's cells and its settings. The
// functions over it are pure, so a table of records tests them.
struct MainWindowFacts {
    CaptureEngineFacts engine;
    PhoneSourceFacts phone;
    StudioFacts studio;
    PhoneControlFacts control;

    // The window's capture cells.
    std::vector<CaptureDeviceInfo> devices;
    QString selectedDeviceID;
    std::vector<RVAudioDeviceInfo> audioDevices;
    QString selectedAudioDeviceID = QStringLiteral("none");
    platform::CaptureAuthorizationStatus cameraAuthStatus = platform::CaptureAuthorizationStatus::notDetermined;
    platform::CaptureAuthorizationStatus micAuthStatus = platform::CaptureAuthorizationStatus::notDetermined;
    QString lastSnapshotPath = QStringLiteral("-");
    bool isFullScreen = false;

    // Settings, as stored (unknown raw values included).
    QString recordingModeRaw = QStringLiteral("fullRecording");
    QString recordingCodecRaw = QStringLiteral("H.265 (HEVC)");
    QString recordingBitrateRaw = QStringLiteral("medium");
    bool audioCaptureEnabled = true;
    bool audioMuted = false;
    bool iosRemoteControlEnabled = false;
    bool iosRemoteControlConsent = false;

    // The first device whose id equals selectedDeviceID exactly; none when
    // the id is empty or the device left the list.
    const CaptureDeviceInfo* selectedDevice() const;
    // The same for the audio input; "none" matches nothing.
    const RVAudioDeviceInfo* selectedAudioDevice() const;
};

}  // namespace framewell
