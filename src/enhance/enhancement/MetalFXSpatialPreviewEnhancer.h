#pragma once

#include "imaging/enhancement/SpatialPreviewBypass.h"
#include "imaging/enhancement/SpatialPreviewExtent.h"
#include "imaging/enhancement/SpatialPreviewPolicy.h"
#include "imaging/enhancement/SpatialPreviewRequest.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace framewell {

namespace platform::compute {
class CommandBuffer;
class ComputeDevice;
class ComputePipeline;
class ComputeProgram;
class Texture;
}  // namespace platform::compute

// Upscales the working picture of the enhancement chain with the project's
// spatial scaler kernel (ravikSpatialScale: Lanczos-2 clamped to the range
// of the four nearest source texels, so edges do not ring), in one pass or
// in two through an intermediate size. Each frame is either encoded into the
// caller's command buffer or refused with a bypass reason, in which case the
// caller shows no enhanced result for it.
//
// Scaler textures are cached by size; one frame may be on the device at a
// time (a ticket); a revision rises on every new epoch and invalidation, so
// late completions and stale results are recognised; a revision whose
// resources or GPU work failed stays failed until the revision changes.
//
// Thread-safe: one lock guards all state; the completion handler reaches
// the enhancer weakly, so a released enhancer is never revived.
class MetalFXSpatialPreviewEnhancer : public std::enable_shared_from_this<MetalFXSpatialPreviewEnhancer> {
public:
    struct EncodedFrame {
        std::shared_ptr<platform::compute::Texture> texture;  // the output
        std::uint64_t sourceEpoch = 0;
        std::uint64_t sequence = 0;
        double presentationTime = 0;
        int passCount = 1;  // 1 or 2
        std::uint64_t revision = 0;
    };
    using Result = std::variant<EncodedFrame, SpatialPreviewBypass>;

    struct Counters {
        std::uint64_t encodedFrames = 0;
        std::uint64_t completedFrames = 0;
        std::uint64_t allocatedResourceSets = 0;
        std::array<std::uint64_t, spatialPreviewBypassCount> bypasses{};  // by reason, in declaration order
        std::optional<double> lastGPUMilliseconds;
        std::uint64_t revision = 0;
        bool inFlight = false;
    };

    // `deviceSupported` false makes every encode answer unsupportedDevice
    // (for tests; the scaler runs wherever the compute layer runs).
    static std::shared_ptr<MetalFXSpatialPreviewEnhancer> make(std::shared_ptr<platform::compute::ComputeDevice> device,
                                                               SpatialPreviewPolicy policy,
                                                               bool deviceSupported = true);
    // Whether the spatial scaler runs on `device`: wherever its kernel compiles.
    static bool supportsDevice(const std::shared_ptr<platform::compute::ComputeDevice>& device);

    // A new source: accepts only frames of `epoch` from now on; forgets the
    // cache, sequence, time, failure and GPU time. A frame still on the
    // device keeps the enhancer busy until its completion.
    void beginEpoch(std::uint64_t epoch);
    // Drops the cache, sequence, time, failure and GPU time; the epoch stays.
    // Takes the lock itself.
    void invalidateResources();
    // With `intermediate`, two passes input → intermediate → request.output;
    // otherwise one. `now`: host seconds, the clock of request.receivedAt.
    Result encode(const std::shared_ptr<platform::compute::Texture>& input, const SpatialPreviewRequest& request,
                  const std::optional<SpatialPreviewExtent>& intermediate,
                  platform::compute::CommandBuffer& commandBuffer, double now);
    bool isCurrent(const EncodedFrame& frame) const;
    Counters counters() const;

    MetalFXSpatialPreviewEnhancer(std::shared_ptr<platform::compute::ComputeDevice> device,
                                  SpatialPreviewPolicy policy, bool deviceSupported);
    ~MetalFXSpatialPreviewEnhancer();

private:
    struct Resources;
    struct State;
    class Completion;

    // The frame of `ticket` finished on the device (or failed there).
    void completeEncodedFrame(const platform::compute::CommandBuffer& buffer, std::uint64_t ticket,
                              std::uint64_t revision);
    // The frame of `ticket` will never run: its command buffer was dropped
    // without being committed.
    void abandonEncodedFrame(std::uint64_t ticket);

    std::shared_ptr<platform::compute::ComputeDevice> device_;
    SpatialPreviewPolicy policy_;
    bool deviceSupported_;
    mutable std::mutex lock_;
    std::unique_ptr<State> state_;
};

}  // namespace framewell
