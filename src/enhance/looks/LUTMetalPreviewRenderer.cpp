#include "enhance/looks/LUTMetalPreviewRenderer.h"

#include "enhance/looks/LUTPreviewDisplaySurface.h"
#include "enhance/looks/LUTPreviewFramePacer.h"
#include "imaging/enhancement/EnhancementImageEncoder.h"
#include "imaging/enhancement/EnhancementImageFunctions.h"
#include "imaging/enhancement/EnhancementImageIngest.h"
#include "imaging/looks/LUTLiveFaceTracker.h"
#include "imaging/looks/LUTPreviewFilters.h"
#include "platform/Scheduler.h"
#include "platform/compute/CommandBuffer.h"
#include "platform/compute/CommandQueue.h"
#include "platform/compute/ComputeDevice.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace framewell {

namespace compute = platform::compute;

EnhancementRect lookPreviewPlacement(const EnhancementRect& extent, QSize drawable, bool fill) {
    const double width = drawable.width();
    const double height = drawable.height();
    const double sx = width / extent.width;
    const double sy = height / extent.height;
    const double s = fill ? std::max(sx, sy) : std::min(sx, sy);
    const double placedWidth = extent.width * s;
    const double placedHeight = extent.height * s;
    return {(width - placedWidth) / 2.0, (height - placedHeight) / 2.0, placedWidth, placedHeight};
}

struct LUTMetalPreviewRenderer::Core : std::enable_shared_from_this<Core> {
    Services services;
    std::shared_ptr<compute::CommandQueue> queue;
    std::shared_ptr<const compute::ComputeProgram> imageProgram;
    std::shared_ptr<const compute::ComputeProgram> ingestProgram;
    // The faces of the frame being drawn, storage kept from frame to frame.
    std::mutex facesLock;
    std::vector<LUTFaceRegion> faces;

    mutable std::mutex lock;  // guards everything below
    std::condition_variable wake;      // the render thread: a drain is due, or shutdown
    std::condition_variable finished;  // renderPending: nothing in flight
    LUTPreviewConfiguration configuration;
    std::shared_ptr<platform::PixelBuffer> pendingFrame;
    std::uint64_t pendingGeneration = 0;
    bool drainScheduled = false;
    bool usesAspectFill = false;
    bool stopped = false;
    bool shutdown = false;
    bool presentationEnabled = true;
    std::uint64_t presentationGeneration = 1;
    std::uint64_t presentedGeneration = 0;
    int inFlight = 0;
    LUTPreviewFramePacer pacer;
    Counters counters;
    std::function<void()> firstFrame;

    double now() const {
        return std::chrono::duration<double>(services.clock->monotonicNow().time_since_epoch()).count();
    }

    // Starts a new presentation: frames and completions of the old one no
    // longer count. Under lock.
    std::shared_ptr<platform::PixelBuffer> restartLocked() {
        ++presentationGeneration;
        pacer.reset();
        return std::exchange(pendingFrame, nullptr);
    }

    void runThread() {
        std::unique_lock guard(lock);
        while (true) {
            wake.wait(guard, [this] { return shutdown || drainScheduled; });
            if (shutdown) {
                return;
            }
            drainLocked(guard);
        }
    }

    void drainLocked(std::unique_lock<std::mutex>& guard) {
        while (!stopped && presentationEnabled && pendingFrame) {
            std::shared_ptr<platform::PixelBuffer> frame = std::exchange(pendingFrame, nullptr);
            const std::uint64_t generation = pendingGeneration;
            const LUTPreviewConfiguration current = configuration;
            const bool fill = usesAspectFill;
            ++inFlight;
            guard.unlock();
            const bool committed = renderFrame(frame, current, fill, generation);
            frame.reset();
            guard.lock();
            if (!committed) {
                ++counters.skipped;
                --inFlight;
                finished.notify_all();
            }
            if (stopped) {
                break;
            }
        }
        drainScheduled = false;
    }

    // Encodes and commits one frame; false when it was skipped.
    bool renderFrame(const std::shared_ptr<platform::PixelBuffer>& frame, const LUTPreviewConfiguration& current,
                     bool fill, std::uint64_t generation) {
        LUTPreviewDrawableSurface& surface = *services.surface;
        const QSize size = surface.drawableSize(frame->size());
        if (size.width() < 1 || size.height() < 1) {
            return false;
        }
        std::shared_ptr<platform::PixelBuffer> drawable = surface.nextDrawable(size);
        if (!drawable) {
            return false;
        }
        std::shared_ptr<compute::CommandBuffer> commandBuffer = queue->makeCommandBuffer();
        if (!commandBuffer) {
            return false;
        }
        const EnhancementImageEncoder encoder{services.device, imageProgram, ingestProgram, commandBuffer};
        std::optional<EnhancementImage> image = enhancementImageFromPixelBuffer(encoder, frame);
        if (image && current.effect) {
            const std::lock_guard facesGuard(facesLock);
            faces.clear();
            if (services.faceTracker) {
                services.faceTracker->latestRegions(faces);
            }
            image = current.effect->apply(encoder, *image, faces, current.strength);
        }
        if (image && current.cas > 0.0F) {
            image = applyPreviewCAS(encoder, *image, current.cas);
        }
        if (image && current.fxaa) {
            image = applyPreviewFXAA(encoder, *image);
        }
        if (!image || image->extent().isNull()) {
            return false;
        }
        const EnhancementRect placement = lookPreviewPlacement(image->extent(), size, fill);
        const std::optional<EnhancementImage> placed = enhancementResample(encoder, *image, placement);
        if (!placed) {
            return false;
        }
        const std::shared_ptr<compute::Texture> target = services.device->wrap(
            drawable, 0, compute::TextureFormat::bgra8, size.width(), size.height(), compute::textureShaderWrite);
        if (!target || !enhancementRenderImage(encoder, *placed, target)) {
            return false;
        }
        commandBuffer->addCompletedHandler(
            [weak = weak_from_this(), drawable, generation](const compute::CommandBuffer& done) {
                if (const std::shared_ptr<Core> core = weak.lock()) {
                    core->completed(done.status() == compute::CommandBufferStatus::completed, drawable, generation);
                }
            });
        return commandBuffer->commit().has_value();
    }

    // On the device's completion thread.
    void completed(bool succeeded, const std::shared_ptr<platform::PixelBuffer>& drawable,
                   std::uint64_t generation) {
        bool show = false;
        {
            const std::lock_guard guard(lock);
            show = succeeded && !stopped;
        }
        if (show) {
            services.surface->present(drawable);
        }
        bool announce = false;
        {
            const std::lock_guard guard(lock);
            if (show) {
                ++counters.presented;
            } else {
                ++counters.skipped;
            }
            announce = show && !stopped && presentationEnabled && generation == presentationGeneration &&
                       generation != presentedGeneration;
            if (announce) {
                presentedGeneration = generation;
            }
        }
        if (announce) {
            services.postToMain([weak = weak_from_this(), generation] {
                if (const std::shared_ptr<Core> core = weak.lock()) {
                    core->announceFirstFrame(generation);
                }
            });
        }
        // Last: whoever waits for the frame finds it announced.
        {
            const std::lock_guard guard(lock);
            --inFlight;
        }
        finished.notify_all();
    }

    // On the main thread: the generation's first frame, unless presentation
    // restarted or stopped since it was shown.
    void announceFirstFrame(std::uint64_t generation) {
        std::function<void()> callback;
        {
            const std::lock_guard guard(lock);
            if (stopped || !presentationEnabled || generation != presentationGeneration ||
                generation != presentedGeneration) {
                return;
            }
            callback = firstFrame;
        }
        if (callback) {
            callback();
        }
    }
};

std::shared_ptr<LUTMetalPreviewRenderer> LUTMetalPreviewRenderer::make(const LUTPreviewConfiguration& configuration,
                                                                       Services services) {
    if (!configuration.asksForProcessing() || !services.device) {
        return nullptr;
    }
    auto core = std::make_shared<Core>();
    core->imageProgram = EnhancementImageEncoder::compileImageProgram(*services.device);
    core->ingestProgram = EnhancementImageEncoder::compileIngestProgram(*services.device);
    core->queue = services.device->makeQueue(compute::QueuePriority::interactive, "ravik.lut.preview.render");
    if (!core->imageProgram || !core->ingestProgram || !core->queue) {
        return nullptr;
    }
    if (!services.surface) {
        services.surface = std::make_shared<LUTPreviewDisplaySurface>(*services.clock);
    }
    if (!services.postToMain) {
        services.postToMain = [](std::function<void()> job) { platform::Scheduler::main().post(std::move(job)); };
    }
    core->configuration = configuration;
    core->faces.reserve(4);
    const bool renderThread = services.renderThread;
    core->services = std::move(services);
    if (renderThread) {
        // The thread holds the core, not the renderer: it ends by itself once
        // the renderer is gone, without anyone waiting for it.
        std::thread([core] { core->runThread(); }).detach();
    }
    return std::shared_ptr<LUTMetalPreviewRenderer>(new LUTMetalPreviewRenderer(std::move(core)));
}

LUTMetalPreviewRenderer::LUTMetalPreviewRenderer(std::shared_ptr<Core> core) : core_(std::move(core)) {}

LUTMetalPreviewRenderer::~LUTMetalPreviewRenderer() {
    std::shared_ptr<platform::PixelBuffer> dropped;
    {
        const std::lock_guard guard(core_->lock);
        core_->stopped = true;
        core_->shutdown = true;
        dropped = std::exchange(core_->pendingFrame, nullptr);
    }
    core_->wake.notify_all();
}

void LUTMetalPreviewRenderer::onFirstFrame(std::function<void()> callback) {
    const std::lock_guard guard(core_->lock);
    core_->firstFrame = std::move(callback);
}

void LUTMetalPreviewRenderer::onNativeFallback(std::function<void()> /*callback*/) {}

void LUTMetalPreviewRenderer::update(const LUTPreviewConfiguration& configuration) {
    const std::lock_guard guard(core_->lock);
    core_->configuration = configuration;
}

void LUTMetalPreviewRenderer::setAspectFill(bool fill) {
    const std::lock_guard guard(core_->lock);
    core_->usesAspectFill = fill;
}

void LUTMetalPreviewRenderer::setPresentationEnabled(bool enabled) {
    std::shared_ptr<platform::PixelBuffer> dropped;
    const std::lock_guard guard(core_->lock);
    if (core_->presentationEnabled == enabled) {
        return;
    }
    core_->presentationEnabled = enabled;
    dropped = core_->restartLocked();
}

void LUTMetalPreviewRenderer::resetForNewSession() {
    std::shared_ptr<platform::PixelBuffer> dropped;
    {
        const std::lock_guard guard(core_->lock);
        if (core_->stopped) {
            return;
        }
        core_->presentationEnabled = true;
        dropped = core_->restartLocked();
    }
    if (core_->services.faceTracker) {
        core_->services.faceTracker->reset();
    }
}

void LUTMetalPreviewRenderer::stop() {
    std::shared_ptr<platform::PixelBuffer> dropped;
    {
        const std::lock_guard guard(core_->lock);
        core_->stopped = true;
        dropped = std::exchange(core_->pendingFrame, nullptr);
    }
    if (core_->services.faceTracker) {
        core_->services.faceTracker->reset();
    }
}

// The capture path: one pointer swap under the lock and, at most, a wake-up
// of the render thread. Nothing is allocated, decoded or waited for.
void LUTMetalPreviewRenderer::enqueue(const platform::SampleBuffer& sample) {
    if (!sample.pixelBuffer) {
        return;
    }
    Core& core = *core_;
    const double now = core.now();
    std::shared_ptr<platform::PixelBuffer> overtaken;
    {
        const std::lock_guard guard(core.lock);
        if (core.stopped || !core.presentationEnabled) {
            return;
        }
        if (!core.pacer.admit(now)) {
            ++core.counters.paced;
            return;
        }
        ++core.counters.accepted;
        overtaken = std::exchange(core.pendingFrame, sample.pixelBuffer);
        if (overtaken) {
            ++core.counters.replaced;
        }
        core.pendingGeneration = core.presentationGeneration;
        if (core.drainScheduled) {
            return;
        }
        core.drainScheduled = true;
    }
    core.wake.notify_one();
}

std::shared_ptr<platform::SampleBufferDisplayLayer> LUTMetalPreviewRenderer::displayLayer() const {
    return core_->services.surface->displayLayer();
}

LUTMetalPreviewRenderer::Counters LUTMetalPreviewRenderer::counters() const {
    const std::lock_guard guard(core_->lock);
    return core_->counters;
}

std::uint64_t LUTMetalPreviewRenderer::presentationGeneration() const {
    const std::lock_guard guard(core_->lock);
    return core_->presentationGeneration;
}

void LUTMetalPreviewRenderer::renderPending() {
    Core& core = *core_;
    std::unique_lock guard(core.lock);
    core.drainLocked(guard);
    core.finished.wait(guard, [&core] { return core.inFlight == 0; });
}

}  // namespace framewell
