#pragma once

#include "capture/CaptureDeviceInfo.h"
#include "capture/RVAudioDeviceInfo.h"

#include <QString>

#include <vector>

namespace framewell {

// Names of capture and audio devices as the main window shows and stores them.
namespace DeviceLabels {

// Names one physical device across launches: "%04X:%04X|serial" with USB
// information (the device's name when the trimmed serial is empty), else
// "avf|" + the platform device's model id + "|" + the name.
QString deviceIdentityKey(const CaptureDeviceInfo& device);

// The same key with the serial replaced by the redaction marker, for the log.
QString loggableIdentityKey(const CaptureDeviceInfo& device);

// The device's name, followed by " #n" (its 1-based place among the devices
// of the list with exactly that name) when two or more share it.
QString deviceDisplayName(const std::vector<CaptureDeviceInfo>& devices, const CaptureDeviceInfo& device);
QString audioDeviceDisplayName(const std::vector<RVAudioDeviceInfo>& devices, const RVAudioDeviceInfo& device);

// A byte count in binary units: "1023 B", "1.0 KB", "1024.0 KB", "1.00 GB".
// A negative count reads "0 B".
QString fileSizeText(qint64 bytes);

}  // namespace DeviceLabels

}  // namespace framewell
