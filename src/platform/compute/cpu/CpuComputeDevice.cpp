#include "platform/compute/cpu/CpuComputeDevice.h"

#include "platform/compute/CommandBuffer.h"
#include "platform/compute/cpu/CpuBuffer.h"
#include "platform/compute/cpu/CpuCommandRing.h"
#include "platform/compute/cpu/CpuTexture.h"
#include "platform/compute/cpu/CpuThreadPool.h"
#include "platform/media/PixelBuffer.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <type_traits>

namespace framewell::platform::compute {

namespace {

double monotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

KernelTexture viewOf(const std::shared_ptr<Texture>& texture) {
    // Every texture a command buffer holds passed the same-device check at
    // encode time, and this device makes only CPU textures.
    return static_cast<const CpuTexture&>(*texture).kernelView();
}

struct PassContext {
    KernelFunction function;
    const KernelDispatch* dispatch;
};

void runBand(void* context, int rowBegin, int rowEnd) {
    const auto* pass = static_cast<const PassContext*>(context);
    pass->function(*pass->dispatch, rowBegin, rowEnd);
}

}  // namespace

// The threads and queues of a device. Held by the device and by its own
// threads, so the device may be released from one of them.
class CpuComputeDevice::Engine : public std::enable_shared_from_this<CpuComputeDevice::Engine> {
public:
    Engine(int threads, std::shared_ptr<CpuExecutionScript> script)
        : pool_(threads), script_(std::move(script)) {}

    void start() {
        auto self = shared_from_this();
        executor_ = std::thread([self] { self->executorLoop(); });
        completer_ = std::thread([self] { self->completionLoop(); });
    }

    int threadCount() const { return pool_.threadCount(); }

    void submit(std::shared_ptr<CommandBuffer> buffer) {
        {
            std::lock_guard lock(mutex_);
            pending_[std::size_t(buffer->queue()->priority())].push(std::move(buffer));
        }
        wake_.notify_all();
    }

    // Lets the threads finish what was committed, then stop. Called when the
    // device goes away; from one of the engine's own threads they are left
    // to end by themselves.
    void shutdown() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        // Either engine thread may drop the last reference to the device
        // (with what a buffer retained); neither can wait for the other.
        const auto self = std::this_thread::get_id();
        const bool onEngineThread =
            executor_.get_id() == self || completer_.get_id() == self || pool_.isWorkerThread();
        for (std::thread* thread : {&executor_, &completer_}) {
            if (!thread->joinable()) {
                continue;
            }
            if (onEngineThread) {
                thread->detach();
            } else {
                thread->join();
            }
        }
    }

private:
    std::shared_ptr<CommandBuffer> nextBuffer() {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || hasPending(); });
        for (auto& queue : pending_) {
            if (!queue.empty()) {
                return queue.pop();
            }
        }
        executorDone_ = true;
        wake_.notify_all();
        return nullptr;
    }

    bool hasPending() const {
        for (const auto& queue : pending_) {
            if (!queue.empty()) {
                return true;
            }
        }
        return false;
    }

    void executorLoop() {
        while (auto buffer = nextBuffer()) {
            const double start = monotonicSeconds();
            buffer->markStarted(start);
            std::optional<ComputeError> failure = script_ ? script_->failure(*buffer) : std::nullopt;
            if (!failure) {
                execute(*buffer);
            }
            double end = monotonicSeconds();
            if (script_) {
                if (const auto ms = script_->gpuMilliseconds(*buffer)) {
                    end = start + *ms / 1000.0;
                }
                script_->beforeCompletion(*buffer);
            }
            buffer->finish(end, failure);
            if (!buffer->hasCompletedHandlers()) {
                // Nothing to run: it lets go of what it retained here, and
                // of itself before the next buffer starts, so one that is
                // waited for is free again by the time its caller records
                // the next.
                buffer->runCompletedHandlers();
                continue;
            }
            {
                std::lock_guard lock(mutex_);
                finished_.push(std::move(buffer));
            }
            wake_.notify_all();
        }
    }

    void completionLoop() {
        for (;;) {
            std::shared_ptr<CommandBuffer> buffer;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return !finished_.empty() || executorDone_; });
                if (finished_.empty()) {
                    return;
                }
                buffer = finished_.pop();
            }
            buffer->runCompletedHandlers();
        }
    }

    void execute(const CommandBuffer& buffer) {
        for (const Command& command : buffer.commands()) {
            std::visit([this](const auto& c) { run(c); }, command);
        }
    }

    void run(const ComputePass& pass) {
        KernelDispatch dispatch;
        for (int slot = 0; slot < ComputePass::maximumTextures; ++slot) {
            if (const auto& texture = pass.textures()[std::size_t(slot)]) {
                dispatch.textures[std::size_t(slot)] = viewOf(texture);
            }
        }
        dispatch.record = pass.record();
        dispatch.recordSize = pass.recordSize();
        dispatch.gridWidth = pass.gridWidth();
        dispatch.gridHeight = pass.gridHeight();
        PassContext context{pass.pipeline()->kernel().cpu, &dispatch};
        // Four bands per thread even out rows of unequal cost.
        const int band = std::max(1, pass.gridHeight() / (pool_.threadCount() * 4));
        pool_.run(pass.gridHeight(), band, &runBand, &context);
    }

    void run(const TextureCopy& copy) {
        const KernelTexture from = viewOf(copy.from);
        KernelTexture to = viewOf(copy.to);
        const std::size_t rowBytes = std::size_t(from.width) * bytesPerTexel(from.format);
        for (int y = 0; y < from.height; ++y) {
            std::memcpy(to.row(y), from.row(y), rowBytes);
        }
    }

    void run(const TextureToBufferCopy& copy) {
        const KernelTexture from = viewOf(copy.from);
        const std::size_t rowBytes = std::size_t(from.width) * bytesPerTexel(from.format);
        std::byte* out = copy.to->contents().data() + copy.offset;
        for (int y = 0; y < from.height; ++y) {
            std::memcpy(out + std::size_t(y) * copy.bytesPerRow, from.row(y), rowBytes);
        }
    }

    CpuThreadPool pool_;
    std::shared_ptr<CpuExecutionScript> script_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::array<CpuCommandRing, 3> pending_;
    CpuCommandRing finished_;
    bool stopping_ = false;
    bool executorDone_ = false;
    std::thread executor_;
    std::thread completer_;
};

std::shared_ptr<CpuComputeDevice> CpuComputeDevice::make(Options options) {
    int threads = options.threads;
    if (threads <= 0) {
        threads = int(std::max(1u, std::thread::hardware_concurrency()));
    }
    auto engine = std::make_shared<Engine>(threads, std::move(options.script));
    engine->start();
    return std::make_shared<CpuComputeDevice>(std::move(engine));
}

CpuComputeDevice::CpuComputeDevice(std::shared_ptr<Engine> engine) : engine_(std::move(engine)), textures_(id()) {}

CpuComputeDevice::~CpuComputeDevice() { engine_->shutdown(); }

int CpuComputeDevice::threadCount() const { return engine_->threadCount(); }

std::shared_ptr<Texture> CpuComputeDevice::makeTexture(const TextureDescriptor& descriptor) {
    return textures_.make(descriptor);
}

std::shared_ptr<Texture> CpuComputeDevice::wrap(std::shared_ptr<PixelBuffer> buffer, int plane, TextureFormat format,
                                                int width, int height, unsigned usage) {
    if (!buffer || plane < 0 || plane >= buffer->planeCount()) {
        return nullptr;
    }
    const PixelBuffer::Plane& p = buffer->plane(plane);
    if (height > p.height) {
        return nullptr;
    }
    return textures_.wrap(std::move(buffer), p.data, p.bytesPerRow, {width, height, format, usage});
}

std::shared_ptr<Buffer> CpuComputeDevice::makeBuffer(std::size_t length) {
    return std::make_shared<CpuBuffer>(id(), length);
}

std::expected<std::shared_ptr<ComputeProgram>, ComputeError> CpuComputeDevice::makeProgram(
    const KernelLibrary& library, std::span<const std::string_view> names) {
    std::vector<std::shared_ptr<const ComputePipeline>> pipelines;
    pipelines.reserve(names.size());
    for (const std::string_view name : names) {
        const KernelDefinition* kernel = library.find(name);
        if (kernel == nullptr || kernel->cpu == nullptr) {
            return std::unexpected(ComputeError::unknownKernel);
        }
        // A CPU "thread" covers a row band, so the threadgroup figures are
        // those of a generic GPU: 16 wide, 256 per group.
        pipelines.push_back(std::make_shared<ComputePipeline>(id(), *kernel, 16, 256));
    }
    return std::make_shared<ComputeProgram>(std::move(pipelines));
}

void CpuComputeDevice::submit(std::shared_ptr<CommandBuffer> commandBuffer) { engine_->submit(std::move(commandBuffer)); }

}  // namespace framewell::platform::compute
