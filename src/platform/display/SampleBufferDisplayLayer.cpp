#include "platform/display/SampleBufferDisplayLayer.h"

#include "platform/display/FrameImageConverter.h"

#include <deque>
#include <mutex>

namespace framewell::platform {

namespace {

// Frames held ahead of their time; a producer that outruns the display sees
// the layer as not ready instead of growing the queue.
constexpr std::size_t queueCapacity = 8;

double seconds(const Clock& clock) {
    return std::chrono::duration<double>(clock.monotonicNow().time_since_epoch()).count();
}

}  // namespace

struct Timebase::Impl {
    const Clock* clock = nullptr;
    mutable std::mutex lock;
    double anchorHost = 0;
    double anchorTime = 0;
    double rate = 0;

    double timeLocked(double host) const { return anchorTime + (host - anchorHost) * rate; }
};

Timebase::Timebase(const Clock& clock) : impl_(std::make_shared<Impl>()) {
    impl_->clock = &clock;
    impl_->anchorHost = seconds(clock);
}

double Timebase::hostTime() const { return seconds(*impl_->clock); }

double Timebase::time() const {
    const double host = hostTime();
    std::lock_guard guard(impl_->lock);
    return impl_->timeLocked(host);
}

void Timebase::setTime(double value) {
    const double host = hostTime();
    std::lock_guard guard(impl_->lock);
    impl_->anchorHost = host;
    impl_->anchorTime = value;
}

void Timebase::setRate(double rate) {
    const double host = hostTime();
    std::lock_guard guard(impl_->lock);
    // Re-anchored at the current time so that the time does not jump.
    impl_->anchorTime = impl_->timeLocked(host);
    impl_->anchorHost = host;
    impl_->rate = rate;
}

double Timebase::rate() const {
    std::lock_guard guard(impl_->lock);
    return impl_->rate;
}

struct SampleBufferDisplayLayer::Impl {
    struct Queued {
        std::shared_ptr<PixelBuffer> pixels;
        MediaTime presentationTime;
    };

    mutable std::mutex lock;
    std::deque<Queued> queue;
    std::shared_ptr<PixelBuffer> current;
    // Counts pictures made current, so a view's draws can be counted even
    // when a pool hands the same buffer back for a later frame.
    std::uint64_t currentSerial = 0;
    std::uint64_t handedOutSerial = 0;
    std::shared_ptr<Timebase> timebase;
    std::function<void()> onChange;
    Status status = Status::unknown;
    bool requiresFlush = false;
    std::uint64_t displayed = 0;
    std::uint64_t flushes = 0;

    bool isDue(const Queued& entry, double now) const {
        return !entry.presentationTime.isValid() || entry.presentationTime.seconds() <= now;
    }

    // Makes the newest frame whose time has come the picture; older due
    // frames are skipped, frames still ahead stay queued.
    void promoteDueLocked() {
        if (queue.empty()) {
            return;
        }
        const bool untimed = !timebase;
        const double now = untimed ? 0.0 : timebase->time();
        const Queued* best = nullptr;
        for (const auto& entry : queue) {
            if (!untimed && !isDue(entry, now)) {
                continue;
            }
            if (best == nullptr || !(entry.presentationTime < best->presentationTime)) {
                best = &entry;
            }
        }
        if (best == nullptr) {
            return;
        }
        current = best->pixels;
        ++currentSerial;
        std::erase_if(queue, [&](const Queued& entry) { return untimed || isDue(entry, now); });
    }
};

SampleBufferDisplayLayer::SampleBufferDisplayLayer(const Clock&) : impl_(std::make_unique<Impl>()) {}
SampleBufferDisplayLayer::~SampleBufferDisplayLayer() = default;

void SampleBufferDisplayLayer::enqueue(const SampleBuffer& sample) {
    if (!sample.isVideo()) {
        return;
    }
    std::function<void()> onChange;
    {
        std::lock_guard guard(impl_->lock);
        if (impl_->requiresFlush) {
            return;  // a failed layer takes nothing until it is flushed
        }
        if (!sample.pixelBuffer || !FrameImageConverter::canConvert(*sample.pixelBuffer)) {
            impl_->status = Status::failed;
            impl_->requiresFlush = true;
            onChange = impl_->onChange;
        } else {
            impl_->promoteDueLocked();
            if (sample.displayImmediately || !impl_->timebase) {
                impl_->current = sample.pixelBuffer;
                ++impl_->currentSerial;
            } else if (impl_->queue.size() < queueCapacity) {
                impl_->queue.push_back({sample.pixelBuffer, sample.presentationTime});
            } else {
                return;  // full: the frame is dropped
            }
            impl_->status = Status::rendering;
            onChange = impl_->onChange;
        }
    }
    if (onChange) {
        onChange();
    }
}

void SampleBufferDisplayLayer::flush() {
    flush(false);
}

void SampleBufferDisplayLayer::flushAndRemoveImage() {
    flush(true);
}

// Both flushes: the queue goes, a failure is cleared, and a view repaints.
void SampleBufferDisplayLayer::flush(bool removeImage) {
    std::function<void()> onChange;
    {
        std::lock_guard guard(impl_->lock);
        impl_->queue.clear();
        if (removeImage) {
            impl_->current.reset();
        }
        ++impl_->flushes;
        impl_->requiresFlush = false;
        if (impl_->status == Status::failed) {
            impl_->status = Status::unknown;
        }
        onChange = impl_->onChange;
    }
    if (onChange) {
        onChange();
    }
}

bool SampleBufferDisplayLayer::isReadyForMoreMediaData() const {
    std::lock_guard guard(impl_->lock);
    if (impl_->requiresFlush) {
        return false;
    }
    // Frames whose time has come leave the queue even while nobody paints.
    impl_->promoteDueLocked();
    return impl_->queue.size() < queueCapacity;
}

SampleBufferDisplayLayer::Status SampleBufferDisplayLayer::status() const {
    std::lock_guard guard(impl_->lock);
    return impl_->status;
}

bool SampleBufferDisplayLayer::requiresFlushToResumeDecoding() const {
    std::lock_guard guard(impl_->lock);
    return impl_->requiresFlush;
}

void SampleBufferDisplayLayer::setControlTimebase(std::shared_ptr<Timebase> timebase) {
    std::lock_guard guard(impl_->lock);
    impl_->timebase = std::move(timebase);
}

std::shared_ptr<Timebase> SampleBufferDisplayLayer::controlTimebase() const {
    std::lock_guard guard(impl_->lock);
    return impl_->timebase;
}

std::shared_ptr<PixelBuffer> SampleBufferDisplayLayer::currentFrame() {
    std::lock_guard guard(impl_->lock);
    impl_->promoteDueLocked();
    if (impl_->current && impl_->currentSerial != impl_->handedOutSerial) {
        impl_->handedOutSerial = impl_->currentSerial;
        ++impl_->displayed;
    }
    return impl_->current;
}

double SampleBufferDisplayLayer::secondsUntilNextFrame() const {
    std::lock_guard guard(impl_->lock);
    if (impl_->queue.empty()) {
        return -1;
    }
    if (!impl_->timebase) {
        return 0;
    }
    const double rate = impl_->timebase->rate();
    if (rate <= 0) {
        return -1;  // a stopped timebase brings nothing due
    }
    const double now = impl_->timebase->time();
    double soonest = -1;
    for (const auto& entry : impl_->queue) {
        const double wait = impl_->isDue(entry, now) ? 0.0 : (entry.presentationTime.seconds() - now) / rate;
        if (soonest < 0 || wait < soonest) {
            soonest = wait;
        }
    }
    return soonest;
}

void SampleBufferDisplayLayer::setChangeHandler(std::function<void()> handler) {
    std::lock_guard guard(impl_->lock);
    impl_->onChange = std::move(handler);
}

std::uint64_t SampleBufferDisplayLayer::displayedFrameCount() const {
    std::lock_guard guard(impl_->lock);
    return impl_->displayed;
}

std::size_t SampleBufferDisplayLayer::queuedFrameCount() const {
    std::lock_guard guard(impl_->lock);
    impl_->promoteDueLocked();
    return impl_->queue.size();
}

std::uint64_t SampleBufferDisplayLayer::flushCount() const {
    std::lock_guard guard(impl_->lock);
    return impl_->flushes;
}

}  // namespace framewell::platform
