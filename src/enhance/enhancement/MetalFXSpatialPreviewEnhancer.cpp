#include "enhance/enhancement/MetalFXSpatialPreviewEnhancer.h"

#include "imaging/enhancement/SpatialPreviewPassEncoder.h"
#include "platform/compute/CommandBuffer.h"
#include "platform/compute/CommandQueue.h"
#include "platform/compute/ComputeDevice.h"
#include "platform/compute/ComputePass.h"
#include "platform/compute/ComputeProgram.h"
#include "platform/compute/KernelLibrary.h"
#include "platform/compute/Texture.h"

#include <array>
#include <cmath>
#include <string_view>
#include <utility>

namespace framewell {

using namespace platform::compute;

namespace {

constexpr std::string_view scalerKernel = "ravikSpatialScale";

// What the scaler requires of the textures it reads and writes.
constexpr unsigned scalerInputUsage = textureShaderRead;
constexpr unsigned scalerOutputUsage = textureShaderWrite;

std::shared_ptr<const ComputePipeline> scalerPipeline(ComputeDevice& device) {
    constexpr std::array<std::string_view, 1> names{scalerKernel};
    auto program = device.makeProgram(KernelLibrary::enhancement(), names);
    return program ? (*program)->pipeline(scalerKernel) : nullptr;
}

std::shared_ptr<Texture> makeScalerTexture(ComputeDevice& device, const SpatialPreviewExtent& size, unsigned usage) {
    return device.makeTexture({int(size.width), int(size.height), TextureFormat::bgra8, usage});
}

}  // namespace

// The scaler set of one (input, intermediate, output) size triple. A
// scaler here is the scaler kernel bound to its pass's sizes; the set holds
// no input picture, so nothing of a frame outlives its GPU work.
struct MetalFXSpatialPreviewEnhancer::Resources {
    struct Key {
        SpatialPreviewExtent input;
        std::optional<SpatialPreviewExtent> intermediate;
        SpatialPreviewExtent output;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct Scaler {
        std::shared_ptr<const ComputePipeline> pipeline;
        SpatialPreviewExtent input;
        SpatialPreviewExtent output;
    };

    Key key;
    Scaler scaler;
    std::shared_ptr<Texture> intermediate;
    std::optional<Scaler> secondScaler;
    std::shared_ptr<Texture> output;
};

struct MetalFXSpatialPreviewEnhancer::State {
    std::shared_ptr<const ComputePipeline> pipeline;  // absent where the scaler kernel is unavailable
    std::optional<std::uint64_t> activeEpoch;
    std::uint64_t revision = 0;
    std::optional<std::uint64_t> lastSequence;
    std::optional<double> lastPresentationTime;
    std::optional<std::uint64_t> inFlight;  // ticket of the frame on the device
    std::optional<std::uint64_t> failedRevision;
    std::shared_ptr<Resources> resources;
    // Tickets only need to differ within this enhancer: a counter will do.
    std::uint64_t nextTicket = 1;
    // Everything but revision and inFlight, which are read from above.
    Counters counts;

    // Forgets the cache, sequence, time, failure and GPU time of the
    // revision that ends here.
    void startRevision() {
        ++revision;
        resources.reset();
        lastSequence.reset();
        lastPresentationTime.reset();
        failedRevision.reset();
        counts.lastGPUMilliseconds.reset();
    }
};

// The completion handler of an encoded frame: small enough to sit inside
// the command buffer's handler slot. A handler destroyed without having
// run belongs to a command buffer that was dropped without being committed:
// its frame never reaches the device, so its ticket is released then.
class MetalFXSpatialPreviewEnhancer::Completion {
public:
    Completion(std::weak_ptr<MetalFXSpatialPreviewEnhancer> enhancer, std::shared_ptr<Resources> resources,
               std::uint64_t ticket, std::uint64_t revision)
        : enhancer_(std::move(enhancer)), resources_(std::move(resources)), ticket_(ticket), revision_(revision) {}
    Completion(Completion&& other) noexcept = default;
    Completion& operator=(Completion&&) = delete;
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;

    ~Completion() {
        if (auto enhancer = enhancer_.lock()) {
            enhancer->abandonEncodedFrame(ticket_);
        }
    }

    void operator()(const CommandBuffer& buffer) {
        // Once only: afterwards the handler holds nothing.
        if (auto enhancer = std::exchange(enhancer_, {}).lock()) {
            enhancer->completeEncodedFrame(buffer, ticket_, revision_);
        }
        resources_.reset();
    }

private:
    std::weak_ptr<MetalFXSpatialPreviewEnhancer> enhancer_;
    std::shared_ptr<Resources> resources_;
    std::uint64_t ticket_;
    std::uint64_t revision_;
};

std::shared_ptr<MetalFXSpatialPreviewEnhancer> MetalFXSpatialPreviewEnhancer::make(
    std::shared_ptr<ComputeDevice> device, SpatialPreviewPolicy policy, bool deviceSupported) {
    return std::make_shared<MetalFXSpatialPreviewEnhancer>(std::move(device), policy, deviceSupported);
}

bool MetalFXSpatialPreviewEnhancer::supportsDevice(const std::shared_ptr<ComputeDevice>& device) {
    return device && scalerPipeline(*device) != nullptr;
}

MetalFXSpatialPreviewEnhancer::MetalFXSpatialPreviewEnhancer(std::shared_ptr<ComputeDevice> device,
                                                             SpatialPreviewPolicy policy, bool deviceSupported)
    : device_(std::move(device)),
      policy_(policy),
      deviceSupported_(deviceSupported),
      state_(std::make_unique<State>()) {
    if (device_) {
        state_->pipeline = scalerPipeline(*device_);
    }
}

MetalFXSpatialPreviewEnhancer::~MetalFXSpatialPreviewEnhancer() = default;

void MetalFXSpatialPreviewEnhancer::beginEpoch(std::uint64_t epoch) {
    std::lock_guard guard(lock_);
    state_->startRevision();
    state_->activeEpoch = epoch;
}

void MetalFXSpatialPreviewEnhancer::invalidateResources() {
    std::lock_guard guard(lock_);
    state_->startRevision();
}

MetalFXSpatialPreviewEnhancer::Result MetalFXSpatialPreviewEnhancer::encode(
    const std::shared_ptr<Texture>& input, const SpatialPreviewRequest& request,
    const std::optional<SpatialPreviewExtent>& intermediate, CommandBuffer& commandBuffer, double now) {
    static_assert(sizeof(Completion) <= CompletedHandler::inlineSize,
                  "the completion handler is handed over every frame and must not allocate");
    std::unique_lock guard(lock_);
    State& s = *state_;
    const auto refuse = [&s](SpatialPreviewBypass reason) -> Result {
        ++s.counts.bypasses[std::size_t(spatialPreviewBypassNumber(reason))];
        return reason;
    };

    if (!request.enabled) {
        s.startRevision();
        return refuse(SpatialPreviewBypass::disabled);
    }
    // Device, epoch, colour, both stages' sizes, times and order: the
    // preview policy's checks in their order, against this enhancer's own
    // epoch and last frame.
    const bool supported = deviceSupported_ && s.pipeline != nullptr;
    if (const auto reason = policy_.evaluate(request, intermediate, true, true, now, supported,
                                             s.activeEpoch.value_or(0), !s.activeEpoch.has_value(), s.lastSequence,
                                             s.lastPresentationTime)) {
        return refuse(*reason);
    }
    if (s.failedRevision == s.revision) {
        return refuse(SpatialPreviewBypass::gpuFailure);
    }
    if (s.inFlight) {
        return refuse(SpatialPreviewBypass::busy);
    }
    if (!input || input->deviceId() != device_->id() || input->format() != TextureFormat::bgra8 ||
        (input->usage() & textureShaderRead) == 0 || input->width() != request.input.width ||
        input->height() != request.input.height) {
        return refuse(SpatialPreviewBypass::unsupportedTexture);
    }
    if (commandBuffer.status() != CommandBufferStatus::notEnqueued || !commandBuffer.queue() ||
        commandBuffer.queue()->device()->id() != device_->id()) {
        return refuse(SpatialPreviewBypass::invalidCommandBuffer);
    }

    const Resources::Key key{request.input, intermediate, request.output};
    if (!s.resources || !(s.resources->key == key)) {
        s.resources.reset();
        auto built = std::make_shared<Resources>();
        built->key = key;
        const SpatialPreviewExtent& firstTarget = intermediate ? *intermediate : request.output;
        built->scaler = {s.pipeline, request.input, firstTarget};
        if (intermediate) {
            built->secondScaler = Resources::Scaler{s.pipeline, *intermediate, request.output};
            built->intermediate = makeScalerTexture(*device_, *intermediate,
                                                    scalerOutputUsage | scalerInputUsage | textureShaderRead);
        }
        built->output = makeScalerTexture(*device_, request.output, scalerOutputUsage | textureShaderRead);
        if (!built->output || (intermediate && !built->intermediate)) {
            s.failedRevision = s.revision;
            return refuse(SpatialPreviewBypass::resourceCreationFailed);
        }
        s.resources = std::move(built);
        ++s.counts.allocatedResourceSets;
    }
    const std::shared_ptr<Resources>& resources = s.resources;
    if ((input->usage() & scalerInputUsage) != scalerInputUsage) {
        return refuse(SpatialPreviewBypass::unsupportedTexture);
    }

    // The passes: input → (intermediate →) output.
    const bool twoPasses = resources->intermediate && resources->secondScaler;
    const auto encodePass = [&commandBuffer](const Resources::Scaler& scaler, std::shared_ptr<Texture> from,
                                             std::shared_ptr<Texture> to) {
        ComputePass pass(scaler.pipeline);
        pass.bind(0, std::move(from)).bind(1, std::move(to));
        pass.dispatch(int(scaler.output.width), int(scaler.output.height),
                      SpatialPreviewPassEncoder::threadgroupSize(*scaler.pipeline));
        return commandBuffer.encode(pass).has_value();
    };
    const bool encoded =
        twoPasses ? encodePass(resources->scaler, input, resources->intermediate) &&
                        encodePass(*resources->secondScaler, resources->intermediate, resources->output)
                  : encodePass(resources->scaler, input, resources->output);
    if (!encoded) {
        // Only a buffer committed by another thread meanwhile gets here.
        return refuse(SpatialPreviewBypass::invalidCommandBuffer);
    }

    const std::uint64_t ticket = s.nextTicket++;
    s.inFlight = ticket;
    s.lastSequence = request.sequence;
    s.lastPresentationTime = request.presentationTime;
    ++s.counts.encodedFrames;

    EncodedFrame frame;
    frame.texture = resources->output;
    frame.sourceEpoch = *s.activeEpoch;
    frame.sequence = request.sequence;
    frame.presentationTime = request.presentationTime;
    frame.passCount = twoPasses ? 2 : 1;
    frame.revision = s.revision;
    Completion completion(weak_from_this(), resources, ticket, s.revision);
    // Outside the lock: a buffer committed meanwhile refuses the handler,
    // whose release then gives the ticket back.
    guard.unlock();
    commandBuffer.addCompletedHandler(std::move(completion));
    return frame;
}

void MetalFXSpatialPreviewEnhancer::completeEncodedFrame(const CommandBuffer& buffer, std::uint64_t ticket,
                                                         std::uint64_t revision) {
    const bool completed = buffer.status() == CommandBufferStatus::completed;
    const double start = buffer.gpuStartTime();
    const double end = buffer.gpuEndTime();
    std::lock_guard guard(lock_);
    State& s = *state_;
    if (s.inFlight == ticket) {
        s.inFlight.reset();
    }
    if (completed) {
        ++s.counts.completedFrames;
        if (revision == s.revision) {
            const double milliseconds = (end - start) * 1000.0;
            if (start > 0 && std::isfinite(milliseconds) && milliseconds >= 0) {
                s.counts.lastGPUMilliseconds = milliseconds;
            } else {
                s.counts.lastGPUMilliseconds.reset();
            }
        }
        return;
    }
    ++s.counts.bypasses[std::size_t(spatialPreviewBypassNumber(SpatialPreviewBypass::gpuFailure))];
    if (revision == s.revision) {
        s.failedRevision = revision;
        s.resources.reset();
    }
}

void MetalFXSpatialPreviewEnhancer::abandonEncodedFrame(std::uint64_t ticket) {
    std::lock_guard guard(lock_);
    if (state_->inFlight == ticket) {
        state_->inFlight.reset();
    }
}

bool MetalFXSpatialPreviewEnhancer::isCurrent(const EncodedFrame& frame) const {
    std::lock_guard guard(lock_);
    const State& s = *state_;
    return s.activeEpoch == frame.sourceEpoch && frame.revision == s.revision && s.lastSequence == frame.sequence &&
           s.lastPresentationTime == frame.presentationTime && s.failedRevision != frame.revision;
}

MetalFXSpatialPreviewEnhancer::Counters MetalFXSpatialPreviewEnhancer::counters() const {
    std::lock_guard guard(lock_);
    Counters out = state_->counts;
    out.revision = state_->revision;
    out.inFlight = state_->inFlight.has_value();
    return out;
}

}  // namespace framewell
