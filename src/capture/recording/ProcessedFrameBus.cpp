#include "capture/recording/ProcessedFrameBus.h"

#include "app/diagnostics/CaptureDiagnosticRecorder.h"
#include "platform/Clock.h"
#include "platform/SerialQueue.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace framewell {

namespace {

// Frames arrive on a render clock with jitter: a tap asking for 1/30 s is
// served by a frame that comes slightly early rather than waiting a whole
// extra render interval.
constexpr double dueTolerance = 0.002;

// A time-out longer than this is as good as none; capping keeps the
// conversion to the queue's integer nanoseconds in range.
constexpr double longestTimeout = 365.0 * 24 * 3600;

constexpr ProcessedFrameConsumer allConsumers[] = {
    ProcessedFrameConsumer::virtualCamera, ProcessedFrameConsumer::recording, ProcessedFrameConsumer::replay,
    ProcessedFrameConsumer::screenshot,    ProcessedFrameConsumer::externalDisplay,
};

double sanitizedTimeout(double seconds) {
    if (std::isnan(seconds) || seconds <= 0) {
        return 0;
    }
    return std::min(seconds, longestTimeout);
}

}  // namespace

ProcessedFrameBus::ProcessedFrameBus(std::function<double()> now, ScheduleAfter scheduleAfter)
    : now_(std::move(now)), scheduleAfter_(std::move(scheduleAfter)), self_(std::make_shared<Anchor>()) {
    self_->bus = this;
}

ProcessedFrameBus::~ProcessedFrameBus() {
    {
        // Waits for a time-out that is looking at this bus right now.
        std::lock_guard guard(self_->mutex);
        self_->bus = nullptr;
    }
    std::vector<StillWaiter> waiters;
    {
        std::lock_guard guard(lock_);
        waiters.swap(stillWaiters_);
    }
    for (StillWaiter& waiter : waiters) {
        if (waiter.completion) {
            waiter.completion(std::nullopt);
        }
    }
}

ProcessedFrameBus& ProcessedFrameBus::shared() {
    // Never destroyed: producers and consumers on other threads may still
    // reach it while the process exits.
    static ProcessedFrameBus* const bus = [] {
        auto* timeouts = new platform::SerialQueue(QStringLiteral("com.ravik.processed-frame-bus.timeouts"));
        return new ProcessedFrameBus(
            [] { return CaptureDiagnosticRecorder::mediaSeconds(platform::Clock::system().monotonicNow()); },
            [timeouts](double seconds, std::function<void()> work) {
                const auto delay =
                    std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(seconds));
                timeouts->asyncAfter(delay, std::move(work));
            });
    }();
    return *bus;
}

double ProcessedFrameBus::now() const { return now_(); }

void ProcessedFrameBus::registerTap(const ProcessedFrameTap& tap, Handler handler) {
    Handler replaced;
    {
        std::lock_guard guard(lock_);
        Registration& registration = registrations_[tap.consumer];
        registration.tap = tap;
        // The old handler may own the last reference to its owner; let it go
        // outside the lock.
        replaced = std::exchange(registration.handler, std::move(handler));
    }
}

void ProcessedFrameBus::unregister(ProcessedFrameConsumer consumer) {
    Handler handler;
    std::optional<ProcessedFrame> frame;
    {
        std::lock_guard guard(lock_);
        if (auto found = registrations_.find(consumer); found != registrations_.end()) {
            handler = std::move(found->second.handler);
            registrations_.erase(found);
        }
        if (auto found = latestFrames_.find(consumer); found != latestFrames_.end()) {
            frame = std::move(found->second);
            latestFrames_.erase(found);
        }
        lastProducedAt_.erase(consumer);
    }
}

std::optional<ProcessedFrame> ProcessedFrameBus::latestFrame(ProcessedFrameConsumer consumer) const {
    std::lock_guard guard(lock_);
    const auto found = latestFrames_.find(consumer);
    if (found == latestFrames_.end()) {
        return std::nullopt;
    }
    return found->second;
}

void ProcessedFrameBus::requestStill(int width, int height, double timeoutSeconds, StillCompletion completion) {
    std::uint64_t id = 0;
    Handler replaced;
    {
        std::lock_guard guard(lock_);
        id = ++nextWaiterID_;
        stillWaiters_.push_back(StillWaiter{id, std::move(completion)});
        // The newest request's size serves every pending request.
        Registration& registration = registrations_[ProcessedFrameConsumer::screenshot];
        registration.tap = ProcessedFrameTap{ProcessedFrameConsumer::screenshot, width >= 1 ? width : 0,
                                             height >= 1 ? height : 0, 0, false};
        replaced = std::exchange(registration.handler, Handler());
    }
    if (!scheduleAfter_) {
        return;
    }
    scheduleAfter_(sanitizedTimeout(timeoutSeconds), [weak = std::weak_ptr<Anchor>(self_), id] {
        const std::shared_ptr<Anchor> anchor = weak.lock();
        if (!anchor) {
            return;
        }
        StillCompletion timedOut;
        {
            std::lock_guard guard(anchor->mutex);
            if (anchor->bus) {
                timedOut = anchor->bus->takeTimedOutWaiter(id);
            }
        }
        if (timedOut) {
            timedOut(std::nullopt);
        }
    });
}

ProcessedFrameBus::StillCompletion ProcessedFrameBus::takeTimedOutWaiter(std::uint64_t id) {
    std::lock_guard guard(lock_);
    const auto waiter =
        std::find_if(stillWaiters_.begin(), stillWaiters_.end(), [id](const StillWaiter& w) { return w.id == id; });
    if (waiter == stillWaiters_.end()) {
        return {};  // a frame answered it first
    }
    StillCompletion completion = std::move(waiter->completion);
    stillWaiters_.erase(waiter);
    if (stillWaiters_.empty()) {
        // Nobody wants a still any more; the last screenshot frame and its
        // timing stay as they are.
        registrations_.erase(ProcessedFrameConsumer::screenshot);
    }
    return completion;
}

std::vector<ProcessedFrameTap> ProcessedFrameBus::dueTaps() {
    std::vector<ProcessedFrameTap> due;
    dueTaps(due);
    return due;
}

void ProcessedFrameBus::dueTaps(std::vector<ProcessedFrameTap>& due) {
    due.clear();
    const double t = now_();
    std::lock_guard guard(lock_);
    for (const ProcessedFrameConsumer consumer : allConsumers) {
        const auto registration = registrations_.find(consumer);
        if (registration == registrations_.end()) {
            continue;
        }
        const ProcessedFrameTap& tap = registration->second.tap;
        if (const auto last = lastProducedAt_.find(consumer); last != lastProducedAt_.end()) {
            const double elapsed = t - last->second;
            const double interval = std::isnan(tap.minimumInterval) ? 0.0 : tap.minimumInterval;
            // Also never due while the clock reads earlier than the last due time.
            if (!(elapsed >= std::max(interval - dueTolerance, 0.0))) {
                continue;
            }
        }
        lastProducedAt_[consumer] = t;
        due.push_back(tap);
    }
}

void ProcessedFrameBus::publish(const ProcessedFrame& frame, ProcessedFrameConsumer consumer) {
    Handler handler;
    std::vector<StillWaiter> waiters;
    std::optional<ProcessedFrame> replacedFrame;
    {
        std::lock_guard guard(lock_);
        const auto registration = registrations_.find(consumer);
        if (registration == registrations_.end()) {
            return;
        }
        handler = registration->second.handler;
        if (auto latest = latestFrames_.find(consumer); latest != latestFrames_.end()) {
            // The previous frame's pixel buffer goes back to its pool outside the lock.
            replacedFrame = std::exchange(latest->second, frame);
        } else {
            latestFrames_.emplace(consumer, frame);
        }
        ++publishedCounts_[consumer];
        if (consumer == ProcessedFrameConsumer::screenshot) {
            // The still tap serves one frame.
            waiters.swap(stillWaiters_);
            registrations_.erase(registration);
            latestFrames_.erase(consumer);
            lastProducedAt_.erase(consumer);
        }
    }
    if (handler) {
        handler(frame);
    }
    for (StillWaiter& waiter : waiters) {
        if (waiter.completion) {
            waiter.completion(frame);
        }
    }
}

std::uint64_t ProcessedFrameBus::publishedCount(ProcessedFrameConsumer consumer) const {
    std::lock_guard guard(lock_);
    const auto found = publishedCounts_.find(consumer);
    return found == publishedCounts_.end() ? 0 : found->second;
}

bool ProcessedFrameBus::hasRegistrations() const {
    std::lock_guard guard(lock_);
    return !registrations_.empty();
}

std::optional<ProcessedFrameTap> ProcessedFrameBus::registeredTap(ProcessedFrameConsumer consumer) const {
    std::lock_guard guard(lock_);
    const auto found = registrations_.find(consumer);
    if (found == registrations_.end()) {
        return std::nullopt;
    }
    return found->second.tap;
}

std::optional<platform::SampleBuffer> makeReadySampleBuffer(const std::shared_ptr<platform::PixelBuffer>& pixelBuffer,
                                                            platform::MediaTime presentationTime,
                                                            platform::MediaTime duration) {
    if (!pixelBuffer || !presentationTime.isValid() || pixelBuffer->width() <= 0 || pixelBuffer->height() <= 0) {
        return std::nullopt;
    }
    platform::SampleBuffer sample;
    sample.format = platform::FormatDescription::video(pixelBuffer->format(), pixelBuffer->width(),
                                                       pixelBuffer->height());
    sample.presentationTime = presentationTime;
    sample.duration = duration;
    sample.pixelBuffer = pixelBuffer;
    return sample;
}

}  // namespace framewell
