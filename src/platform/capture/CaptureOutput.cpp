#include "platform/capture/CaptureOutput.h"

#include "platform/ObjCExceptionCatcher.h"
#include "platform/SerialQueue.h"

#include <algorithm>

namespace framewell::platform {
namespace {

std::atomic<std::uint64_t> nextOutputID{1};
constexpr std::int32_t nanosecondsPerSecond = 1'000'000'000;

std::unique_ptr<CaptureConnection> connectionFor(CaptureOutputKind kind) {
    switch (kind) {
    case CaptureOutputKind::videoData:
    case CaptureOutputKind::movieFile: return std::make_unique<CaptureConnection>(true, true);
    case CaptureOutputKind::audioData: return nullptr;
    }
    return nullptr;
}

}  // namespace

CaptureFrameDuration CaptureConnection::videoMinFrameDuration() const {
    std::lock_guard lock(lock_);
    return min_;
}

CaptureFrameDuration CaptureConnection::videoMaxFrameDuration() const {
    std::lock_guard lock(lock_);
    return max_;
}

void CaptureConnection::setVideoMinFrameDuration(CaptureFrameDuration duration) {
    if (!minSupported_)
        throw FrameworkException(QStringLiteral("NSInvalidArgumentException"),
                                 QStringLiteral("videoMinFrameDuration is not supported by this connection"));
    std::lock_guard lock(lock_);
    min_ = duration;
}

void CaptureConnection::setVideoMaxFrameDuration(CaptureFrameDuration duration) {
    if (!maxSupported_)
        throw FrameworkException(QStringLiteral("NSInvalidArgumentException"),
                                 QStringLiteral("videoMaxFrameDuration is not supported by this connection"));
    std::lock_guard lock(lock_);
    max_ = duration;
}

CaptureOutput::CaptureOutput(CaptureOutputKind kind)
    : kind_(kind), id_(nextOutputID.fetch_add(1)), connection_(connectionFor(kind)),
      inFlight_(std::make_shared<std::atomic<int>>(0)) {}

std::shared_ptr<CaptureOutput> CaptureOutput::makeVideoDataOutput() {
    return std::make_shared<CaptureOutput>(CaptureOutputKind::videoData);
}

std::shared_ptr<CaptureOutput> CaptureOutput::makeAudioDataOutput() {
    return std::make_shared<CaptureOutput>(CaptureOutputKind::audioData);
}

std::shared_ptr<CaptureOutput> CaptureOutput::makeMovieFileOutput() {
    return std::make_shared<CaptureOutput>(CaptureOutputKind::movieFile);
}

void CaptureOutput::setSampleBufferDelegate(CaptureSampleDelegate delegate, std::shared_ptr<SerialQueue> queue) {
    std::lock_guard lock(lock_);
    if (!delegate || !queue) {
        delegate_ = nullptr;
        queue_.reset();
    } else {
        delegate_ = std::move(delegate);
        queue_ = std::move(queue);
    }
    // A fresh count: frames still on the old queue must not make the new
    // delegate look busy.
    inFlight_ = std::make_shared<std::atomic<int>>(0);
}

bool CaptureOutput::hasSampleBufferDelegate() const {
    std::lock_guard lock(lock_);
    return bool(delegate_);
}

bool CaptureOutput::admitByFrameDuration(const SampleBuffer& sample) {
    if (!connection_ || !sample.isVideo() || !sample.presentationTime.isValid()) return true;
    const CaptureFrameDuration minimum = connection_->videoMinFrameDuration();
    if (!minimum.isValid() || minimum.numerator <= 0) {
        nextFrameDue_.reset();
        return true;
    }
    const std::int64_t pts = sample.presentationTime.convertedTo(nanosecondsPerSecond).value;
    const std::int64_t interval =
        std::max<std::int64_t>(1, std::int64_t(double(minimum.numerator) * 1e9 / double(minimum.denominator)));
    // The first frame, or time went back (a restarted stream): start the grid here.
    if (!nextFrameDue_ || pts < *nextFrameDue_ - 2 * interval) {
        nextFrameDue_ = pts + interval;
        return true;
    }
    if (pts < *nextFrameDue_ - interval / 4) {
        durationDrops_.fetch_add(1);
        return false;
    }
    // On the grid; after a gap longer than one interval, a new grid.
    nextFrameDue_ = pts - *nextFrameDue_ > interval ? pts + interval : *nextFrameDue_ + interval;
    return true;
}

void CaptureOutput::deliver(const SampleBuffer& sample) {
    CaptureSampleDelegate delegate;
    std::shared_ptr<SerialQueue> queue;
    std::shared_ptr<std::atomic<int>> inFlight;
    {
        std::lock_guard lock(lock_);
        if (!delegate_) return;
        if (!admitByFrameDuration(sample)) return;
        delegate = delegate_;
        queue = queue_;
        inFlight = inFlight_;
    }
    if (sample.isVideo() && discardsLate_.load() && inFlight->load() > 0) {
        lateFramesDiscarded_.fetch_add(1);
        return;
    }
    inFlight->fetch_add(1);
    // The output may be released while the sample waits on the queue: hold
    // it weakly and skip the call when it is gone. An output that is not
    // owned by a shared_ptr must outlive its queue's work.
    std::weak_ptr<CaptureOutput> weakSelf = weak_from_this();
    CaptureOutput* unowned = weakSelf.expired() ? this : nullptr;
    queue->async([weakSelf = std::move(weakSelf), unowned, delegate = std::move(delegate),
                  inFlight = std::move(inFlight), sample] {
        if (unowned) {
            delegate(*unowned, sample);
        } else if (const auto self = weakSelf.lock()) {
            delegate(*self, sample);
        }
        inFlight->fetch_sub(1);
    });
}

}  // namespace framewell::platform
