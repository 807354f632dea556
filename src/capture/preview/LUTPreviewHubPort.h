#pragma once

#include "capture/preview/LUTPreviewTarget.h"
#include "imaging/looks/LUTCanonical.h"
#include "imaging/looks/LUTPreviewConfiguration.h"
#include "platform/media/SampleBuffer.h"

#include <memory>
#include <optional>

namespace framewell {

// What capture asks of the live preview hub, which lives above it. The hub
// installs itself at start; before that, and in tests that install
// nothing, calls do nothing and the active configuration is none. Every
// entry may be called from any thread.
class LUTPreviewHubPort {
public:
    virtual ~LUTPreviewHubPort() = default;

    // Per captured video frame, on the capture path; never blocks.
    virtual void submit(const platform::SampleBuffer& sample) = 0;
    // Holds `target` weakly; the target receives the active configuration
    // at once. A second registration replaces the first.
    virtual void registerTarget(const std::shared_ptr<LUTPreviewTarget>& target) = 0;
    virtual void unregisterTarget(const LUTPreviewTarget* target) = 0;
    virtual std::optional<LUTPreviewConfiguration> activeConfiguration() const = 0;
    // Shows `look` at `strength` (non-finite: 0; clamped to 0...1).
    virtual void setLUT(const LUTCanonical& look, float strength) = 0;
    virtual void clearLUT() = 0;

    // The installed hub, or null.
    static LUTPreviewHubPort* installed();
    // Installs `port` (null removes it); the port must outlive its
    // installation.
    static void install(LUTPreviewHubPort* port);
};

}  // namespace framewell
