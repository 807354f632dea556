#pragma once

#include "platform/audio/AudioDevices.h"
#include "platform/capture/CaptureBackend.h"
#include "platform/capture/V4l2CaptureDevices.h"

#include <QHash>

#include <memory>
#include <mutex>

namespace framewell::platform {

// The devices of a Linux machine: V4L2 video capture nodes and the inputs of
// the sound server (monitors of outputs included). Every call enumerates
// afresh, so a device that went away is no longer listed; a device still
// listed comes back as the same object as long as someone holds it, so its
// configuration lock and active format are shared by everything that
// refers to it. Nothing on Linux carries video and sound in one device.
class LinuxCaptureBackend final : public CaptureBackend {
public:
    LinuxCaptureBackend();
    LinuxCaptureBackend(std::shared_ptr<const V4l2CaptureDevices> video, std::shared_ptr<const AudioDevices> audio);

    std::vector<std::shared_ptr<CaptureDevice>> devices(CaptureMediaType type) const override;
    std::shared_ptr<CaptureDevice> deviceWithUniqueID(const QString& uniqueID) const override;

private:
    std::vector<std::shared_ptr<CaptureDevice>> videoDevices() const;
    std::vector<std::shared_ptr<CaptureDevice>> audioDevices() const;

    std::shared_ptr<const V4l2CaptureDevices> video_;
    std::shared_ptr<const AudioDevices> audio_;
    mutable std::mutex lock_;
    // Handed-out devices by unique id, prefixed by the kind ("v:", "a:").
    mutable QHash<QString, std::weak_ptr<CaptureDevice>> live_;
};

}  // namespace framewell::platform
