#include "platform/capture/LinuxCaptureBackend.h"

#include "platform/audio/PulseAudioCaptureDevice.h"
#include "platform/audio/PulseAudioDevices.h"
#include "platform/capture/V4l2CaptureDevice.h"

#include <algorithm>
#include <utility>

namespace framewell::platform {

namespace {

// The same formats and rates; colour metadata is left out, as the
// enumeration gives it only for whichever format is running.
bool sameOffer(const std::vector<CaptureFormatDescription>& a, const std::vector<CaptureFormatDescription>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.fourCC == y.fourCC && x.width == y.width && x.height == y.height &&
               x.frameRateRanges == y.frameRateRanges;
    });
}

}  // namespace

LinuxCaptureBackend::LinuxCaptureBackend()
    : LinuxCaptureBackend(std::make_shared<V4l2CaptureDevices>(), std::make_shared<PulseAudioDevices>()) {}

LinuxCaptureBackend::LinuxCaptureBackend(std::shared_ptr<const V4l2CaptureDevices> video,
                                         std::shared_ptr<const AudioDevices> audio)
    : video_(std::move(video)), audio_(std::move(audio)) {}

std::vector<std::shared_ptr<CaptureDevice>> LinuxCaptureBackend::videoDevices() const {
    std::vector<std::shared_ptr<CaptureDevice>> result;
    if (!video_) return result;
    const std::vector<CaptureDeviceDescription> described = video_->devices();
    const std::lock_guard guard(lock_);
    for (const CaptureDeviceDescription& description : described) {
        const QString key = QStringLiteral("v:") + description.uniqueID;
        std::shared_ptr<CaptureDevice> device = live_.value(key).lock();
        // A device that failed, moved to another node or now offers other
        // formats (another mode, another unit of the same model) is a new
        // device.
        if (!device || !device->isConnected() || device->description().devicePath != description.devicePath ||
            !sameOffer(device->formats(), description.formats)) {
            device = std::make_shared<V4l2CaptureDevice>(description);
            live_.insert(key, device);
        }
        result.push_back(std::move(device));
    }
    return result;
}

std::vector<std::shared_ptr<CaptureDevice>> LinuxCaptureBackend::audioDevices() const {
    std::vector<std::shared_ptr<CaptureDevice>> result;
    if (!audio_) return result;
    const auto listed = audio_->sources();
    if (!listed) return result;  // no sound server: no audio inputs
    const std::lock_guard guard(lock_);
    for (const AudioSource& source : listed->sources) {
        const QString key = QStringLiteral("a:") + source.name;
        std::shared_ptr<CaptureDevice> device = live_.value(key).lock();
        if (!device || !device->isConnected()) {
            device = std::make_shared<PulseAudioCaptureDevice>(source);
            live_.insert(key, device);
        }
        result.push_back(std::move(device));
    }
    return result;
}

std::vector<std::shared_ptr<CaptureDevice>> LinuxCaptureBackend::devices(CaptureMediaType type) const {
    std::vector<std::shared_ptr<CaptureDevice>> result;
    switch (type) {
    case CaptureMediaType::video: result = videoDevices(); break;
    case CaptureMediaType::audio: result = audioDevices(); break;
    case CaptureMediaType::muxed: break;
    }
    // Forget the devices nobody holds any more.
    const std::lock_guard guard(lock_);
    live_.removeIf([](const auto& entry) { return entry.value().expired(); });
    return result;
}

std::shared_ptr<CaptureDevice> LinuxCaptureBackend::deviceWithUniqueID(const QString& uniqueID) const {
    for (const CaptureMediaType type : {CaptureMediaType::video, CaptureMediaType::audio}) {
        for (std::shared_ptr<CaptureDevice>& device : devices(type))
            if (device->uniqueID() == uniqueID) return std::move(device);
    }
    return nullptr;
}

}  // namespace framewell::platform
