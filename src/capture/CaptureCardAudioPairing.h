#pragma once

#include "capture/CaptureDeviceInfo.h"
#include "capture/RVAudioDeviceInfo.h"
#include "platform/audio/AudioDevices.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace framewell {

// The kinds of capture device the pairing tells apart (for a video device,
// the platform description's built-in camera type maps to
// builtInWideAngleCamera).
enum class AudioPairingDeviceType {
    builtInWideAngleCamera,  // the machine's own camera
    external,                // a USB (or other plug-in) device
    microphone,              // any other audio input
};

// What the pairing asks of the platform beyond the lists it is given.
struct AudioPairingPlatform {
    // The unique id of the system's default audio input; absent when none.
    std::function<std::optional<QString>()> defaultAudioDeviceID;
    // The device type of a video or audio device; when unset, video devices
    // count as external and audio devices are typed by audioDeviceType.
    std::function<AudioPairingDeviceType(const CaptureDeviceInfo&)> deviceType;
};

// Finds the audio device that belongs to a capture card: many cards publish
// their sound as a separate USB audio function beside the video function,
// with no link between the two in the device lists. Stateless; logs nothing.
class CaptureCardAudioPairing {
public:
    // The paired audio device for `videoDevice` (always one of
    // `audioDevices`, unchanged), or absent. Without a video device or for a
    // built-in camera, the system's default input (else the first entry).
    static std::optional<RVAudioDeviceInfo> findPairedAudioDevice(const std::vector<RVAudioDeviceInfo>& audioDevices,
                                                                  const std::optional<CaptureDeviceInfo>& videoDevice,
                                                                  const AudioPairingPlatform& platform);

    // How much an audio device name looks like a card's own sound.
    static int scoreAudioCandidateName(const QString& name, std::optional<int> vendorID, std::optional<int> productID);

    // The candidate with the highest name score; the earliest among equals.
    static std::optional<RVAudioDeviceInfo> pickBestAudioCandidate(const std::vector<RVAudioDeviceInfo>& candidates,
                                                                   const CaptureDeviceInfo& videoDevice);

    // The USB location id carried in the fourth ":"-separated piece of an
    // audio device's unique id (hexadecimal, else decimal); absent when the id
    // carries none.
    static std::optional<qint64> locationFromAudioUniqueID(const QString& uniqueID);

    // The capture-area record of a sound-server input. `id` is the source
    // name (what a capture stream opens); the platform device's unique id is
    // "pulse:<vendor>:<product>:<location>:<source name>" with four and eight
    // lower-case hexadecimal digits for a USB input whose place in the USB
    // tree is known, and "pulse:-:-:-:<source name>" otherwise, so that the
    // card's location can be compared with it.
    static RVAudioDeviceInfo audioDeviceInfo(const platform::AudioSource& source);
    // The inputs that can carry a card's sound: monitors of outputs are left
    // out. In the server's order.
    static std::vector<RVAudioDeviceInfo> audioDeviceInfos(const platform::AudioSourceList& list);

    // Audio device type as the mapping above gives it: external for a USB
    // input, microphone otherwise.
    static AudioPairingDeviceType audioDeviceType(const CaptureDeviceInfo& audioDevice);
};

}  // namespace framewell
