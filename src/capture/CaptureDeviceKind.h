#pragma once

#include "capture/CaptureDeviceInfo.h"
#include "platform/capture/CaptureDeviceDescription.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace framewell {

// What a video device is to the application. Only a capture card gets the
// card's treatment (format upgrades, 4K, its own audio played through, the
// reconnect on replug); cameras are mirrored and keep their own format; a
// virtual device is listed but never opened by itself.
enum class CaptureDeviceKind { captureCard, externalCamera, builtInCamera, virtualDevice };

// The kind of a device from the hardware facts its enumeration found, the
// chip table and its name; absent when the enumeration found none (synthetic
// devices, records built by hand), where callers keep judging by the device
// type and the name.
//
//   - virtual (a loopback node, a test driver): virtualDevice;
//   - PCI or PCIe: captureCard (no camera sits on PCI);
//   - on the machine's own bus: builtInCamera;
//   - USB without the video class (analogue grabbers, TV sticks): captureCard;
//   - USB video class on a fixed port: builtInCamera, unless its chip is a
//     dedicated capture chip or its name says capture card. Makers of both
//     webcam and capture chips (Realtek, Sunplus, Generalplus, Cypress, Razer,
//     VIA) do not count here: their ids sit in many laptops' own cameras;
//   - USB video class on a removable or undescribed port: captureCard when the
//     chip table knows the ids (any family) or the name says capture card,
//     else externalCamera (a webcam).
std::optional<CaptureDeviceKind> captureDeviceKind(const platform::CaptureDeviceDescription& device);

// True when the device gets a capture card's treatment: by its kind where the
// enumeration described its hardware (a virtual device never), else by its
// type and name: not a built-in camera (CaptureDeviceManager::
// looksLikeBuiltInCamera), not a phone or tablet, not a camera app's output.
bool isCaptureCard(const platform::CaptureDeviceDescription& device);

// True when the name (or model id) says capture card ("HDMI capture",
// "game capture", a capture-card maker), case-insensitively.
bool namedLikeCaptureCard(const QString& text);

// The position in `devices` of the device a window opens by itself when no
// source was chosen: the first capture card, else the first camera; a
// virtual device never. Absent when nothing qualifies.
std::optional<std::size_t> automaticCaptureDeviceChoice(const std::vector<CaptureDeviceInfo>& devices);

}  // namespace framewell
