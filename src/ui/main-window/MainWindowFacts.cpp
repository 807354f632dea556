#include "ui/main-window/MainWindowFacts.h"

#include <algorithm>

namespace framewell {

const CaptureDeviceInfo* MainWindowFacts::selectedDevice() const {
    if (selectedDeviceID.isEmpty()) {
        return nullptr;
    }
    const auto found = std::find_if(devices.begin(), devices.end(),
                                    [this](const CaptureDeviceInfo& info) { return info.id == selectedDeviceID; });
    return found == devices.end() ? nullptr : &*found;
}

const RVAudioDeviceInfo* MainWindowFacts::selectedAudioDevice() const {
    const auto found = std::find_if(audioDevices.begin(), audioDevices.end(),
                                    [this](const RVAudioDeviceInfo& info) { return info.id == selectedAudioDeviceID; });
    return found == audioDevices.end() ? nullptr : &*found;
}

}  // namespace framewell
