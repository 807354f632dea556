#pragma once

#include "capture/CaptureDeviceInfo.h"
#include "capture/ChipFamily.h"
#include "capture/RVAudioDeviceInfo.h"
#include "capture/USBDeviceInfo.h"
#include "capture/USBOnlyCaptureCardEvidence.h"
#include "capture/USBRegistryIdentity.h"
#include "platform/audio/AudioDevices.h"
#include "platform/capture/CaptureDeviceDescription.h"
#include "platform/usb/UsbDevices.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace framewell {

namespace platform {
class CaptureDevice;
}  // namespace platform

// The application's entry point for finding capture hardware: lists the
// video and audio capture devices and carries the capture-card helpers.
//
// It keeps no state of its own: the device sources it is given are only
// asked, afresh on every call, and nothing is cached. The main window owns
// one for its whole life; tests hand in synthetic/in-memory sources and a
// sysfs fixture tree.
class CaptureDeviceManager {
public:
    // The running system: V4L2 devices (the synthetic demo camera when there
    // is none), the PulseAudio inputs and the USB tree under "/".
    CaptureDeviceManager();
    // Borrowed sources; they must outlive the manager.
    CaptureDeviceManager(const platform::CaptureDeviceSource& videoSource, const platform::AudioDevices& audioDevices,
                         platform::UsbDevices usb);
    CaptureDeviceManager(std::shared_ptr<const platform::CaptureDeviceSource> videoSource,
                         std::shared_ptr<const platform::AudioDevices> audioDevices, platform::UsbDevices usb);

    // The video capture devices, each unique id once, in discovery order;
    // every usbInfo absent (usbDeviceInfo fills it where a caller needs it).
    std::vector<CaptureDeviceInfo> listVideoDevices() const;
    std::vector<CaptureDeviceInfo> enumerateVideoDevices() const { return listVideoDevices(); }

    // The audio capture devices in the sound server's order; empty when the
    // server cannot be asked.
    std::vector<RVAudioDeviceInfo> discoverAudioDevices() const;

    // USB devices that look like capture cards, whether or not a video node
    // for them is visible.
    std::vector<USBOnlyCaptureCardEvidence> scanUSBCaptureCards() const;
    std::vector<USBOnlyCaptureCardEvidence> usbOnlyCaptureCardEvidence() const { return scanUSBCaptureCards(); }

    // The USB identity behind a video device: through its video4linux node
    // when it has one, else by the evidence of its ids and name.
    std::optional<USBDeviceInfo> usbDeviceInfo(const CaptureDeviceInfo& device) const;
    // The same for a live platform device, read as its enumeration lists it.
    std::optional<USBDeviceInfo> usbDeviceInfo(const platform::CaptureDevice& device) const;

    // The USB vendor and product id a device's ids carry; absent when they
    // carry none.
    static std::optional<USBIdentityPair> matchUSBDevice(const platform::CaptureDeviceDescription& device);

    // The card's own audio input among `audioDevices`, or absent; for a
    // built-in camera or no device, the system's default input.
    std::optional<RVAudioDeviceInfo> findPairedAudioDevice(const std::optional<CaptureDeviceInfo>& videoDevice,
                                                           const std::vector<RVAudioDeviceInfo>& audioDevices) const;

    // True when a device is taken for the machine's own camera rather than a
    // capture card. `isWideAngle` is whether the platform types it as the
    // built-in camera; `modelID` is the platform model id.
    static bool looksLikeBuiltInCamera(bool isWideAngle, ChipFamily family, const QString& name,
                                       const QString& modelID);

    // The four bytes of a pixel-format code, most significant first, up to
    // the first zero byte (0x34323076 gives "420v"). Bytes that are not
    // printable ASCII show as "?".
    static QString fourCCString(std::uint32_t code);

    static bool isHDRTransferFunctionName(const QString& name);
    static bool isSDRTransferFunctionName(const QString& name);

private:
    std::shared_ptr<const platform::CaptureDeviceSource> videoSource_;
    std::shared_ptr<const platform::AudioDevices> audioDevices_;
    platform::UsbDevices usb_;
};

}  // namespace framewell
