#include "platform/display/SampleBufferDisplayLayer.h"

#include <mutex>

namespace framewell::platform {

// Placeholder until the timed display layer lands: the newest frame shows.

namespace {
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
};

Timebase::Timebase(const Clock& clock) : impl_(std::make_shared<Impl>()) {
    impl_->clock = &clock;
    impl_->anchorHost = seconds(clock);
}

double Timebase::hostTime() const {
    return seconds(*impl_->clock);
}

double Timebase::time() const {
    std::lock_guard guard(impl_->lock);
    return impl_->anchorTime + (seconds(*impl_->clock) - impl_->anchorHost) * impl_->rate;
}

void Timebase::setTime(double value) {
    std::lock_guard guard(impl_->lock);
    impl_->anchorHost = seconds(*impl_->clock);
    impl_->anchorTime = value;
}

void Timebase::setRate(double rate) {
    const double current = time();
    std::lock_guard guard(impl_->lock);
    impl_->anchorHost = seconds(*impl_->clock);
    impl_->anchorTime = current;
    impl_->rate = rate;
}

double Timebase::rate() const {
    std::lock_guard guard(impl_->lock);
    return impl_->rate;
}

struct SampleBufferDisplayLayer::Impl {
    mutable std::mutex lock;
    std::shared_ptr<PixelBuffer> current;
    std::shared_ptr<Timebase> timebase;
    std::function<void()> onChange;
    std::uint64_t displayed = 0;
};

SampleBufferDisplayLayer::SampleBufferDisplayLayer(const Clock&) : impl_(std::make_unique<Impl>()) {}
SampleBufferDisplayLayer::~SampleBufferDisplayLayer() = default;

void SampleBufferDisplayLayer::enqueue(const SampleBuffer& sample) {
    std::function<void()> onChange;
    {
        std::lock_guard guard(impl_->lock);
        if (!sample.isVideo() || !sample.pixelBuffer) {
            return;
        }
        impl_->current = sample.pixelBuffer;
        onChange = impl_->onChange;
    }
    if (onChange) {
        onChange();
    }
}

void SampleBufferDisplayLayer::flush() {}

void SampleBufferDisplayLayer::flushAndRemoveImage() {
    std::lock_guard guard(impl_->lock);
    impl_->current.reset();
}

bool SampleBufferDisplayLayer::isReadyForMoreMediaData() const {
    return true;
}

SampleBufferDisplayLayer::Status SampleBufferDisplayLayer::status() const {
    return Status::rendering;
}

bool SampleBufferDisplayLayer::requiresFlushToResumeDecoding() const {
    return false;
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
    return impl_->current;
}

double SampleBufferDisplayLayer::secondsUntilNextFrame() const {
    return -1;
}

void SampleBufferDisplayLayer::setChangeHandler(std::function<void()> handler) {
    std::lock_guard guard(impl_->lock);
    impl_->onChange = std::move(handler);
}

std::uint64_t SampleBufferDisplayLayer::displayedFrameCount() const {
    std::lock_guard guard(impl_->lock);
    return impl_->displayed;
}

}  // namespace framewell::platform
