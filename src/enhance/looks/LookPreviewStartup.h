#pragma once

#include <memory>

namespace framewell {

class LUTPreviewHub;

namespace platform {
class NotificationCenter;
class UserDefaults;
namespace compute {
class ComputeDevice;
}
}  // namespace platform

// Starts the live look preview for the application: makes the process's
// preview hub (restoring preview FXAA and CAS from `defaults`), installs it
// as capture's hub port, and registers the look renderer, drawing on
// `device`, as the preview views' look renderer. Without a device the
// preview filters count as unavailable and no look renderer is made.
// Main thread, once at start, before any preview view exists.
LUTPreviewHub& startLookPreview(std::shared_ptr<platform::compute::ComputeDevice> device,
                                platform::UserDefaults& defaults, platform::NotificationCenter& notifications);

}  // namespace framewell
